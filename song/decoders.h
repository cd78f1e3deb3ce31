// The decoders of the format table's rows (song/song_formats.h): each reads
// its kind from a SongInput and fills a SongValue, which it finds empty.
//
// A decoder reads every byte through the input, which checks each offset and
// size against the input's length first; a song that is shorter than what it
// announces gives LoadError::corrupted, the one "bad data" result, at once.
// On success the value holds frameCount frames of 16 bytes, frame-major, and
// the kind of effects they carry; on an error it keeps what it had read
// (SongValue's header.reached).
#ifndef TARVONEL_SONG_DECODERS_H
#define TARVONEL_SONG_DECODERS_H

#include "song/load_error.h"

class SongInput;
struct SongValue;

// YM2, YM3 and YM3b: a magic, 14 register rows, for YM3b a loop frame at the
// end (song/decode_ym.cpp).
LoadError decodeYm2(SongInput& input, SongValue& song);
LoadError decodeYm3(SongInput& input, SongValue& song);
LoadError decodeYm3b(SongInput& input, SongValue& song);
// YM5 and YM6: a header, digidrums, texts and 16 register rows or frames
// (song/decode_ym.cpp).
LoadError decodeYm5(SongInput& input, SongValue& song);
LoadError decodeYm6(SongInput& input, SongValue& song);
// True for the standard check string of YM5 and YM6 songs, "VoRtIxE!".
bool isStandardCheckString(const unsigned char check[8]);

// VTX and PSG register dumps (song/vtx_psg.cpp).
LoadError decodeVtx(SongInput& input, SongValue& song);
LoadError decodePsg(SongInput& input, SongValue& song);

#endif
