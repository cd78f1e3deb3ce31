// The song kinds the loaders know: one row each, in the order they are
// tried. A new kind is a row here and a decoder in song/.
//
// A row tells its kind from the first bytes (recognise may be given fewer
// bytes than the whole song, at least the first kProbeBytes, and must not
// read past size), decodes it into the song (through the load's sink), and
// says what each load does with it:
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

class DecodeSink;
class SongInput;
struct YmSong;

// What recognising a song needs of it: enough for every fixed magic, an LHA
// header and a VTX header with texts of ordinary length.
inline constexpr size_t kProbeBytes = 4096;

struct SongFormat {
    const char* name;  // as the usage texts name it
    // prefix: the bytes may be the first of more (a probe); what would need
    // bytes past them is then taken as fine.
    bool (*recognise)(const uint8_t* data, size_t size, bool prefix);
    int (YmSong::*decode)(SongInput& input, DecodeSink& sink);
    const char* refusal;
    const char* converterRefusal;
    int32_t kind;
    // True when the decoder reads the whole input (it is then held whole
    // before the row is tried): a kind told by more than fixed first bytes.
    bool wholeInput;
    bool ownTexts;
};

// The rows, in the order they are tried; the first that recognises the song
// takes it.
extern const SongFormat kSongFormats[];
extern const size_t kSongFormatCount;

// The row that recognises the size bytes at data, or null.
const SongFormat* findSongFormat(const uint8_t* data, size_t size, bool prefix);

// How much of an archive's first member songProbe unpacks.
inline constexpr uint32_t kProbeMemberBytes = 16;

// songProbe: the kind the play loader would find in the size bytes at data
// (the first bytes of a file, or all of it), or -1.
int32_t probeSong(const uint8_t* data, size_t size);

#endif
