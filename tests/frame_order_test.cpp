// The register-major to frame-major rewrite, against its definition, for
// stream sizes around the 16-frame groups and the tiles of the fast paths.
#include "song/frame_order.h"

#include <gtest/gtest.h>

#include "tests/support/song_builder.h"

namespace {

Bytes reference(const Bytes& src, uint64_t present, int64_t frames, int32_t rows) {
    Bytes out(static_cast<size_t>(frames * rows));
    for (int64_t f = 0; f < frames; ++f) {
        for (int32_t k = 0; k < rows; ++k) {
            const uint64_t at = static_cast<uint64_t>(k * frames + f);
            out[static_cast<size_t>(f * rows + k)] = at < present ? src[at] : 0;
        }
    }
    return out;
}

TEST(FrameOrder, MatchesTheDefinition) {
    for (int32_t rows : {16, 14, 1, 3, 32}) {
        for (int64_t frames : {0, 1, 15, 16, 17, 31, 33, 100, 4096, 4113}) {
            const int64_t whole = frames * rows;
            // Everything present, the last row cut short, two rows missing, nothing.
            for (int64_t present : {whole, whole - 1, whole - frames / 2, whole - 2 * frames,
                                    whole - 2 * frames - 5, int64_t{0}}) {
                if (present < 0) continue;
                SCOPED_TRACE(testing::Message() << rows << " rows, " << frames << " frames, "
                                                << present << " present");
                Bytes src(static_cast<size_t>(present));
                for (size_t i = 0; i < src.size(); ++i)
                    src[i] = static_cast<uint8_t>(i * 7 + i / 251);
                Bytes dst(static_cast<size_t>(whole), 0xCC);
                toFrameMajor(src.data(), static_cast<uint64_t>(present), dst.data(), frames, rows);
                ASSERT_EQ(dst, reference(src, static_cast<uint64_t>(present), frames, rows));
            }
        }
    }
}

}  // namespace
