// The frame player: a register-dump song (YM, VTX, PSG) played one frame per
// frame period, its frame effects driving the chip's special voices.
//
// State: `currentFrame`, the frame played next (0 to frameCount; at
// frameCount the next frame step finds the end, or the loop frame);
// `samplePosInFrame`, the samples of the current period rendered so far
// (songRender's place, 0 to a period). A period is rate / player rate
// samples, truncated; a frame is played at the start of the chunk that
// reaches the period's end, so a request of exactly one period (from a count
// of 0) plays one frame, written before its first sample.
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
    int32_t periodFrames() const override;

    // Plays the frame at currentFrame into the chip and moves on; at the end
    // (looping off) the song ends there and the chip is reset. Also starts a
    // period of songRead.
    void playFrame();
    // Starts a new period at once: what songRender had rendered of one is
    // forgotten.
    void restartPeriod() { samplePosInFrame_ = 0; }
    // Moves to `frame`, keeping the chip's state.
    void moveTo(int32_t frame) {
        currentFrame_ = frame;
        resync_ = true;
    }

    // Renders the next count samples of the period played last (Sample or
    // float, as the chip's mode gives), making its timed writes where they
    // fall.
    template <typename T>
    void renderSpan(T* out, int32_t count);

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

    int32_t currentFrame_ = 0;
    int32_t samplePosInFrame_ = 0;
    // The timed writes of the period playing: the next one and the end,
    // and the samples of the period rendered.
    const uint8_t* periodWrites_ = nullptr;
    uint32_t timedNext_ = 0, timedEnd_ = 0;
    int32_t periodPos_ = 0;
    bool resync_ = true;
};

// True when the song's fields describe frames it holds: every frame lies in
// its stream, 14 bytes of it read (16 for YM5 and YM6 effects); or its run
// makes them.
bool holdsFrames(const SongValue& song);

#endif
