#include "song/song_formats.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lh5/lh5_unpacker.h"
#include "lh5/lha_archive.h"
#include "song/decoders.h"
#include "song/song_texts.h"
#include "song/vtx_psg.h"
#include "tarvonel.h"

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

// Both VTX forms: "ay"/"ym" (current) or "AY"/"YM" (older), with a plausible
// header. "YM" followed by a YM kind's magic is taken by the rows above.
bool isVtx(const uint8_t* d, size_t n, bool prefix) {
    const bool id = hasMagic(d, n, "ay") || hasMagic(d, n, "ym") || hasMagic(d, n, "AY") ||
                    hasMagic(d, n, "YM");
    return id && readVtxHeader(d, n, prefix, nullptr);
}

constexpr const char* kMime = "audio/x-ym";

}  // namespace

const SongFormat kSongFormats[] = {
    {"YM2", "YM2 register dump (Atari ST), with the built-in drums", "ym", kMime, "YM2!", isYm2,
     decodeYm2, nullptr, kRefusedYm2, SONG_YM2, false, false, HeaderLines::fixed},
    {"YM3", "YM3 register dump (Atari ST)", "ym", kMime, "YM3!", isYm3, decodeYm3, nullptr, nullptr,
     SONG_YM3, false, false, HeaderLines::fixed},
    {"YM3b", "YM3 register dump with a loop frame", "ym", kMime, "YM3b", isYm3b, decodeYm3b,
     nullptr, kRefusedYm3b, SONG_YM3, false, false, HeaderLines::fixed},
    {"YM4", "YM4 register dump (not played)", "", kMime, "", isYm4, nullptr, kPlayRefusedYm4,
     kRefusedYm4, -1, false, true, HeaderLines::fixed},
    {"YM5", "YM5 register dump, with SIDs and digidrums", "ym", kMime, "YM5!", isYm5, decodeYm5,
     nullptr, nullptr, SONG_YM5, false, true, HeaderLines::asRead},
    {"YM6", "YM6 register dump, with SIDs, digidrums, sinus SIDs and the sync-buzzer", "ym", kMime,
     "YM6!", isYm6, decodeYm6, nullptr, nullptr, SONG_YM6, false, true, HeaderLines::asRead},
    {"MIX1", "MIX1 sample-mix song (not played from files)", "", kMime, "", isMix1, nullptr,
     kPlayRefusedMix1, kRefusedYm3b, -1, false, true, HeaderLines::fixed},
    {"YMT1", "YMT1 tracker song (not played from files)", "", kMime, "", isYmt1, nullptr,
     kPlayRefusedYmt1, kRefusedYm3b, -1, false, true, HeaderLines::fixed},
    {"YMT2", "YMT2 tracker song (not played from files)", "", kMime, "", isYmt2, nullptr,
     kPlayRefusedYmt2, kRefusedYm3b, -1, false, true, HeaderLines::fixed},
    {"PSG", "PSG register log (ZX Spectrum 128, Amstrad CPC, MSX)", "psg", kMime, "PSG\x1A", isPsg,
     decodePsg, nullptr, nullptr, SONG_PSG, true, true, HeaderLines::afterward},
    {"VTX", "VTX register dump (ZX Spectrum 128, Amstrad CPC, MSX)", "vtx", kMime, "ay ym AY YM",
     isVtx, decodeVtx, nullptr, nullptr, SONG_VTX, true, true, HeaderLines::afterward},
};

const size_t kSongFormatCount = sizeof kSongFormats / sizeof kSongFormats[0];

const SongFormat* findSongFormat(const uint8_t* data, size_t size, bool prefix) {
    for (const SongFormat& format : kSongFormats) {
        if (format.recognise(data, size, prefix)) return &format;
    }
    return nullptr;
}

int32_t probeSong(const uint8_t* data, size_t size) {
    // An archive's first member: its first bytes, unpacked or stored.
    LhaOptions options;
    options.allLevels = true;
    options.stored = true;
    LhaMember member;
    uint8_t first[kProbeMemberBytes];
    switch (readLhaHeader(data, size, options, member)) {
        case LhaHeader::noArchive:
            break;
        case LhaHeader::member: {
            const uint32_t want = std::min<uint32_t>(member.unpackedSize, kProbeMemberBytes);
            if (member.method == LhaMethod::stored) {
                if (member.packedSize < want) return -1;
                std::memcpy(first, data + member.dataStart, want);
            } else {
                Lh5Unpacker* unpacker = new (std::nothrow) Lh5Unpacker;
                if (unpacker == nullptr) return -1;
                const bool made = unpacker->unpack(
                    data + member.dataStart, static_cast<int32_t>(member.packedSize), first, want);
                delete unpacker;
                if (!made) return -1;
            }
            data = first;
            size = want;
            break;
        }
        default:
            return -1;
    }
    const SongFormat* format = findSongFormat(data, size, true);
    return format != nullptr ? format->kind : -1;
}

// --- The flat interface's list ----------------------------------------------

namespace {

// The rows as the flat interface gives them, and the one container the
// loaders open.
constexpr SongFormatInfo infoOf(const SongFormat& f) {
    return {f.name,
            f.extensions,
            f.mimeType,
            f.description,
            f.kind,
            (f.decode != nullptr ? SONG_FORMAT_PLAYED : 0) |
                (f.converterRefusal == nullptr ? SONG_FORMAT_CONVERTED : 0)};
}

const SongFormatInfo kFormatInfos[] = {
    infoOf(kSongFormats[0]),
    infoOf(kSongFormats[1]),
    infoOf(kSongFormats[2]),
    infoOf(kSongFormats[3]),
    infoOf(kSongFormats[4]),
    infoOf(kSongFormats[5]),
    infoOf(kSongFormats[6]),
    infoOf(kSongFormats[7]),
    infoOf(kSongFormats[8]),
    infoOf(kSongFormats[9]),
    infoOf(kSongFormats[10]),
    {"LHA", "lha lzh", kMime,
     "LHA archive holding one of these songs (level 0, 1 or 2, -lh5- or stored; the converter: "
     "level 0, -lh5-)",
     -1, SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_CONTAINER},
};
static_assert(sizeof kFormatInfos / sizeof kFormatInfos[0] ==
                  sizeof kSongFormats / sizeof kSongFormats[0] + 1,
              "one entry for every row, and the container");

}  // namespace

extern "C" {

int32_t songFormatCount(void) {
    return static_cast<int32_t>(sizeof kFormatInfos / sizeof kFormatInfos[0]);
}

const SongFormatInfo* songFormatAt(int32_t index) {
    if (index < 0 || index >= songFormatCount()) return nullptr;
    return &kFormatInfos[index];
}

int32_t songProbe(const void* data, int32_t size) {
    if (data == nullptr || size <= 0) return -1;
    return probeSong(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

}  // extern "C"
