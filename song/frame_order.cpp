#include "song/frame_order.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Frames are rearranged in tiles of this many frames, so that the row
// streams read and the tile written stay in the cache together.
constexpr int64_t kTileFrames = 4096;

// Rearranges frames from `first` on, one byte at a time.
void toFrameMajorBytes(const uint8_t* src, uint8_t* dst, int64_t frames, int32_t rows,
                       const int64_t* rowPresent, int64_t first) {
    for (int64_t tile = first; tile < frames; tile += kTileFrames) {
        const int64_t last = std::min(frames, tile + kTileFrames);
        for (int32_t k = 0; k < rows; ++k) {
            uint8_t* out = dst + k;
            const int64_t copyEnd = std::clamp(rowPresent[k], tile, last);
            int64_t i = tile;
            // The row is only located where it has bytes: an absent one may
            // lie past the end of the source, which may even be empty.
            if (i < copyEnd) {
                const uint8_t* row = src + frames * k;
                for (; i < copyEnd; ++i) out[i * rows] = row[i];
            }
            for (; i < last; ++i) out[i * rows] = 0;
        }
    }
}

#if defined(__SSE2__)
// Rearranges frames i to i + 15 of a 16-row stream: 16 loads of 16 bytes, a
// 16 x 16 byte transpose in four rounds of unpacking, and 16 stores of one
// frame each. Row k is read at rows[k] + (i & keep[k]): an absent row has a
// keep of 0 and points at 16 zero bytes.
inline void transpose16(const uint8_t* const rows[16], const int64_t keep[16], int64_t i,
                        uint8_t* dst) {
    __m128i r[16];
    for (int k = 0; k < 16; ++k) {
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + (i & keep[k])));
    }
    // a[h * 8 + p]: frames 8h to 8h + 7, rows 2p and 2p + 1.
    __m128i a[16];
    for (int p = 0; p < 8; ++p) {
        a[p] = _mm_unpacklo_epi8(r[2 * p], r[2 * p + 1]);
        a[p + 8] = _mm_unpackhi_epi8(r[2 * p], r[2 * p + 1]);
    }
    // b[g * 4 + q]: frames 4g to 4g + 3, rows 4q to 4q + 3.
    __m128i b[16];
    for (int h = 0; h < 2; ++h) {
        for (int q = 0; q < 4; ++q) {
            b[h * 8 + q] = _mm_unpacklo_epi16(a[h * 8 + 2 * q], a[h * 8 + 2 * q + 1]);
            b[h * 8 + q + 4] = _mm_unpackhi_epi16(a[h * 8 + 2 * q], a[h * 8 + 2 * q + 1]);
        }
    }
    // c[e * 2 + s]: frames 2e and 2e + 1, rows 8s to 8s + 7.
    __m128i c[16];
    for (int g = 0; g < 4; ++g) {
        for (int s = 0; s < 2; ++s) {
            c[g * 4 + s] = _mm_unpacklo_epi32(b[g * 4 + 2 * s], b[g * 4 + 2 * s + 1]);
            c[g * 4 + s + 2] = _mm_unpackhi_epi32(b[g * 4 + 2 * s], b[g * 4 + 2 * s + 1]);
        }
    }
    for (int e = 0; e < 8; ++e) {
        __m128i* out = reinterpret_cast<__m128i*>(dst + (i + 2 * e) * 16);
        _mm_storeu_si128(out, _mm_unpacklo_epi64(c[e * 2], c[e * 2 + 1]));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi64(c[e * 2], c[e * 2 + 1]));
    }
}

// Rearranges the whole groups of 16 frames in which every row is wholly
// present or wholly absent; returns the first frame left for the byte path.
int64_t toFrameMajor16(const uint8_t* src, uint8_t* dst, int64_t frames,
                       const int64_t* rowPresent) {
    static const uint8_t zeros[16] = {};
    const uint8_t* rows[16];
    int64_t keep[16];
    int64_t limit = frames;
    for (int k = 0; k < 16; ++k) {
        const bool absent = rowPresent[k] == 0;
        rows[k] = absent ? zeros : src + frames * k;
        keep[k] = absent ? 0 : -1;
        if (!absent && rowPresent[k] < frames) limit = rowPresent[k];
    }
    int64_t first = 0;
    for (; first + 16 <= limit; first += 16) transpose16(rows, keep, first, dst);
    return first;
}
#endif

}  // namespace

void toFrameMajor(const uint8_t* src, uint64_t present, uint8_t* dst, int64_t frames,
                  int32_t rows) {
    // rowPresent[k]: how many bytes of row k are in the block.
    int64_t rowPresent[32];
    for (int32_t k = 0; k < rows; ++k) {
        const int64_t start = frames * k;
        rowPresent[k] = std::clamp<int64_t>(static_cast<int64_t>(present) - start, 0, frames);
    }
    // The rows present come first: whole rows, at most one cut short, then
    // none. Whole 16-frame groups go the fast way where there is one.
    int64_t first = 0;
#if defined(__SSE2__)
    if (rows == 16) first = toFrameMajor16(src, dst, frames, rowPresent);
#endif
    toFrameMajorBytes(src, dst, frames, rows, rowPresent, first);
}
