// The frame player: a register-dump song (YM, VTX, PSG) played one frame per
// frame period, its frame effects driving the chip's special voices.
//
// State: `currentFrame`, the frame played next (0 to frameCount; at
// frameCount the next frame step finds the end, or the loop frame);
// `timeline`, the frames played since the song's start as seeks place it
// (through loops: a song's frame count again for each pass), of which the
// next one is played next; `samplePosInFrame`, the samples of the next
// period rendered so far (songRender's place, 0 to that period).
//
// Times: frame t of the timeline starts at output sample
// floor(t x rate / player rate), kept exactly in integers, so that its
// period is that truncated or one more, and N frames last N / player rate
// seconds at every rate (a rate that divides the output rate gives periods
// all alike). In the high mode a frame whose time falls between samples
// starts its period at the sample after it, its writes placed where it
// falls in the interval before that sample. A frame is played at the start of the chunk that
// reaches its period's end, so a request of exactly one period (from a count of 0) plays one frame,
// written before its first sample.
//
// A frame writes registers 0 to 12 (and 13 when it is not 0xFF), stops the
// SIDs and the sync-buzzer of the frame before and starts its own effects:
// YM2 songs a built-in drum on voice C, YM5 songs a SID and a digidrum, YM6
// songs two slots of SID, digidrum, sinus SID (which the chip plays as
// silence, as the chip defines it) or sync-buzzer.
//
// A song its program makes as it runs (SNDH tunes: SongValue.run) plays
// each period from the row before it (registers 0 to 12; 13 too after a
// seek or a start, where the chip's state does not run on from the period
// before) and then makes each of the period's writes at the sample where it
// falls, as renderSpan renders the period; the run moves its machine to the
// period first, so that a seek costs at most the run's spacing.
#ifndef TARVONEL_SONG_FRAME_PLAYER_H
#define TARVONEL_SONG_FRAME_PLAYER_H

#include <algorithm>
#include <cstdint>

#include "chip/ym2149.h"
#include "song/song_player.h"
#include "song/song_value.h"

class FramePlayer : public SongPlayer {
  public:
    // Plays `song`'s frames on `chip`, as `control` says; all three outlive
    // the player.
    FramePlayer(const SongValue& song, Ym2149Chip& chip, const PlayControl& control)
        : song_(song), chip_(chip), control_(control) {}

    void rewind() override;
    void render(Sample* buffer, int32_t count) override;
    uint64_t lengthMs() const override;
    uint32_t position() const override;
    uint32_t seek(uint32_t ms) override;
    int32_t currentFrame() const override { return currentFrame_; }
    // The longest period: rate / player rate, rounded up (0 for a player
    // rate of 0 or above the output rate, which plays nothing).
    int32_t periodFrames() const override;
    // The period of the frame played last, in samples.
    int32_t playedPeriod() const { return playedPeriod_; }

    // Plays the frame at currentFrame into the chip and moves on; at the end
    // (looping off) the song ends there and the chip is reset. Also starts a
    // period of songRead, of playedPeriod() samples.
    void playFrame();
    // Starts a new period at once: what songRender had rendered of one is
    // forgotten.
    void restartPeriod() { samplePosInFrame_ = 0; }
    // Moves to `frame`, at frame `timeline` of the song's time, keeping the
    // chip's state.
    void moveTo(int32_t frame, uint64_t timeline) {
        currentFrame_ = frame;
        timeline_ = timeline;
        resync_ = true;
    }
    // The same, in the song's first pass.
    void moveTo(int32_t frame) { moveTo(frame, static_cast<uint64_t>(std::max(frame, 0))); }

    // Renders the next count samples of the period played last (Sample or
    // float, as the chip's mode gives), making its timed writes where they
    // fall.
    template <typename T>
    void renderSpan(T* out, int32_t count);
    // Whether the period played last has timed writes still to make.
    bool timedWritesLeft() const { return timedNext_ < timedEnd_; }

  private:
    void playYm2(const uint8_t* frame);
    void playYm5Effects(const uint8_t* frame);
    void playYm6Slot(const uint8_t* frame, int32_t codeAt, int32_t selectorAt, int32_t countAt);

    void playRow();
    bool startTimedPeriod(int32_t frame);
    // The song's frames: a program's, as far as its run knows.
    int32_t frames() const;

    const SongValue& song_;
    Ym2149Chip& chip_;
    const PlayControl& control_;

    // Timeline frame t's time past the sample at or before it (in 1 /
    // player rate of a sample), the first sample of its period (at or
    // before its time in the exact mode, at or after it in the high mode),
    // and its period's samples.
    int64_t pastSample(uint64_t t) const;
    uint64_t firstSample(uint64_t t) const;
    int32_t periodOf(uint64_t t) const;

    int32_t currentFrame_ = 0;
    uint64_t timeline_ = 0;
    int32_t samplePosInFrame_ = 0;
    int32_t playedPeriod_ = 0;
    // The frame played last: its time against its period's first sample,
    // in 1 / player rate of a sample, and whether its writes were placed.
    int64_t startOffset_ = 0;
    bool startPlaced_ = false;
    // The timed writes of the period playing: the next one and the end,
    // and the samples of the period rendered.
    const uint8_t* periodWrites_ = nullptr;
    uint32_t timedNext_ = 0, timedEnd_ = 0;
    int32_t periodPos_ = 0;
    bool resync_ = true;
};

// The output sample at which frame t of a song's time starts:
// floor(t x outputRate / playerRate) (both above 0), exactly.
inline uint64_t periodStart(uint64_t t, int32_t outputRate, int32_t playerRate) {
    const uint64_t rate = static_cast<uint64_t>(outputRate);
    const uint64_t player = static_cast<uint64_t>(playerRate);
    return t / player * rate + t % player * rate / player;
}

// True when the song's fields describe frames it holds: every frame lies in
// its stream, 14 bytes of it read (16 for YM5 and YM6 effects); or its run
// makes them.
bool holdsFrames(const SongValue& song);

#endif
