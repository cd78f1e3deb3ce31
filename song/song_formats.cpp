#include "song/song_formats.h"

#include <cstring>

#include "song/vtx_psg.h"
#include "song/ym_song.h"

namespace {

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

template <size_t N>
bool hasMagic(const uint8_t* data, size_t size, const char (&magic)[N]) {
    return startsWith(data, size, magic, N - 1);
}

bool isYm2(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM2!"); }
bool isYm3(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM3!"); }
bool isYm3b(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM3b"); }
bool isYm4(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM4!"); }
bool isYm5(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM5!"); }
bool isYm6(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YM6!"); }
bool isMix1(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "MIX1"); }
bool isYmt1(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YMT1"); }
bool isYmt2(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "YMT2"); }
bool isPsg(const uint8_t* d, size_t n, bool) { return hasMagic(d, n, "PSG\x1A"); }

bool isVtxCurrent(const uint8_t* d, size_t n, bool prefix) {
    return (hasMagic(d, n, "ay") || hasMagic(d, n, "ym")) && readVtxHeader(d, n, prefix, nullptr);
}

// "AY", or "YM" followed by anything but the YM kinds' magics, which the
// rows above have taken.
bool isVtxOlder(const uint8_t* d, size_t n, bool prefix) {
    return (hasMagic(d, n, "AY") || hasMagic(d, n, "YM")) && readVtxHeader(d, n, prefix, nullptr);
}

}  // namespace

const SongFormat kSongFormats[] = {
    {"YM2", isYm2, &YmSong::decodeYm2, nullptr, kRefusedYm2, SONG_YM2, false, false},
    {"YM3", isYm3, &YmSong::decodeYm3, nullptr, nullptr, SONG_YM3, false, false},
    {"YM3b", isYm3b, &YmSong::decodeYm3b, nullptr, kRefusedYm3b, SONG_YM3, false, false},
    {"YM4", isYm4, nullptr, kPlayRefusedYm4, kRefusedYm4, -1, false, true},
    {"YM5", isYm5, &YmSong::decodeYm5, nullptr, nullptr, SONG_YM5, false, true},
    {"YM6", isYm6, &YmSong::decodeYm6, nullptr, nullptr, SONG_YM6, false, true},
    {"MIX1", isMix1, nullptr, kPlayRefusedMix1, kRefusedYm3b, -1, false, true},
    {"YMT1", isYmt1, nullptr, kPlayRefusedYmt1, kRefusedYm3b, -1, false, true},
    {"YMT2", isYmt2, nullptr, kPlayRefusedYmt2, kRefusedYm3b, -1, false, true},
    {"PSG", isPsg, &YmSong::decodePsg, nullptr, nullptr, SONG_PSG, true, true},
    {"VTX", isVtxCurrent, &YmSong::decodeVtx, nullptr, nullptr, SONG_VTX, true, true},
    {"VTX", isVtxOlder, &YmSong::decodeVtx, nullptr, nullptr, SONG_VTX, true, true},
};

const size_t kSongFormatCount = sizeof kSongFormats / sizeof kSongFormats[0];

const SongFormat* findSongFormat(const uint8_t* data, size_t size, bool prefix) {
    for (const SongFormat& format : kSongFormats) {
        if (format.recognise(data, size, prefix)) return &format;
    }
    return nullptr;
}
