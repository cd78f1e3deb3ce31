// Fuzz target: an SNDH file (a 68000 program and its tunes) by the play
// loader, every tune of it taken in turn with what the file says of it and
// a little of each rendered, then the converter's load of its second tune.
//
// Input: the file, whole; long songs are left out (claimsTooMuch).
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "tarvonel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The converter's load prints the header it writes.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    if (size > (1u << 20) || claimsTooMuch(data, size)) return 0;
    YmSong* song = songCreate();
    int16_t samples[4410];
    if (songOpenMemory(song, data, static_cast<int32_t>(size))) {
        const int32_t count = songGetSubsongCount(song);
        for (int32_t i = 0; i < count && i < 4; ++i) {
            SubsongInfo info{};
            info.size = sizeof info;
            songGetSubsongInfo(song, i, &info);
            if (songSetSubsong(song, i)) songRead(song, samples, 4410);
        }
    }
    songConvertSubsong(song, 1);
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    songDestroy(song);
    return 0;
}
