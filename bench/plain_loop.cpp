// The plain loop that tarvonel-wav is measured against: renders SECONDS of
// SONG as tarvonel-wav --seconds does (whole frame periods, looping, one
// period per songRender call), with the chip on its per-sample path
// (computeSample once per sample, the state in memory), into memory; writes
// nothing.
//
// Usage: plain_loop SONG SECONDS
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chip/ym2149.h"
#include "tarvonel.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain_loop SONG SECONDS\n");
        return 2;
    }
    YmSong* song = songCreate();
    if (!songOpenFile(song, argv[1])) {
        std::fprintf(stderr, "plain_loop: %s: %s\n", argv[1], songLastError(song));
        return 1;
    }
    Ym2149Chip::useRenderPath(Ym2149Chip::RenderPath::perSample);
    const int32_t period = REPLAY_RATE / songGetPlayerRate(song);
    const uint64_t total = static_cast<uint64_t>(std::atof(argv[2]) * REPLAY_RATE);
    songSetLoop(song, 1);
    std::vector<Sample> buffer(static_cast<size_t>(period));
    int64_t checksum = 0;
    for (uint64_t done = 0; done < total; done += static_cast<uint64_t>(period)) {
        songRender(song, buffer.data(), period);
        checksum += buffer[0];
    }
    songDestroy(song);
    // Printed so that the rendering cannot be left out.
    std::printf("%lld\n", static_cast<long long>(checksum));
    return 0;
}
