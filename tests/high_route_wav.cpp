// A song rendered in the high mode with the mode's route forced, as
// tarvonel-wav --quality high renders it (mono, to the song's end), so that
// bench/quality.py measures each route.
//
// Usage: high_route_wav sorted|merged RATE float|16 SONG OUT.wav
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "chip/ym2149.h"
#include "tarvonel.h"

namespace {

// Shifting instead of copying memory gives low byte first on any host: 36 goes out as 24 00 00 00
// in hex.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The casts keep only the low 16 bits of v.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[1], "sorted") != 0 && std::strcmp(argv[1], "merged") != 0) ||
        (std::strcmp(argv[3], "float") != 0 && std::strcmp(argv[3], "16") != 0)) {
        std::fprintf(stderr, "usage: high_route_wav sorted|merged RATE float|16 SONG OUT.wav\n");
        return 2;
    }
    Ym2149Chip::useHighRoute(std::strcmp(argv[1], "sorted") == 0 ? Ym2149Chip::HighRoute::sorted
                                                                 : Ym2149Chip::HighRoute::merged);
    const int32_t rate = std::atoi(argv[2]);
    const bool floats = std::strcmp(argv[3], "float") == 0;
    std::ifstream in(argv[4], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    YmSong* song = songCreate();
    if (!songOpenMemory(song, bytes.data(), static_cast<int32_t>(bytes.size())) ||
        !songSetOutput(song, rate, 1)) {
        std::fprintf(stderr, "high_route_wav: %s\n", songLastError(song));
        return 1;
    }
    songSetQuality(song, QUALITY_HIGH);
    // The samples are gathered in full before the header is built, because two header fields hold
    // sizes known only once the song has ended.
    std::vector<uint8_t> data;
    for (;;) {
        float f[4096];
        int16_t s[4096];
        const int32_t n = floats ? songReadFloat(song, f, 4096) : songRead(song, s, 4096);
        if (n <= 0) break;
        for (int32_t i = 0; i < n; ++i) {
            if (floats) {
                uint32_t bits;
                // Copying the bytes gets the float's bit pattern without breaking the aliasing
                // rules; put32 then fixes the byte order.
                std::memcpy(&bits, &f[i], 4);
                put32(data, bits);
            } else {
                // Going through uint16_t keeps the two's complement bits of negative samples: -2
                // becomes 0xFFFE, written FE FF.
                put16(data, static_cast<uint16_t>(s[i]));
            }
        }
    }
    songDestroy(song);
    const uint32_t width = floats ? 4 : 2;
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8
    // for the data chunk's header, then the samples. 1000 16-bit samples give 2036.
    put32(wav, static_cast<uint32_t>(36 + data.size()));
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) wav.push_back(static_cast<uint8_t>(c));
    put32(wav, 16);
    // Format tag 3 is IEEE float and 1 is integer PCM, so it must agree with width.
    put16(wav, floats ? 3 : 1);
    put16(wav, 1);
    put32(wav, static_cast<uint32_t>(rate));
    // Bytes per second; with one channel a frame is one sample, so 44100 Hz at 16 bits gives
    // 88200.
    put32(wav, static_cast<uint32_t>(rate) * width);
    put16(wav, width);
    put16(wav, 8 * width);
    for (char c : {'d', 'a', 't', 'a'}) wav.push_back(static_cast<uint8_t>(c));
    put32(wav, static_cast<uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    std::ofstream out(argv[5], std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers opening and
    // writing.
    return out ? 0 : 1;
}
