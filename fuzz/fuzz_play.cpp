// Fuzz target: a song loaded from memory by the play loader, then rendered
// and moved about as
// the input's last bytes say: the transport's operations (renders, seeks,
// pause, play, stop, loop changes, information, register reads, the output's
// rate, channels, layout, voices, chip and quality, and reads of 16-bit
// samples or floats) and reloads of the same or another song into the same
// object.
//
// Input: byte 0 gives k, the last 3 x k bytes are the operations, and the
// bytes between are the song (plain or packed).
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_input.h"
#include "tarvonel.h"

namespace {

constexpr int32_t kMostSamples = 300000;  // rendered per input, at most

// Loads with the play loader, or the converter's load with no output.
int load(YmSong* song, const uint8_t* data, size_t size, bool converter = false) {
    if (claimsTooMuch(data, size)) return 0;
    return converter ? songLoadMemory(song, data, static_cast<int32_t>(size), nullptr)
                     : songOpenMemory(song, data, static_cast<int32_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The loader prints every header it decodes.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    if (size < 1 || size > INT32_MAX) return 0;
    const size_t opBytes = size_t{data[0]} * 3 < size - 1 ? size_t{data[0]} * 3 : size - 1;
    const uint8_t* songData = data + 1;
    const size_t songSize = size - 1 - opBytes;
    FuzzInput ops(data + size - opBytes, opBytes);

    YmSong* song = songCreate();
    load(song, songData, songSize);
    Transport transport(kMostSamples);
    while (ops.left() > 0 && !transport.spent()) {
        const uint32_t op = ops.u8() % (Transport::kOperations + 2);
        const uint32_t arg = ops.u16();
        if (op == Transport::kOperations) {
            load(song, songData, songSize);
        } else if (op == Transport::kOperations + 1) {
            // Another song into the same object, by either load: the first
            // arg bytes.
            load(song, songData, arg < songSize ? arg : songSize, (arg & 1) != 0);
        } else {
            transport.step(song, op, arg);
        }
    }
    songDestroy(song);
    return 0;
}
