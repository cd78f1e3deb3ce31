// The Z80's speed in emulated MHz: T-states run by instructions and
// interrupts a second of this machine's time (never HALT's waits, which the
// Spectrum skips).
//   players/NAME  an AY fixture's routine, 3000 frames of it, as the
//                 Spectrum around the Z80 runs it (its start-up included)
//   convert       the converter's load of heavy.ay (3 minutes of a routine
//                 of about 10,000 T-states a frame) into a YM6 thrown away,
//                 as times real time (goal: at least 300)
//   mix           one case of each of the 1,604 instruction sequences of
//                 the published vectors, each run once from its state: every
//                 opcode with the same weight (restoring a case's state is
//                 timed too, so the figure is the lower bound)
// Goal: at least 400 MHz (the Spectrum runs at 3.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/z80.h"
#include "song/zx_ay.h"
#include "tarvonel.h"
#include "tests/support/z80_cases.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void players(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> file = readFile(std::string(TARVONEL_AY_CORPUS) + "/" + name);
    ZxAyHeader header;
    ZxAySong song;
    if (!readZxAyHeader(file.data(), file.size(), &header) ||
        !readZxAySong(file.data(), file.size(), header, header.firstSong, &song)) {
        state.SkipWithError("the fixture cannot be read");
        return;
    }
    constexpr int32_t kFrames = 3000;
    std::vector<uint8_t> rows(16 * kFrames);
    uint64_t executed = 0;
    for (auto _ : state) {
        ZxAyRun run;
        runZxAy(file.data(), file.size(), song, kFrames, rows.data(), &run);
        executed += run.executedT;
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["MHz"] =
        benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
}

void convert(benchmark::State& state) {
    const std::vector<uint8_t> file = readFile(std::string(TARVONEL_AY_CORPUS) + "/heavy.ay");
    YmSong* song = songCreate();
    std::FILE* sink = std::fopen("/dev/null", "wb");
    double seconds = 0;
    for (auto _ : state) {
        if (!songLoadMemory(song, file.data(), static_cast<int32_t>(file.size()), sink)) {
            state.SkipWithError(songLastError(song));
            break;
        }
        seconds += static_cast<double>(songGetFrameCount(song)) / songGetPlayerRate(song);
    }
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    if (sink != nullptr) std::fclose(sink);
    songDestroy(song);
}

class NoPorts : public Z80Ports {
  public:
    uint8_t in(uint16_t) override { return 0xFF; }
    void out(uint16_t, uint8_t) override {}
};

void mix(benchmark::State& state) {
    const std::vector<z80cases::Case> all =
        z80cases::readCases(TARVONEL_Z80_CASES "/z80_cases.bin.gz");
    std::vector<z80cases::Case> cases;
    for (size_t k = 0; k < all.size(); k += 25) cases.push_back(all[k]);
    if (cases.empty()) {
        state.SkipWithError("the vectors cannot be read");
        return;
    }
    std::vector<uint8_t> memory(65536, 0);
    NoPorts ports;
    Z80 z(memory.data(), ports);
    uint64_t executed = 0;
    for (auto _ : state) {
        for (const z80cases::Case& c : cases) {
            z80cases::load(z, c.before);
            executed += static_cast<uint64_t>(z.step());
        }
    }
    state.counters["MHz"] =
        benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(players, counter, "counter-im1.ay")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(players, vector, "vector-im2.ay")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(players, heavy, "heavy.ay")->Unit(benchmark::kMillisecond);
BENCHMARK(convert)->Unit(benchmark::kMillisecond);
BENCHMARK(mix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
