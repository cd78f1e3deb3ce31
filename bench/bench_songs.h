// The songs bench/make_bench_songs.py writes, read from the folder
// TARVONEL_RENDER_BENCH names (by default build/render-bench), for the
// benchmarks that take them.
#ifndef TARVONEL_BENCH_BENCH_SONGS_H
#define TARVONEL_BENCH_BENCH_SONGS_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string benchSongFolder() {
    const char* named = std::getenv("TARVONEL_RENDER_BENCH");
    return named != nullptr ? named : "build/render-bench";
}

// The song's bytes; empty when it cannot be read.
inline std::vector<uint8_t> readBenchSong(const std::string& name) {
    std::ifstream in(benchSongFolder() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

#endif
