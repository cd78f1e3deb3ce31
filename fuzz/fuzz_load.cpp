// Fuzz target: the whole load from memory, archive check, recognition,
// header decoding and conversion into a throw-away stream.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "song/byte_order.h"
#include "tarvonel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* const sink = [] {
        // The loader prints every header it decodes; keep that off the console.
        std::freopen("/dev/null", "w", stdout);
        return std::fopen("/dev/null", "wb");
    }();
    // An archive may rightly claim up to 2 GB of output; the fuzzer keeps to
    // claims it can hold many times over.
    if (size >= 15 && std::memcmp(data + 2, "-lh5-", 5) == 0 && readLE32(data + 11) > (1u << 20)) {
        return 0;
    }
    if (size > INT32_MAX) return 0;
    YmSong* song = songCreate();
    songLoadMemory(song, data, static_cast<int32_t>(size), sink);
    songDestroy(song);
    return 0;
}
