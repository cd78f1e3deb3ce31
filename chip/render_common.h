// What the chip's render files share: which lanes paths the build has, and
// the small tables of the per-sample sequence.
#ifndef TARVONEL_CHIP_RENDER_COMMON_H
#define TARVONEL_CHIP_RENDER_COMMON_H

#include <array>
#include <cstdint>

// The lanes paths, where the target is x86-64 (or WebAssembly with SIMD128,
// where Emscripten compiles the SSE2 intrinsics to it) and the build does
// not ask for the scalar path alone (TARVONEL_CHIP_SCALAR, so that the tests
// run it).
#if defined(__SSE2__) && !defined(TARVONEL_CHIP_SCALAR)
#define TARVONEL_CHIP_SSE2 1
#endif
#if defined(TARVONEL_CHIP_SSE2) && defined(TARVONEL_CHIP_HAS_AVX2_FILE)
#define TARVONEL_CHIP_AVX2 1
#endif

// 1 when x has an odd number of bits set. Folded by hand: the standard
// population count is a library call on baseline x86-64.
constexpr uint32_t parity(uint32_t x) {
    x ^= x >> 16;
    x ^= x >> 8;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1;
}

// The volume of each drum byte: (byte x 255) / 6.
inline constexpr std::array<int32_t, 256> kDrumLevels = [] {
    std::array<int32_t, 256> levels{};
    for (int b = 0; b < 256; ++b) levels[b] = (b * 255) / 6;
    return levels;
}();

#endif
