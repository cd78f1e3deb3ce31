// The library's render against the plain per-sample loop and the minimal
// loop, on the songs bench/make_bench_songs.py writes into the folder
// TARVONEL_RENDER_BENCH names (by default build/render-bench).
//
// For each song, side by side in one run:
//   plain     songRender one frame period per call with the chip on its
//             per-sample path (computeSample once per sample, the state in
//             memory): the sequence as written, which every path must equal;
//   mono      songRead in calls of 1024 sample frames, 44100 Hz mono, on the
//             path this machine dispatches to;
//   stereo    the same in two channels with the ABC layout, each voice
//             weighted per channel;
//   minimal   bench/minimal_loop.h for the same number of samples;
//   high, highstereo   mono and stereo in the high-quality mode;
//   highfloat the high mode in mono through songReadFloat, against which
//             high's 16-bit rounding is weighed.
// Every one renders 10 s of the song (looping) per iteration; medians of 5
// repetitions. bench/render_ratios.py runs it and gives the ratios of the
// medians: mono against plain and against minimal, stereo against mono, and
// the high mode's against plain, its stereo and its 16-bit output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_songs.h"
#include "bench/minimal_loop.h"
#include "chip/ym2149.h"
#include "tarvonel.h"

namespace {

constexpr int32_t kFrames = 10 * REPLAY_RATE;
constexpr int32_t kCall = 1024;

const char* const kSongs[] = {"tones.ym",        "tones-noise-envelope.ym", "sid.ym",
                              "drum.ym",         "sync-buzzer.ym",          "all.ym",
                              "player-200hz.ym", "effects-every-frame.ym",  "dense.ym"};

YmSong* openSong(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    YmSong* song = songCreate();
    if (!songOpenMemory(song, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        state.SkipWithError(songLastError(song));
        songDestroy(song);
        return nullptr;
    }
    songSetLoop(song, 1);
    return song;
}

void plain(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> bytes = readBenchSong(name);
    YmSong* song = openSong(state, bytes);
    if (song == nullptr) return;
    const Ym2149Chip::RenderPath path = Ym2149Chip::renderPath();
    Ym2149Chip::useRenderPath(Ym2149Chip::RenderPath::perSample);
    const int32_t period = REPLAY_RATE / songGetPlayerRate(song);
    std::vector<Sample> buffer(static_cast<size_t>(period));
    for (auto _ : state) {
        for (int32_t done = 0; done < kFrames; done += period) {
            songRender(song, buffer.data(), period);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    Ym2149Chip::useRenderPath(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
    songDestroy(song);
}

void library(benchmark::State& state, const char* name, int32_t channels, int32_t quality,
             bool asFloat) {
    const std::vector<uint8_t> bytes = readBenchSong(name);
    YmSong* song = openSong(state, bytes);
    if (song == nullptr) return;
    songSetOutput(song, REPLAY_RATE, channels);
    songSetStereo(song, STEREO_ABC, 80);
    songSetQuality(song, quality);
    std::vector<Sample> buffer(static_cast<size_t>(kCall * channels));
    std::vector<float> floats(static_cast<size_t>(kCall * channels));
    for (auto _ : state) {
        for (int32_t done = 0; done < kFrames; done += kCall) {
            if (asFloat) {
                songReadFloat(song, floats.data(), kCall);
                benchmark::DoNotOptimize(floats.data());
            } else {
                songRead(song, buffer.data(), kCall);
                benchmark::DoNotOptimize(buffer.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    songDestroy(song);
}

void minimal(benchmark::State& state) {
    MinimalLoop loop;
    std::vector<int16_t> buffer(kCall);
    for (auto _ : state) {
        for (int32_t done = 0; done < kFrames; done += kCall) {
            loop.render(buffer.data(), kCall);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("render path: %s; songs from %s\n", Ym2149Chip::renderPathName(),
                benchSongFolder().c_str());
    for (const char* song : kSongs) {
        const std::string s = song;
        benchmark::RegisterBenchmark(("plain/" + s).c_str(), plain, song)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("mono/" + s).c_str(), library, song, 1, QUALITY_EXACT, false)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("stereo/" + s).c_str(), library, song, 2, QUALITY_EXACT,
                                     false)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("high/" + s).c_str(), library, song, 1, QUALITY_HIGH, false)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("highstereo/" + s).c_str(), library, song, 2, QUALITY_HIGH,
                                     false)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("highfloat/" + s).c_str(), library, song, 1, QUALITY_HIGH,
                                     true)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("minimal/" + s).c_str(), minimal)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
