// The chip's lanes renderer eight samples at a time with AVX2 (see
// chip/render_lanes.h). This file alone is built for AVX2; renderBlock calls
// it only on processors that have it. It uses nothing but the lanes renderer
// and intrinsics, so that no code built for AVX2 is shared with the rest.

#if defined(__AVX2__)

#include <immintrin.h>

#include "chip/render_lanes.h"

namespace {

struct Avx2Lanes {
    using Reg = __m256i;
    static constexpr int32_t kWidth = 8;
    static constexpr bool kNoiseFromBits = true;

    // The noise level each lane hears: bit units >> 16 of the 256 in words,
    // as 0 or 0xFFFF. The word is picked by lane, then the bit shifted down.
    static Reg noiseFromBits(Reg words, Reg units) {
        const Reg index = _mm256_srli_epi32(units, 16);
        const Reg word = _mm256_permutevar8x32_epi32(words, _mm256_srli_epi32(index, 5));
        const Reg bit = _mm256_and_si256(
            _mm256_srlv_epi32(word, _mm256_and_si256(index, _mm256_set1_epi32(31))),
            _mm256_set1_epi32(1));
        return _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), bit),
                                _mm256_set1_epi32(0xFFFF));
    }

    static Reg zero() { return _mm256_setzero_si256(); }
    static Reg set1(int32_t x) { return _mm256_set1_epi32(x); }
    // start + k x step in lane k, modulo 2^32.
    static Reg ramp(uint32_t start, uint32_t step) {
        return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(start)),
                                _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                   _mm256_set1_epi32(static_cast<int32_t>(step))));
    }
    static Reg add(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
    static Reg andv(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg orv(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg andnot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    // a where mask's lanes are all ones, b where they are 0.
    static Reg select(Reg mask, Reg a, Reg b) { return _mm256_blendv_epi8(b, a, mask); }
    template <int N>
    static Reg srai(Reg a) {
        return _mm256_srai_epi32(a, N);
    }
    static Reg load(const void* p) { return _mm256_load_si256(static_cast<const Reg*>(p)); }
    static Reg loadu(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
    static void storeu(void* p, Reg a) { _mm256_storeu_si256(static_cast<Reg*>(p), a); }
    // Lane k gets the sum of lanes 0 to k: within each half of four lanes,
    // then the low half's total is carried into the high half.
    static Reg prefixSum(Reg a) {
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 4));
        a = _mm256_add_epi32(a, _mm256_slli_si256(a, 8));
        const Reg lowTotal = _mm256_shuffle_epi32(a, 0xFF);
        return _mm256_add_epi32(a, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    }
    static Reg broadcastLast(Reg a) { return _mm256_permutevar8x32_epi32(a, _mm256_set1_epi32(7)); }
    // The lanes one and two samples back: lane k gets x[k - 1] (x[k - 2]),
    // the first lanes the latest of `last`.
    static Reg backOne(Reg x, Reg last) {
        const Reg rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, rotate),
                                  _mm256_permutevar8x32_epi32(last, rotate), 0x01);
    }
    static Reg backTwo(Reg x, Reg last) {
        const Reg rotate = _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5);
        return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, rotate),
                                  _mm256_permutevar8x32_epi32(last, rotate), 0x03);
    }
    static Reg topTwo(int32_t older, int32_t old) {
        return _mm256_setr_epi32(0, 0, 0, 0, 0, 0, older, old);
    }
    // The low 16 bits of each lane, as eight Samples.
    static void storeSamples(Sample* out, Reg y) {
        y = _mm256_srai_epi32(_mm256_slli_epi32(y, 16), 16);
        const Reg packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(y, y), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
    // The same of two channels, interleaved: eight sample frames. Unpacking
    // and packing work within each half, which keeps the frames in order.
    static void storeStereo(Sample* out, Reg left, Reg right) {
        left = _mm256_srai_epi32(_mm256_slli_epi32(left, 16), 16);
        right = _mm256_srai_epi32(_mm256_slli_epi32(right, 16), 16);
        _mm256_storeu_si256(reinterpret_cast<Reg*>(out),
                            _mm256_packs_epi32(_mm256_unpacklo_epi32(left, right),
                                               _mm256_unpackhi_epi32(left, right)));
    }
    // a x b for lanes of a and b below 2^15.
    static Reg mulSmall(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
};

}  // namespace

void renderLanesAvx2(Ym2149Chip& chip, Sample* buffer, int32_t count) {
    renderLanes<Avx2Lanes>(chip, buffer, count);
}

#endif
