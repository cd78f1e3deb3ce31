#include "song/mix_player.h"

#include <algorithm>

// The first count samples at buffer, heard on two channels: each sample
// twice, in place (from the end, so that nothing is written over before it
// is read).
void spreadOverTwoChannels(Sample* buffer, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        buffer[2 * i + 1] = buffer[i];
        buffer[2 * i] = buffer[i];
    }
}

MixPlayer::MixPlayer(HeapBytes samples, MixBlock* blocks, int32_t blockCount,
                     const PlayControl& control)
    : samples_(static_cast<HeapBytes&&>(samples)),
      blocks_(blocks),
      blockCount_(blockCount),
      control_(control) {}

void MixPlayer::rewind() { blockIndex_ = -1; }

void MixPlayer::nextBlock() {
    if (--repeatLeft_ <= 0) {
        if (++blockIndex_ >= blockCount_) {
            blockIndex_ = 0;
            if (!control_.loop) ended_ = true;
        }
        repeatLeft_ = blocks_[blockIndex_].repeatCount;
    }
    const MixBlock& b = blocks_[blockIndex_];
    blockSamples_ = samples_.get() + b.sampleStart;
    end_ = b.sampleLength << 12;
    step_ = static_cast<int32_t>((uint32_t{b.replayFreq} << 12) /
                                 static_cast<uint32_t>(control_.outputRate));
    pos_ &= 0xFFF;
}

void MixPlayer::render(Sample* buffer, int32_t count) {
    // Mixed in one channel, then heard on as many as the output has.
    if (blockIndex_ == -1) {
        repeatLeft_ = -1;
        nextBlock();
    }
    for (int32_t n = 0; n < count; ++n) {
        const uint32_t i = pos_ >> 12;
        const int32_t s0 = static_cast<int8_t>(blockSamples_[i]) * 256;
        int32_t s1 = s0;
        if (i < (end_ >> 12) - 1) s1 = static_cast<int8_t>(blockSamples_[i + 1]) * 256;
        buffer[n] =
            static_cast<Sample>(s0 + (((s1 - s0) * static_cast<int32_t>(pos_ & 0xFFF)) >> 12));
        // The end is tested before the position can wrap: a block of nearly
        // 2^20 bytes at a fast rate passes 2^32. The next block keeps only
        // the fraction, the same in 32 and 64 bits.
        const uint64_t next = uint64_t{pos_} + static_cast<uint32_t>(step_);
        pos_ = static_cast<uint32_t>(next);
        if (next >= end_) {
            nextBlock();
            if (ended_) {
                // The song ended inside the request: the rest is silence.
                std::fill(buffer + n + 1, buffer + count, Sample{0});
                break;
            }
        }
    }
    if (control_.channels == 2) spreadOverTwoChannels(buffer, count);
}

uint64_t MixPlayer::lengthMs() const {
    // Each play of a block lasts until its position passes the block's end:
    // sampleLength x 4096 / step samples, rounded up.
    const uint64_t rate = static_cast<uint64_t>(control_.outputRate);
    uint64_t samples = 0;
    for (int32_t i = 0; i < blockCount_; ++i) {
        const MixBlock& b = blocks_[i];
        const uint64_t step = (uint64_t{b.replayFreq} << 12) / rate;
        if (step == 0) return UINT64_MAX;
        const uint64_t plays = b.repeatCount > 0 ? b.repeatCount : 1;
        samples += plays * ((uint64_t{b.sampleLength} << 12) + step - 1) / step;
    }
    return samples * 1000 / rate;
}
