// The tracker player: lines of 1 to 8 voices, one line every output rate /
// 50 samples; each voice plays an instrument (unsigned 8-bit, 128 at rest)
// at the line's frequency through a volume table. Positions are 16.16. No
// file loader makes these songs: songSetupTracker does, and the player owns
// a copy of the lines and the instruments.
//
// State: the line played next (0 to lineCount - 1), the samples left of the
// line playing, and each voice's instrument, volume, frequency, loop flag
// and read position. The set-up checks every line's instrument and every
// looping instrument's repeat length against the longest step, so that a
// voice never reads outside its instrument.
#ifndef TARVONEL_SONG_TRACKER_PLAYER_H
#define TARVONEL_SONG_TRACKER_PLAYER_H

#include <cstdint>

#include "song/heap_block.h"
#include "song/song_player.h"
#include "song/song_value.h"

// One voice of a tracker song.
struct TrackerVoice {
    const uint8_t* sampleData;  // the instrument's bytes (an instrument's, not owned)
    uint32_t sampleSize;        // bytes
    uint32_t samplePos;         // 16.16 read position
    uint32_t sampleRepeat;      // bytes that repeat at the end when looping
    int32_t volume;             // 0-63
    int32_t frequency;          // 0-65535, the line's playback rate in Hz
    int32_t loop;               // non-zero: loop at the end
    int32_t running;            // the voice sounds
};

// The 16.16 step of a frequency at `rate`, as the player computes it: in
// double precision, truncated, its low 32 bits.
uint32_t trackerStep(int32_t frequency, int32_t rate);

class TrackerPlayer : public SongPlayer {
  public:
    static constexpr int32_t kLinesPerSecond = 50;

    // Plays `lineCount` lines of `voiceCount` voices, line after line at
    // `lines`, with `instruments`; the set-up has checked them.
    TrackerPlayer(HeapBytes lines, int32_t lineCount, int32_t voiceCount, DrumTable instruments,
                  const PlayControl& control);

    void rewind() override;
    void render(Sample* buffer, int32_t count) override;
    uint64_t lengthMs() const override;
    uint32_t position() const override;
    uint32_t seek(uint32_t ms) override;
    int32_t currentFrame() const override { return line_; }

    // The volume table for voiceCount voices at volumePercent of full
    // volume: value (k - 128) x c x v / 64 for volume v and byte k.
    void makeVolumeTable(int32_t volumePercent);
    const TrackerVoice& voice(int32_t v) const { return voices_[v]; }
    // The lines, line-major, voiceCount x 4 bytes each.
    const uint8_t* lines() const { return lines_.get(); }
    int16_t volumeTable(int32_t volume, int32_t byte) const { return volumeTable_[volume][byte]; }

  private:
    void playLine();
    void mixVoice(TrackerVoice& voice, Sample* buffer, int32_t count);

    HeapBytes lines_;
    const int32_t lineCount_;
    const int32_t voiceCount_;
    DrumTable instruments_;
    const PlayControl& control_;
    int32_t line_ = 0;
    int32_t lineSamplesLeft_ = 0;
    TrackerVoice voices_[8] = {};
    int16_t volumeTable_[64][256] = {};
};

#endif
