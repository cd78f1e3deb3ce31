// The chip's renderBlock in blocks of 882 samples (one frame at 50 Hz), in
// samples per second, for a busy register setting and for the same with a
// SID and a drum running.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "chip/ym2149.h"

namespace {

constexpr int32_t kBlock = 882;

// Three tones, noise on voice B, the envelope on voice C.
void busySetting(Ym2149Chip& chip) {
    const int32_t registers[14] = {0x1C, 1, 0xFD, 0, 0x40, 2, 5, 0x2C, 13, 11, 0x10, 0x40, 0, 14};
    for (uint32_t r = 0; r < 14; ++r) chip.setRegister(r, registers[r]);
}

void renderBusy(benchmark::State& state) {
    auto chip = std::make_unique<Ym2149Chip>(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE);
    busySetting(*chip);
    std::vector<Sample> buffer(kBlock);
    for (auto _ : state) {
        chip->renderBlock(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void renderBusyWithSidAndDrum(benchmark::State& state) {
    auto chip = std::make_unique<Ym2149Chip>(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE);
    busySetting(*chip);
    std::vector<uint8_t> drum(20000);
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(128 + (i * 37) % 100);
    std::vector<Sample> buffer(kBlock);
    for (auto _ : state) {
        // As the frame player does at every frame: the SID is started anew,
        // the drum plays on and is restarted when it has ended.
        chip->startSid(0, 4000, 14);
        if (!chip->voices[1].drumActive)
            chip->startDrum(1, drum.data(), static_cast<uint32_t>(drum.size()), 11025);
        chip->renderBlock(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(renderBusy)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(renderBusyWithSidAndDrum)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
