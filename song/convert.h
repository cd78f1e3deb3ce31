// The converter's load (songLoadFile, songLoadMemory): what it shows on
// standard output and writes into its output stream for a song that a
// decoder has read, whole or in part.
//
// The one writer of the converted YM6 file. For each field of the header,
// in the file's order, the converter prints its line ("Frame:%d \r\n") and
// writes it; it goes as far as the decoder got (SongValue's header.reached)
// or as a refusal of its own stops it (a check string, attributes or drums
// it does not take), so that the console and the file hold exactly the
// fields read before the refusal or the error. VTX and PSG songs are shown
// and written only once they are decoded whole. A song decoded whole ends
// with its frames and "End!".
//
// Threads: prints on standard output; one conversion at a time per stream.
#ifndef TARVONEL_SONG_CONVERT_H
#define TARVONEL_SONG_CONVERT_H

#include <cstdio>

#include "song/load_error.h"

struct SongValue;

// Shows and writes `song`, which a decoder left with `decoded` (none when it
// read the song whole); output may be null (nothing is written). Returns
// the load's result: `decoded`, or the converter's own refusal, or
// writeFailed when the output could not all be written.
LoadError convertSong(const SongValue& song, LoadError decoded, bool anyCheckString, FILE* output);

// Prints a refusal line of the converter's ("ERROR:YM2! Format ...").
void printRefusal(const char* line);

#endif
