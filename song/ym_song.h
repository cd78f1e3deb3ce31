// YmSong: one loaded song, its player state and its chip.
//
// The C++ side of the library's flat interface (tarvonel.h). Loading is also
// conversion: the converter's load decodes through a sink that prints each
// field and writes the converted YM6 file into the output stream (when it is
// not null) as it goes; the play loader's sink is silent (song/decode_sink.h).
// The kinds the loads know are the rows of song/song_formats.h.
//
// Ownership: the song owns dataBlock, drumTable (and each entry's data), the
// five texts, mixBlocks and mixSampleData, all on the C heap and released
// through releaseBlock, so a released pointer is always null. The chip lives
// inside the song. errorText always points to a constant text.
//
// Threads: no lock; every operation runs on its caller's thread, and calls on
// one song must not overlap.
#ifndef TARVONEL_SONG_YM_SONG_H
#define TARVONEL_SONG_YM_SONG_H

#include <cstdint>
#include <cstdio>

#include "chip/ym2149.h"
#include "lh5/lha_archive.h"
#include "song/song_input.h"
#include "tarvonel.h"
#include "tarvonel_types.h"

// One voice of a tracker song.
struct TrackerVoice {
    const uint8_t* sampleData;  // the instrument's bytes (a drumTable entry's, not owned)
    uint32_t sampleSize;        // bytes
    uint32_t samplePos;         // 16.16 read position
    uint32_t sampleRepeat;      // bytes that repeat at the end when looping
    int32_t volume;             // 0-63
    int32_t frequency;          // 0-65535, the line's playback rate in Hz
    int32_t loop;               // non-zero: loop at the end
    int32_t running;            // the voice sounds
};

// The last errors the converter's load can leave, besides the empty text.
inline constexpr const char* kErrorFileNotFound = "File not Found";
inline constexpr const char* kErrorFileUnreadable = "File cannot be read (permission denied)";
inline constexpr const char* kErrorFileUnopenable = "File cannot be opened";
inline constexpr const char* kErrorFolder = "File is a folder, not a song";
inline constexpr const char* kErrorTooLarge = "File is too large to be a song (2 GiB or more)";
inline constexpr const char* kErrorMalloc = "MALLOC Error";
inline constexpr const char* kErrorCorrupted = "File is corrupted.";
inline constexpr const char* kErrorUnknownFormat = "ERROR:Unknow YM format !\r\n";
inline constexpr const char* kErrorDeInterleaveMalloc = "Malloc error in deInterleave()\n";
inline constexpr const char* kErrorWrite = "Error when writing the output file !";
inline constexpr const char* kErrorLharcLevel = "LHARC Header must be 0 !";
inline constexpr const char* kErrorLh5Malloc = "MALLOC Failed !";
inline constexpr const char* kErrorLh5Depacking = "LH5 Depacking Error !";
inline constexpr const char* kErrorLh5Crc = "LH5 CRC Error !";
inline constexpr const char* kErrorMixType = "Sample-mix set-up needs SONG_MIX1 or SONG_MIX2";
inline constexpr const char* kErrorMixNoBlocks = "Sample-mix song has no blocks";
inline constexpr const char* kErrorMixBlockLength =
    "Sample-mix block length must be 1 to 1048575 bytes";
inline constexpr const char* kErrorMixBlockOutside =
    "Sample-mix block lies outside its sample data";
inline constexpr const char* kErrorTrackerType =
    "Tracker set-up needs SONG_TRACKER1 or SONG_TRACKER2";
inline constexpr const char* kErrorTrackerVoices = "Tracker song needs 1 to 8 voices";
inline constexpr const char* kErrorTrackerNoLines = "Tracker song has no lines";
inline constexpr const char* kErrorTrackerInstrument =
    "Tracker line names an instrument it does not have";
inline constexpr const char* kErrorTrackerInstrumentSize =
    "Tracker instrument size must be 1 to 65535 bytes";
inline constexpr const char* kErrorTrackerRepeat =
    "Tracker instrument repeat length must be 1 to its size and at least one step";
inline constexpr const char* kErrorTrackerMalloc = "Malloc error in trackerDeInterleave()";
// The converter's printed refusals (without their CR LF); it prints the YM3b
// line for MIX1, YMT1 and YMT2 songs too.
inline constexpr const char* kRefusedYm2 =
    "ERROR:YM2! Format file is not supported by this application.";
inline constexpr const char* kRefusedYm3b =
    "ERROR:YM3b! Format file is not supported by this application.";
inline constexpr const char* kRefusedYm4 =
    "ERROR:YM4b! Format file is not supported by this application.";
inline constexpr const char* kRefusedCheckString =
    "ERROR:Invalid YM6! Format, output file wont be generated.";
inline constexpr const char* kRefusedAttributes =
    "ERROR:This application only wokrs wiht interleaved .YM files!";
inline constexpr const char* kRefusedDrums = "ERROR:This application does not support digiDrums!";
inline constexpr const char* kErrorTypeSizes =
    "Basic types size are not correct (check the basic type definitions)";
// The VTX and PSG decoders' own refusals.
inline constexpr const char* kErrorVtxSize = "VTX unpacked size must be a non-zero multiple of 14";
inline constexpr const char* kErrorPsgEmpty = "PSG song has no frames";
inline constexpr const char* kErrorPsgTooLong = "PSG song is longer than 24 hours";

// The play loader's refusals: a listener's words, never the converter's (no
// output file, no "header"). Each of the load's reasons above has one
// (playWordsFor); the kinds no load plays have their own, in their rows of
// the format table.
inline constexpr const char* kPlayNotFound = "the file does not exist";
inline constexpr const char* kPlayUnreadable = "the file cannot be read: permission denied";
inline constexpr const char* kPlayUnopenable = "the file cannot be opened";
inline constexpr const char* kPlayFolder = "this is a folder, not a song file";
inline constexpr const char* kPlayTooLarge = "the file is too large to be a song (2 GiB or more)";
inline constexpr const char* kPlayNoMemory = "there is not enough memory for this song";
inline constexpr const char* kPlayCorrupted =
    "the file is damaged or cut short: it holds less than the song announces";
inline constexpr const char* kPlayUnknown = "this is not a song of a kind Tarvonel plays";
inline constexpr const char* kPlayArchiveLevel =
    "the archive's header is of a level Tarvonel cannot read (it reads levels 0, 1 and 2)";
inline constexpr const char* kPlayArchiveTooLarge =
    "the song in the archive is too large to unpack, or memory is exhausted";
inline constexpr const char* kPlayPackedDamaged =
    "the song's packed data is damaged and cannot be unpacked";
inline constexpr const char* kPlayArchiveCrc =
    "the archive is damaged: the unpacked song fails its CRC check";
inline constexpr const char* kPlayVtxSize =
    "the VTX song's registers do not make whole frames of 14 bytes";
inline constexpr const char* kPlayPsgEmpty = "the PSG song has no frames";
inline constexpr const char* kPlayPsgTooLong = "the PSG song is longer than 24 hours";
inline constexpr const char* kPlayRefusedYm4 =
    "YM4 songs cannot be played: no player for them exists";
inline constexpr const char* kPlayRefusedMix1 =
    "MIX1 sample-mix songs cannot be played from a file";
inline constexpr const char* kPlayRefusedYmt1 = "YMT1 tracker songs cannot be played from a file";
inline constexpr const char* kPlayRefusedYmt2 = "YMT2 tracker songs cannot be played from a file";

// The play loader's words for a reason of the converter's load, or the
// reason itself when it has none (the set-ups' and output calls' own texts,
// which are already the library's plain words).
const char* playWordsFor(const char* reason);

// The output calls' refusals.
inline constexpr const char* kErrorOutput = "Output must be 8000 to 192000 Hz and 1 or 2 channels";
inline constexpr const char* kErrorStereo =
    "Stereo layout must be STEREO_AUTO to STEREO_CBA and separation 0 to 100";
inline constexpr const char* kErrorVoiceMask = "Voice mask must be 0 to 7";
inline constexpr const char* kErrorChipModel =
    "Chip model must be CHIP_AUTO, CHIP_YM2149 or CHIP_AY8910";
inline constexpr const char* kErrorQuality = "Quality must be QUALITY_EXACT or QUALITY_HIGH";
inline constexpr const char* kErrorNoWholeSample =
    "The player rate gives no whole sample per frame at this output rate";

class DecodeSink;
struct SongFormat;

// What a register-dump song's frames carry beyond the chip's registers, and
// so how the frame player reads bytes 1, 3, 6, 8 to 10 and 12 to 15.
enum class FrameEffects : int32_t {
    none,      // plain registers (YM3, YM3b, VTX, PSG)
    ym2Drums,  // YM2: register 10's top bit starts a built-in drum
    ym5,       // YM5: a SID in slot 1, a digidrum in slot 2
    ym6,       // YM6: two slots of SID, digidrum, sinus-SID or sync-buzzer
};

struct YmSong {
    explicit YmSong(int32_t replayRate);
    ~YmSong();
    YmSong(const YmSong&) = delete;
    YmSong& operator=(const YmSong&) = delete;

    // Both loads return 1 on success and 0 on failure, with the reason in
    // errorText (or printed, leaving it empty). Output may be null: the song
    // is then loaded without writing a converted file.
    int loadFile(const char* path, FILE* output);
    int loadMemory(const void* data, int32_t size, FILE* output);

    // The play loader (see songOpenFile): the same steps, without printing or
    // writing anything, for every register-dump song the player plays; its
    // refusals are in a listener's words (playWordsFor).
    int openFile(const char* path);
    int openMemory(const void* data, int32_t size);

    // Releases what a load made and marks the song not loaded. Header fields
    // (frameCount, songType, attributes, ...) stay as they were; no pointer
    // into the released blocks is kept (frameData, the sample-mix and
    // tracker read pointers and the chip's drums are cleared).
    void unload();
    // What every refused load or set-up ends with: unload, and clear the
    // header fields it had read, so that the song reports no texts, length,
    // frames or rate. The last error stays. Returns 0.
    int forget();
    // Pauses and rewinds.
    void stop();
    void setLoop(int32_t flag) { loopEnabled = flag; }
    void setAttributes(uint32_t value) { attributes = value; }
    void setPlayerRate(int32_t rate) { playerRate = rate; }
    void setErrorText(const char* text) { errorText = text; }
    const char* getErrorText() const { return errorText; }

    // 1 when the fixed-width types have their expected sizes; leaves the
    // empty last error on success.
    int checkTypeSizes();

    // Recognises the song in the input by the format table, and decodes it
    // into the song through the sink. Returns 1 on success, 0 on failure
    // (with the last error set, or a refusal printed by the sink).
    int decodeSong(SongInput& input, DecodeSink& sink);

    // The decoders of the format table's rows: each leaves frameCount frames
    // of 16 bytes at frameData and the song's fields, and gives the sink what
    // the converted file holds.
    int decodeYm2(SongInput& input, DecodeSink& sink);
    int decodeYm3(SongInput& input, DecodeSink& sink);
    int decodeYm3b(SongInput& input, DecodeSink& sink);
    int decodeYm5(SongInput& input, DecodeSink& sink);
    int decodeYm6(SongInput& input, DecodeSink& sink);
    int decodeVtx(SongInput& input, DecodeSink& sink);
    int decodePsg(SongInput& input, DecodeSink& sink);

    // Rewrites the register stream at frameData (registersPerFrame rows of
    // frameCount bytes) frame-major into a new block that replaces dataBlock,
    // and writes that block to output (when not null). Source bytes at and
    // beyond streamBytesPresent read as 0. Does nothing and returns 1 when the
    // stream is not interleaved. Returns 0 with the last error set when the
    // new block cannot be allocated; the song is then unchanged.
    int deInterleave(FILE* output);

    // The archive check, run on every block a load reads, for the members
    // the options take (the converter's: level-0 "-lh5-" only). Returns
    // dataBlock unchanged when it holds no such archive member (dataSize
    // untouched); otherwise releases dataBlock and returns the unpacked
    // member, with dataSize set to its size, or null with the last error set
    // when the member cannot be unpacked whole and with a matching CRC.
    uint8_t* unpackArchive(const LhaOptions& options = {});

    // Rendering (see songRender): fills count sample frames; 0 only when the
    // song had already ended when the call began. A song whose fields do not
    // describe data it holds (a renderer's block missing, a frame stream
    // shorter than its frames) renders silence.
    int render(Sample* buffer, int32_t count);

    // The output (see songSetOutput and the calls after it).
    int setOutput(int32_t rate, int32_t channels);
    int setStereo(int32_t layout, int32_t separation);
    int setVoiceMask(uint32_t mask);
    int setChipModel(int32_t model);
    // Applies the output settings to the chip, resolving the song's own
    // layout and model: at every load and every change.
    void applyOutput();
    int setQuality(int32_t quality);
    // songRead and songReadFloat: whole frame periods, the part of one that
    // a call leaves kept for the next.
    template <typename T>
    int32_t read(T* out, int32_t frames);
    void setPlayLength(uint64_t frames, uint64_t fade);
    uint64_t passLength(uint32_t passes) const;
    uint32_t seekExact(uint32_t ms);
    // Forgets the part of a period kept by read (after a load, a seek or a
    // change of output).
    void dropKeptPeriod() { periodKept = 0; }
    bool holdPeriod(int32_t frames);
    // Frames of sound a frame period holds at the output rate; 0 when the
    // player rate gives no whole sample.
    int32_t samplesPerPeriod() const;
    // True when the song holds the data its kind's renderer reads.
    bool holdsPlayableData() const;
    static void clearSamples(Sample* buffer, int32_t count);
    // Plays the frame at currentFrame into the chip and advances it.
    void playFrame();
    // True for the kinds that play frames of registers (YM, VTX, PSG).
    bool playsFrames() const;
    // The effects of a YM5 frame, and one effect slot of a YM6 frame.
    void playYm5Effects(const uint8_t* frame);
    void readEffect(const uint8_t* frame, int32_t codeAt, int32_t selectorAt, int32_t countAt);

    // Sample-mix songs (see songSetupMix).
    int setupMix(SongType type, const uint8_t* samples, uint32_t sampleSize, const MixBlock* blocks,
                 int32_t blockCount);
    void renderMix(Sample* buffer, int32_t count);
    void nextMixBlock();

    // Tracker songs (see songSetupTracker).
    int setupTracker(SongType type, int32_t voiceCount, const uint8_t* lines, int32_t lineCount,
                     int interleaved, const DrumSample* instruments, int32_t instrumentCount);
    void trackerInit(int32_t volumePercent);
    int trackerDeInterleave();
    void renderTracker(Sample* buffer, int32_t count);
    void playTrackerLine();
    void mixTrackerVoice(TrackerVoice& voice, Sample* buffer, int32_t count);

    // Transport (see the flat functions of the same names).
    void play() { paused = 0; }
    void pause() { paused = 1; }
    uint32_t getAttributes() const { return attributes; }
    uint32_t hasTimeControl() const { return attributes & ATTR_TIME_CONTROL; }
    void setTimeControl(int32_t flag);
    uint32_t getPosition() const;
    uint32_t getLength() const;
    // The length in milliseconds, in 64 bits: a register-dump or tracker
    // song's frames at its player rate, a sample-mix song's blocks played
    // once (UINT64_MAX when a block's rate is too low to move through it);
    // 0 when the fields give no length. getLength and getInfo clamp it.
    uint64_t lengthMs() const;
    uint32_t seek(uint32_t ms);
    void getInfo(SongInfo* info) const;
    void getDetails(SongDetails* details) const;

    // The size of an open file in bytes, or -1 when it cannot be told. The
    // file position is kept.
    static int64_t fileSize(FILE* stream);

    // Song fields, in this order.
    int32_t endReached = 0;
    Ym2149Chip chip;
    const char* errorText = "";
    SongType songType = SONG_YM6;
    int32_t frameCount = 0;
    int32_t loopFrame = 0;
    int32_t currentFrame = 0;
    int32_t drumCount = 0;
    DrumSample* drumTable = nullptr;
    uint8_t* dataBlock = nullptr;
    const uint8_t* frameData = nullptr;
    int32_t loopEnabled = 0;
    int32_t dataSize = 0;
    int32_t playerRate = 0;
    uint32_t attributes = 0;
    int32_t loaded = 0;
    int32_t paused = 1;
    int32_t registersPerFrame = 0;
    int32_t samplePosInFrame = 0;
    int32_t replayRate = 0;
    char* songName = nullptr;
    char* songAuthor = nullptr;
    char* songComment = nullptr;
    char* typeText = nullptr;
    char* playerText = nullptr;

    // The format table's row of the song loaded (null when none is), and a
    // YM5 or YM6 song's check string as its header has it.
    const SongFormat* format = nullptr;
    bool hasCheckString = false;
    uint8_t checkString[8] = {};
    // The converter's load takes a YM5 or YM6 song whatever its check string
    // holds (songAcceptAnyCheckString); kept from load to load.
    bool anyCheckString = false;

    // What the song says of itself beyond SongInfo (VTX and PSG songs; null
    // and 0 for the others): see SongDetails.
    char* songProgram = nullptr;
    char* songTracker = nullptr;
    int32_t songYear = 0;
    int32_t songChipModel = 0;
    int32_t songStereo = 0;
    FrameEffects frameEffects = FrameEffects::none;

    // The output the object renders, kept from load to load: channels (the
    // rate is replayRate), the stereo layout asked for (STEREO_AUTO: the
    // song's own) and its separation, the voices heard, the chip model asked
    // for (CHIP_AUTO: the song's own).
    int32_t outputChannels = 1;
    int32_t stereoLayout = STEREO_AUTO;
    int32_t stereoSeparation = 80;
    uint32_t voiceMask = 7;
    int32_t chipModelSetting = CHIP_AUTO;
    int32_t qualitySetting = QUALITY_EXACT;

    // What read keeps between calls: one frame period rendered (periodBuffer,
    // room for periodCapacity sample frames), of which the last periodKept
    // frames, from periodAt on, are still to be given out.
    Sample* periodBuffer = nullptr;
    // The same block as floats, for a period rendered in the high mode
    // (periodIsFloat); room for periodCapacity frames either way.
    float* periodFloats = nullptr;
    bool periodIsFloat = false;
    int32_t periodCapacity = 0;
    int32_t periodKept = 0;
    int32_t periodAt = 0;
    // The play length (0: the song's own end, or none when looping), its fade,
    // the sample frames read since the song's start (as seeks place it), and
    // whether read has met the end.
    uint64_t playLengthFrames = 0;
    uint64_t fadeFrames = 0;
    uint64_t playedFrames = 0;
    int32_t readEnded = 0;

    // Register-stream bytes present from frameData on; deInterleave reads the
    // bytes beyond as 0 (the rows a YM3 song lacks, or the tail of a stream
    // cut inside its last row). Once the stream is frame-major it is the
    // stream's whole size, which rendering checks the frames against.
    uint64_t streamBytesPresent = 0;

    // Sample-mix player state.
    int32_t mixRepeatLeft = 0;
    int32_t mixBlockCount = 0;
    MixBlock* mixBlocks = nullptr;
    int32_t mixBlockIndex = -1;
    uint8_t* mixSampleData = nullptr;
    const uint8_t* mixSamplePtr = nullptr;
    uint32_t mixSampleEnd = 0;  // the current block's length, 20.12
    int32_t mixStep = 0;        // read-position increment per sample, 20.12
    uint32_t mixPos = 0;        // read position in the current block, 20.12

    // Tracker player state.
    int32_t trackerVoiceCount = 0;
    TrackerVoice trackerVoices[8] = {};
    int32_t lineSamplesLeft = 0;
    int16_t trackerVolumeTable[64][256] = {};
    int32_t trackerFreqShift = 0;

  private:
    // The first steps of a load: release what the song held and read the
    // file or the memory block: all of it into dataBlock, or for a long
    // regular file its first part, with the file left open in `file` for
    // the decoder to read on. 0 with the last error set.
    int readFile(const char* path, FILE*& file, uint64_t& size, uint64_t& held);
    int readMemory(const void* data, int32_t size);
    // The rest of both loads: the archive check with options, then the
    // decoding through the sink.
    int finish(FILE* file, uint64_t size, uint64_t held, const LhaOptions& options,
               DecodeSink& sink);
    int ready();
    // What every refused play load ends with: its reason in a listener's
    // words, and forget. Returns 0.
    int refusedForPlay();
    // Reads a stream that has no size to tell (a pipe, a FIFO) into a new
    // dataBlock; 0 with the last error set when it cannot be held or read.
    int readToEnd(FILE* in);
    int decodeYm3Layout(SongInput& input, DecodeSink& sink, SongType type, int32_t trailer,
                        const char* kind, FrameEffects effects);
    int decodeYm5Or6(SongInput& input, DecodeSink& sink, bool ym6);
    int readDrums(SongInput& input, uint64_t& at, uint16_t count, uint32_t songAttributes);
    uint64_t textEnd(SongInput& input, uint64_t at);
    int fixedTexts(DecodeSink& sink, const char* name, const char* author, const char* comment);
    int framesFromRows(SongInput& input, uint64_t at, int32_t rows, uint64_t present,
                       DecodeSink& sink);
    int framesAsStored(SongInput& input, uint64_t at, uint64_t present, DecodeSink& sink);
    int namesKind(const char* kind);
    int finishFile(DecodeSink& sink);
    int convertedAsYm6(DecodeSink& sink, uint32_t clock);
    int completeFrames();
    void releaseDrums();
    int corrupted();
    int inputFailed(SongInput::Result result);
    // A kind, attributes or drums the load does not take: printed by the
    // converter's sink, the last error of the play loader's. Gives 0.
    int refuse(DecodeSink& sink, const char* message);
};

#endif
