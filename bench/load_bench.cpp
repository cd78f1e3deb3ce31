// The play loader against the converter's load without an output stream, on
// the same large song from memory, side by side: a YM6 song whose
// register-major stream is 20 MiB. Both loads copy, check, decode and rewrite
// the frames the same way, so their times should match.
//
// And the play loader on a VTX song against the same frames as a YM6 song
// packed in an LHA archive, both packed by jlha: the songs bench/
// make_vtx_bench.py writes into the folder TARVONEL_VTX_BENCH names (the
// pair is left out when it is not set).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarvonel.h"

namespace {

constexpr uint32_t kFrames = 20u << 16;  // 16 x kFrames bytes: 20 MiB

std::vector<uint8_t> bigSong() {
    const char texts[] =
        "Big\0Bench\0"
        "20 MiB of frames";
    std::vector<uint8_t> song(34 + sizeof texts + 16 * size_t{kFrames});
    uint8_t* p = song.data();
    std::memcpy(p, "YM6!VoRtIxE!", 12);
    auto be = [&p](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    be(12, kFrames, 4);
    be(16, 1, 4);  // interleaved
    be(20, 0, 2);
    be(22, 2000000, 4);
    be(26, 50, 2);
    be(28, 0, 4);
    be(32, 0, 2);
    std::memcpy(p + 34, texts, sizeof texts);
    uint8_t* stream = p + 34 + sizeof texts;
    for (uint32_t i = 0; i < 16 * kFrames; ++i) stream[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return song;
}

const std::vector<uint8_t>& theSong() {
    static const std::vector<uint8_t> song = bigSong();
    return song;
}

void converterLoad(benchmark::State& state) {
    const std::vector<uint8_t>& song = theSong();
    YmSong* s = songCreate();
    // The header lines it prints go to the null device, not among the results.
    std::fflush(stdout);
    const int results = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) {
        if (!songLoadMemory(s, song.data(), static_cast<int32_t>(song.size()), nullptr))
            state.SkipWithError("not loaded");
    }
    std::fflush(stdout);
    dup2(results, STDOUT_FILENO);
    close(results);
    close(null);
    songDestroy(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * song.size()));
}

void playLoad(benchmark::State& state) {
    const std::vector<uint8_t>& song = theSong();
    YmSong* s = songCreate();
    for (auto _ : state) {
        if (!songOpenMemory(s, song.data(), static_cast<int32_t>(song.size())))
            state.SkipWithError("not loaded");
    }
    songDestroy(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * song.size()));
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void openSong(benchmark::State& state, const std::vector<uint8_t>& song) {
    YmSong* s = songCreate();
    for (auto _ : state) {
        if (!songOpenMemory(s, song.data(), static_cast<int32_t>(song.size())))
            state.SkipWithError(songLastError(s));
    }
    state.counters["frames"] = songGetFrameCount(s);
    songDestroy(s);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Alternating, so that both of a pair meet the same machine.
    for (int round = 0; round < 2; ++round) {
        benchmark::RegisterBenchmark("converterLoad", converterLoad)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("playLoad", playLoad)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    }
    static std::vector<uint8_t> vtx, packedYm6;
    if (const char* folder = std::getenv("TARVONEL_VTX_BENCH")) {
        vtx = fileBytes(std::string(folder) + "/song.vtx");
        packedYm6 = fileBytes(std::string(folder) + "/song.ym.lha");
        for (int round = 0; round < 2; ++round) {
            benchmark::RegisterBenchmark("vtxLoad", [](benchmark::State& s) { openSong(s, vtx); })
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark("packedYm6Load",
                                         [](benchmark::State& s) { openSong(s, packedYm6); })
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
