// The "-lh5-" unpacker alone, in MB/s of unpacked output, on the level-0
// archives named on the command line (after Google Benchmark's own flags).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lh5/lh5_unpacker.h"
#include "song/byte_order.h"

namespace {

// One archive file held whole in memory; the packed data is found by its offset into bytes, so no
// second copy is kept.
struct Archive {
    std::vector<uint8_t> bytes;
    size_t packedStart = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
};

// Borrows the archive, which must outlive the run.
void unpackArchive(benchmark::State& state, const Archive* archive) {
    std::vector<uint8_t> output(archive->unpackedSize);
    // Made once outside the timed loop, so its allocation is not measured and every iteration
    // reuses it.
    auto unpacker = std::make_unique<Lh5Unpacker>();
    for (auto _ : state) {
        const bool ok = unpacker->unpack(archive->bytes.data() + archive->packedStart,
                                         static_cast<int32_t>(archive->packedSize), output.data(),
                                         archive->unpackedSize);
        // This does not leave the function: the iteration finishes, then the loop ends.
        if (!ok) state.SkipWithError("the archive does not unpack");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * archive->unpackedSize);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::unique_ptr<Archive>> archives;
    for (int i = 1; i < argc; ++i) {
        auto a = std::make_unique<Archive>();
        std::ifstream in(argv[i], std::ios::binary);
        a->bytes.assign(std::istreambuf_iterator<char>(in), {});
        // The first test guards the read of byte 21 and the size fields below. A file that cannot
        // be opened reads as empty and stops here. With 8 in byte 21, at least 32 bytes are needed
        // and packedStart is 32.
        if (a->bytes.size() < 24 || a->bytes.size() < 24u + a->bytes[21]) {
            std::fprintf(stderr, "%s: not a level-0 archive\n", argv[i]);
            return 1;
        }
        a->packedStart = 24u + a->bytes[21];
        a->packedSize = readLE32(a->bytes.data() + 7);
        a->unpackedSize = readLE32(a->bytes.data() + 11);
        // Without a slash, npos + 1 wraps to 0 and the whole argument is the name.
        benchmark::RegisterBenchmark(
            ("unpack/" + std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1))
                .c_str(),
            unpackArchive, a.get())
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        // Moving the pointer leaves the Archive at the address registered above, even when the
        // vector grows.
        archives.push_back(std::move(a));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
