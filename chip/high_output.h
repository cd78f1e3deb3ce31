// The high mode's chunk's end (chip/ym2149_high.cpp): its output through
// the leak, as floats or samples, and the generators' state back in the chip.
#ifndef TARVONEL_CHIP_HIGH_OUTPUT_H
#define TARVONEL_CHIP_HIGH_OUTPUT_H

#include <cstring>
#include <type_traits>

#include "chip/blep_table.h"
#include "chip/high_chunk.h"
#include "chip/high_impulse.h"
#include "chip/render_common.h"
#include "chip/ym2149.h"

namespace high_output {

// Output values stored: as they are, or as samples.
inline void putOutput(float* out, const float* y, int32_t count) {
    std::memcpy(out, y, sizeof(float) * static_cast<size_t>(count));
}
inline void putOutput(Sample* out, const float* y, int32_t count) {
    roundSamples(y, out, static_cast<size_t>(count));
}

// One channel's leak over count samples: y[8 ... 8 + count - 1] from its
// sums, y[0 ... 7] the last 8 values it gave. Each sample depends on
// the one 8 before it, not on its neighbours, so that the loop runs several
// samples at a time; each is computed in the same order of operations
// however many at a time. Where rounded is not null, the values are also
// rounded into it as they are made, as far as the return says (the rest is
// the caller's to round).
inline int32_t leakChannel(Ym2149Chip::HighState& high, int lane, int32_t count, float* y,
                           [[maybe_unused]] int32_t width, [[maybe_unused]] Sample* rounded) {
    constexpr int32_t kSpan = Ym2149Chip::kLeakSpan;
    static_assert(kSpan == 8, "leak8 runs the leak 8 samples apart");
    const float* const p = high.sums[lane];
    std::memcpy(y, high.given[lane], sizeof(float) * kSpan);
    const float* const power = high.leak.power;
    int32_t done = 0;
#if defined(TARVONEL_CHIP_AVX2)
    if (width == 8) {
        done = leak8(p + kSpan, y + kSpan, count, power, rounded);
    } else
#endif
    {
        for (int32_t n = kSpan; n < kSpan + count; ++n) {
            float sum = p[n];
            for (int32_t j = 1; j < kSpan; ++j) sum = sum + power[j] * p[n - j];
            y[n] = power[kSpan] * y[n - kSpan] + sum;
        }
    }
    std::memcpy(high.given[lane], y + count, sizeof(float) * kSpan);
    return done;
}

}  // namespace high_output

template <typename T>
inline void Ym2149Chip::HighChunk::writeOutput(T* out, int32_t count, const Generators& g) {
    HighState& high = chip.high;
    const int32_t channels = chip.channels;
    float left[kHighChunk + kLeakSpan], right[kHighChunk + kLeakSpan];
    // One channel of samples is rounded in the leak's loop, as far as it can.
    Sample* rounded = nullptr;
    if constexpr (std::is_same_v<T, Sample>) rounded = channels == 1 ? out : nullptr;
    const int32_t done = high_output::leakChannel(high, 0, count, left, impulseWidth, rounded);
    if (stereo) high_output::leakChannel(high, 1, count, right, impulseWidth, nullptr);
    if (channels == 1) {
        high_output::putOutput(out + done, left + kLeakSpan + done, count - done);
    } else {
        // Two channels side by side: floats straight into out, samples
        // rounded with them (with AVX2) or through floats.
        const float* const first = left + kLeakSpan;
        const float* const second = (stereo ? right : left) + kLeakSpan;
        int32_t paired = 0;
#if defined(TARVONEL_CHIP_AVX2)
        if (impulseWidth == 8) {
            if constexpr (std::is_same_v<T, float>)
                paired = interleave8(first, second, count, out, nullptr);
            else
                paired = interleave8(first, second, count, nullptr, out);
        }
#endif
        float frames[2 * kHighChunk];
        float* const to = std::is_same_v<T, float> ? reinterpret_cast<float*>(out) : frames;
        for (int32_t i = paired; i < count; ++i) {
            to[2 * i] = first[i];
            to[2 * i + 1] = second[i];
        }
        if constexpr (!std::is_same_v<T, float>)
            high_output::putOutput(out + 2 * paired, frames + 2 * paired, 2 * (count - paired));
    }
    for (int32_t lane = 0; lane < (stereo ? 2 : 1); ++lane) {
        // The sums move down by count: the leak's last 8 and the impulses'
        // tails stay, the rest starts from 0.
        float* const sums = high.sums[lane];
        std::memmove(sums, sums + count, sizeof(float) * (kLeakSpan + kBlepTaps));
        std::memset(sums + kLeakSpan + kBlepTaps, 0, sizeof(float) * static_cast<size_t>(count));
    }

    for (int v = 0; v < 3; ++v) chip.tonePhase[v] = static_cast<int32_t>(g.phase[v]);
    chip.high.noiseShifter = g.shifter;
    chip.noiseClock = g.clock;
    chip.envelopeCounter = g.counter;
    chip.envelopeHalf = static_cast<int32_t>(g.half);
    chip.buzzerPhase = g.buzzer;
    for (int v = 0; v < 3; ++v) {
        // What the exact sequence leaves after a SID's samples: its level
        // written as the volume.
        if (source[v] == kSidVolume)
            chip.setRegister(static_cast<uint32_t>(8 + v), sidBit[v] ? chip.voices[v].sidLevel : 0);
    }
    chip.envelopeVolume =
        chip.volumes[chip.envelopeTable[chip.envelopeShape][g.half][g.counter >> 27]];
}

#endif
