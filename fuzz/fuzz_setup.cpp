// Fuzz target: the set-up of sample-mix and tracker songs from fields of any
// value, then rendering and the transport on whatever the set-up left, refused
// or not. Sample bytes are the input's own, repeated to the length asked for,
// so that long blocks and instruments near their limits are reached.
//
// Input: a choice byte (bit 0: tracker or sample-mix; bits 1-3: the kind
// asked for, valid or not), the set-up's fields, then operations of 3 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tarvonel.h"

namespace {

constexpr int32_t kMostSamples = 100000;  // rendered per input, at most

const SongType kKinds[8] = {SONG_MIX1, SONG_MIX2, SONG_TRACKER1, SONG_TRACKER2,
                            SONG_YM3,  SONG_YM6,  SONG_YM2,      static_cast<SongType>(99)};

// length bytes: the input's bytes over and over (zeros for an empty input).
std::vector<uint8_t> tiled(const uint8_t* data, size_t size, size_t length) {
    std::vector<uint8_t> out(length);
    for (size_t at = 0; size > 0 && at < length; at += size)
        std::memcpy(out.data() + at, data, std::min(size, length - at));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The tracker set-up prints a line on standard output.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    FuzzInput in(data, size);
    YmSong* song = songCreate();
    const uint32_t choice = in.u8();
    const SongType kind = kKinds[(choice >> 1) & 7];
    if (choice & 1) {
        // Tracker: up to 9 voices, lines, and instruments of any size.
        const int32_t voices = static_cast<int32_t>(in.u8() % 10);
        const int32_t lineCount = static_cast<int32_t>(in.u8() % 64);
        const int interleaved = static_cast<int>(in.u8() & 1);
        const int32_t instrumentCount = static_cast<int32_t>(in.u8() % 5);
        std::vector<std::vector<uint8_t>> bytes(static_cast<size_t>(instrumentCount));
        std::vector<DrumSample> instruments(static_cast<size_t>(instrumentCount));
        for (int32_t i = 0; i < instrumentCount; ++i) {
            const uint32_t length = in.u16() | ((in.u8() & 1) << 16);  // up to 131071
            instruments[static_cast<size_t>(i)].repeatLength = in.u16();
            bytes[static_cast<size_t>(i)] = tiled(data, size, length);
            instruments[static_cast<size_t>(i)].size = length;
            instruments[static_cast<size_t>(i)].data =
                length > 0 ? bytes[static_cast<size_t>(i)].data() : nullptr;
        }
        // The lines are the input's next bytes, 0 past its end.
        std::vector<uint8_t> lines(static_cast<size_t>(voices > 0 ? voices : 1) * 4 *
                                   static_cast<size_t>(lineCount > 0 ? lineCount : 1));
        for (uint8_t& b : lines) b = static_cast<uint8_t>(in.u8());
        songSetupTracker(song, kind, voices, lines.data(), lineCount, interleaved,
                         instruments.data(), instrumentCount);
    } else {
        // Sample-mix: up to 8 blocks anywhere in up to 64 KB of bytes, or with
        // bit 4 of the choice up to 1.1 MB, past the longest block there is.
        const uint32_t sampleSize = (choice & 0x10) != 0 ? in.u24() % 1100000 : in.u16();
        const int32_t blockCount = static_cast<int32_t>(in.u8() % 9);
        std::vector<MixBlock> blocks(static_cast<size_t>(blockCount));
        for (MixBlock& b : blocks) {
            b.sampleStart = in.u24();
            b.sampleLength = in.u24();
            b.repeatCount = static_cast<uint16_t>(in.u8() % 4);
            b.replayFreq = static_cast<uint16_t>(in.u16());
        }
        const std::vector<uint8_t> samples = tiled(data, size, sampleSize);
        songSetupMix(song, kind, samples.data(), sampleSize, blocks.data(), blockCount);
    }
    Transport transport(kMostSamples);
    while (in.left() > 0 && !transport.spent()) {
        const uint32_t op = in.u8();
        transport.step(song, op, in.u16());
    }
    songDestroy(song);
    return 0;
}
