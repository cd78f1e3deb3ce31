// The players: one for each way a song makes sound. The frame player plays
// frames of chip registers with their effects (song/frame_player.h), the
// sample-mix and tracker players mix samples (song/mix_player.h,
// song/tracker_player.h). A song object holds one, made for the song it
// loads; a new way of playing (a CPU running a song's own code) is one more.
//
// Every player renders at the output rate the song object sets, into as many
// channels; it owns the state it moves through the song and reads the song
// (a SongValue, or the set-up's own data), which outlives it.
//
// Threads: a player is used by one thread at a time, as its song is.
#ifndef TARVONEL_SONG_SONG_PLAYER_H
#define TARVONEL_SONG_SONG_PLAYER_H

#include <cstdint>

#include "tarvonel_types.h"

// What the song object tells its player and the player follows: whether the
// song loops at its end, whether a play length goes on past it (then it
// loops whatever `loop` says), the output rate, channels and the quality the
// chip takes at the next frame.
struct PlayControl {
    bool loop = false;
    bool playLengthSet = false;
    int32_t outputRate = REPLAY_RATE;
    int32_t channels = 1;
    int32_t quality = QUALITY_EXACT;
};

class SongPlayer {
  public:
    virtual ~SongPlayer() = default;

    // Back to the song's start (songStop); an end it has met stays met.
    virtual void rewind() = 0;

    // songRender: `count` sample frames (of PlayControl's channels) at
    // buffer. Called only while the song plays and has not ended.
    virtual void render(Sample* buffer, int32_t count) = 0;

    // True once the song has passed its end with looping off; a seek from
    // the object forgets it, so that the song plays again.
    bool ended() const { return ended_; }
    void forgetEnd() { ended_ = false; }

    // The length in ms, in 64 bits (UINT64_MAX when it has none that ends);
    // the start of what plays next; a seek to the frame or line that starts
    // at ms (a time at or past the length moves to 0), which gives the time
    // moved to. Players that keep no position give 0 and do not seek.
    virtual uint64_t lengthMs() const = 0;
    virtual uint32_t position() const { return 0; }
    virtual uint32_t seek(uint32_t) { return 0; }
    // The frame (tracker songs: the line) played next.
    virtual int32_t currentFrame() const { return 0; }

    // Reading in whole periods (songRead): the sample frames of one period
    // at the output rate, for players that play one frame per period (0 for
    // the others, which read renders as render does, and for a player rate
    // that gives no whole sample per period).
    virtual int32_t periodFrames() const { return 0; }

  protected:
    bool ended_ = false;
};

// The first count samples at buffer, heard on two channels: each sample
// twice, in place. For the players that mix in one channel.
void spreadOverTwoChannels(Sample* buffer, int32_t count);

#endif
