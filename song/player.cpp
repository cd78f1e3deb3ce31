// The render loop, the frame player, the YM5/YM6 frame effects and the
// transport.
//
// A register-dump song is played one frame per frame period of
// samplesPerFrame = replayRate / playerRate samples. samplePosInFrame counts
// the samples of the current period; the frame is played at the start of the
// chunk that reaches the period's end, so a request of exactly one period
// (from a count of 0) plays one frame, written before its first sample.

#include <algorithm>
#include <cstring>

#include "song/ym2_drums.h"
#include "song/ym_song.h"

namespace {

// Prescaler of each 3-bit selector of an effect timer; 0 switches it off.
constexpr int32_t timerPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// The voice (0-2) an effect's code byte names in its bits 4 and 5, or -1.
int32_t effectVoice(uint8_t code) { return ((code >> 4) & 3) - 1; }

// The frequency of an effect timer, or 0 when it is off.
int32_t timerFrequency(uint8_t selectorByte, uint8_t count) {
    const int32_t product = timerPrescalers[selectorByte >> 5] * count;
    return product != 0 ? TIMER_CLOCK / product : 0;
}

}  // namespace

void YmSong::clearSamples(Sample* buffer, int32_t count) {
    if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(Sample));
}

bool YmSong::holdsPlayableData() const {
    if (songType == SONG_MIX1 || songType == SONG_MIX2) {
        return mixBlocks != nullptr && mixSampleData != nullptr && mixBlockCount > 0;
    }
    if (songType == SONG_TRACKER1 || songType == SONG_TRACKER2) {
        return frameData != nullptr && trackerVoiceCount >= 1 && trackerVoiceCount <= 8 &&
               frameCount >= 1 &&
               static_cast<uint64_t>(dataSize) >=
                   static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(trackerVoiceCount) * 4;
    }
    // Register-dump frames: bytes 0 to 13 are read, and 14 and 15 for YM5
    // and YM6 effects; every frame must lie in the stream.
    const bool effects = frameEffects == FrameEffects::ym5 || frameEffects == FrameEffects::ym6;
    const int32_t frameBytes = effects ? 16 : 14;
    return frameData != nullptr && registersPerFrame >= frameBytes && frameCount >= 0 &&
           streamBytesPresent >=
               static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(registersPerFrame);
}

// The first count samples at buffer, heard on two channels: each sample
// twice, in place (from the end, so that nothing is written over before it
// is read).
void spreadOverTwoChannels(Sample* buffer, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        buffer[2 * i + 1] = buffer[i];
        buffer[2 * i] = buffer[i];
    }
}

int YmSong::render(Sample* buffer, int32_t count) {
    const int32_t channels = outputChannels;
    // songRead's place in a period is songRender's no longer.
    periodKept = 0;
    if (!loaded || paused || endReached || !holdsPlayableData()) {
        clearSamples(buffer, count * channels);
        return endReached ? 0 : 1;
    }
    if (!playsFrames()) {
        // Sample-mix and tracker songs are mixed in one channel.
        if (songType == SONG_MIX1 || songType == SONG_MIX2) {
            renderMix(buffer, count);
        } else {
            renderTracker(buffer, count);
        }
        if (channels == 2) spreadOverTwoChannels(buffer, count);
        return 1;
    }
    // A player rate that gives no whole sample per frame plays nothing.
    if (playerRate <= 0 || playerRate > replayRate) {
        clearSamples(buffer, count * channels);
        return 1;
    }
    const int32_t samplesPerFrame = replayRate / playerRate;
    // A count kept from a song with longer frames would make the next chunk
    // negative (and the loop write past the buffer): start a new period.
    if (samplePosInFrame >= samplesPerFrame || samplePosInFrame < 0) samplePosInFrame = 0;
    do {
        int32_t chunk = samplesPerFrame - samplePosInFrame;
        if (count < chunk) chunk = count;
        samplePosInFrame += chunk;
        if (samplePosInFrame >= samplesPerFrame) {
            playFrame();
            samplePosInFrame -= samplesPerFrame;
        }
        if (chunk > 0) {
            chip.renderBlock(buffer, chunk);
            buffer += chunk * channels;
        }
        count -= chunk;
    } while (count > 0);
    return 1;
}

bool YmSong::playsFrames() const {
    return songType != SONG_MIX1 && songType != SONG_MIX2 && songType != SONG_TRACKER1 &&
           songType != SONG_TRACKER2;
}

void YmSong::playFrame() {
    // A change of quality is heard from a frame on.
    chip.setHighQuality(qualitySetting == QUALITY_HIGH);
    if (currentFrame < 0) currentFrame = 0;
    if (currentFrame >= frameCount) {
        // A play length goes on at the loop frame, whatever the loop flag.
        if (!loopEnabled && playLengthFrames == 0) {
            endReached = 1;
            chip.resetChip();
            return;
        }
        // A loop frame outside the song goes back to its start.
        currentFrame = loopFrame >= 0 && loopFrame < frameCount ? loopFrame : 0;
        if (frameCount <= 0) {
            endReached = 1;
            chip.resetChip();
            return;
        }
    }
    const uint8_t* frame = frameData + static_cast<size_t>(currentFrame) * registersPerFrame;
    for (uint32_t r = 0; r <= 10; ++r) chip.setRegister(r, frame[r]);
    for (int32_t v = 0; v < 3; ++v) chip.stopSid(v);
    chip.stopSyncBuzzer();

    if (frameEffects == FrameEffects::ym2Drums) {
        if (frame[13] != 0xFF) {
            chip.setRegister(11, frame[11]);
            chip.setRegister(12, 0);
            chip.setRegister(13, 10);
        }
        if (frame[10] & 0x80) {
            chip.setRegister(7, chip.getRegister(7) | 0x24);
            const int32_t number = frame[10] & 0x7F;
            // Only the table's 40 drums exist; other numbers start none.
            if (frame[12] != 0 && number < YM2_DRUM_COUNT) {
                chip.startDrum(2, ym2Drums[number].data, ym2Drums[number].size,
                               TIMER_CLOCK / frame[12]);
            }
        }
    } else {
        chip.setRegister(11, frame[11]);
        chip.setRegister(12, frame[12]);
        if (frame[13] != 0xFF) chip.setRegister(13, frame[13]);
        if (frameEffects == FrameEffects::ym5) {
            playYm5Effects(frame);
        } else if (frameEffects == FrameEffects::ym6) {
            readEffect(frame, 1, 6, 14);
            readEffect(frame, 3, 8, 15);
        }
    }
    ++currentFrame;
}

// YM5 frames: slot 1 is always a SID, slot 2 always a digidrum.
void YmSong::playYm5Effects(const uint8_t* frame) {
    const int32_t sidVoice = effectVoice(frame[1]);
    if (sidVoice >= 0) {
        const int32_t frequency = timerFrequency(frame[6], frame[14]);
        if (frequency != 0) chip.startSid(sidVoice, frequency, frame[8 + sidVoice] & 0x0F);
    }
    const int32_t drumVoice = effectVoice(frame[3]);
    if (drumVoice >= 0) {
        const int32_t drum = frame[8 + drumVoice] & 0x1F;
        if (drum < drumCount) {
            const int32_t frequency = timerFrequency(frame[8], frame[15]);
            if (frequency != 0) {
                chip.startDrum(drumVoice, drumTable[drum].data, drumTable[drum].size, frequency);
            }
        }
    }
}

// One effect slot of a YM6 frame; bits 6 and 7 of its code byte say which.
void YmSong::readEffect(const uint8_t* frame, int32_t codeAt, int32_t selectorAt, int32_t countAt) {
    const uint8_t code = frame[codeAt] & 0xF0;
    const int32_t voice = effectVoice(code);
    if (voice < 0) return;
    const int32_t frequency = timerFrequency(frame[selectorAt], frame[countAt]);
    const uint8_t level = frame[8 + voice];
    if (frequency == 0) return;
    switch (code >> 6) {
        case 0:
            chip.startSid(voice, frequency, level & 0x0F);
            break;
        case 1:
            if ((level & 0x1F) < drumCount) {
                const DrumSample& drum = drumTable[level & 0x1F];
                chip.startDrum(voice, drum.data, drum.size, frequency);
            }
            break;
        case 2:
            chip.startSinusSid(voice, frequency, level & 0x0F);
            break;
        case 3:
            chip.startSyncBuzzer(frequency, level & 0x0F);
            break;
    }
}

// --- Transport --------------------------------------------------------------

void YmSong::setTimeControl(int32_t flag) {
    if (flag) {
        attributes |= ATTR_TIME_CONTROL;
    } else {
        attributes &= ~ATTR_TIME_CONTROL;
    }
}

uint32_t YmSong::getPosition() const {
    if (!hasTimeControl() || frameCount <= 0 || playerRate <= 0) return 0;
    const uint64_t ms =
        static_cast<uint64_t>(std::max(currentFrame, 0)) * 1000 / static_cast<uint64_t>(playerRate);
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

uint64_t YmSong::lengthMs() const {
    if (songType == SONG_MIX1 || songType == SONG_MIX2) {
        if (mixBlocks == nullptr) return 0;
        // Each play of a block lasts until its position passes the block's
        // end: sampleLength x 4096 / step samples, rounded up.
        uint64_t samples = 0;
        for (int32_t i = 0; i < mixBlockCount; ++i) {
            const MixBlock& b = mixBlocks[i];
            const uint64_t rate = static_cast<uint64_t>(replayRate);
            const uint64_t step = (uint64_t{b.replayFreq} << 12) / rate;
            if (step == 0) return UINT64_MAX;
            const uint64_t plays = b.repeatCount > 0 ? b.repeatCount : 1;
            samples += plays * ((uint64_t{b.sampleLength} << 12) + step - 1) / step;
        }
        return samples * 1000 / static_cast<uint64_t>(replayRate);
    }
    if (frameCount <= 0 || playerRate <= 0) return 0;
    return static_cast<uint64_t>(frameCount) * 1000 / static_cast<uint64_t>(playerRate);
}

uint32_t YmSong::getLength() const {
    return static_cast<uint32_t>(std::min<uint64_t>(lengthMs(), UINT32_MAX));
}

uint32_t YmSong::seek(uint32_t ms) {
    if (!hasTimeControl()) return 0;
    const bool tracker = songType == SONG_TRACKER1 || songType == SONG_TRACKER2;
    if (!playsFrames() && !tracker) return 0;
    if (ms >= getLength()) ms = 0;
    // ms is below the length, so the frame is below frameCount.
    currentFrame = static_cast<int32_t>(uint64_t{ms} * static_cast<uint64_t>(playerRate) / 1000);
    return ms;
}

void YmSong::getInfo(SongInfo* info) const {
    if (info == nullptr) return;
    info->songName = songName;
    info->songAuthor = songAuthor;
    info->songComment = songComment;
    info->typeText = typeText;
    info->playerText = playerText;
    const uint64_t ms = std::min<uint64_t>(lengthMs(), INT32_MAX);
    info->durationMs = static_cast<int32_t>(ms);
    info->durationSeconds = static_cast<int32_t>(ms / 1000);
}

void YmSong::getDetails(SongDetails* details) const {
    if (details == nullptr) return;
    details->program = songProgram;
    details->tracker = songTracker;
    details->year = songYear;
    details->chipModel = songChipModel;
    details->stereoLayout = songStereo;
}

extern "C" {

int songRender(YmSong* song, Sample* buffer, int32_t count) { return song->render(buffer, count); }
void songPlay(YmSong* song) { song->play(); }
void songPause(YmSong* song) { song->pause(); }
void songSetLoop(YmSong* song, int32_t flag) { song->setLoop(flag); }
int32_t songIsSeekable(YmSong* song) { return song->hasTimeControl() != 0 ? 1 : 0; }
uint32_t songGetPosition(YmSong* song) { return song->hasTimeControl() ? song->getPosition() : 0; }
uint32_t songSeek(YmSong* song, uint32_t ms) { return song->hasTimeControl() ? song->seek(ms) : 0; }
void songGetInfo(YmSong* song, SongInfo* info) { song->getInfo(info); }
void songGetSongDetails(YmSong* song, SongDetails* details) { song->getDetails(details); }
int32_t songGetRegister(YmSong* song, int32_t reg) { return song->chip.getRegister(reg); }
uint32_t songGetChipClock(YmSong* song) { return song->chip.chipClock; }
int songSetChipClock(YmSong* song, uint32_t hz) {
    if (hz < CHIP_CLOCK_LOWEST || hz > CHIP_CLOCK_HIGHEST) return 0;
    song->chip.setChipClock(hz);
    song->chip.refreshSteps();
    return 1;
}
int32_t songGetSpecialVoices(YmSong* song) {
    const Ym2149Chip& chip = song->chip;
    int32_t bits = chip.buzzerActive != 0 ? SPECIAL_SYNC_BUZZER : 0;
    for (int32_t voice = 0; voice < 3; voice++) {
        if (chip.voices[voice].sidActive != 0) bits |= SPECIAL_SID_A << voice;
        if (chip.voices[voice].drumActive != 0) bits |= SPECIAL_DRUM_A << voice;
    }
    return bits;
}
uint32_t songGetLength(YmSong* song) { return song->getLength(); }
int32_t songGetPlayerRate(YmSong* song) { return song->playerRate; }
int32_t songGetFrameCount(YmSong* song) { return song->frameCount; }
int32_t songGetLoopFrame(YmSong* song) { return song->loopFrame; }
int32_t songGetCurrentFrame(YmSong* song) { return song->currentFrame; }
int32_t songHasEnded(YmSong* song) { return song->endReached != 0 ? 1 : 0; }
int32_t songIsPaused(YmSong* song) { return song->paused != 0 || !song->loaded ? 1 : 0; }

}  // extern "C"
