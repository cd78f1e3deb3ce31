/*
 * Holds the table of song kinds and answers two questions from it: which kind some bytes are, and
 * which kinds there are. Each row pairs a recogniser with what the loads do, and findSongFormat
 * walks the rows in order, passing the row itself so that one recogniser can serve several kinds.
 * probeSong first looks through an LHA archive or a gzip stream to the start of what it holds,
 * then gives the matching row's kind. For the flat interface the rows are turned once into
 * SongFormatInfo entries, with one for the archive container added at the end. The tables are
 * constant after that.
 */
#include "song/song_formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>

#include "lh5/lh5_unpacker.h"
#include "lh5/lha_archive.h"
#include "song/decoders.h"
#include "song/gzip_bytes.h"
#include "song/sndh.h"
#include "song/song_texts.h"
#include "song/vgm.h"
#include "song/vtx_psg.h"
#include "song/zx_ay.h"
#include "tarvonel.h"

namespace {

// A kind told by the one magic of its row at offset 0.
bool byMagic(const SongFormat& row, const uint8_t* data, size_t size, bool) {
    // The whole string is taken as one magic, so a row that lists several, such as "ay ym AY YM",
    // needs a recogniser of its own: here it would be compared as 11 bytes, spaces included.
    const size_t length = std::strlen(row.magics);
    // The length is tested first because memcmp would otherwise read past a short input.
    return size >= length && std::memcmp(data, row.magics, length) == 0;
}

// Both VTX forms: "ay"/"ym" (current) or "AY"/"YM" (older), with a plausible
// header. "YM" followed by a YM kind's magic is taken by the rows above.
bool isVtx(const SongFormat&, const uint8_t* d, size_t n, bool prefix) {
    // Two letters are weak evidence, so this only opens the way to the header check; n >= 2 must
    // stay first, as it guards the four compares.
    const bool id = n >= 2 && (std::memcmp(d, "ay", 2) == 0 || std::memcmp(d, "ym", 2) == 0 ||
                               std::memcmp(d, "AY", 2) == 0 || std::memcmp(d, "YM", 2) == 0);
    // The null says that only the verdict is wanted here, not the header's fields. prefix is
    // handed on because the bytes may end before the header's texts do.
    return id && readVtxHeader(d, n, prefix, nullptr);
}

// Shared by the YM, MIX1, YMT, VTX and PSG rows and by the archive entry; VGM, AY and SNDH name
// their own types.
constexpr const char* kMime = "audio/x-ym";

// An AY file: its magic and a header whose pointers hold (the header's
// texts and song table lie in the bytes given, which a prefix of the file
// may not hold: a prefix is taken on the magic alone).
// "SNDH" at 12, or a file packed with ICE!, which the decoder refuses with
// its reason.
bool isSndh(const SongFormat&, const uint8_t* d, size_t n, bool) {
    // The row and the prefix flag are not used: a prefix is judged just as a whole file is. The id
    // at 12 ends at byte 16, which is exactly the length probeSong takes from an archive's member,
    // so kProbeMemberBytes cannot shrink without losing it.
    return isIcePacked(d, n) || readSndhHeader(d, n, nullptr);
}

// Fits isVgm to the signature of recognise; the row's magics string plays no part in the test.
bool isVgmFile(const SongFormat&, const uint8_t* d, size_t n, bool) { return isVgm(d, n); }

bool isZxAy(const SongFormat&, const uint8_t* d, size_t n, bool prefix) {
    // Eight bytes of magic fit in the 16 that probeSong takes from an archive's member.
    if (n < 8 || std::memcmp(d, "ZXAYEMUL", 8) != 0) return false;
    // A load passes prefix as false, so a file with the right magic but a header that does not
    // hold is left unrecognised there, although a probe may have named it AY.
    return prefix || readZxAyHeader(d, n, nullptr);
}
// Shared by the YM5 and YM6 rows, the two whose conversion depends on more than the kind.
constexpr const char* kConvertsInterleavedNoDrums = "interleaved, no digidrums";

}  // namespace

// Order matters twice. The YM rows stand before VTX, which also accepts "YM": "YM5!" has to meet
// its own row first. The rows with wholeInput false stand before those with it true, because
// findSongFormat has the whole input held at the first true one; a YM row placed below VTX would
// cost a long file its reading in parts. A constexpr array would be local to this source file, but
// the extern declaration in the header gives it external linkage. Designated initialisers must
// keep the order of the members in SongFormat.
constexpr SongFormat kSongFormats[] = {
    {.name = "YM2",
     .description = "YM2 register dump (Atari ST), with the built-in drums",
     .extensions = "ym",
     .mimeType = kMime,
     .magics = "YM2!",
     .recognise = byMagic,
     .decode = decodeYm2,
     .refusal = nullptr,
     .converterRefusal = kRefusedYm2,
     .kind = SONG_YM2,
     .wholeInput = false,
     .ownTexts = false,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = true,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YM3",
     .description = "YM3 register dump (Atari ST)",
     .extensions = "ym",
     .mimeType = kMime,
     .magics = "YM3!",
     .recognise = byMagic,
     .decode = decodeYm3,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_YM3,
     .wholeInput = false,
     .ownTexts = false,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = true,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YM3b",
     .description = "YM3 register dump with a loop frame",
     .extensions = "ym",
     .mimeType = kMime,
     .magics = "YM3b",
     .recognise = byMagic,
     .decode = decodeYm3b,
     .refusal = nullptr,
     .converterRefusal = kRefusedYm3b,
     .kind = SONG_YM3,
     .wholeInput = false,
     .ownTexts = false,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = true,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YM4",
     .description = "YM4 register dump (not played)",
     .extensions = "",
     .mimeType = kMime,
     .magics = "YM4!",
     .recognise = byMagic,
     .decode = nullptr,
     .refusal = kPlayRefusedYm4,
     .converterRefusal = kRefusedYm4,
     .kind = -1,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YM5",
     .description = "YM5 register dump, with SIDs and digidrums",
     .extensions = "ym",
     .mimeType = kMime,
     .magics = "YM5!",
     .recognise = byMagic,
     .decode = decodeYm5,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_YM5,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::asRead,
     .convertTerms = kConvertsInterleavedNoDrums,
     .namesPlayer = true,
     .checkString = true,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YM6",
     .description = "YM6 register dump, with SIDs, digidrums, sinus SIDs and the sync-buzzer",
     .extensions = "ym",
     .mimeType = kMime,
     .magics = "YM6!",
     .recognise = byMagic,
     .decode = decodeYm6,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_YM6,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::asRead,
     .convertTerms = kConvertsInterleavedNoDrums,
     .namesPlayer = true,
     .checkString = true,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "MIX1",
     .description = "MIX1 sample-mix song (not played from files)",
     .extensions = "",
     .mimeType = kMime,
     .magics = "MIX1",
     .recognise = byMagic,
     .decode = nullptr,
     .refusal = kPlayRefusedMix1,
     .converterRefusal = kRefusedYm3b,
     .kind = -1,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YMT1",
     .description = "YMT1 tracker song (not played from files)",
     .extensions = "",
     .mimeType = kMime,
     .magics = "YMT1",
     .recognise = byMagic,
     .decode = nullptr,
     .refusal = kPlayRefusedYmt1,
     .converterRefusal = kRefusedYm3b,
     .kind = -1,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "YMT2",
     .description = "YMT2 tracker song (not played from files)",
     .extensions = "",
     .mimeType = kMime,
     .magics = "YMT2",
     .recognise = byMagic,
     .decode = nullptr,
     .refusal = kPlayRefusedYmt2,
     .converterRefusal = kRefusedYm3b,
     .kind = -1,
     .wholeInput = false,
     .ownTexts = true,
     .headerLines = HeaderLines::fixed,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "VTX",
     .description = "VTX register dump (ZX Spectrum 128, Amstrad CPC, MSX)",
     .extensions = "vtx",
     .mimeType = kMime,
     .magics = "ay ym AY YM",
     .recognise = isVtx,
     .decode = decodeVtx,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_VTX,
     .wholeInput = true,
     .ownTexts = true,
     .headerLines = HeaderLines::afterward,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = true,
     .subsong = nullptr},
    {.name = "PSG",
     .description = "PSG register log (ZX Spectrum 128, Amstrad CPC, MSX)",
     .extensions = "psg",
     .mimeType = kMime,
     .magics = "PSG\x1A",
     .recognise = byMagic,
     .decode = decodePsg,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_PSG,
     .wholeInput = true,
     .ownTexts = true,
     .headerLines = HeaderLines::afterward,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "VGM",
     .description = "VGM log of one AY-3-8910 or YM2149 (MSX, ZX Spectrum, Amstrad CPC, Atari ST)",
     .extensions = "vgm vgz",
     .mimeType = "audio/x-vgm",
     .magics = "Vgm ",
     .recognise = isVgmFile,
     .decode = decodeVgm,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_VGM,
     .wholeInput = true,
     .ownTexts = true,
     .headerLines = HeaderLines::afterward,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = nullptr},
    {.name = "AY",
     .description = "ZX Spectrum AY file: a Z80 player routine and its songs, run to frames",
     .extensions = "ay",
     .mimeType = "audio/x-zxay",
     .magics = "ZXAYEMUL",
     .recognise = isZxAy,
     .decode = decodeZxAy,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_AY,
     .wholeInput = true,
     .ownTexts = true,
     .headerLines = HeaderLines::afterward,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = zxAySubsong},
    {.name = "SNDH",
     .description = "Atari ST SNDH file: a 68000 player routine and its tunes, run to frames",
     .extensions = "sndh",
     .mimeType = "audio/x-sndh",
     .magics = "SNDH",
     .recognise = isSndh,
     .decode = decodeSndh,
     .refusal = nullptr,
     .converterRefusal = nullptr,
     .kind = SONG_SNDH,
     .wholeInput = true,
     .ownTexts = true,
     .headerLines = HeaderLines::afterward,
     .convertTerms = nullptr,
     .namesPlayer = false,
     .checkString = false,
     .looseMagic = false,
     .subsong = sndhSubsong},
};

// The header declares the array without a bound, so other sources cannot take its size themselves
// and need this count.
const size_t kSongFormatCount = std::size(kSongFormats);

// Gives -1 for several different outcomes: no row matches, the archive cannot be read, memory runs
// out, or the matching row is a kind that no load plays.
int32_t probeSong(const uint8_t* data, size_t size) {
    // An archive's first member: its first bytes, unpacked or stored.
    LhaOptions options;
    // Together with stored, this asks for the archives that the LHA entry below lists for playing,
    // not the narrower set it lists for the converter.
    options.allLevels = true;
    options.stored = true;
    LhaMember member;
    uint8_t first[kProbeMemberBytes];
    switch (readLhaHeader(data, size, options, member)) {
        case LhaHeader::noArchive:
            break;
        case LhaHeader::member: {
            // A short member sets the limit itself: 10 unpacked bytes give want = 10, while 50000
            // give 16.
            const uint32_t want = std::min<uint32_t>(member.unpackedSize, kProbeMemberBytes);
            if (member.method == LhaMethod::stored) {
                // A stored member's packed bytes are the song's own bytes, so having fewer than
                // want contradicts the header: 10 packed against 5000 unpacked is refused, since
                // want is 16.
                if (member.packedSize < want) return -1;
                std::memcpy(first, data + member.dataStart, want);
            } else {
                // With nothrow a failed allocation becomes -1; an exception would pass out through
                // songProbe, which has C linkage.
                Lh5Unpacker* unpacker = new (std::nothrow) Lh5Unpacker;
                if (unpacker == nullptr) return -1;
                // Only want bytes of output are asked for, so a long member is not unpacked whole
                // just to learn its kind.
                const bool made = unpacker->unpack(
                    data + member.dataStart, static_cast<int32_t>(member.packedSize), first, want);
                // The result is kept in made so that the unpacker is freed on success and on
                // failure alike.
                delete unpacker;
                if (!made) return -1;
            }
            // From here on the member's bytes stand in for the archive's, and size must change
            // with data: fewer than 16 bytes of first may be filled.
            data = first;
            size = want;
            break;
        }
        // An archive with a level not accepted or a corrupted header ends here, rather than having
        // its own bytes tried as a song.
        default:
            return -1;
    }
    // A gzip stream (a .vgz): the first bytes it unpacks to.
    if (isGzip(data, size)) {
        size = gunzipPrefix(data, size, first, sizeof first);
        data = first;
    }
    // This overload's holdWhole changes nothing and agrees, as there is no file to read more from.
    const SongFormat* format = findSongFormat(data, size, true);
    // A match can still give -1: "YM4!" finds its row, whose kind is -1. "YM3b" gives SONG_YM3,
    // the same as "YM3!".
    return format != nullptr ? format->kind : -1;
}

// --- The flat interface's list ----------------------------------------------

namespace {

// The rows as the flat interface gives them, and the one container the
// loaders open. The list is const rather than constexpr: a sanitizing build
// does not treat a function address compared with null as a constant.
SongFormatInfo infoOf(const SongFormat& f) {
    // The values go in by position and must follow the member order of SongFormatInfo. The flags
    // are derived, so a row cannot disagree with its entry: YM2 has a decoder and a converter
    // refusal, which gives PLAYED and NAMES_PLAYER without CONVERTED; YM4 has neither decoder nor
    // any other feature and gets 0. The strings are literals and are shared, not copied.
    return {f.name,
            f.extensions,
            f.mimeType,
            f.description,
            f.kind,
            (f.decode != nullptr ? SONG_FORMAT_PLAYED : 0) |
                (f.converterRefusal == nullptr ? SONG_FORMAT_CONVERTED : 0) |
                (f.namesPlayer ? SONG_FORMAT_NAMES_PLAYER : 0) |
                (f.checkString ? SONG_FORMAT_CHECK_STRING : 0) |
                (f.looseMagic ? SONG_FORMAT_LOOSE_MAGIC : 0) |
                (f.subsong != nullptr ? SONG_FORMAT_SUBSONGS : 0),
            f.convertTerms};
}

// Not a row of kSongFormats, since it has no recogniser or decoder; its kind is -1 because the
// song inside decides that.
constexpr SongFormatInfo kArchiveInfo = {
    "LHA",
    "lha lzh",
    kMime,
    "LHA archive holding one of these songs (level 0, 1 or 2, -lh5- or stored; the converter: "
    "level 0, -lh5-)",
    -1,
    SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_CONTAINER,
    nullptr};

// Built once, when the program's statics are initialised. kSongFormats is a constant, so its rows
// are ready by then.
const auto kFormatInfos = [] {
    // One place more than there are rows: 14 rows make 15 entries, with the archive at index 14. A
    // new row moves the entries after it, so an index is no lasting name for a kind.
    std::array<SongFormatInfo, std::size(kSongFormats) + 1> infos{};
    for (size_t i = 0; i < std::size(kSongFormats); ++i) infos[i] = infoOf(kSongFormats[i]);
    infos.back() = kArchiveInfo;
    return infos;
}();

}  // namespace

extern "C" {

int32_t songFormatCount(void) {
    // Comes from the type's size alone, so it counts the archive entry too and differs from
    // kSongFormatCount by one.
    return static_cast<int32_t>(sizeof kFormatInfos / sizeof kFormatInfos[0]);
}

const SongFormatInfo* songFormatAt(int32_t index) {
    // Valid indices run from 0 to the count less one; with 15 entries, 15 already gives null.
    if (index < 0 || index >= songFormatCount()) return nullptr;
    // Points into static storage: it stays valid while the program runs, and the caller must not
    // free it.
    return &kFormatInfos[index];
}

int32_t songProbe(const void* data, int32_t size) {
    // The sign must be tested before the cast below, where a negative size would turn into a huge
    // size_t.
    if (data == nullptr || size <= 0) return -1;
    return probeSong(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

}  // extern "C"
