// The yardstick of the render benchmark: a loop that does only the work every
// output sample needs, whatever the song: three gated square waves, the mean
// of the last 512 mixes taken off, the three-tap low-pass filter and the
// store. No noise, no envelope, no special voices, no register writes: a
// renderer that reaches this loop's speed has nothing left to save but that.
#ifndef TARVONEL_BENCH_MINIMAL_LOOP_H
#define TARVONEL_BENCH_MINIMAL_LOOP_H

#include <cstdint>

struct MinimalLoop {
    uint32_t phase[3] = {0, 0, 0};
    uint32_t step[3] = {0x01234567u, 0x00987654u, 0x00456789u};
    uint32_t volume[3] = {10922, 7723, 5461};
    int32_t ring[512] = {};
    uint32_t slot = 0;
    int32_t sum = 0;
    int32_t older = 0, old = 0;

    void render(int16_t* out, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t mix = 0;
            for (int v = 0; v < 3; ++v) {
                mix += static_cast<int32_t>(
                    static_cast<uint32_t>(static_cast<int32_t>(phase[v]) >> 31) & volume[v]);
                phase[v] += step[v];
            }
            sum += mix - ring[slot];
            ring[slot] = mix;
            const int32_t x = mix - sum / 512;
            out[i] = static_cast<int16_t>((older >> 2) + (old >> 1) + (x >> 2));
            older = old;
            old = x;
            slot = (slot + 1) & 511;
        }
    }
};

#endif
