#include "song/frame_player.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "song/frame_effects.h"
#include "song/ym2_drums.h"

bool holdsFrames(const SongValue& song) {
    const bool effects = song.effects == FrameEffects::ym5 || song.effects == FrameEffects::ym6;
    const int32_t frameBytes = effects ? 16 : 14;
    if (song.run) return song.frameCount >= 0;
    return song.frameData != nullptr && song.registersPerFrame >= frameBytes &&
           song.frameCount >= 0 &&
           song.streamBytes >= static_cast<uint64_t>(song.frameCount) *
                                   static_cast<uint64_t>(song.registersPerFrame);
}

void FramePlayer::rewind() {
    currentFrame_ = 0;
    timeline_ = 0;
    resync_ = true;
}

// Frame t's time past the sample at or before it, in 1 / player rate of a
// sample.
int64_t FramePlayer::pastSample(uint64_t t) const {
    const uint64_t player = static_cast<uint64_t>(song_.playerRate);
    return static_cast<int64_t>(t % player * static_cast<uint64_t>(control_.outputRate) % player);
}

uint64_t FramePlayer::firstSample(uint64_t t) const {
    const uint64_t before = periodStart(t, control_.outputRate, song_.playerRate);
    return control_.quality == QUALITY_HIGH && pastSample(t) != 0 ? before + 1 : before;
}

int32_t FramePlayer::periodOf(uint64_t t) const {
    if (periodFrames() == 0) return 0;
    return static_cast<int32_t>(firstSample(t + 1) - firstSample(t));
}

// A period of a song its program makes: the row before it, then its writes
// to make as it renders. False when the program stops before its end.
bool FramePlayer::startTimedPeriod(int32_t frame) {
    TimedPeriod period;
    if (!song_.run->period(frame, period)) return false;
    for (uint32_t r = 0; r < 13; ++r) chip_.setRegister(r, period.before[r]);
    if (resync_ && period.before[13] != 0xFF) chip_.setRegister(13, period.before[13]);
    resync_ = false;
    periodWrites_ = period.writes;
    timedNext_ = 0;
    timedEnd_ = period.count;
    periodPos_ = 0;
    return true;
}

// A timed write at `position` (1/65536 of its period) falls at sample time
// w = start + position x (rate / player rate) / 65536 from the period's
// first sample, where start is the frame's own time against that sample
// (both in units of 1 / (player rate x 65536) samples here). The exact mode
// makes it before sample floor(w); the high mode after sample floor(w), at
// w's fraction of the interval to the next (before sample w itself where w
// is whole).
struct WriteTime {
    int32_t before;  // the write comes before this sample of the period
    float fraction;  // of the interval before that sample, in the high mode
};

WriteTime writeTime(uint32_t position, int64_t start, int32_t rate, int32_t playerRate, bool high) {
    const int64_t unit = int64_t{playerRate} << 16;
    const int64_t w = (start << 16) + int64_t{position} * rate;
    // Floor division: w is below 0 only in the high mode, above -unit.
    const int64_t whole = w >= 0 ? w / unit : -1;
    const int64_t part = w - whole * unit;
    if (!high || part == 0) return {static_cast<int32_t>(whole), 1.0f};
    return {static_cast<int32_t>(whole + 1),
            static_cast<float>(static_cast<double>(part) / static_cast<double>(unit))};
}

template <typename T>
void FramePlayer::renderSpan(T* out, int32_t count) {
    const bool high = chip_.isHighQuality();
    const uint8_t* writes = periodWrites_;
    int32_t done = 0;
    // The writes before the next sample have their place (the frame's own,
    // placed when it was played, before the period's first sample).
    bool placed = startPlaced_ && periodPos_ == 0;
    while (done < count) {
        int32_t until = count;
        if (timedNext_ < timedEnd_) {
            const uint8_t* w = writes + 4 * static_cast<size_t>(timedNext_);
            const WriteTime time =
                writeTime((static_cast<uint32_t>(w[0]) << 8) | w[1], startOffset_,
                          control_.outputRate, song_.playerRate, high);
            // Where in this span: the period's samples before it are behind.
            const int32_t at = time.before - periodPos_ + done;
            if (at <= done) {
                // The writes before one sample make one step, at the first
                // one's place.
                if (high && !placed) chip_.placeWrites(time.fraction);
                placed = true;
                chip_.setRegister(w[2], w[3]);
                ++timedNext_;
                continue;
            }
            until = std::min(count, at);
        }
        const int32_t n = until - done;
        if constexpr (std::is_same_v<T, float>) {
            chip_.renderBlockFloat(out + static_cast<size_t>(done) * control_.channels, n);
        } else {
            chip_.renderBlock(out + static_cast<size_t>(done) * control_.channels, n);
        }
        placed = false;
        periodPos_ += n;
        done = until;
    }
}

template void FramePlayer::renderSpan<Sample>(Sample* out, int32_t count);
template void FramePlayer::renderSpan<float>(float* out, int32_t count);

int32_t FramePlayer::periodFrames() const {
    if (song_.playerRate <= 0 || song_.playerRate > control_.outputRate) return 0;
    return (control_.outputRate + song_.playerRate - 1) / song_.playerRate;
}

void FramePlayer::render(Sample* buffer, int32_t count) {
    if (periodFrames() == 0) {
        // A player rate that gives no whole sample per frame plays nothing.
        std::fill(buffer, buffer + static_cast<size_t>(count) * control_.channels, Sample{0});
        return;
    }
    // A count kept from a song with longer frames would make the next chunk
    // negative (and the loop write past the buffer): start a new period.
    int32_t next = periodOf(timeline_);
    if (samplePosInFrame_ >= next || samplePosInFrame_ < 0) samplePosInFrame_ = 0;
    do {
        int32_t chunk = next - samplePosInFrame_;
        if (count < chunk) chunk = count;
        samplePosInFrame_ += chunk;
        if (samplePosInFrame_ >= next) {
            playFrame();
            samplePosInFrame_ -= next;
            next = periodOf(timeline_);
        }
        if (chunk > 0) {
            renderSpan(buffer, chunk);
            buffer += chunk * control_.channels;
        }
        count -= chunk;
    } while (count > 0);
}

void FramePlayer::playFrame() {
    // A change of quality is heard from a frame on.
    const bool high = control_.quality == QUALITY_HIGH;
    chip_.setHighQuality(high);
    // The frame's time against its period's first sample: at or after it in
    // the exact mode, before it in the high mode, whose writes fall at
    // their place in the interval before that sample.
    const uint64_t t = timeline_++;
    playedPeriod_ = periodOf(t);
    startOffset_ = pastSample(t);
    if (high && startOffset_ != 0) startOffset_ -= song_.playerRate;
    startPlaced_ = high && startOffset_ != 0;
    if (startPlaced_) {
        chip_.placeWrites(static_cast<float>(static_cast<double>(song_.playerRate + startOffset_) /
                                             song_.playerRate));
    }
    periodPos_ = 0;
    if (currentFrame_ < 0) currentFrame_ = 0;
    // A program's song may meet its end in the period it runs: then it ends
    // (or loops) there.
    for (int32_t tries = 0; tries < 2; ++tries) {
        const int32_t frames = this->frames();
        if (currentFrame_ >= frames) {
            // A play length goes on at the loop frame, whatever the loop flag.
            if ((!control_.loop && !control_.playLengthSet) || frames <= 0) break;
            // A loop frame outside the song goes back to its start.
            currentFrame_ = song_.loopFrame >= 0 && song_.loopFrame < frames ? song_.loopFrame : 0;
        }
        if (!song_.run) {
            playRow();
            return;
        }
        if (startTimedPeriod(currentFrame_)) {
            ++currentFrame_;
            return;
        }
        currentFrame_ = song_.run->frameCount();
    }
    ended_ = true;
    timedNext_ = timedEnd_ = 0;
    chip_.resetChip();
}

void FramePlayer::playRow() {
    const uint8_t* frame =
        song_.frameData + static_cast<size_t>(currentFrame_) * song_.registersPerFrame;
    FrameActions actions;
    frameActions(song_.effects, frame, song_.drums.count, actions);
    for (int32_t r = 0; r < 14; ++r) {
        if (actions.written & (1u << r))
            chip_.setRegister(static_cast<uint32_t>(r), actions.values[r]);
    }
    for (int32_t v = 0; v < 3; ++v) chip_.stopSid(v);
    chip_.stopSyncBuzzer();
    for (int32_t i = 0; i < actions.effectCount; ++i) {
        const FrameEffect& e = actions.effects[i];
        switch (e.kind) {
            case EffectKind::sid:
                chip_.startSid(e.voice, e.frequency, e.level);
                break;
            case EffectKind::digidrum: {
                const DrumSample& drum = song_.drums.entries[e.level];
                chip_.startDrum(e.voice, drum.data, drum.size, e.frequency, song_.drums.fourBit);
                break;
            }
            case EffectKind::sinusSid:
                chip_.startSinusSid(e.voice, e.frequency, e.level);
                break;
            case EffectKind::syncBuzzer:
                chip_.startSyncBuzzer(e.frequency, e.level);
                break;
            case EffectKind::ym2Drum:
                chip_.startDrum(e.voice, ym2Drums[e.level].data, ym2Drums[e.level].size,
                                e.frequency);
                break;
        }
    }
    ++currentFrame_;
}

int32_t FramePlayer::frames() const {
    return song_.run ? song_.run->frameCount() : song_.frameCount;
}

uint64_t FramePlayer::lengthMs() const {
    if (frames() <= 0 || song_.playerRate <= 0) return 0;
    return static_cast<uint64_t>(frames()) * 1000 / static_cast<uint64_t>(song_.playerRate);
}

uint32_t FramePlayer::position() const {
    if (frames() <= 0 || song_.playerRate <= 0) return 0;
    const uint64_t ms = static_cast<uint64_t>(std::max(currentFrame_, 0)) * 1000 /
                        static_cast<uint64_t>(song_.playerRate);
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

uint32_t FramePlayer::seek(uint32_t ms) {
    if (ms >= std::min<uint64_t>(lengthMs(), UINT32_MAX)) ms = 0;
    // ms is below the length, so the frame is below frameCount.
    currentFrame_ =
        static_cast<int32_t>(uint64_t{ms} * static_cast<uint64_t>(song_.playerRate) / 1000);
    timeline_ = static_cast<uint64_t>(currentFrame_);
    resync_ = true;
    return ms;
}
