// The chip's render: renderBlock gives the samples and state of the
// per-sample sequence (chip/ym2149_sequence.cpp) by one of its paths, chosen
// once from what the processor runs (RenderPath):
//   perSample  computeSample for every sample, the sequence as written
//   scalar     the sequence with what is fixed for a block taken out of the
//              loop (chip/ym2149_scalar.cpp)
//   sse2       four samples at a time (chip/ym2149_lanes_sse2.cpp, also the
//              WebAssembly build's path with SIMD128)
//   avx2       eight samples at a time (chip/ym2149_lanes_avx2.cpp, built
//              for AVX2 and run only where the processor has it)
// While a SID or drum plays, every path gives its samples by the sequence;
// the high-quality mode renders by its own (chip/ym2149_high.cpp).

#include <algorithm>
#include <atomic>

#include "chip/render_common.h"
#include "chip/ym2149.h"

#if defined(TARVONEL_CHIP_SSE2)
#include <emmintrin.h>
#endif

#if defined(TARVONEL_CHIP_AVX2)
// Defined in ym2149_lanes_avx2.cpp, which is built for AVX2.
void renderLanesAvx2(Ym2149Chip& chip, Sample* buffer, int32_t count);
#endif

namespace {

Ym2149Chip::RenderPath bestPath() {
#if defined(TARVONEL_CHIP_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Ym2149Chip::RenderPath::avx2;
#endif
#if defined(TARVONEL_CHIP_SSE2)
    return Ym2149Chip::RenderPath::sse2;
#else
    return Ym2149Chip::RenderPath::scalar;
#endif
}

std::atomic<Ym2149Chip::RenderPath>& activePath() {
    static std::atomic<Ym2149Chip::RenderPath> path{bestPath()};
    return path;
}

}  // namespace

bool Ym2149Chip::canRun(RenderPath path) {
    switch (path) {
        case RenderPath::perSample:
        case RenderPath::scalar:
            return true;
        case RenderPath::sse2:
#if defined(TARVONEL_CHIP_SSE2)
            return true;
#else
            return false;
#endif
        case RenderPath::avx2:
            return bestPath() == RenderPath::avx2;
    }
    return false;
}

Ym2149Chip::RenderPath Ym2149Chip::renderPath() { return activePath().load(); }

bool Ym2149Chip::useRenderPath(RenderPath path) {
    if (!canRun(path)) return false;
    activePath() = path;
    return true;
}

const char* Ym2149Chip::renderPathName(RenderPath path) {
    switch (path) {
        case RenderPath::perSample:
            return "per-sample";
        case RenderPath::scalar:
            return "scalar";
        case RenderPath::sse2:
            return "sse2 (4 lanes)";
        case RenderPath::avx2:
            return "avx2 (8 lanes)";
    }
    return "?";
}

void roundSamples(const float* from, Sample* to, size_t count) {
    size_t i = 0;
#if defined(TARVONEL_CHIP_SSE2)
    // max and min give their second operand for a NaN, as roundedSample holds
    // it at the bottom; the rounded values are whole, so truncating them is
    // exact, and they are in range, so packing them saturates nothing.
    const __m128 scale = _mm_set1_ps(32768.0f), round = _mm_set1_ps(12582912.0f);
    const __m128 bottom = _mm_set1_ps(-32768.0f), top = _mm_set1_ps(32767.0f);
    const auto rounded = [&](const float* at) {
        const __m128 held =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(at), scale), bottom), top);
        return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(held, round), round));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_packs_epi32(rounded(from + i), rounded(from + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), packed);
    }
#endif
    for (; i < count; ++i) to[i] = roundedSample(from[i]);
}

void Ym2149Chip::renderBlock(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    if (highQuality) {
        // Rounded to the nearest sample as they are made.
        renderHigh(buffer, count);
        return;
    }
    const RenderPath path = activePath().load(std::memory_order_relaxed);
    if (path == RenderPath::perSample || tap != nullptr) {
        renderBySequence(buffer, count);
        return;
    }
    const int32_t width = path == RenderPath::avx2 ? 8 : path == RenderPath::sse2 ? 4 : 0;
    if (width == 0) {
        renderSamples(buffer, count);
        return;
    }
    // W samples at a time from a DC ring slot that is a multiple of W; the
    // few samples before and after go one at a time.
    const int32_t head =
        std::min(count, (width - (dcRemover.writeIndex & (width - 1))) & (width - 1));
    const int32_t body = (count - head) & ~(width - 1);
    renderSamples(buffer, head);
    if (body > 0) {
        [[maybe_unused]] Sample* const at = buffer + head * channels;
#if defined(TARVONEL_CHIP_AVX2)
        if (width == 8) {
            renderLanesAvx2(*this, at, body);
        } else {
            renderLanesSse2(at, body);
        }
#elif defined(TARVONEL_CHIP_SSE2)
        renderLanesSse2(at, body);
#endif
    }
    renderSamples(buffer + (head + body) * channels, count - head - body);
}

void Ym2149Chip::renderBlockFloat(float* buffer, int32_t count) {
    if (count <= 0) return;
    if (highQuality) {
        renderHigh(buffer, count);
        return;
    }
    Sample chunk[2 * kHighChunk];
    while (count > 0) {
        const int32_t n = std::min(count, kHighChunk);
        renderBlock(chunk, n);
        for (int32_t i = 0; i < n * channels; ++i)
            buffer[i] = static_cast<float>(chunk[i]) / 32768.0f;
        buffer += n * channels;
        count -= n;
    }
}
