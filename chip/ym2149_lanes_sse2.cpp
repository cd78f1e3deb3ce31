// The chip's lanes renderer four samples at a time with SSE2 (see
// chip/render_lanes.h), the lanes path every x86-64 processor runs. The
// WebAssembly build with SIMD128 compiles this same file: Emscripten maps the
// SSE2 intrinsics to wasm SIMD (its -msse2 with -msimd128), so the browser
// gets the four-lane path without a file of its own.

#include "chip/render_common.h"

#if defined(TARVONEL_CHIP_SSE2)

#include <emmintrin.h>

#include "chip/render_lanes.h"
#include "chip/ym2149.h"

namespace {

// Four lanes of SSE2.
struct Sse2Lanes {
    using Reg = __m128i;
    static constexpr int32_t kWidth = 4;
    // SSE2 has no shift by lane, so the noise comes as levels.
    static constexpr bool kNoiseFromBits = false;

    static Reg zero() { return _mm_setzero_si128(); }
    static Reg set1(int32_t x) { return _mm_set1_epi32(x); }
    // start, start + step, start + 2 step, start + 3 step, modulo 2^32.
    static Reg ramp(uint32_t start, uint32_t step) {
        return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(start)),
                             _mm_mullo_epi32_sse2(_mm_setr_epi32(0, 1, 2, 3), step));
    }
    static Reg add(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    static Reg andv(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg orv(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg andnot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // a where mask's lanes are all ones, b where they are 0.
    static Reg select(Reg mask, Reg a, Reg b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    template <int N>
    static Reg srai(Reg a) {
        return _mm_srai_epi32(a, N);
    }
    static Reg load(const void* p) { return _mm_load_si128(static_cast<const Reg*>(p)); }
    static Reg loadu(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
    static void storeu(void* p, Reg a) { _mm_storeu_si128(static_cast<Reg*>(p), a); }
    // Lane k gets the sum of lanes 0 to k.
    static Reg prefixSum(Reg a) {
        a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
        return _mm_add_epi32(a, _mm_slli_si128(a, 8));
    }
    static Reg broadcastLast(Reg a) { return _mm_shuffle_epi32(a, 0xFF); }
    // The lanes one and two samples back: lane k gets x[k - 1] (x[k - 2]),
    // the first lanes the latest of `last`.
    static Reg backOne(Reg x, Reg last) {
        return _mm_or_si128(_mm_slli_si128(x, 4), _mm_srli_si128(last, 12));
    }
    static Reg backTwo(Reg x, Reg last) {
        return _mm_or_si128(_mm_slli_si128(x, 8), _mm_srli_si128(last, 8));
    }
    static Reg topTwo(int32_t older, int32_t old) { return _mm_setr_epi32(0, 0, older, old); }
    // The low 16 bits of each lane, as four Samples.
    static void storeSamples(Sample* out, Reg y) {
        y = _mm_srai_epi32(_mm_slli_epi32(y, 16), 16);
        _mm_storel_epi64(reinterpret_cast<Reg*>(out), _mm_packs_epi32(y, y));
    }
    // The same of two channels, interleaved: four sample frames.
    static void storeStereo(Sample* out, Reg left, Reg right) {
        left = _mm_srai_epi32(_mm_slli_epi32(left, 16), 16);
        right = _mm_srai_epi32(_mm_slli_epi32(right, 16), 16);
        _mm_storeu_si128(
            reinterpret_cast<Reg*>(out),
            _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
    }
    // a x b for lanes of a and b below 2^15: a 16-bit multiply
    // with the high halves 0, summed in 32 bits.
    static Reg mulSmall(Reg a, Reg b) { return _mm_madd_epi16(a, b); }

  private:
    // SSE2 has no 32-bit multiply; the lanes' factors are small.
    static Reg _mm_mullo_epi32_sse2(Reg k, uint32_t step) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<Reg*>(lanes), k);
        return _mm_setr_epi32(
            static_cast<int32_t>(lanes[0] * step), static_cast<int32_t>(lanes[1] * step),
            static_cast<int32_t>(lanes[2] * step), static_cast<int32_t>(lanes[3] * step));
    }
};

}  // namespace

void Ym2149Chip::renderLanesSse2(Sample* buffer, int32_t count) {
    renderLanes<Sse2Lanes>(*this, buffer, count);
}
#endif
