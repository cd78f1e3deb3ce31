// VGM out and in against rendering, on the songs bench/make_bench_songs.py
// writes into the folder TARVONEL_RENDER_BENCH names (by default
// build/render-bench).
//
// For each song, side by side in one run, each over the song once (no loop):
//   render  songRead at 44100 Hz mono, exact: the peer, what the writer's
//           own chip does;
//   write   songWriteVgm into memory: the song played on a chip of its own,
//           followed sample by sample where its effects play, and said as
//           timed writes;
//   play    songRead of that VGM, loaded: the log's writes at their samples.
// Counters: the song's seconds per second of work (x real time). Medians of
// 5 repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_songs.h"
#include "tarvonel.h"

namespace {

const char* const kSongs[] = {"tones.ym",        "tones-noise-envelope.ym", "sid.ym",
                              "drum.ym",         "sync-buzzer.ym",          "all.ym",
                              "player-200hz.ym", "effects-every-frame.ym"};

YmSong* open(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    YmSong* song = songCreate();
    if (!songOpenMemory(song, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        state.SkipWithError(songLastError(song));
        songDestroy(song);
        return nullptr;
    }
    songSetQuality(song, QUALITY_EXACT);
    return song;
}

// The song's VGM file.
std::vector<uint8_t> vgmOf(YmSong* song, SongVgmReport& report) {
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    songWriteVgm(song, out, 0, &report);
    std::fclose(out);
    std::vector<uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

// songRead through the song once; the sample frames read.
uint64_t readThrough(YmSong* song) {
    static Sample buffer[4096];
    songSeekExact(song, 0);
    uint64_t total = 0;
    for (int32_t got; (got = songRead(song, buffer, 4096)) > 0;)
        total += static_cast<uint64_t>(got);
    benchmark::DoNotOptimize(buffer);
    return total;
}

void realTime(benchmark::State& state, uint64_t samples) {
    state.counters["x real time"] = benchmark::Counter(
        static_cast<double>(samples) / REPLAY_RATE * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void render(benchmark::State& state, const char* name) {
    YmSong* song = open(state, readBenchSong(name));
    if (song == nullptr) return;
    uint64_t samples = 0;
    for (auto _ : state) samples = readThrough(song);
    realTime(state, samples);
    songDestroy(song);
}

void write(benchmark::State& state, const char* name) {
    YmSong* song = open(state, readBenchSong(name));
    if (song == nullptr) return;
    SongVgmReport report{};
    for (auto _ : state) benchmark::DoNotOptimize(vgmOf(song, report));
    realTime(state, report.samples);
    songDestroy(song);
}

void play(benchmark::State& state, const char* name) {
    YmSong* source = open(state, readBenchSong(name));
    if (source == nullptr) return;
    SongVgmReport report{};
    const std::vector<uint8_t> file = vgmOf(source, report);
    songDestroy(source);
    YmSong* song = open(state, file);
    if (song == nullptr) return;
    uint64_t samples = 0;
    for (auto _ : state) samples = readThrough(song);
    realTime(state, samples);
    songDestroy(song);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("songs from %s\n", benchSongFolder().c_str());
    for (const char* song : kSongs) {
        const std::string s = song;
        using Run = void (*)(benchmark::State&, const char*);
        const std::pair<const char*, Run> runs[] = {
            {"render/", render}, {"write/", write}, {"play/", play}};
        for (const auto& [label, run] : runs) {
            benchmark::RegisterBenchmark((std::string(label) + s).c_str(), run, song)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
