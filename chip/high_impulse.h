// The high mode's band-limited impulse: a step of the mix as the table's
// taps, between its two nearest phases, added into the samples still to come.
#ifndef TARVONEL_CHIP_HIGH_IMPULSE_H
#define TARVONEL_CHIP_HIGH_IMPULSE_H

#include <cstdint>

#include "chip/blep_table.h"

// The impulse d samples (0 <= d <= 1) before the sample at
// pending[kBlepTaps / 2 - 1]: tap j is base[j] + part * slope[j], between the
// table's two nearest phases.
struct Impulse {
    const float* base;
    const float* slope;
    float part;
};

inline Impulse impulseAt(float d) {
    const float w = d * static_cast<float>(kBlepPhases);
    int32_t row = static_cast<int32_t>(w);
    if (row > kBlepPhases - 1) row = kBlepPhases - 1;
    return {kBlep[row], kBlepSlope[row], w - static_cast<float>(row)};
}

// Adds delta times the impulse d samples before pending[kBlepTaps / 2 - 1].
inline void addImpulse(float* pending, float delta, float d) {
    const Impulse h = impulseAt(d);
    for (int32_t j = 0; j < kBlepTaps; ++j) pending[j] += delta * (h.base[j] + h.part * h.slope[j]);
}

// The same into both channels, each with its own delta.
inline void addImpulse2(float* left, float* right, float deltaLeft, float deltaRight, float d) {
    const Impulse h = impulseAt(d);
    for (int32_t j = 0; j < kBlepTaps; ++j) {
        const float tap = h.base[j] + h.part * h.slope[j];
        left[j] += deltaLeft * tap;
        right[j] += deltaRight * tap;
    }
}

#endif
