// The high mode's impulse eight taps at a time with AVX2 (see
// chip/high_impulse.h), and its leak and stores eight samples at a time. This
// file alone of the high mode is built for AVX2, and the high mode calls it
// only on processors that have it. It includes no inline code of the rest
// (only the table's constants and the step's layout), so that no code built
// for AVX2 is shared with the rest.

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstdint>

#include "chip/blep_table.h"
#include "chip/impulse_step.h"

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

namespace {

// The table's two nearest rows and the part between them, as impulseAt in
// chip/high_impulse.h finds them.
inline int32_t rowOf(float d, __m256& part) {
    const float w = d * static_cast<float>(kBlepPhases);
    int32_t row = static_cast<int32_t>(w);
    if (row > kBlepPhases - 1) row = kBlepPhases - 1;
    part = _mm256_set1_ps(w - static_cast<float>(row));
    return row;
}

// Taps j to j + 7 of one impulse: base + part x slope.
inline __m256 tapsAt(int32_t row, __m256 part, int32_t j) {
    return _mm256_add_ps(_mm256_loadu_ps(kBlep[row] + j),
                         _mm256_mul_ps(part, _mm256_loadu_ps(kBlepSlope[row] + j)));
}

// The 48 sums of one channel, in registers: named, as GCC keeps an array of
// vectors in memory too.
struct Sums {
    __m256 s0, s1, s2, s3, s4, s5;

    explicit Sums(const float* p)
        : s0(_mm256_loadu_ps(p)),
          s1(_mm256_loadu_ps(p + 8)),
          s2(_mm256_loadu_ps(p + 16)),
          s3(_mm256_loadu_ps(p + 24)),
          s4(_mm256_loadu_ps(p + 32)),
          s5(_mm256_loadu_ps(p + 40)) {}
    void store(float* p) const {
        _mm256_storeu_ps(p, s0);
        _mm256_storeu_ps(p + 8, s1);
        _mm256_storeu_ps(p + 16, s2);
        _mm256_storeu_ps(p + 24, s3);
        _mm256_storeu_ps(p + 32, s4);
        _mm256_storeu_ps(p + 40, s5);
    }
    // Each sum + scale x tap, as addImpulse8 adds them.
    void add(__m256 scale, const __m256 (&taps)[6]) {
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(scale, taps[0]));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(scale, taps[1]));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(scale, taps[2]));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(scale, taps[3]));
        s4 = _mm256_add_ps(s4, _mm256_mul_ps(scale, taps[4]));
        s5 = _mm256_add_ps(s5, _mm256_mul_ps(scale, taps[5]));
    }
};

static_assert(kBlepTaps == 48, "the sums hold six vectors of taps");

}  // namespace

// The taps' sums stay in registers through all the steps, added to in the
// steps' order, so that they are what addImpulse8 of each in turn gives.
// Mono and stereo are loops of their own: with the test on the right
// channel inside one loop, GCC keeps sums on the stack.
void addImpulses8(float* left, float* right, const ImpulseStep* steps, int32_t n) {
    Sums sumLeft(left);
    if (right == nullptr) {
        for (int32_t k = 0; k < n; ++k) {
            __m256 part;
            const int32_t row = rowOf(steps[k].d, part);
            const __m256 taps[6] = {tapsAt(row, part, 0),  tapsAt(row, part, 8),
                                    tapsAt(row, part, 16), tapsAt(row, part, 24),
                                    tapsAt(row, part, 32), tapsAt(row, part, 40)};
            sumLeft.add(_mm256_set1_ps(steps[k].deltaLeft), taps);
        }
    } else {
        Sums sumRight(right);
        for (int32_t k = 0; k < n; ++k) {
            __m256 part;
            const int32_t row = rowOf(steps[k].d, part);
            const __m256 taps[6] = {tapsAt(row, part, 0),  tapsAt(row, part, 8),
                                    tapsAt(row, part, 16), tapsAt(row, part, 24),
                                    tapsAt(row, part, 32), tapsAt(row, part, 40)};
            sumLeft.add(_mm256_set1_ps(steps[k].deltaLeft), taps);
            sumRight.add(_mm256_set1_ps(steps[k].deltaRight), taps);
        }
        sumRight.store(right);
    }
    sumLeft.store(left);
}

namespace {

// Eight values as samples, rounded as roundSamples (chip/ym2149_render.cpp)
// rounds: x 32768, held in range (max and min give the bottom for a NaN), to
// nearest by adding and taking away 1.5 x 2^23, and packed.
inline void storeRounded(int16_t* to, __m256 values) {
    const __m256 scale = _mm256_set1_ps(32768.0f), round = _mm256_set1_ps(12582912.0f);
    const __m256 bottom = _mm256_set1_ps(-32768.0f), top = _mm256_set1_ps(32767.0f);
    const __m256 held = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(values, scale), bottom), top);
    const __m256i whole = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(held, round), round));
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed);
}

}  // namespace

// left[i] and right[i] side by side, 8 sample frames at a time: into frames
// as floats, or rounded into samples where frames is null. Gives how many
// frames it did (the rest is the caller's).
int32_t interleave8(const float* left, const float* right, int32_t count, float* frames,
                    int16_t* samples) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 l = _mm256_loadu_ps(left + i), r = _mm256_loadu_ps(right + i);
        // In each half: l0 r0 l1 r1 and l2 r2 l3 r3 (l4 ... in the upper).
        const __m256 low = _mm256_unpacklo_ps(l, r), high = _mm256_unpackhi_ps(l, r);
        const __m256 first = _mm256_permute2f128_ps(low, high, 0x20);
        const __m256 second = _mm256_permute2f128_ps(low, high, 0x31);
        if (frames != nullptr) {
            _mm256_storeu_ps(frames + 2 * i, first);
            _mm256_storeu_ps(frames + 2 * i + 8, second);
        } else {
            storeRounded(samples + 2 * i, first);
            storeRounded(samples + 2 * i + 8, second);
        }
    }
    return i;
}

// y[n] = L^8 y[n - 8] + (p[n] + L p[n - 1] + ... + L^7 p[n - 7]) for n = 0
// ... count - 1, in that order of operations, as the high mode's leak runs
// (chip/ym2149_high.cpp): p[-7 ... -1] and y[-8 ... -1] are the samples
// before, power[j] is L^j. Eight samples at a time, the rest one at a time;
// the eights also rounded into rounded unless it is null.
int32_t leak8(const float* p, float* y, int32_t count, const float* power, int16_t* rounded) {
    __m256 powers[9];
    for (int32_t j = 0; j < 9; ++j) powers[j] = _mm256_set1_ps(power[j]);
    int32_t n = 0;
    for (; n + 8 <= count; n += 8) {
        __m256 sum = _mm256_loadu_ps(p + n);
        for (int32_t j = 1; j < 8; ++j)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(powers[j], _mm256_loadu_ps(p + n - j)));
        const __m256 out = _mm256_add_ps(_mm256_mul_ps(powers[8], _mm256_loadu_ps(y + n - 8)), sum);
        _mm256_storeu_ps(y + n, out);
        if (rounded != nullptr) storeRounded(rounded + n, out);
    }
    const int32_t whole = n;
    for (; n < count; ++n) {
        float sum = p[n];
        for (int32_t j = 1; j < 8; ++j) sum = sum + power[j] * p[n - j];
        y[n] = power[8] * y[n - 8] + sum;
    }
    return rounded != nullptr ? whole : 0;
}

#endif
