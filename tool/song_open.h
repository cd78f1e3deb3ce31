// Opening a song for the programs that play it rather than convert it.
#ifndef TARVONEL_TOOL_SONG_OPEN_H
#define TARVONEL_TOOL_SONG_OPEN_H

#include <cstdint>
#include <string>

#include "tarvonel.h"

// Loads the song at path with the play loader, which prints nothing. Returns
// the song, or null with the reason in `reason` when it is refused.
YmSong* tryOpenSong(const char* path, std::string& reason);

// The same, the refusal said in one line on standard error:
// "PROGRAM: PATH: REASON".
YmSong* openSong(const char* program, const char* path);

// Why the library refused what the song was asked: its last error, without
// the line ends some of the reasons carry.
std::string refusalReason(YmSong* song);

// The refusal of a song whose player rate gives no whole sample frame per
// frame at `outputRate` ("cannot be played: its player rate of ..."), or
// the empty text.
std::string playerRateRefusal(YmSong* song, int32_t outputRate);

// The refusal of --start MS at or past the song's end, or the empty text.
std::string startRefusal(YmSong* song, uint64_t startMs);

#endif
