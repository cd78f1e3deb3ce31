// Opening a song for the programs that play it rather than convert it.
#ifndef TARVONEL_TOOL_SONG_OPEN_H
#define TARVONEL_TOOL_SONG_OPEN_H

#include "tarvonel.h"

// Loads the song at path with the play loader, which prints nothing. Returns
// the song, or null when it is refused, after one line on standard error:
// "PROGRAM: PATH: REASON".
YmSong* openSong(const char* program, const char* path);

#endif
