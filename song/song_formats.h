// The song kinds the library knows: one row each, in the order they are
// tried, and the one place that says anything about a kind. Its name, file
// extensions, MIME type and description (which songFormatAt gives the
// programs and hosts), how its first bytes tell it, its decoder, whether the
// converter converts it and how it shows its header, and what each load
// says when it refuses it. Adding a kind is a row here and a decoder (see
// song/decoders.h).
//
// A row tells its kind from the first bytes (recognise may be given fewer
// bytes than the whole song, at least the first kProbeBytes, and must not
// read past size), decodes it into a SongValue, and says what each load does
// with it:
//   decode null              no load plays it: the play loader refuses it
//                            with `refusal`, in a listener's words
//   converterRefusal set     the converter refuses it with that line (it
//                            converts the kinds whose converterRefusal is
//                            null)
// `kind` is what songProbe and songGetType give for it: the song's kind, or
// -1 when no load plays it. `ownTexts` is false for the kinds that carry no
// texts of their own, only the fixed words every song of the kind gets.
#ifndef TARVONEL_SONG_SONG_FORMATS_H
#define TARVONEL_SONG_SONG_FORMATS_H

#include <cstddef>
#include <cstdint>

#include "song/load_error.h"
#include "song/subsong_facts.h"

class SongInput;
struct SongValue;

// What recognising a song needs of it: enough for every fixed magic, an LHA
// header and a VTX header with texts of ordinary length.
inline constexpr size_t kProbeBytes = 4096;

// Which of its header's lines the converter prints for a kind it converts:
// the clock and the texts of a fixed header (YM3), every field as the
// decoder reads it (YM5, YM6: a refusal comes after the lines before it), or
// every line of a YM6 header once the song is decoded whole (VTX, PSG).
enum class HeaderLines { fixed, asRead, afterward };

struct SongFormat {
    const char* name;         // as the usage texts and songFormatAt name it
    const char* description;  // a line for a user: what it is, where from
    const char* extensions;   // the file extensions, lower case, space-separated
    const char* mimeType;
    const char* magics;  // the bytes at offset 0 that start it, space-separated
    bool (*recognise)(const SongFormat& row, const uint8_t* data, size_t size, bool prefix);
    LoadError (*decode)(SongInput& input, SongValue& song);
    const char* refusal;
    const char* converterRefusal;
    int32_t kind;
    // True when the decoder reads the whole input (it is then held whole
    // before the row is tried): a kind told by more than fixed first bytes.
    bool wholeInput;
    bool ownTexts;
    HeaderLines headerLines;
    // What the converter asks of a song of the kind beyond its kind, for
    // the usage texts; null when it asks nothing more (or converts none).
    const char* convertTerms;
    // The kind's songs were made for the replay routine their player text
    // names (YM songs); for the others it is only a placeholder.
    bool namesPlayer;
    // Its songs carry a check string (YM5 and YM6).
    bool checkString;
    // Its first bytes make it only likely: a short id and a few plausible
    // header bytes (VTX).
    bool looseMagic;
    // For a kind whose files hold several songs (AY), what the file's bytes
    // say of song `index`: false when it has no such song. Null for the
    // kinds of one song a file.
    bool (*subsong)(const uint8_t* file, size_t size, int32_t index, SubsongFacts* facts);
};

// The rows, in the order they are tried; the first that recognises the song
// takes it.
extern const SongFormat kSongFormats[];
extern const size_t kSongFormatCount;

// The one lookup: the row that recognises the size bytes at data (prefix:
// they may be only the song's first bytes), the rows tried in order, or
// null. Before the first row that reads the whole input is tried,
// holdWhole(data, size) may point them at the whole input; when it gives
// false the search stops with null.
template <typename HoldWhole>
const SongFormat* findSongFormat(const uint8_t* data, size_t size, bool prefix,
                                 HoldWhole holdWhole) {
    bool whole = false;
    for (size_t i = 0; i < kSongFormatCount; ++i) {
        const SongFormat& row = kSongFormats[i];
        if (row.wholeInput && !whole) {
            if (!holdWhole(data, size)) return nullptr;
            whole = true;
        }
        if (row.recognise(row, data, size, prefix)) return &row;
    }
    return nullptr;
}

inline const SongFormat* findSongFormat(const uint8_t* data, size_t size, bool prefix) {
    return findSongFormat(data, size, prefix, [](const uint8_t*&, size_t&) { return true; });
}

// How much of an archive's first member songProbe unpacks.
inline constexpr uint32_t kProbeMemberBytes = 16;

// songProbe: the kind the play loader would find in the size bytes at data
// (the first bytes of a file, or all of it), or -1.
int32_t probeSong(const uint8_t* data, size_t size);

#endif
