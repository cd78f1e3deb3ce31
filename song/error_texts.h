// The texts of a load's errors: the converter's, which it has always given,
// and the play loader's, in a listener's words.
#ifndef TARVONEL_SONG_ERROR_TEXTS_H
#define TARVONEL_SONG_ERROR_TEXTS_H

#include "song/load_error.h"

struct SongFormat;

// The last error the converter's load leaves for the error (empty for the
// refusals it prints), and the line it prints for those (null for the
// others). `format` names the kind for refusedKind.
const char* converterText(LoadError error, const SongFormat* format);
const char* converterRefusalLine(LoadError error, const SongFormat* format);

// The play loader's last error for the error, in a listener's words.
const char* playerText(LoadError error, const SongFormat* format);

#endif
