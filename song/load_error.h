// Why a load failed: one internal kind per reason, turned into a text only
// at the library's edge (song/error_texts.h), where the converter's load
// gives the texts it has always given and the play loader a listener's
// words.
#ifndef TARVONEL_SONG_LOAD_ERROR_H
#define TARVONEL_SONG_LOAD_ERROR_H

#include <cstdint>

enum class LoadError : int32_t {
    none,
    typeSizes,              // the basic types do not have the sizes the library needs
    fileNotFound,           // no file of that name
    fileUnreadable,         // no right to read it
    fileUnopenable,         // any other reason the system gives
    folder,                 // a folder, not a file
    tooLarge,               // 2 GiB or more
    noMemory,               // memory is exhausted
    framesNoMemory,         // memory is exhausted while the frames are rewritten
    corrupted,              // shorter than what it announces, or unreadable whole
    unknownFormat,          // no kind the format table knows
    refusedKind,            // a kind the load does not take: its row's refusal
    archiveLevel,           // an archive member of a level the load does not take
    archiveTooLarge,        // an archive member too large to unpack
    packedDamaged,          // a "-lh5-" stream that cannot be unpacked
    archiveCrc,             // an archive member that fails its CRC-16
    vtxSize,                // a VTX song's unpacked size is no multiple of 14
    psgEmpty,               // a PSG song of no frame
    psgTooLong,             // a PSG song of more than 24 hours
    zxAySpecialPlayer,      // an AY file that needs a player of its own
    zxAyInitNeverReturns,   // an AY song whose INIT takes more than 10 s
    zxAyBeeperOnly,         // an AY song that plays the beeper and not the AY
    sndhIcePacked,          // an SNDH file packed with ICE!
    sndhDmaSound,           // an SNDH tune that needs the STe's DMA sound
    sndhStartNeverReturns,  // an SNDH tune whose start routine takes more than 10 s
    sndhTooLarge,           // an SNDH file larger than the ST's memory holds
    rateTooLong,            // a program's song too long for a YM6 at the rate asked for
    namedRefusal,           // a song its decoder refuses with a text of its own (SongValue.refusal)
    gzipDamaged,            // a gzip stream that cannot be unpacked
    gzipUnavailable,        // a gzip stream, in a build without zlib
    gzipTooLarge,           // a gzip stream that unpacks to more than a song can be
    // The converter's own refusals, which it prints; the play loader takes
    // these songs.
    refusedCheckString,
    refusedAttributes,
    refusedDrums,
    writeFailed,  // the converted file could not be written
};

#endif
