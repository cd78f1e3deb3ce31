// The 68000's speed in emulated MHz: clock cycles run by instructions and
// exceptions a second of this machine's time (never STOP's waits).
//   mix  every case of the published vectors (200 of each instruction and
//        size, address errors and other exceptions as they come), each run
//        once from its state: every instruction with the same weight
//        (restoring a case's state is timed too, so the figure is the
//        lower bound)
//   restoring  the restoring alone, to set beside mix
//   players/NAME  an SNDH fixture's tune, 60 s of it, as the ST around the
//        68000 runs it (its start routine included): emulated MHz (never
//        STOP's waits) and times real time (goals: 200 times for a tune
//        driven only at its rate, 50 for one with timer effects)
//   convert  the converter's load of vbl.sndh made 3 minutes long (its
//        TIME tag set to 180 s) into a YM6 thrown away, as times real time
//   playing/NAME  the fixture made 3 minutes long, played through the
//        library (songRead at 44,100 Hz, the chip's exact mode): times real
//        time, everything a listener's player does included
//   seek/forward  effect.sndh made 3 minutes long, loaded and sought to
//        170 s (the machine runs there without rendering): emulated
//        seconds a second
//   seek/back  the same song played through once (its moments kept), then
//        sought to random times and one period played: emulated seconds a
//        second (from the moment each seek starts from) and seeks a second
// Goal: at least 200 MHz (the ST runs at 8).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m68k.h"
#include "song/sndh.h"
#include "song/st_machine.h"
#include "tarvonel.h"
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

std::vector<uint8_t> readTune(const char* name) {
    std::ifstream in(std::string(TARVONEL_SNDH_CORPUS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void players(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> file = readTune(name);
    SndhHeader header;
    if (!readSndhHeader(file.data(), file.size(), &header)) {
        state.SkipWithError("the fixture cannot be read");
        return;
    }
    constexpr int64_t kSeconds = 60;
    uint64_t executed = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::unique_ptr<StMachine> m(StMachine::create(file.data(), file.size()));
        if (!m || !m->start(header.defaultTune + 1, header.rate)) {
            state.SkipWithError("the tune does not start");
            break;
        }
        m->runUntil(m->now() + kSeconds * kStCpuHz);
        executed += m->executed;
        seconds += kSeconds;
    }
    state.counters["MHz"] =
        benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// The fixture with its TIME tag set to `seconds`; empty when it has none.
std::vector<uint8_t> tuneOf(const char* name, uint8_t seconds) {
    std::vector<uint8_t> file = readTune(name);
    const auto at = std::search(file.begin(), file.end(), "TIME", "TIME" + 4);
    if (at == file.end() || at + 6 > file.end()) return {};
    at[4] = 0;
    at[5] = seconds;
    return file;
}

YmSong* openTune(const std::vector<uint8_t>& file) {
    YmSong* song = songCreate();
    if (!songOpenMemory(song, file.data(), static_cast<int32_t>(file.size()))) {
        songDestroy(song);
        return nullptr;
    }
    songSetQuality(song, QUALITY_EXACT);
    return song;
}

void convert(benchmark::State& state) {
    const std::vector<uint8_t> file = tuneOf("vbl.sndh", 180);
    if (file.empty()) {
        state.SkipWithError("vbl.sndh has no TIME tag");
        return;
    }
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

void playing(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> file = tuneOf(name, 180);
    std::vector<int16_t> pcm(44100);
    double seconds = 0;
    for (auto _ : state) {
        YmSong* song = file.empty() ? nullptr : openTune(file);
        if (song == nullptr) {
            state.SkipWithError("the fixture does not open");
            break;
        }
        while (songRead(song, pcm.data(), 44100) == 44100) seconds += 1;
        songDestroy(song);
    }
    state.counters["xRealTime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void seekForward(benchmark::State& state) {
    const std::vector<uint8_t> file = tuneOf("effect.sndh", 180);
    std::vector<int16_t> pcm(882);
    double seconds = 0;
    for (auto _ : state) {
        YmSong* song = file.empty() ? nullptr : openTune(file);
        if (song == nullptr) {
            state.SkipWithError("the fixture does not open");
            break;
        }
        songSeekExact(song, 170000);
        songRead(song, pcm.data(), 882);
        seconds += 170;
        songDestroy(song);
    }
    state.counters["emulatedSecondsPerSecond"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void seekBack(benchmark::State& state) {
    const std::vector<uint8_t> file = tuneOf("effect.sndh", 180);
    YmSong* song = file.empty() ? nullptr : openTune(file);
    if (song == nullptr) {
        state.SkipWithError("the fixture does not open");
        return;
    }
    std::vector<int16_t> pcm(44100);
    while (songRead(song, pcm.data(), 44100) == 44100) {
    }
    uint32_t next = 12345;
    double seconds = 0, seeks = 0;
    for (auto _ : state) {
        next = next * 1103515245u + 12345u;
        const uint32_t ms = (next >> 8) % 170000;
        songSeekExact(song, ms);
        songRead(song, pcm.data(), 882);
        // The machine runs from the moment kept at or before it.
        seconds += static_cast<double>(ms % 10000) / 1000;
        seeks += 1;
    }
    state.counters["emulatedSecondsPerSecond"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["seeksPerSecond"] = benchmark::Counter(seeks, benchmark::Counter::kIsRate);
    songDestroy(song);
}

BENCHMARK(mix)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(players, vbl, "vbl.sndh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(players, timer_b, "timer-b.sndh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(players, effect, "effect.sndh")->Unit(benchmark::kMillisecond);
BENCHMARK(convert)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playing, vbl, "vbl.sndh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(playing, effect, "effect.sndh")->Unit(benchmark::kMillisecond);
BENCHMARK(seekForward)->Name("seek/forward")->Unit(benchmark::kMillisecond);
BENCHMARK(seekBack)->Name("seek/back")->Unit(benchmark::kMillisecond);
BENCHMARK(restoring)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
