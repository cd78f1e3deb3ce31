// The flat interface (tarvonel.h) over the song object: each call is the
// object's operation, or reads what the song holds. The format table's calls
// (songProbe, songFormatCount, songFormatAt) are beside the table, in
// song/song_formats.cpp.

#include <algorithm>
#include <cstring>
#include <new>

#include "song/decoders.h"
#include "song/frame_effects.h"
#include "song/song_formats.h"
#include "song/ym_song.h"

namespace {

// Gives the pointer the text's holder returns and copies nothing, so what songGetInfo and
// songGetSongDetails hand out is not the caller's to free.
const char* textOf(const HeapText& text) { return text.get(); }

}  // namespace

extern "C" {

const char* songLibraryVersion(void) { return TARVONEL_VERSION_STRING; }

// A failed allocation gives null rather than an exception, which a C caller could not catch. The
// calls below use the song without testing it, so the caller has to check this result first.
YmSong* songCreate(void) { return new (std::nothrow) YmSong; }

// Null is allowed here, since deleting a null pointer does nothing.
void songDestroy(YmSong* song) { delete song; }

// --- Loading ---------------------------------------------------------------------

int songLoadFile(YmSong* song, const char* path, FILE* output) {
    return song->loadFile(path, output);
}

int songLoadMemory(YmSong* song, const void* data, int32_t size, FILE* output) {
    return song->loadMemory(data, size, output);
}

int songOpenFile(YmSong* song, const char* path) { return song->openFile(path); }

int songOpenMemory(YmSong* song, const void* data, int32_t size) {
    return song->openMemory(data, size);
}

const char* songLastError(YmSong* song) { return song->errorText; }

int songWriteVgm(YmSong* song, FILE* output, int32_t flags, SongVgmReport* report) {
    return song->writeVgm(output, flags, report);
}

void songAcceptAnyCheckString(YmSong* song, int32_t flag) { song->anyCheckString = flag != 0; }

int songSetupMix(YmSong* song, SongType type, const uint8_t* samples, uint32_t sampleSize,
                 const MixBlock* blocks, int32_t blockCount) {
    return song->setupMix(type, samples, sampleSize, blocks, blockCount);
}

int songSetupTracker(YmSong* song, SongType type, int32_t voiceCount, const uint8_t* lines,
                     int32_t lineCount, int interleaved, const DrumSample* instruments,
                     int32_t instrumentCount) {
    return song->setupTracker(type, voiceCount, lines, lineCount, interleaved, instruments,
                              instrumentCount);
}

// --- What the song is --------------------------------------------------------------

int32_t songGetType(YmSong* song) {
    // -1 stands for a song without a format, so a caller can tell it from a kind.
    return song->song.format != nullptr ? song->song.format->kind : -1;
}

int32_t songHasOwnTexts(YmSong* song) {
    return song->song.format != nullptr && song->song.format->ownTexts ? 1 : 0;
}

int32_t songGetCheckString(YmSong* song, uint8_t out[8]) {
    // The 8 bytes are copied whether or not the song has a check string; the return value is what
    // says if they matter.
    if (out != nullptr) std::memcpy(out, song->song.checkString, 8);
    // 1 only for a check string that is present and differs from the standard one. A song with the
    // standard string gives 0 although its bytes were copied.
    return song->song.hasCheckString && !isStandardCheckString(song->song.checkString) ? 1 : 0;
}

void songGetInfo(YmSong* song, SongInfo* info) {
    if (info == nullptr) return;
    const SongValue& s = song->song;
    info->songName = textOf(s.name);
    info->songAuthor = textOf(s.author);
    info->songComment = textOf(s.comment);
    info->typeText = textOf(s.typeText);
    info->playerText = textOf(s.playerText);
    // The length is capped before it is narrowed, so a very long song shows INT32_MAX instead of a
    // negative duration. The seconds come from the capped value and are rounded down: 61999 ms
    // gives 61.
    const uint64_t ms = std::min<uint64_t>(song->lengthMs(), INT32_MAX);
    info->durationMs = static_cast<int32_t>(ms);
    info->durationSeconds = static_cast<int32_t>(ms / 1000);
}

void songGetSongDetails(YmSong* song, SongDetails* details) {
    if (details == nullptr) return;
    const SongValue& s = song->song;
    details->program = textOf(s.program);
    details->tracker = textOf(s.tracker);
    details->year = s.year;
    details->chipModel = s.chipModel;
    details->stereoLayout = s.stereoLayout;
}

uint32_t songGetLength(YmSong* song) {
    // The cap is the unsigned limit, so this can report lengths about twice as long as the
    // durationMs of songGetInfo before it stops rising.
    return static_cast<uint32_t>(std::min<uint64_t>(song->lengthMs(), UINT32_MAX));
}
int32_t songGetPlayerRate(YmSong* song) { return song->song.playerRate; }
int32_t songGetFrameCount(YmSong* song) {
    const SongValue& s = song->song;
    // A song with a run takes its count from there, not from the stored field. The frame player
    // counts the same way, so both agree on where the song ends.
    return s.run ? s.run->frameCount() : s.frameCount;
}
int32_t songGetLoopFrame(YmSong* song) { return song->song.loopFrame; }

namespace {

// Frame `index`'s 16 bytes, null when there is none (a program's song
// makes the frames up to it).
const uint8_t* frameRow(YmSong* song, int32_t index) {
    const SongValue& s = song->song;
    // Asked before either source is read, so both branches below start from a song that has frames
    // and an index of 0 or more.
    if (song->frames() == nullptr || index < 0) return nullptr;
    if (s.run) return s.run->row(index);
    // The index is widened before the multiplication: from frame 134217728 on, index x 16 would no
    // longer fit in 32 bits.
    return index < s.frameCount ? s.frameData + static_cast<size_t>(index) * 16 : nullptr;
}

}  // namespace

// Returns 0 and leaves the row untouched when there is no such frame. The row itself must not be
// null.
int songGetFrame(YmSong* song, int32_t index, uint8_t row[16]) {
    const uint8_t* frame = frameRow(song, index);
    if (frame == nullptr) return 0;
    std::memcpy(row, frame, 16);
    return 1;
}

int songGetFrameWrites(YmSong* song, int32_t index, uint8_t values[14], uint32_t* written,
                       uint32_t* effects) {
    const SongValue& s = song->song;
    // Fetched before any output is written, so a return of 0 leaves all three outputs as the
    // caller had them. Each of them may be null when it is not wanted.
    const uint8_t* frame = frameRow(song, index);
    if (frame == nullptr) return 0;
    FrameActions actions;
    frameActions(s.effects, frame, s.drums.count, actions);
    // Only values whose bit is set in written have a meaning. frameActions does not fill the
    // others, such as register 13 when the frame holds 0xFF there.
    if (values != nullptr) std::memcpy(values, actions.values, 14);
    if (written != nullptr) *written = actions.written;
    if (effects != nullptr) {
        // One bit per effect, with the voice's bit found by shifting voice A's: a SID on voice 1
        // gives SPECIAL_SID_A << 1. Frequencies and levels are not passed on, and two equal
        // effects on one voice merge into one bit.
        uint32_t bits = 0;
        for (int32_t i = 0; i < actions.effectCount; ++i) {
            const FrameEffect& e = actions.effects[i];
            switch (e.kind) {
                case EffectKind::sid:
                    bits |= SPECIAL_SID_A << e.voice;
                    break;
                case EffectKind::digidrum:
                    bits |= SPECIAL_DRUM_A << e.voice;
                    break;
                case EffectKind::ym2Drum:
                    // No shift by voice, since frameActions starts this drum on voice 2 only.
                    bits |= SPECIAL_BUILT_IN_DRUM;
                    break;
                case EffectKind::sinusSid:
                    bits |= SPECIAL_SINUS_SID_A << e.voice;
                    break;
                case EffectKind::syncBuzzer:
                    // The voice is dropped: the chip has a single sync-buzzer, and the voice is
                    // only the one that named it.
                    bits |= SPECIAL_SYNC_BUZZER;
                    break;
            }
        }
        *effects = bits;
    }
    return 1;
}

// --- Rendering and the transport ----------------------------------------------------

int songRender(YmSong* song, Sample* buffer, int32_t count) { return song->render(buffer, count); }
int32_t songRead(YmSong* song, int16_t* out, int32_t frames) { return song->read(out, frames); }
int32_t songReadFloat(YmSong* song, float* out, int32_t frames) { return song->read(out, frames); }
void songSetPlayLength(YmSong* song, uint64_t frames, uint64_t fadeFrames) {
    song->setPlayLength(frames, fadeFrames);
}
uint64_t songGetPassLength(YmSong* song, uint32_t passes) { return song->passLength(passes); }

// The length of the fewest whole passes that last at least the given frames. If the first pass is
// 1000 long and each further one adds 400, then 1500 frames estimate 1 + (500 + 399) / 400 = 3
// passes, which last 1800; two would last only 1400.
uint64_t songGetFillingLength(YmSong* song, uint64_t frames) {
    const uint64_t once = song->passLength(1);
    // What a second pass adds, which is the loop's part alone and may be shorter than the first
    // pass.
    const uint64_t loop = song->passLength(2) - once;
    // One pass is the answer when it is long enough or when repeating adds nothing. The test for a
    // loop of 0 also protects the division below.
    if (once == 0 || frames <= once || loop == 0) return once;
    // An estimate, then the exact count: passes start at whole samples, so
    // their lengths differ by a sample at most.
    uint64_t passes = std::min<uint64_t>(1 + (frames - once + loop - 1) / loop, UINT32_MAX);
    // Climbs while the estimate falls short; the loop after it steps back while one pass fewer
    // would still do. Together they leave the smallest count that fits, unless the limit of
    // UINT32_MAX passes is reached first.
    while (passes < UINT32_MAX && song->passLength(static_cast<uint32_t>(passes)) < frames)
        ++passes;
    while (passes > 1 && song->passLength(static_cast<uint32_t>(passes - 1)) >= frames) --passes;
    return song->passLength(static_cast<uint32_t>(passes));
}
uint32_t songSeekExact(YmSong* song, uint32_t ms) { return song->seekExact(ms); }

void songStop(YmSong* song) { song->stop(); }
// Play and pause only change this flag, so neither moves the position.
void songPlay(YmSong* song) { song->paused = false; }
void songPause(YmSong* song) { song->paused = true; }
void songSetLoop(YmSong* song, int32_t flag) { song->control.loop = flag != 0; }
int32_t songIsSeekable(YmSong* song) { return song->seekable() ? 1 : 0; }
// The player is only touched once the song is known to be seekable; any other song reports
// position 0.
uint32_t songGetPosition(YmSong* song) { return song->seekable() ? song->player->position() : 0; }
uint32_t songSeek(YmSong* song, uint32_t ms) { return song->seek(ms); }
int32_t songGetCurrentFrame(YmSong* song) {
    return song->player != nullptr ? song->player->currentFrame() : 0;
}
// Without a player the song has not ended, so 0 does not prove that something is playing.
int32_t songHasEnded(YmSong* song) {
    return song->player != nullptr && song->player->ended() ? 1 : 0;
}
// A song object that holds no song counts as paused, even right after songPlay.
int32_t songIsPaused(YmSong* song) { return song->paused || !song->holdsSong() ? 1 : 0; }

// --- The output -----------------------------------------------------------------------

int songSetOutput(YmSong* song, int32_t outputRate, int32_t channels) {
    return song->setOutput(outputRate, channels);
}
int32_t songGetOutputRate(YmSong* song) { return song->output.outputRate; }
int32_t songGetOutputChannels(YmSong* song) { return song->output.channels; }
int songSetStereo(YmSong* song, int32_t layout, int32_t separation) {
    return song->setStereo(layout, separation);
}
int songSetVoiceMask(YmSong* song, uint32_t mask) { return song->setVoiceMask(mask); }
int songSetChipModel(YmSong* song, int32_t model) { return song->setChipModel(model); }
int songSetQuality(YmSong* song, int32_t quality) { return song->setQuality(quality); }
int32_t songGetQuality(YmSong* song) { return song->output.quality; }

// --- The chip -----------------------------------------------------------------------------

int32_t songGetRegister(YmSong* song, int32_t reg) { return song->chip.getRegister(reg); }
uint32_t songGetChipClock(YmSong* song) { return song->chip.chipClock; }
// Both limits are accepted; a clock outside them returns 0 and leaves the chip as it was. The
// steps are refreshed after the new clock is set, so that they can follow it.
int songSetChipClock(YmSong* song, uint32_t hz) {
    if (hz < CHIP_CLOCK_LOWEST || hz > CHIP_CLOCK_HIGHEST) return 0;
    song->chip.setChipClock(hz);
    song->chip.refreshSteps();
    return 1;
}
// Reads what is active in the chip now, where songGetFrameWrites tells what a given frame starts.
// A voice with both a SID and a drum gets both bits; sinus SIDs and built-in drums have no bits of
// their own here.
int32_t songGetSpecialVoices(YmSong* song) {
    const Ym2149Chip& chip = song->chip;
    int32_t bits = chip.buzzerActive != 0 ? SPECIAL_SYNC_BUZZER : 0;
    for (int32_t voice = 0; voice < 3; voice++) {
        if (chip.voices[voice].sidActive != 0) bits |= SPECIAL_SID_A << voice;
        if (chip.voices[voice].drumActive != 0) bits |= SPECIAL_DRUM_A << voice;
    }
    return bits;
}

// --- Files of several songs ----------------------------------------------------------

int32_t songGetSubsongCount(YmSong* song) {
    // Both tests are needed for a count: a song held without a format gives 0 here, and -1 from
    // songGetSubsong.
    return song->holdsSong() && song->song.format != nullptr ? song->song.subsongCount : 0;
}

int32_t songGetSubsong(YmSong* song) {
    return song->holdsSong() && song->song.format != nullptr ? song->song.subsong : -1;
}

int songSetSubsong(YmSong* song, int32_t index) { return song->setSubsong(index); }

int songGetSubsongInfo(YmSong* song, int32_t index, SubsongInfo* info) {
    return song->subsongInfo(index, info);
}

void songConvertEffects(YmSong* song, int32_t flag) { song->convertEffects = flag != 0; }

int songConvertRate(YmSong* song, int32_t hz) {
    // CONVERT_RATE_AUTO is the lowest value accepted and 65535 the highest. A refused rate leaves
    // the earlier choice in place.
    if (hz < CONVERT_RATE_AUTO || hz > 65535) return 0;
    song->convertRate = hz;
    return 1;
}

void songConvertSubsong(YmSong* song, int32_t index) {
    // Every negative index is stored as -1, so -5 and -1 mean the same and readers have one value
    // to test.
    song->convertSubsong = index < 0 ? -1 : index;
}

}  // extern "C"
