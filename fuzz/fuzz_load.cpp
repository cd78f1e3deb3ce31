// Fuzz target: the whole load from memory, archive check, recognition,
// header decoding and conversion into a throw-away stream.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "tarvonel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* const sink = [] {
        // The loader prints every header it decodes; keep that off the console.
        std::freopen("/dev/null", "w", stdout);
        return std::fopen("/dev/null", "wb");
    }();
    if (claimsTooMuch(data, size) || size > INT32_MAX) return 0;
    YmSong* song = songCreate();
    songLoadMemory(song, data, static_cast<int32_t>(size), sink);
    songDestroy(song);
    return 0;
}
