// Fuzz target: an AY file (a Z80 program and its songs) by the play loader,
// every song of it taken in turn with what the file says of it and a little
// of each rendered, then the converter's load of its second song.
//
// Input: the file, whole. A song's program runs for as many frames as its
// length says (at most 65,535): that is the file's honest work, but it is
// the same work frame after frame, so inputs whose songs run for more than
// 6 s (or give no length: 3 minutes) are left out, for the fuzzer's speed.
#include <cstdint>
#include <cstdio>

#include "song/zx_ay.h"
#include "tarvonel.h"

namespace {

bool longerThanWorthIt(const uint8_t* data, size_t size) {
    ZxAyHeader header;
    if (!readZxAyHeader(data, size, &header)) return false;
    for (int32_t i = 0; i < header.songCount; ++i) {
        ZxAySong song;
        if (readZxAySong(data, size, header, i, &song) && (song.length == 0 || song.length > 300))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The converter's load prints the header it writes.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    if (size > (1u << 20) || longerThanWorthIt(data, size)) return 0;
    YmSong* song = songCreate();
    int16_t samples[4410];
    if (songOpenMemory(song, data, static_cast<int32_t>(size))) {
        const int32_t count = songGetSubsongCount(song);
        for (int32_t i = 0; i < count && i < 4; ++i) {
            SubsongInfo info{};
            info.size = sizeof info;
            songGetSubsongInfo(song, i, &info);
            if (songSetSubsong(song, i)) songRead(song, samples, 4410);
        }
    }
    songConvertSubsong(song, 1);
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    songDestroy(song);
    return 0;
}
