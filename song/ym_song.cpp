/*
 * Loads one song at a time into the object, plays it and applies the output settings to it. The
 * four load entries read their input and meet in load, which decodes into a separate value and
 * ends either in take, which makes that value the song held, or in refuse, which leaves nothing
 * held. take builds the player from the object's own song, chip and control, so the value has to
 * be moved in first; release drops the player before it empties the value. The output setters
 * check their arguments before they change anything and store them in settings that outlive the
 * song, from which take sets up the chip for the next one.
 */
#include "song/ym_song.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "song/convert.h"
#include "song/error_texts.h"
#include "song/song_formats.h"
#include "song/song_input.h"
#include "song/song_load.h"
#include "song/song_texts.h"

YmSong::YmSong() : chip(DEFAULT_MASTER_CLOCK, 1, REPLAY_RATE) {}

// --- Loading ---------------------------------------------------------------------

int YmSong::loadFile(const char* path, FILE* output) {
    LoadInput input;
    const LoadError read = readFileInput(path, input);
    return load(input, read, true, output);
}

int YmSong::loadMemory(const void* data, int32_t size, FILE* output) {
    LoadInput input;
    const LoadError read = readMemoryInput(data, size, input);
    return load(input, read, true, output);
}

int YmSong::openFile(const char* path) {
    LoadInput input;
    const LoadError read = readFileInput(path, input);
    return load(input, read, false, nullptr);
}

int YmSong::openMemory(const void* data, int32_t size) {
    LoadInput input;
    const LoadError read = readMemoryInput(data, size, input);
    return load(input, read, false, nullptr);
}

// The old song goes before decoding starts, so every failure below leaves the object empty. A
// failed read skips the decoding but still passes through the converter's branch with its error.
int YmSong::load(LoadInput& input, LoadError readError, bool converter, FILE* output) {
    stop();
    release();
    SongValue decoded;
    // -1 asks for no particular song: the AY decoder, for one, then takes the first song its
    // header names. A wanted rate of 0 keeps the frames at the song's own rate.
    decoded.wanted = converter ? convertSubsong : -1;
    decoded.wantedRate = converter ? convertRate : 0;
    decoded.wantedEffects = converter && convertEffects;
    LoadError error = readError;
    if (error == LoadError::none) {
        error =
            decodeInput(input, converter ? kConverterArchives : kPlayArchives, converter, decoded);
    }
    // convertSong is given the error so far and its result replaces it, so a conversion that fails
    // refuses the load even when the decoding went well.
    if (converter) {
        if (error == LoadError::refusedKind) printRefusal(decoded.format->converterRefusal);
        error = convertSong(decoded, error, anyCheckString, output);
    }
    // This error brings its text in the decoded value, so it is handled before the texts chosen by
    // error code.
    if (error == LoadError::namedRefusal) return refuse(decoded.refusal);
    if (error != LoadError::none) {
        return refuse(converter ? converterText(error, decoded.format)
                                : playerText(error, decoded.format));
    }
    return take(static_cast<SongValue&&>(decoded));
}

int YmSong::take(SongValue decoded) {
    if (!holdsFrames(decoded)) return refuse(kErrorCorrupted);
    song = static_cast<SongValue&&>(decoded);
    attributes = song.attributes;
    framePlayer = new (std::nothrow) FramePlayer(song, chip, control);
    if (framePlayer == nullptr) return refuse(kErrorMalloc);
    player.reset(framePlayer);
    // The song plays from frame 0 on a fresh chip at its clock, with the
    // output the object renders and the song's own layout and model where
    // those are asked for.
    chip.setChipClock(song.clock);
    // The reset comes before the quality, layout and model are given, so that these are what the
    // chip starts the song with.
    chip.resetChip();
    chip.setHighQuality(output.quality == QUALITY_HIGH);
    applyOutputToChip();
    songFade = song.fadeFrames > 0;
    applySongFade();
    errorText = "";
    paused = false;
    return 1;
}

// Only the pointer is kept, so the reason must outlive the object's use of it.
int YmSong::refuse(const char* reason) {
    release();
    errorText = reason;
    return 0;
}

void YmSong::release() {
    // Nothing the chip plays may point into what is released.
    for (int32_t v = 0; v < 3; ++v) {
        chip.stopDrum(v);
        chip.voices[v].drumSamples = nullptr;
    }
    // framePlayer is a second, non-owning pointer to what player owns, so the two are cleared
    // together.
    framePlayer = nullptr;
    player.reset();
    song = SongValue{};
    attributes = 0;
    paused = true;
    reading = ReadState{};
    songFade = false;
    control.playLengthSet = false;
}

void YmSong::stop() {
    paused = true;
    if (player) player->rewind();
    // Only the place in the song is cleared here; the play length and its fade survive a stop,
    // while release drops them too.
    reading.kept = 0;
    reading.played = 0;
    reading.ended = false;
}

// --- Rendering ---------------------------------------------------------------------

int YmSong::render(Sample* buffer, int32_t count) {
    // songRead's place in a period is songRender's no longer.
    reading.kept = 0;
    // The end is tested before rendering, so the call that reaches it still gives 1 and the next
    // gives silence and 0. A paused song, or none at all, gives silence and 1.
    const bool ended = player != nullptr && player->ended();
    if (player == nullptr || paused || ended) {
        if (count > 0) {
            std::fill(buffer, buffer + static_cast<size_t>(count) * control.channels, Sample{0});
        }
        return ended ? 0 : 1;
    }
    player->render(buffer, count);
    return 1;
}

uint32_t YmSong::seek(uint32_t ms) { return seekable() ? player->seek(ms) : 0; }

// --- The output --------------------------------------------------------------------

void YmSong::applyOutputToChip() { applyOutput(output, song.stereoLayout, song.chipModel, chip); }

int YmSong::setOutput(int32_t outputRate, int32_t channels) {
    if (outputRate < kLowestOutputRate || outputRate > kHighestOutputRate ||
        (channels != 1 && channels != 2)) {
        errorText = kErrorOutput;
        return 0;
    }
    output.outputRate = control.outputRate = outputRate;
    output.channels = control.channels = channels;
    chip.setOutputRate(outputRate);
    applyOutputToChip();
    // The period kept was rendered at the old rate and channel count, so it is dropped. The song's
    // fade is then set again, because it is counted in sample frames.
    reading.kept = 0;
    applySongFade();
    return 1;
}

int YmSong::setStereo(int32_t layout, int32_t separation) {
    if (layout < STEREO_AUTO || layout > STEREO_CBA || separation < 0 || separation > 100) {
        errorText = kErrorStereo;
        return 0;
    }
    output.layout = layout;
    output.separation = separation;
    applyOutputToChip();
    return 1;
}

int YmSong::setVoiceMask(uint32_t mask) {
    if (mask > 7) {
        errorText = kErrorVoiceMask;
        return 0;
    }
    output.voiceMask = mask;
    chip.setVoiceMask(mask);
    return 1;
}

int YmSong::setChipModel(int32_t model) {
    if (model != CHIP_AUTO && model != CHIP_YM2149 && model != CHIP_AY8910) {
        errorText = kErrorChipModel;
        return 0;
    }
    output.chipModel = model;
    applyOutputToChip();
    return 1;
}

int YmSong::setQuality(int32_t quality) {
    if (quality != QUALITY_EXACT && quality != QUALITY_HIGH) {
        errorText = kErrorQuality;
        return 0;
    }
    // The chip takes it at the next frame (the frame player), or at a load.
    output.quality = control.quality = quality;
    return 1;
}

int YmSong::setSubsong(int32_t index) {
    // A set-up song has a player but no format, and is refused here.
    if (!holdsSong() || song.format == nullptr || index < 0 || index >= song.subsongCount) {
        errorText = kErrorSubsong;
        return 0;
    }
    const bool wasPaused = paused;
    if (!song.source) {
        // A file of one song: its start again.
        stop();
        paused = wasPaused;
        errorText = "";
        return 1;
    }
    // The song's own row decodes the file it kept, asked for the other song.
    SongValue next;
    next.format = song.format;
    next.wanted = index;
    SongInput input(song.source, song.sourceSize);
    // Decoding reads the bytes song.source owns, so the held song is released only afterwards. A
    // decode that fails leaves it playing as before.
    const LoadError error = song.format->decode(input, next);
    if (error != LoadError::none) {
        errorText = playerText(error, song.format);
        return 0;
    }
    stop();
    release();
    const int taken = take(static_cast<SongValue&&>(next));
    // take always starts a song unpaused; the caller's pause is put back.
    paused = wasPaused;
    return taken;
}

int YmSong::subsongInfo(int32_t index, SubsongInfo* info) const {
    // The caller states its struct's size in info->size, which must reach at least to the end of
    // name.
    constexpr uint32_t kFirstFields = offsetof(SubsongInfo, name) + sizeof(info->name);
    if (info == nullptr || info->size < kFirstFields || !holdsSong() || index < 0 ||
        index >= song.subsongCount) {
        return 0;
    }
    SubsongFacts facts;
    if (song.source && song.format != nullptr && song.format->subsong != nullptr) {
        if (!song.format->subsong(song.source.get(), static_cast<size_t>(song.sourceSize), index,
                                  &facts))
            return 0;
    } else {
        facts.name = song.name ? song.name.get() : "";
        facts.lengthFrames = song.frameCount;
    }
    const int32_t rate = song.playerRate > 0 ? song.playerRate : 50;
    // Rounds down: 151 frames at 50 a second give 3020 ms. The product is 64-bit because frames *
    // 1000 passes 32 bits from 4,294,968 frames on.
    const auto ms = [rate](int32_t frames) {
        return static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000 /
                                     static_cast<uint64_t>(rate));
    };
    SubsongInfo out{};
    out.size = info->size;
    // A pointer into memory the song holds, not a copy: it is good only while this song stays
    // loaded.
    out.name = facts.name;
    out.lengthMs = ms(facts.lengthFrames);
    out.fadeMs = ms(facts.fadeFrames);
    out.lengthKnown = facts.lengthKnown ? 1 : 0;
    out.stopped = "";
    // What the program of the song held has done, as far as it has run.
    if (index == song.subsong && song.run) {
        out.unknownCalls =
            static_cast<uint32_t>(std::min<uint64_t>(song.run->unknownCalls(), UINT32_MAX));
        if (song.run->stoppedText() != nullptr) out.stopped = song.run->stoppedText();
    }
    // Copies no more than the caller's struct has room for, so a shorter one gets just its leading
    // fields.
    std::memcpy(info, &out, std::min<size_t>(info->size, sizeof out));
    return 1;
}
