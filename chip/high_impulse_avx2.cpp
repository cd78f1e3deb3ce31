// The high mode's impulse eight taps at a time with AVX2 (see
// chip/high_impulse.h). This file alone of the high mode is built for AVX2,
// and the high mode calls it only on processors that have it. It includes no
// inline code of the rest (only the table's constants), so that no code
// built for AVX2 is shared with the rest.

#if defined(__AVX2__)

#include <immintrin.h>

#include "chip/blep_table.h"

void addImpulse8(float* pending, float delta, const float* base, const float* slope, float at) {
    const __m256 part = _mm256_set1_ps(at), scale = _mm256_set1_ps(delta);
    for (int32_t j = 0; j < kBlepTaps; j += 8) {
        const __m256 tap = _mm256_add_ps(_mm256_loadu_ps(base + j),
                                         _mm256_mul_ps(part, _mm256_loadu_ps(slope + j)));
        _mm256_storeu_ps(pending + j,
                         _mm256_add_ps(_mm256_loadu_ps(pending + j), _mm256_mul_ps(scale, tap)));
    }
}

void addImpulse8(float* left, float* right, float deltaLeft, float deltaRight, const float* base,
                 const float* slope, float at) {
    const __m256 part = _mm256_set1_ps(at);
    const __m256 scaleLeft = _mm256_set1_ps(deltaLeft), scaleRight = _mm256_set1_ps(deltaRight);
    for (int32_t j = 0; j < kBlepTaps; j += 8) {
        const __m256 tap = _mm256_add_ps(_mm256_loadu_ps(base + j),
                                         _mm256_mul_ps(part, _mm256_loadu_ps(slope + j)));
        _mm256_storeu_ps(left + j,
                         _mm256_add_ps(_mm256_loadu_ps(left + j), _mm256_mul_ps(scaleLeft, tap)));
        _mm256_storeu_ps(right + j,
                         _mm256_add_ps(_mm256_loadu_ps(right + j), _mm256_mul_ps(scaleRight, tap)));
    }
}

#endif
