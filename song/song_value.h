// SongValue: a song as a decoder makes it from its file, and everything the
// players, the converter's YM6 writer and the song's information calls read.
//
// A value owns its blocks and texts; it is moved, never copied, and an empty
// one (`SongValue{}`) holds no song. Its invariants, once a decoder has
// filled it without an error:
//   - frameData points into `data` (or is null for a value with no frames),
//     and holds frameCount frames of registersPerFrame bytes, the first
//     streamBytes of them present; or, for a song its program makes as it
//     runs, `run` makes them (frameData null, frameCount the length the
//     song states);
//   - drums.entries holds drums.count samples, each its own heap block;
//   - name, author, comment, typeText and playerText are set; program and
//     tracker are set for the kinds that state them.
// A decoder that stops with an error leaves what it had read so far:
// header.reached tells how far the header's fields go, so that the
// converter can show the lines it would have shown.
#ifndef TARVONEL_SONG_SONG_VALUE_H
#define TARVONEL_SONG_SONG_VALUE_H

#include <cstdint>
#include <cstring>
#include <memory>

#include "song/heap_block.h"
#include "song/program_run.h"
#include "tarvonel.h"
#include "tarvonel_types.h"

struct SongFormat;

// What a register-dump song's frames carry beyond the chip's registers, and
// so how the frame player reads bytes 1, 3, 6, 8 to 10 and 12 to 15.
enum class FrameEffects : int32_t {
    none,      // plain registers (YM3, YM3b, VTX, PSG)
    ym2Drums,  // YM2: register 10's top bit starts a built-in drum
    ym5,       // YM5: a SID in slot 1, a digidrum in slot 2
    ym6,       // YM6: two slots of SID, digidrum, sinus-SID or sync-buzzer
};

// How far a YM header has been read, field by field, in the order of the
// file (and of the converter's lines).
enum class HeaderStage : int32_t {
    none,
    frames,
    attributes,
    drums,
    clock,
    playerRate,
    loopFrame,
    skip,
    name,
    author,
    comment,
    stream,  // the register stream, as long as it is (streamShortBy)
};

// A song's digidrums (or a tracker song's instruments): count heap blocks.
class DrumTable {
  public:
    DrumTable() = default;
    ~DrumTable() { clear(); }
    DrumTable(DrumTable&& other) noexcept { *this = static_cast<DrumTable&&>(other); }
    DrumTable& operator=(DrumTable&& other) noexcept {
        if (this != &other) {
            clear();
            entries = other.entries;
            count = other.count;
            fourBit = other.fourBit;
            other.entries = nullptr;
            other.count = 0;
        }
        return *this;
    }
    DrumTable(const DrumTable&) = delete;
    DrumTable& operator=(const DrumTable&) = delete;

    // Room for n entries, all empty; false when memory is exhausted.
    bool make(int32_t n);
    void clear();

    DrumSample* entries = nullptr;
    int32_t count = 0;
    // The samples are levels 0-15, each played as the volume register plays
    // it (a YM6's 4-bit drums); otherwise 8-bit levels.
    bool fourBit = false;
};

// What the YM6 effects a converter wrote for a program's song hold (an
// SNDH tune's timer effects): the drums' levels as the file stores them
// (4-bit levels, one drum after another, drumSizes[i] each), the frames
// that carry each effect and the drums' starts, and the writes of the
// timers against those the effects hold.
struct WrittenEffects {
    HeapBytes drumLevels;
    uint32_t drumSizes[32] = {};
    int32_t drumCount = 0;
    uint64_t sidFrames = 0, buzzerFrames = 0, drumStarts = 0;
    uint64_t timerWrites = 0, heldWrites = 0;
};

// The fields of a YM header as its file gives them: what the converter shows
// and writes into its YM6 file. YM2 and YM3 songs have fixed ones.
struct SongHeader {
    uint32_t frames = 0;
    uint32_t attributes = 0;
    uint16_t drums = 0;
    uint32_t clock = 0;
    uint16_t playerRate = 0;
    uint32_t loopFrame = 0;
    uint16_t skip = 0;
    HeapBytes skipped;  // the skip bytes, copied
    HeaderStage reached = HeaderStage::none;
    // The register stream ended this many bytes inside its last row; the
    // missing bytes read as 0.
    uint64_t streamShortBy = 0;
};

struct SongValue {
    const SongFormat* format = nullptr;  // the format table's row, once recognised
    // Why the decoder refused the song, where it names what it found
    // (LoadError::namedRefusal): a text that lives as long as the library.
    const char* refusal = nullptr;
    SongType type = SONG_YM6;
    SongHeader header;
    bool hasCheckString = false;  // a YM5 or YM6 song's
    uint8_t checkString[8] = {};

    // The song's texts: name, author and comment (the fixed words of its kind
    // when it has none of its own), what it is and what plays it.
    HeapText name, author, comment, typeText, playerText;
    // What a song says of itself beyond that (VTX and PSG songs): see
    // SongDetails.
    HeapText program, tracker;
    int32_t year = 0;
    int32_t chipModel = CHIP_AUTO;
    int32_t stereoLayout = STEREO_AUTO;

    // The frames: frameCount of registersPerFrame bytes at frameData, inside
    // `data`; streamBytes of them present.
    HeapBytes data;
    uint64_t dataSize = 0;
    const uint8_t* frameData = nullptr;
    int32_t frameCount = 0;
    int32_t registersPerFrame = 0;
    uint64_t streamBytes = 0;
    FrameEffects effects = FrameEffects::none;

    uint32_t clock = DEFAULT_MASTER_CLOCK;
    int32_t playerRate = 0;
    int32_t loopFrame = 0;
    uint32_t attributes = 0;  // ATTR_*: ATTR_TIME_CONTROL for songs that seek
    DrumTable drums;

    // What recording a program's frames (AY songs) left out: register
    // writes that a later one in the same frame replaced, and the beeper.
    uint64_t droppedWrites = 0;
    bool droppedBeeper = false;

    // The run of a song whose program makes its frames as it plays (SNDH
    // tunes), with what the program did: see song/program_run.h. Null for
    // the songs that hold their frames.
    std::unique_ptr<ProgramRun> run;

    // The converter's player rate for a program's song (`--rate`), set
    // before the decoder runs: 0 the song's own, 1 to 65535, or -1 the
    // lowest that merges at most 1% of the writes. The AY and SNDH decoders
    // record their frames at it (the frames before the fade alone); the
    // other kinds do not take it.
    int32_t wantedRate = 0;
    // Whether the converter writes an SNDH tune's timer effects as YM6
    // effects (at the tune's own rate), set before the decoder runs.
    bool wantedEffects = false;
    // What recording at it did: whether it did, whether `auto` chose the
    // rate, the writes at their times and those merged, and why the program
    // stopped before the song's length (null: it did not).
    bool atWantedRate = false, rateChosen = false;
    uint64_t rateWrites = 0, mergedWrites = 0;
    const char* stoppedText = nullptr;
    // The timer effects written as YM6 effects (wantedEffects), when they
    // were: the frames then carry them (effects ym6) and `drums` plays them.
    bool effectsWritten = false;
    WrittenEffects written;
    // The last fadeFrames of the frames are the song's fade: the players
    // fade over them, the converter writes the frames before them.
    int32_t fadeFrames = 0;

    // The songs of a file that holds several (AY): their count, the one this
    // value holds (0-based), and the file itself, kept to decode another
    // (null for a file of one song). A decoder that takes several decodes
    // the one `wanted` asks for, set before it runs (-1: the file's own
    // first song).
    int32_t subsongCount = 1;
    int32_t subsong = 0;
    int32_t wanted = -1;
    HeapBytes source;
    uint64_t sourceSize = 0;

    // Takes `block` of `size` bytes as the block the frames lie in.
    void holdData(HeapBytes block, uint64_t size) {
        data = static_cast<HeapBytes&&>(block);
        dataSize = size;
    }

    // A program's song (AY): `rows` of 16 bytes, `frames` of them made (of
    // `capacity`), frame-major, seekable, no effects, mono, loop frame 0, of
    // `kind` on `chip`.
    void holdProgramFrames(HeapBytes rows, int32_t capacity, int32_t frames, SongType kind,
                           int32_t chip) {
        holdData(static_cast<HeapBytes&&>(rows), static_cast<uint64_t>(capacity) * 16);
        frameData = data.get();
        streamBytes = static_cast<uint64_t>(frames) * 16;
        programSong(frames, kind, chip);
    }
    // A song whose `run` makes its frames (SNDH), `frames` of them stated,
    // otherwise as holdProgramFrames.
    void holdProgramRun(int32_t frames, SongType kind, int32_t chip) {
        frameData = nullptr;
        streamBytes = 0;
        programSong(frames, kind, chip);
    }
    void programSong(int32_t frames, SongType kind, int32_t chip) {
        frameCount = frames;
        registersPerFrame = 16;
        attributes = ATTR_TIME_CONTROL;
        type = kind;
        effects = FrameEffects::none;
        chipModel = chip;
        stereoLayout = STEREO_MONO;
        loopFrame = 0;
    }

    // Keeps a copy of the file the song came from, for its other songs and
    // what it says of each: false when memory is exhausted.
    bool keepSource(const uint8_t* file, size_t size) {
        source = HeapBytes(allocateBlock(size));
        if (!source) return false;
        std::memcpy(source.get(), file, size);
        sourceSize = size;
        return true;
    }
};

#endif
