// Fuzz target: a VGM file, or any song, played by the play loader and then
// written as a VGM file, which is loaded and played again; then the
// converter's load at its own rate and at 1 kHz.
//
// Input: the file, whole. Songs of more than a minute, and inputs of more
// than 1 MB or of long songs (claimsTooMuch), are left out: the writer
// renders the whole song, the same work at any length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tarvonel.h"

namespace {

constexpr int32_t kMostSeconds = 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The converter's load prints the header it writes.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    if (size > (1u << 20) || claimsTooMuch(data, size)) return 0;
    YmSong* song = songCreate();
    int16_t samples[4410];
    if (songOpenMemory(song, data, static_cast<int32_t>(size)) &&
        songGetLength(song) <= uint32_t{kMostSeconds} * 1000) {
        songRead(song, samples, 4410);
        songSeekExact(song, 20);
        songRead(song, samples, 4410);
        char* written = nullptr;
        size_t length = 0;
        FILE* out = open_memstream(&written, &length);
        if (out != nullptr) {
            const int ok = songWriteVgm(song, out, (data[0] & 1) != 0 ? VGM_GZIP : 0, nullptr);
            std::fclose(out);
            YmSong* again = songCreate();
            if (ok && length <= INT32_MAX &&
                songOpenMemory(again, written, static_cast<int32_t>(length))) {
                songRead(again, samples, 4410);
                songSeekExact(again, 20);
                songRead(again, samples, 4410);
            }
            songDestroy(again);
            std::free(written);
        }
    }
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    songConvertRate(song, 1000);
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    songDestroy(song);
    return 0;
}
