// A song rendered in the high mode with the mode's route forced, as
// tarvonel-wav --quality high renders it (mono, to the song's end), so that
// bench/quality.py measures each route. OUT gets the bare samples, little
// endian: 32-bit floats or 16-bit integers.
//
// Usage: high_route_render sorted|merged RATE float|16 SONG OUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "chip/ym2149.h"
#include "tarvonel.h"

int main(int argc, char** argv) {
    if (argc != 6 || (std::strcmp(argv[1], "sorted") != 0 && std::strcmp(argv[1], "merged") != 0) ||
        (std::strcmp(argv[3], "float") != 0 && std::strcmp(argv[3], "16") != 0)) {
        std::fprintf(stderr, "usage: high_route_render sorted|merged RATE float|16 SONG OUT\n");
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
        std::fprintf(stderr, "high_route_render: %s\n", songLastError(song));
        return 1;
    }
    songSetQuality(song, QUALITY_HIGH);
    std::ofstream out(argv[5], std::ios::binary);
    for (;;) {
        float f[4096];
        int16_t samples[4096];
        const int32_t n = floats ? songReadFloat(song, f, 4096) : songRead(song, samples, 4096);
        if (n <= 0) break;
        if (floats)
            out.write(reinterpret_cast<const char*>(f), static_cast<std::streamsize>(4 * n));
        else
            out.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(2 * n));
    }
    songDestroy(song);
    return out ? 0 : 1;
}
