// The high mode's band-limited impulse: a step of the mix as the table's
// taps, between its two nearest phases, added into the samples still to come.
// Each width gives the same bits: every tap is base + part x slope, then
// pending + delta x tap, element by element in that order, with no fused
// multiply-add (the build turns contraction off).
//   1  the plain loop, for the per-sample and scalar paths
//   4  SSE2 (and SIMD128 in the WebAssembly build, which compiles SSE2)
//   8  AVX2, in chip/high_impulse_avx2.cpp, on processors that have it
#ifndef TARVONEL_CHIP_HIGH_IMPULSE_H
#define TARVONEL_CHIP_HIGH_IMPULSE_H

#include <cstdint>

#include "chip/blep_table.h"
#include "chip/impulse_step.h"
#include "chip/render_common.h"

#if defined(TARVONEL_CHIP_SSE2)
#include <emmintrin.h>
#endif

static_assert(kBlepTaps % 8 == 0, "the vector widths take the taps 4 and 8 at a time");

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

// Adds delta times impulse h into pending[0 ... kBlepTaps - 1].
inline void addImpulse1(float* pending, float delta, const Impulse& h) {
    for (int32_t j = 0; j < kBlepTaps; ++j) pending[j] += delta * (h.base[j] + h.part * h.slope[j]);
}

// The same into both channels, each with its own delta.
inline void addImpulse1(float* left, float* right, float deltaLeft, float deltaRight,
                        const Impulse& h) {
    for (int32_t j = 0; j < kBlepTaps; ++j) {
        const float tap = h.base[j] + h.part * h.slope[j];
        left[j] += deltaLeft * tap;
        right[j] += deltaRight * tap;
    }
}

#if defined(TARVONEL_CHIP_SSE2)
inline void addImpulse4(float* pending, float delta, const Impulse& h) {
    const __m128 part = _mm_set1_ps(h.part), scale = _mm_set1_ps(delta);
    for (int32_t j = 0; j < kBlepTaps; j += 4) {
        const __m128 tap =
            _mm_add_ps(_mm_loadu_ps(h.base + j), _mm_mul_ps(part, _mm_loadu_ps(h.slope + j)));
        _mm_storeu_ps(pending + j, _mm_add_ps(_mm_loadu_ps(pending + j), _mm_mul_ps(scale, tap)));
    }
}

inline void addImpulse4(float* left, float* right, float deltaLeft, float deltaRight,
                        const Impulse& h) {
    const __m128 part = _mm_set1_ps(h.part);
    const __m128 scaleLeft = _mm_set1_ps(deltaLeft), scaleRight = _mm_set1_ps(deltaRight);
    for (int32_t j = 0; j < kBlepTaps; j += 4) {
        const __m128 tap =
            _mm_add_ps(_mm_loadu_ps(h.base + j), _mm_mul_ps(part, _mm_loadu_ps(h.slope + j)));
        _mm_storeu_ps(left + j, _mm_add_ps(_mm_loadu_ps(left + j), _mm_mul_ps(scaleLeft, tap)));
        _mm_storeu_ps(right + j, _mm_add_ps(_mm_loadu_ps(right + j), _mm_mul_ps(scaleRight, tap)));
    }
}
#endif

#if defined(TARVONEL_CHIP_AVX2)
// Defined in chip/high_impulse_avx2.cpp, which is built for AVX2: the
// impulse of base, slope and part (at) as an Impulse holds them.
void addImpulse8(float* pending, float delta, const float* base, const float* slope, float at);
void addImpulse8(float* left, float* right, float deltaLeft, float deltaRight, const float* base,
                 const float* slope, float at);
// addImpulse8 of each of steps[0 ... n - 1] in turn, into right too unless
// it is null.
void addImpulses8(float* left, float* right, const ImpulseStep* steps, int32_t n);
// The high mode's leak eight samples at a time (see leakChannel), each eight
// also rounded into rounded unless it is null; gives how many were.
int32_t leak8(const float* p, float* y, int32_t count, const float* power, int16_t* rounded);
// left[i] and right[i] side by side, 8 sample frames at a time: into frames
// as floats, or rounded into samples where frames is null; gives how many.
int32_t interleave8(const float* left, const float* right, int32_t count, float* frames,
                    int16_t* samples);
#endif

// Adds the impulse d samples (0 <= d <= 1) before left[kBlepTaps / 2 - 1]
// times deltaLeft, and into right times deltaRight unless right is null, in
// the given width (one that the build and the processor have).
inline void addImpulse(int32_t width, float* left, float* right, float deltaLeft, float deltaRight,
                       float d) {
    const Impulse h = impulseAt(d);
    switch (width) {
#if defined(TARVONEL_CHIP_AVX2)
        case 8:
            if (right != nullptr)
                addImpulse8(left, right, deltaLeft, deltaRight, h.base, h.slope, h.part);
            else
                addImpulse8(left, deltaLeft, h.base, h.slope, h.part);
            return;
#endif
#if defined(TARVONEL_CHIP_SSE2)
        case 4:
            if (right != nullptr)
                addImpulse4(left, right, deltaLeft, deltaRight, h);
            else
                addImpulse4(left, deltaLeft, h);
            return;
#endif
        default:
            if (right != nullptr)
                addImpulse1(left, right, deltaLeft, deltaRight, h);
            else
                addImpulse1(left, deltaLeft, h);
            return;
    }
}

// addImpulse of each of steps[0 ... n - 1] in turn.
inline void addImpulses(int32_t width, float* left, float* right, const ImpulseStep* steps,
                        int32_t n) {
#if defined(TARVONEL_CHIP_AVX2)
    if (width == 8) {
        addImpulses8(left, right, steps, n);
        return;
    }
#endif
    for (int32_t k = 0; k < n; ++k)
        addImpulse(width, left, right, steps[k].deltaLeft, steps[k].deltaRight, steps[k].d);
}

#endif
