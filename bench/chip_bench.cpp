// The chip's renderBlock against the plain per-sample sequence, in samples
// per second, in blocks of 882 samples (one frame at 50 Hz), for the settings
// songs use: tones alone; tones with noise and envelope; a SID on two voices;
// a drum; the sync-buzzer; all of them at once. Before each block the special
// voices are started as the frame player starts them at every frame.
//
// The reference calls computeSample once per sample, with the chip's state in
// memory: the sequence as written, which renderBlock must equal. Each setting
// runs the reference and renderBlock side by side; the ratio of the two
// medians is the figure. The path renderBlock took is printed first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "chip/ym2149.h"

namespace {

constexpr int32_t kBlock = 882;

std::vector<uint8_t> drumBytes() {
    std::vector<uint8_t> drum(20000);
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(128 + (i * 37) % 100);
    return drum;
}
const std::vector<uint8_t> kDrum = drumBytes();

void writeRegisters(Ym2149Chip& chip, const int32_t (&values)[14]) {
    for (uint32_t r = 0; r < 14; ++r) chip.setRegister(r, values[r]);
}

struct Setting {
    const char* name;
    std::function<void(Ym2149Chip&)> setUp;     // once
    std::function<void(Ym2149Chip&)> perFrame;  // before every block
};

const Setting kSettings[] = {
    {"tones",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 0, 0x38, 13, 11, 9, 0, 0, 0});
     },
     [](Ym2149Chip&) {}},
    {"tones+noise+envelope",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 5, 0x2C, 13, 11, 0x10, 0x40, 0, 14});
     },
     [](Ym2149Chip&) {}},
    {"sid on two voices",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 0, 0x38, 13, 11, 9, 0, 0, 0});
     },
     [](Ym2149Chip& c) {
         c.startSid(0, 4000, 14);
         c.startSid(1, 2500, 12);
     }},
    {"drum",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 0, 0x38, 13, 11, 9, 0, 0, 0});
     },
     [](Ym2149Chip& c) {
         if (!c.voices[1].drumActive)
             c.startDrum(1, kDrum.data(), static_cast<uint32_t>(kDrum.size()), 11025);
     }},
    {"sync-buzzer",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 0, 0x38, 13, 11, 0x10, 0x20, 0, 8});
     },
     [](Ym2149Chip& c) {
         c.stopSyncBuzzer();
         c.startSyncBuzzer(1800, 8);
     }},
    {"all at once",
     [](Ym2149Chip& c) {
         writeRegisters(c, {0x1C, 1, 0xFD, 0, 0x40, 2, 5, 0x2C, 13, 11, 0x10, 0x20, 0, 10});
     },
     [](Ym2149Chip& c) {
         c.startSid(0, 4000, 14);
         if (!c.voices[1].drumActive)
             c.startDrum(1, kDrum.data(), static_cast<uint32_t>(kDrum.size()), 11025);
         c.stopSyncBuzzer();
         c.startSyncBuzzer(1800, 8);
     }},
};

void reference(benchmark::State& state, const Setting* setting) {
    auto chip = std::make_unique<Ym2149Chip>(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE);
    setting->setUp(*chip);
    std::vector<Sample> buffer(kBlock);
    for (auto _ : state) {
        setting->perFrame(*chip);
        for (int32_t i = 0; i < kBlock; ++i)
            buffer[static_cast<size_t>(i)] = static_cast<Sample>(chip->computeSample());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void renderBlock(benchmark::State& state, const Setting* setting) {
    auto chip = std::make_unique<Ym2149Chip>(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE);
    setting->setUp(*chip);
    std::vector<Sample> buffer(kBlock);
    for (auto _ : state) {
        setting->perFrame(*chip);
        chip->renderBlock(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

// --path=scalar, --path=sse2 or --path=avx2 (before Google Benchmark's own
// flags) measures that path instead of the one this machine takes.
int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--path=", 7) == 0) {
        bool known = false;
        for (const auto path : {Ym2149Chip::RenderPath::scalar, Ym2149Chip::RenderPath::sse2,
                                Ym2149Chip::RenderPath::avx2}) {
            if (std::strncmp(argv[1] + 7, Ym2149Chip::renderPathName(path),
                             std::strlen(argv[1] + 7)) == 0) {
                known = Ym2149Chip::useRenderPath(path);
            }
        }
        if (!known) {
            std::fprintf(stderr, "chip_bench: no path %s here\n", argv[1] + 7);
            return 2;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    std::printf("renderBlock path: %s\n", Ym2149Chip::renderPathName());
    for (const Setting& s : kSettings) {
        for (int round = 0; round < 2; ++round) {
            benchmark::RegisterBenchmark((std::string("reference/") + s.name).c_str(), reference,
                                         &s)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark((std::string("renderBlock/") + s.name).c_str(),
                                         renderBlock, &s)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
