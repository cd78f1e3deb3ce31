// The 68000's speed in emulated MHz: clock cycles run by instructions and
// exceptions a second of this machine's time (never STOP's waits).
//   mix  every case of the published vectors (200 of each instruction and
//        size, address errors and other exceptions as they come), each run
//        once from its state: every instruction with the same weight
//        (restoring a case's state is timed too, so the figure is the
//        lower bound)
//   restoring  the restoring alone, to set beside mix
// Goal: at least 200 MHz (the ST runs at 8).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cpu/m68k.h"
#include "tests/support/m68k_cases.h"

namespace {

class NoBus : public M68kBus {
  public:
    uint8_t read8(uint32_t) override { return 0xFF; }
    uint16_t read16(uint32_t) override { return 0xFFFF; }
    void write8(uint32_t, uint8_t) override {}
    void write16(uint32_t, uint16_t) override {}
};

void mix(benchmark::State& state) {
    const std::vector<m68kcases::Case> cases =
        m68kcases::readCases(TARVONEL_M68K_CASES "/m68k_cases.bin.gz");
    if (cases.empty()) {
        state.SkipWithError("the vectors cannot be read");
        return;
    }
    std::unique_ptr<uint8_t[]> ram(new uint8_t[1 << 24]());
    NoBus bus;
    M68k m(ram.get(), 1 << 24, bus);
    uint64_t executed = 0;
    for (auto _ : state) {
        for (const m68kcases::Case& c : cases) {
            m68kcases::load(m, ram.get(), c.before);
            executed += static_cast<uint64_t>(m.step());
        }
    }
    state.counters["MHz"] =
        benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
}

// The restoring alone, which mix times with the instructions.
void restoring(benchmark::State& state) {
    const std::vector<m68kcases::Case> cases =
        m68kcases::readCases(TARVONEL_M68K_CASES "/m68k_cases.bin.gz");
    std::unique_ptr<uint8_t[]> ram(new uint8_t[1 << 24]());
    NoBus bus;
    M68k m(ram.get(), 1 << 24, bus);
    for (auto _ : state) {
        for (const m68kcases::Case& c : cases) m68kcases::load(m, ram.get(), c.before);
        benchmark::DoNotOptimize(ram.get());
    }
}

BENCHMARK(mix)->Unit(benchmark::kMillisecond);
BENCHMARK(restoring)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
