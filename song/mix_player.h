// The sample-mix player: one body of signed 8-bit sample bytes and a list of
// blocks, each played repeatCount times (0 plays once) at its own rate,
// resampled to the output rate with linear interpolation. Positions are
// 20.12 fixed point. No file loader makes these songs: songSetupMix does,
// and the player owns a copy of what it was given.
//
// State: blockIndex (-1 before the first block), repeatLeft, and within the
// block `pos` (20.12), below `end` (its length, 20.12), moving by `step`.
// The set-up checks every block against the sample bytes, so the player
// never reads outside them.
#ifndef TARVONEL_SONG_MIX_PLAYER_H
#define TARVONEL_SONG_MIX_PLAYER_H

#include <cstdint>

#include "song/heap_block.h"
#include "song/song_player.h"
#include "tarvonel.h"

class MixPlayer : public SongPlayer {
  public:
    // Takes the blocks (blockCount of them, at least one) and the sample
    // bytes, which the set-up has checked.
    MixPlayer(HeapBytes samples, MixBlock* blocks, int32_t blockCount, const PlayControl& control);
    ~MixPlayer() override { std::free(blocks_); }
    MixPlayer(const MixPlayer&) = delete;
    MixPlayer& operator=(const MixPlayer&) = delete;

    void rewind() override;
    void render(Sample* buffer, int32_t count) override;
    uint64_t lengthMs() const override;

    // The read-position increment a sample of the current block (20.12).
    int32_t step() const { return step_; }

  private:
    void nextBlock();

    HeapBytes samples_;
    MixBlock* blocks_;
    const int32_t blockCount_;
    const PlayControl& control_;
    int32_t blockIndex_ = -1;
    int32_t repeatLeft_ = 0;
    const uint8_t* blockSamples_ = nullptr;
    uint32_t end_ = 0;
    int32_t step_ = 0;
    uint32_t pos_ = 0;
};

#endif
