// Loading a song for the programs that play it rather than convert it.
#ifndef TARVONEL_TOOL_QUIET_LOAD_H
#define TARVONEL_TOOL_QUIET_LOAD_H

#include <cstdio>

#include "song/tarvonel.h"

// Loads the song at path without an output stream. The library prints the
// header it decodes (and some refusals) on standard output; here those lines
// are kept aside and shown on standard error only when the song is refused,
// with "PROGRAM: PATH: REASON". Returns the song, or null when it is refused.
// Standard output is left pointing at standard error; *realStdout (when not
// null) receives a stream on the original standard output.
YmSong* loadQuietly(const char* program, const char* path, FILE** realStdout);

#endif
