/*
 * The Tarvonel song library's flat interface, usable from C and C++.
 *
 * A song object loads one YM song at a time, from a file or from a memory
 * block; loading a song also converts it: when an output stream is given,
 * the loader writes the song into it as an unpacked YM6 file with a
 * frame-major register stream, while it decodes.
 *
 * Results: functions that can fail return 1 on success and 0 on failure; the
 * reason is the song's last error (songLastError). A refusal that the loader
 * prints on standard output itself leaves the last error empty.
 *
 * Threads: a song object takes no lock. Calls on one song must not overlap;
 * different songs may be used on different threads.
 */
#ifndef TARVONEL_H
#define TARVONEL_H

#include <stdint.h>
#include <stdio.h>

#include "tarvonel_types.h"
#include "tarvonel_version.h"

/* Marks the library's own functions: the only symbols a shared build of the
 * library exports. */
#if defined(_WIN32)
#define TARVONEL_API
#elif defined(__GNUC__) || defined(__clang__)
#define TARVONEL_API __attribute__((visibility("default")))
#else
#define TARVONEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct YmSong YmSong;

/* The library's version, TARVONEL_VERSION_STRING of the build ("1.1.0"): a
 * constant text. */
TARVONEL_API const char* songLibraryVersion(void);

/* Makes an empty song (nothing loaded, empty last error) that renders at
 * REPLAY_RATE. Returns null when memory is exhausted. Release it with
 * songDestroy. */
TARVONEL_API YmSong* songCreate(void);

/* Stops and unloads the song and releases the object. Null does nothing. */
TARVONEL_API void songDestroy(YmSong* song);

/* Loads the song file at path, unpacking it when it is an LHA "-lh5-"
 * archive. When output is not null, the converted song is written into it
 * (the stream must be open for writing in binary; it is neither opened nor
 * closed here, and it is flushed at the end of a successful load). Whatever a
 * failed load had already written stays in the stream.
 * Returns 1 on success: the song is loaded and plays from frame 0. Returns 0
 * on failure: the song holds nothing (songGetInfo gives null texts and a
 * length of 0; songGetLength, songGetFrameCount, songGetLoopFrame and
 * songGetPlayerRate give 0) and the reason is songLastError. Any earlier song
 * in the object is released first. */
TARVONEL_API int songLoadFile(YmSong* song, const char* path, FILE* output);

/* As songLoadFile, from size bytes at data. The caller's block is only read
 * and may be released as soon as the call returns. */
TARVONEL_API int songLoadMemory(YmSong* song, const void* data, int32_t size, FILE* output);

/* The play loader: loads the song at path, or size bytes at data, for
 * playback only. It writes no file and prints nothing: every refusal is the
 * last error. It takes what songLoadFile takes, decoded into the same fields
 * and frames, and also:
 *   - YM2 songs (played with the built-in drums) and YM3b songs (a YM3 song
 *     with its loop frame in its last 4 bytes);
 *   - YM5 and YM6 songs with any attributes (a stream already frame-major,
 *     4-bit or signed digidrums) and with digidrums, which the song keeps in
 *     its drum table for the frame effects;
 *   - LHA archives with level-0, level-1 and level-2 headers, packed with
 *     "-lh5-" or stored ("-lh0-"), each checked against its CRC-16.
 *   - VTX songs (both header forms: "ay"/"ym" with a year and five texts,
 *     "AY"/"YM" with two; a header whose clock is not 100 kHz to 10 MHz, whose
 *     rate is 0 or whose texts do not end inside the file is no VTX), whose
 *     "-lh5-" stream must unpack to a non-zero multiple of 14 bytes ("VTX
 *     unpacked size must be a non-zero multiple of 14", "LH5 Depacking Error
 *     !");
 *   - PSG songs, at most 24 hours long at their rate ("PSG song has no
 *     frames", "PSG song is longer than 24 hours").
 * A YM5 or YM6 song plays whatever its 8-byte check string holds (most songs
 * of real collections carry one other than "VoRtIxE!"; songGetCheckString
 * tells). It refuses YM4, MIX1, YMT1 and YMT2 songs and songs of no known
 * kind, and refuses a song that is shorter than what it announces: its drum
 * records or texts, or a register stream short by as many bytes as it has
 * frames or more (one short by fewer reads as 0 there, as in songLoadFile).
 * Its refusals are in a listener's words ("the file does not exist", "the
 * song's packed data is damaged and cannot be unpacked", "YM4 songs cannot
 * be played: ..."), never the converter's texts, which speak of its output
 * file. Results and what a failure leaves are as for songLoadFile; a refused
 * song also keeps no drums. */
TARVONEL_API int songOpenFile(YmSong* song, const char* path);
TARVONEL_API int songOpenMemory(YmSong* song, const void* data, int32_t size);

/* The last error: a constant text owned by the library (never null, never to
 * be freed), valid until the next call on the song. Empty after a successful
 * load. */
TARVONEL_API const char* songLastError(YmSong* song);

/* For songLoadFile and songLoadMemory, kept from load to load: with a
 * non-zero flag they convert a YM5 or YM6 song whatever its check string
 * holds, printing one line that says which it had, and write the standard
 * "VoRtIxE!" into the output, so that the file is byte for byte the one the
 * same song with the standard check string converts to. With 0 (the
 * default) such a song is refused, as it always was. The play loader takes
 * every check string either way. */
TARVONEL_API void songAcceptAnyCheckString(YmSong* song, int32_t flag);

/* The song's kind, as a SongType (SONG_YM2 ... SONG_YM6 for YM songs, YM3b
 * songs being SONG_YM3; SONG_VTX, SONG_PSG), or -1 when the song holds
 * nothing a file load made (none loaded, a refused load, a set-up). */
TARVONEL_API int32_t songGetType(YmSong* song);

/* 1 when the song's name, author and comment (SongInfo) are its own; 0 when
 * they are only the fixed words every song of its kind carries (YM2 and YM3
 * songs: "Unknown", "Unknown", "No comments"), which a player should not
 * show as a title (show the file's name instead), and when nothing is
 * loaded. */
TARVONEL_API int32_t songHasOwnTexts(YmSong* song);

/* The kinds of song the library knows, for the programs and hosts that ask
 * which files are songs (their extensions and MIME type) and what each kind
 * is: one entry per kind, in the order the loaders try them, and one for the
 * LHA archive that may hold a song of any of them. The texts are constants
 * of the library. Fields may be added at the end in later versions.
 *   name         "YM6", "VTX", "LHA", ...
 *   extensions   the file extensions, lower case, without dots,
 *                space-separated ("ym", "lha lzh"); empty for kinds no file
 *                is named for
 *   mimeType     "audio/x-ym" ("audio/x-zxay" for AY files)
 *   description  a line for a user: what it is and where it comes from
 *   kind         the SongType songProbe and songGetType give it, or -1 (a
 *                kind no load plays, the archive)
 *   flags        SONG_FORMAT_PLAYED: the play loader plays it;
 *                SONG_FORMAT_CONVERTED: the converter converts it;
 *                SONG_FORMAT_CONTAINER: it holds a song of another kind;
 *                SONG_FORMAT_NAMES_PLAYER: SongInfo's playerText names the
 *                replay routine its songs were made for, which a player may
 *                show (the other kinds carry the same words as a
 *                placeholder);
 *                SONG_FORMAT_CHECK_STRING: its songs carry a check string
 *                (songGetCheckString);
 *                SONG_FORMAT_LOOSE_MAGIC: its first bytes make it likely,
 *                not certain (a short id and a few plausible header bytes);
 *                SONG_FORMAT_SUBSONGS: a file may hold several songs
 *                (songGetSubsongCount)
 *   convertTerms what the converter asks of a song of the kind beyond its
 *                kind ("interleaved, no digidrums"), or null
 * songFormatAt gives null for an index outside 0 to songFormatCount() - 1. */
#define SONG_FORMAT_PLAYED 1
#define SONG_FORMAT_CONVERTED 2
#define SONG_FORMAT_CONTAINER 4
#define SONG_FORMAT_NAMES_PLAYER 8
#define SONG_FORMAT_CHECK_STRING 16
#define SONG_FORMAT_LOOSE_MAGIC 32
#define SONG_FORMAT_SUBSONGS 64
typedef struct SongFormatInfo {
    const char* name;
    const char* extensions;
    const char* mimeType;
    const char* description;
    int32_t kind;
    int32_t flags;
    const char* convertTerms;
} SongFormatInfo;
TARVONEL_API int32_t songFormatCount(void);
TARVONEL_API const SongFormatInfo* songFormatAt(int32_t index);

/* A YM5 or YM6 song's check string, the 8 bytes after its magic, into out
 * (8 zero bytes for songs of other kinds and when nothing is loaded). Returns
 * 1 when the song has one and it is not the standard "VoRtIxE!", else 0.
 * out may be null. */
TARVONEL_API int32_t songGetCheckString(YmSong* song, uint8_t out[8]);

/* Pauses the song and rewinds it to its first frame. */
TARVONEL_API void songStop(YmSong* song);

/* Rendering and transport. None of these may overlap a songRender call on
 * the same song.
 *
 * songRender writes count (0 or more) sample frames of the output (see
 * songSetOutput; by default signed 16-bit mono samples at 44100 Hz) into
 * buffer. A register-dump song plays one frame per frame period (output rate
 * / player rate samples); a request of exactly one period plays one frame,
 * written before the request's first sample (a request of another size plays
 * its frames where its chunks complete their periods: use songRead for
 * output that does not depend on the calls' sizes). An unloaded or paused
 * song gives silence, and so does one whose player rate gives no whole sample
 * per frame (0, or above the output rate). Returns 0 only when the song had
 * already ended (looping off) when the call began, and then gives silence;
 * otherwise 1. */
TARVONEL_API int songRender(YmSong* song, Sample* buffer, int32_t count);

/* The output the song object renders, kept from load to load. Each call
 * below may be made at any time between render calls (never during one);
 * one that refuses its arguments returns 0 with the reason as the last
 * error and changes nothing; the others return 1.
 *
 * songSetOutput: outputRate 8000 to 192000 Hz, channels 1 or 2 (default
 *   44100 and 1, which give exactly what the library always gave). The chip
 *   computes its steps for that rate; a frame period is outputRate / player
 *   rate sample frames, truncated; the DC removal (a mean of 512 samples) and
 *   the low-pass filter keep their definitions per sample, so their cut-offs
 *   move with the rate. songRender, songRead and songReadFloat then give
 *   `count` sample frames: count x channels values, interleaved. Below
 *   44100 Hz a tone whose step would reach half a cycle a sample is held.
 *   Drops the part of a period songRead kept. */
TARVONEL_API int songSetOutput(YmSong* song, int32_t outputRate, int32_t channels);
TARVONEL_API int32_t songGetOutputRate(YmSong* song);
TARVONEL_API int32_t songGetOutputChannels(YmSong* song);

/* songSetStereo: with two channels, how the voices are heard. layout is
 *   STEREO_AUTO (the song's own: a VTX song's layout byte, ABC for PSG songs,
 *   mono for YM songs) or STEREO_MONO to STEREO_CBA, whose letters name the
 *   voices heard left, centre and right; separation is 0 to 100 (default
 *   STEREO_AUTO and 80). A mono layout gives both channels the one-channel
 *   output exactly. Otherwise the left voice sits at p = (100 - s) / 200,
 *   the centre one at 0.5, the right one at (100 + s) / 200, with gains
 *   gL = round(256 cos(p pi / 2)) and gR = round(256 sin(p pi / 2)) (halves
 *   away from zero); each channel is (sum of g x term) >> 8 of the voices'
 *   terms (their gated volumes, as they enter the one-channel mix), with a
 *   DC removal and low-pass filter of its own. Not used with one channel. */
TARVONEL_API int songSetStereo(YmSong* song, int32_t layout, int32_t separation);

/* songSetVoiceMask: bit v (0-2 for A-C) set hears voice v (default 7, all);
 *   a muted voice adds nothing to any channel. */
TARVONEL_API int songSetVoiceMask(YmSong* song, uint32_t mask);

/* songSetChipModel: CHIP_AUTO (the song's own: an AY-3-8910 for VTX "ay"
 *   songs and PSG songs, else a YM2149), CHIP_YM2149 or CHIP_AY8910, whose
 *   16 measured levels (0 ... 65535, scaled by 10922 / 65535) serve fixed
 *   volumes and the envelope alike. Default CHIP_AUTO. */
TARVONEL_API int songSetChipModel(YmSong* song, int32_t model);

/* songSetQuality: QUALITY_EXACT (the default: each sample made from the
 *   chip's state at that sample, bit for bit as earlier versions) or
 *   QUALITY_HIGH: every step of the output band-limited (tone and noise
 *   edges, envelope steps, SIDs, drums and the sync-buzzer), the envelope in
 *   32 steps a ramp through the chip's 32 measured levels (a fixed volume v
 *   at level 2v + 1; the AY-3-8910's 16 levels each held two steps), DC taken
 *   out by a first-order high-pass at 5.3 Hz instead of the 512-sample mean,
 *   no 3-tap low-pass, flat within 0.5 dB from 20 Hz to 16 kHz at 44100 and
 *   48000 Hz (to 0.7 of half the rate below), three voices at full level at
 *   0.9 of full scale, and the chip's own noise generator (a 17-bit shift
 *   register fed back with bits 0 and 3, repeating after 131071 steps, heard
 *   as bit 0) where the exact mode keeps its documented one. Its output is
 *   delayed by 24 sample frames. 16-bit output is rounded to nearest from
 *   the internal 32-bit float value, which songReadFloat gives unrounded in
 *   this mode. Takes effect at the next frame (at once after a load); works
 *   with every output, layout, mask and model. Other values are refused. */
TARVONEL_API int songSetQuality(YmSong* song, int32_t quality);
TARVONEL_API int32_t songGetQuality(YmSong* song);

/* songRead and songReadFloat write `frames` sample frames at out (frames x
 * channels values, interleaved), however the calls are sized: whatever part
 * of a frame period a call leaves is kept for the next, so the output equals
 * songRender called one whole period at a time. songReadFloat gives the
 * 16-bit values / 32768, exactly. They return the sample frames written:
 *   - all of them, as silence, for a paused, stopped or empty song;
 *   - where the song ends (looping off) or its play length ends, the frames
 *     before the end; the rest of out is left as it was, and later calls
 *     return 0 (until a load, songStop or a seek);
 *   - 0 for a song whose player rate gives no whole sample per frame at the
 *     output rate, with its reason as the last error.
 * A load, a seek, songStop and songSetOutput drop the part of a period that
 * was kept, so the next frame starts at once; so does songRender, which
 * should not be mixed with them. */
TARVONEL_API int32_t songRead(YmSong* song, int16_t* out, int32_t frames);
TARVONEL_API int32_t songReadFloat(YmSong* song, float* out, int32_t frames);

/* songSetPlayLength: the song plays for exactly `frames` sample frames from
 *   its start (as a seek places it), going on at its loop frame as often as
 *   needed whatever songSetLoop says, then ends; its last fadeFrames (at most
 *   frames) are faded out by a straight ramp, value x (fade - 1 - j) /
 *   (fade - 1) at the ramp's frame j, in integers (a ramp of one frame is
 *   silence). 0 frames: the song's own end, or none when it loops. songRead
 *   and songReadFloat honour it; songRender loops as it does but neither
 *   stops nor fades. A load clears it.
 * songGetPassLength: the sample frames of `passes` passes: once through, then
 *   passes - 1 times from the loop frame (0 for 0 passes, for songs that are
 *   no frames of registers and for rates with no whole sample per frame).
 *   So songSetPlayLength(song, songGetPassLength(song, n), fade) plays n
 *   passes. */
TARVONEL_API void songSetPlayLength(YmSong* song, uint64_t frames, uint64_t fadeFrames);
TARVONEL_API uint64_t songGetPassLength(YmSong* song, uint32_t passes);

/* songGetFillingLength: the sample frames of the fewest whole passes (at
 *   least one, at most 2^32 - 1) that play at least `frames` sample frames,
 *   for a listening slot: songSetPlayLength(song, length + fade, fade) then
 *   plays whole passes until the slot is filled, and fades over `fade` from
 *   the next loop boundary on (into the pass after). 0 for songs that are
 *   no frames of registers. */
TARVONEL_API uint64_t songGetFillingLength(YmSong* song, uint64_t frames);

/* songSeekExact: resets the chip, then seeks as songSeek does, so that what
 *   follows equals the song freshly opened and sought (an ended song plays
 *   again). With a play length, ms counts through its passes (and at or past
 *   the play length moves to 0). Returns the time moved to. songSeek keeps
 *   the chip's state. */
TARVONEL_API uint32_t songSeekExact(YmSong* song, uint32_t ms);

/* songGetFrame: the 16 bytes of frame `index` (0 to songGetFrameCount - 1)
 *   as the player reads them, frame-major: register 13 is 0xFF where the
 *   frame does not write it, and YM5 and YM6 effect bits are kept (bytes 1,
 *   3, 6, 8 and 14 to 15); YM2 frames as stored. An SNDH tune's program
 *   makes its frames as it runs: asking for a frame it has not yet made
 *   runs it there (without rendering, well over 100 times faster than it
 *   plays), so asking for the last one runs it through, and what it met
 *   on the way (SubsongInfo's stopped and unknownCalls, songGetFrameCount
 *   where it stopped) is then known. Returns 1, or 0 (row untouched) for an
 *   index outside the song or a song that holds no frames of registers. */
TARVONEL_API int songGetFrame(YmSong* song, int32_t index, uint8_t row[16]);

/* songGetFrameWrites: what frame `index` does to a chip, as the player plays
 *   it: the registers it writes (bit r of *written for register r; values[r]
 *   as stored, before the chip keeps its bits) and the effects it starts
 *   (*effects, bits as songGetSpecialVoices gives them, and
 *   SPECIAL_SINUS_SID_A shifted by the voice for a sinus SID,
 *   SPECIAL_BUILT_IN_DRUM for a YM2 song's built-in drum, which plays on
 *   voice C). For a program that drives a
 *   real chip, which cannot play the effects. Any pointer may be null.
 *   Returns 1, or 0 (nothing written) for an index outside the song or a
 *   song that holds no frames of registers. */
TARVONEL_API int songGetFrameWrites(YmSong* song, int32_t index, uint8_t values[14],
                                    uint32_t* written, uint32_t* effects);

/* songProbe: the kind (a SongType) the play loader would find in the size
 *   bytes at data, the first bytes of a song file or all of it, from those
 *   bytes alone and without loading; for an LHA archive, from the first 16
 *   bytes of its first member (no more of it is unpacked). -1 for kinds no
 *   load plays (YM4, MIX1, YMT1, YMT2), for data of no known kind and for a
 *   VTX header that is not plausible. Needs no song object. */
TARVONEL_API int32_t songProbe(const void* data, int32_t size);

/* Resume and pause rendering, keeping the position. */
TARVONEL_API void songPlay(YmSong* song);
TARVONEL_API void songPause(YmSong* song);
/* Loop mode: any non-zero flag makes the song go on at its loop frame when it
 * passes its last frame; 0 makes it end there. */
TARVONEL_API void songSetLoop(YmSong* song, int32_t flag);
/* 1 when the song can report its position and be seeked, else 0. */
TARVONEL_API int32_t songIsSeekable(YmSong* song);
/* The start time of the next frame (tracker songs: line) to play, in
 * milliseconds, clamped to UINT32_MAX; 0 for a song that cannot be seeked and
 * for sample-mix songs, whose position is not kept in frames. */
TARVONEL_API uint32_t songGetPosition(YmSong* song);
/* Moves to the frame that starts at ms milliseconds; a time at or past the
 * song's length moves to 0. Returns the time moved to (0 when the song cannot
 * be seeked, and for sample-mix songs, which do not seek). The chip keeps its
 * state; a song that has ended stays silent. */
TARVONEL_API uint32_t songSeek(YmSong* song, uint32_t ms);

/* What songGetInfo gives. The texts are the song's own (never to be freed),
 * valid until its next load or its destruction, and null before a load (a
 * set-up song has none). durationMs is the song's length: a register-dump
 * song's frames at its player rate, a tracker song's lines at 50 a second, a
 * sample-mix song's blocks each played its repeat count once; computed in 64
 * bits and clamped to INT32_MAX (also the length of a sample-mix block whose
 * rate is too low to move), 0 when the song gives none (a player rate of 0),
 * never negative. durationSeconds is durationMs / 1000. */
typedef struct SongInfo {
    const char* songName;
    const char* songAuthor;
    const char* songComment;
    const char* typeText;
    const char* playerText;
    int32_t durationSeconds;
    int32_t durationMs;
} SongInfo;

/* Setting up songs that no file loader makes: sample-mix and tracker songs.
 * Each releases what the song held, copies what it is given (the caller's
 * data may be released at once), checks every limit the renderer relies on
 * (a kind other than its own is refused too) and, on success, leaves the song
 * loaded and playing from its start, with nothing of an earlier song kept.
 * Return 1, or 0 with the reason in songLastError and no song held, as after
 * a refused load: a refused set-up renders silence. */

/* One block of a sample-mix song: sampleLength (1 to 1048575) bytes from
 * sampleStart of the song's sample bytes, played repeatCount times (0 plays
 * once) at replayFreq Hz. */
typedef struct MixBlock {
    uint32_t sampleStart;
    uint32_t sampleLength;
    uint16_t repeatCount;
    uint16_t replayFreq;
} MixBlock;

/* type is SONG_MIX1 or SONG_MIX2; samples holds sampleSize signed 8-bit
 * bytes; blocks (at least one) are played in order. */
TARVONEL_API int songSetupMix(YmSong* song, SongType type, const uint8_t* samples,
                              uint32_t sampleSize, const MixBlock* blocks, int32_t blockCount);

/* type is SONG_TRACKER1 or SONG_TRACKER2; lines holds lineCount lines of
 * voiceCount (1 to 8) x 4 bytes, line after line, or column-major when
 * interleaved is non-zero. instruments are DrumSample records whose bytes
 * (1 to 65535, unsigned 8-bit, 128 at rest) are copied. Runs the tracker
 * setup at full volume, which prints a line on standard output. */
typedef struct DrumSample {
    uint32_t size;         /* bytes */
    uint8_t* data;         /* size bytes; null when size is 0 */
    uint32_t repeatLength; /* bytes that repeat at the end of a looping voice */
} DrumSample;
TARVONEL_API int songSetupTracker(YmSong* song, SongType type, int32_t voiceCount,
                                  const uint8_t* lines, int32_t lineCount, int interleaved,
                                  const DrumSample* instruments, int32_t instrumentCount);

/* Fills info (nothing happens when it is null). */
TARVONEL_API void songGetInfo(YmSong* song, SongInfo* info);

/* What a song says of itself beyond SongInfo, which has no room for it. The
 * texts are the song's own, valid as SongInfo's are.
 *   program           what the song's file calls its program (VTX songs of
 *                     the current form), else null: in real files the game
 *                     or demo the music comes from, which players show as
 *                     the album (GStreamer's album tag);
 *   tracker           the tracker the song was made with (VTX songs of the
 *                     current form), else null;
 *   year              the year it was made (VTX songs of the current form),
 *                     else 0; players show it as the date (GStreamer's date
 *                     tag);
 *   chipModel         the chip it was made for: CHIP_YM2149 for a VTX "ym"
 *                     song, CHIP_AY8910 for a VTX "ay" song and for PSG
 *                     songs, 0 for songs that do not say (YM songs);
 *   stereoLayout      STEREO_MONO to STEREO_CBA as a VTX song's stereo byte
 *                     gives it (0 mono, 1 ABC ... 6 CBA, 7 mono), STEREO_ABC
 *                     for PSG songs, 0 for songs that do not say.
 * All 0 and null for a song that holds nothing. Nothing happens when details
 * is null. */
typedef struct SongDetails {
    const char* program;
    const char* tracker;
    int32_t year;
    int32_t chipModel;
    int32_t stereoLayout;
} SongDetails;
TARVONEL_API void songGetSongDetails(YmSong* song, SongDetails* details);
/* A chip register as stored (0-255), or -1 for a number outside 0-13. */
TARVONEL_API int32_t songGetRegister(YmSong* song, int32_t reg);

/* What the chip plays now, beyond its registers, for pictures of the song.
 * songGetChipClock: the chip's clock in Hz, which the song's frames set (a
 *   tone period p sounds at clock / (16 p) Hz).
 * songGetSpecialVoices: the special voices playing, as bits: SPECIAL_SID_A
 *   shifted left by the voice (0-2 for A-C) for a SID voice, SPECIAL_DRUM_A
 *   shifted likewise for a digidrum, SPECIAL_SYNC_BUZZER for the sync-buzzer
 *   (which drives the envelope, so every voice that hears the envelope). */
#define SPECIAL_SID_A 1
#define SPECIAL_DRUM_A 8
#define SPECIAL_SYNC_BUZZER 64
/* For songGetFrameWrites only: a sinus SID (which the chip plays as
 * silence), and a YM2 song's built-in drum on voice C, which
 * songGetSpecialVoices shows as a digidrum on voice C. */
#define SPECIAL_SINUS_SID_A 128
#define SPECIAL_BUILT_IN_DRUM 1024
TARVONEL_API uint32_t songGetChipClock(YmSong* song);

/* Sets the chip's clock in Hz, from 100000 to 10000000, in place of the one
 * the song gives (PSG songs give none: MSX music was made at 1789772 Hz,
 * Amstrad CPC music at 1000000). It takes effect at once, for what the chip
 * plays from the next sample on, and holds until the next load. Returns 1,
 * or 0 with the clock unchanged for one out of range. */
#define CHIP_CLOCK_LOWEST 100000u
#define CHIP_CLOCK_HIGHEST 10000000u
TARVONEL_API int songSetChipClock(YmSong* song, uint32_t hz);
TARVONEL_API int32_t songGetSpecialVoices(YmSong* song);

/* What a player needs to know of the song it plays. Each reads one field and
 * changes nothing; they give 0 on a new song and after a refused load or
 * set-up.
 * songGetLength: the song's length in milliseconds, as SongInfo's durationMs
 *   but clamped to UINT32_MAX.
 * songGetPlayerRate: frames a second of a register-dump song (its frame
 *   period is REPLAY_RATE / rate samples; a rate of 0 or above REPLAY_RATE
 *   plays nothing); 50 for tracker songs, 0 for sample-mix songs.
 * songGetFrameCount, songGetLoopFrame: the song's frames (an SNDH tune's:
 *   the length it states, until its program has run to where it stops;
 *   see songGetFrame) and the frame the song goes on at when it loops (it may lie outside the song:
 * the player then goes on at frame 0). songGetCurrentFrame: the frame (tracker songs: the line)
 * played next. songHasEnded: 1 once the song has passed its end with looping off, until it is
 * loaded again; songIsPaused: 1 while rendering gives silence (paused, stopped or nothing loaded).
 */
TARVONEL_API uint32_t songGetLength(YmSong* song);
TARVONEL_API int32_t songGetPlayerRate(YmSong* song);
TARVONEL_API int32_t songGetFrameCount(YmSong* song);
TARVONEL_API int32_t songGetLoopFrame(YmSong* song);
TARVONEL_API int32_t songGetCurrentFrame(YmSong* song);
TARVONEL_API int32_t songHasEnded(YmSong* song);
TARVONEL_API int32_t songIsPaused(YmSong* song);

/* Files of several songs (a ZX Spectrum AY file holds one or more), counted
 * from 0; every register dump is a file of one song. A load starts at the
 * file's own first song.
 * songGetSubsongCount: the file's songs, 1 or more; 0 with nothing loaded.
 * songGetSubsong: the song held, from 0; -1 with nothing loaded.
 * songSetSubsong: makes song `index` the one held, playing from its start
 *   (paused or not as before); gives 1, or 0 with the reason as the last
 *   error and the song held unchanged (an index out of range, or a song of
 *   the file that cannot play).
 * songGetSubsongInfo: fills info for song `index`; the caller sets
 *   info->size to sizeof(SubsongInfo), which lets the structure grow (the
 *   fields past a smaller size are not written). Gives 1, or 0 with info
 *   untouched for an index out of range or a size below the first two
 *   fields'. name: the song's own (the song's title for a file of one song),
 *   valid while the song is loaded; lengthMs: how long it plays before its
 *   fade; fadeMs: its fade; lengthKnown: 0 when the file gives no length
 *   (3 minutes are played, then a fade of 10 s); unknownCalls: for the song
 *   held, the system calls its program made that the machine's stubs do
 *   not know, each of which returned 0 (an SNDH tune's, as far as it has
 *   run; 0 for every other song); stopped: for the song held, why its
 *   program stopped before the song's length, once it has run there: the
 *   song then ends there ("" when it did not: every song but such an SNDH
 *   tune). See songGetFrame for running one through. */
typedef struct SubsongInfo {
    uint32_t size;
    const char* name;
    uint32_t lengthMs;
    uint32_t fadeMs;
    int32_t lengthKnown;
    uint32_t unknownCalls;
    const char* stopped;
} SubsongInfo;
TARVONEL_API int32_t songGetSubsongCount(YmSong* song);
TARVONEL_API int32_t songGetSubsong(YmSong* song);
TARVONEL_API int songSetSubsong(YmSong* song, int32_t index);
TARVONEL_API int songGetSubsongInfo(YmSong* song, int32_t index, SubsongInfo* info);

/* For songLoadFile and songLoadMemory, kept from load to load: the song of
 * a file of several that the converter converts, from 0, or -1 (the
 * default) for the file's own first song. An index the file does not have
 * converts its first song. */
TARVONEL_API void songConvertSubsong(YmSong* song, int32_t index);

/* For songLoadFile and songLoadMemory, kept from load to load: the player
 * rate at which the converter records a song that is a program (an AY or
 * SNDH file): 0 (the default) its own; 1 to 65535, the registers at the end
 * of each tick of 1/hz s of the song's own time (register 13 as 0xFF in a
 * tick that did not write it, the last value where a tick wrote a register
 * more than once, those writes counted as merged); or CONVERT_RATE_AUTO, the
 * lowest of the song's own rate, 200, 1000, 2000, 4000 and 8000 Hz at which
 * at most 1% of the writes merge, else 8000. The YM6 holds the song's length
 * before its fade. The other kinds convert at their own rate and the
 * converter says so. Returns 1, or 0 (nothing kept) for another value. */
#define CONVERT_RATE_AUTO (-1)
TARVONEL_API int songConvertRate(YmSong* song, int32_t hz);

/* For songLoadFile and songLoadMemory, kept from load to load: whether the
 * converter writes an SNDH tune's timer effects as YM6 effects (flag 1, the
 * default) where they fit one, at the tune's own rate: a timer toggling a
 * voice's volume between a value and 0 (a SID voice), stepping it through
 * a sample (a digidrum, kept in the file's drum table) or restarting the
 * envelope (a sync-buzzer); with 0 they stay as the registers at each
 * frame's end. Other songs, and a rate set by songConvertRate, write none. */
TARVONEL_API void songConvertEffects(YmSong* song, int32_t flag);

/* songWriteVgm: writes the song loaded for playing (a song of frames, or
 * its program's, the subsong chosen) as a VGM 1.71 file into output: the
 * song played from its start to its end (once, its fade included, without
 * the fade's scaling), at 44,100 samples a second, on the song's chip and
 * clock as songSetChipModel and songSetChipClock leave them, as the writes
 * of one AY-3-8910-family chip at the samples where the player makes them.
 * Its effects (SIDs, drums, sync-buzzer, YM2 drums, a program's timed
 * writes) are written as those writes; a drum's level is written as the
 * nearest of the chip's 16 volumes. The header has the chip's clock and
 * type (YM2149 or AY-3-8910), the total samples, the loop from the song's
 * loop frame and its rate (50 or 60, else 0); a GD3 tag the song's texts.
 * With VGM_GZIP the file is gzip-compressed (a .vgz). Renders with a chip of
 * its own: the song's playing state is kept. Fills *report (may be null).
 * Returns 1, or 0 with songLastError set: no song of frames, a song whose
 * frames are shorter than a sample, one longer than a VGM counts (27
 * hours), memory exhausted, no zlib in this build (VGM_GZIP), or output
 * that could not be written (part of a file may be there). */
#define VGM_GZIP 1
typedef struct SongVgmReport {
    uint64_t samples;          /* the data's length, at 44,100 a second */
    uint64_t writes;           /* register writes */
    uint64_t drumSteps;        /* the drums' level changes */
    uint64_t roundedDrumSteps; /* those written as the nearest volume */
    uint64_t bytes;            /* the file's size, as written */
} SongVgmReport;
TARVONEL_API int songWriteVgm(YmSong* song, FILE* output, int32_t flags, SongVgmReport* report);

#ifdef __cplusplus
}
#endif

#endif
