// The kinds of song the library knows, as the programs name them: every
// text here is made from the library's format table (songFormatAt), so that
// a kind the library learns shows in every usage text and folder walk
// without a change here.
#ifndef TARVONEL_TOOL_SONG_KINDS_H
#define TARVONEL_TOOL_SONG_KINDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarvonel.h"

// The names of the song kinds (not the containers) whose flags hold `flag`,
// in the table's order, joined by ", " and `last` before the last:
// "YM2, YM3, YM3b, YM5, YM6, VTX or PSG".
std::string kindNames(int32_t flag, const char* last);

// The kinds the converter converts, each group of kinds it asks the same of
// followed by what it asks: "YM3, YM5 or YM6 (interleaved, no digidrums),
// VTX or PSG".
std::string convertedKinds();

// The names of the containers that hold songs: "LHA".
std::string containerNames();

// Every file extension of a kind the play loader plays or of a container,
// lower case, without the dot, each once, in the table's order.
std::vector<std::string> songExtensions();

// The same as a list: ".ym, .vtx, .psg, .lha, .lzh".
std::string extensionList();

// True when the file name ends in one of songExtensions(), in any case.
bool hasSongExtension(const std::string& name);

// True when the song's kind has `flag` in the table (false when nothing is
// loaded).
bool kindHas(YmSong* song, int32_t flag);

#endif
