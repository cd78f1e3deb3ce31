// Atari ST SNDH files: a 68000 player routine and its tunes, run on an ST
// of our own (song/st_machine.h) and recorded as frames at the tune's rate.
//
// The file: at +0 the start routine (the tune's number in d0.w, from 1),
// at +4 the stop routine, at +8 the routine to call at the tune's rate,
// "SNDH" at +12, then tags up to "HDNS", each a text ended by its NUL (and
// the padding after it): TITL, COMM (the composer), RIPP, CONV and YEAR;
// ##nn the tunes, !#nn the default tune; !#SN word offsets (from the tag's
// start) of each tune's name; TAnnn, TBnnn, TCnnn, TDnnn or !Vnn the rate in
// Hz and what drives the routine (!V the vertical blank); TIME a word of
// seconds for each tune, FRMS a long word of calls for each; FLAG the
// features, for each tune (or the whole file) a text whose "e" says it
// needs the STe's DMA sound. An unknown tag is skipped to its NUL. Every tag
// is read inside the header: the bytes up to HDNS, or the first 32 KB.
#ifndef TARVONEL_SONG_SNDH_H
#define TARVONEL_SONG_SNDH_H

#include <cstddef>
#include <cstdint>

#include "song/load_error.h"

class SongInput;
struct SongValue;
struct SubsongFacts;

inline constexpr int32_t kSndhMostTunes = 99;

struct SndhHeader {
    size_t title = 0, composer = 0, ripper = 0, converter = 0, year = 0;  // text starts, 0: none
    int32_t tunes = 1;
    int32_t defaultTune = 0;  // from 0
    uint32_t rate = 50;       // Hz
    char timer = 'V';         // 'A' to 'D', or 'V' for the vertical blank
    size_t names = 0;         // the !#SN tag, 0: none
    size_t times = 0;         // TIME's words, 0: none
    size_t frames = 0;        // FRMS's long words, 0: none
    size_t flags = 0;         // FLAG's start, 0: none
    size_t end = 0;           // the header's end
};

// Reads the header of the size bytes at data: false when they are not an
// SNDH file. header may be null (a test of the bytes alone).
bool readSndhHeader(const uint8_t* data, size_t size, SndhHeader* header);
// Whether the bytes are an SNDH file packed with ICE!.
bool isIcePacked(const uint8_t* data, size_t size);

// Where the name of tune `index` starts (inside the header), 0 for none.
size_t sndhTuneName(const uint8_t* data, const SndhHeader& header, int32_t index);
// Whether tune `index` needs the STe's DMA sound, by its FLAG text.
bool sndhNeedsDma(const uint8_t* data, const SndhHeader& header, int32_t index);

// What the file says of tune `index` (the format table's row).
bool sndhSubsong(const uint8_t* data, size_t size, int32_t index, SubsongFacts* facts);

// The decoder of the format table's row (see decodeZxAy).
LoadError decodeSndh(SongInput& input, SongValue& song);
LoadError decodeSndhSong(const uint8_t* data, size_t size, int32_t index, SongValue& song);

#endif
