// A song whose frames its program makes as it runs (SNDH tunes). The run
// makes a frame the first time it is asked for and keeps its row; the
// writes of a period it makes again each time a player plays that period,
// running the machine there from the nearest moment it kept before it.
//
// Frames: frame k is the registers at the end of period k, a row of 16
// bytes (registers 0-13, 13 as 0xFF where the period did not write it, and
// two zero bytes). Period k starts from the row before (from the start's
// own row for period 0) and makes its writes at their times.
//
// Threads: a run belongs to its song object and is used by the thread that
// uses the song.
#ifndef TARVONEL_SONG_PROGRAM_RUN_H
#define TARVONEL_SONG_PROGRAM_RUN_H

#include <cstdint>

// One period's writes, each 4 bytes: the time in 1/65536 of the period (16
// bits, big-endian), the register 0-13 and the value, in time order; and
// the row the period starts from.
struct TimedPeriod {
    const uint8_t* before = nullptr;
    const uint8_t* writes = nullptr;
    uint32_t count = 0;
};

class ProgramRun {
  public:
    virtual ~ProgramRun() = default;

    // The frames the song has: the length it states (its fade included), or
    // where its program stopped once the run has met that.
    virtual int32_t frameCount() const = 0;
    // Makes the frames before `frames` (at most frameCount()): gives how
    // many there are, fewer where the program stops before them, -1 when
    // memory is exhausted.
    virtual int32_t make(int32_t frames) = 0;
    // Frame k's row, making the frames up to it; null when there is no
    // such frame. Valid until the next call that makes frames.
    virtual const uint8_t* row(int32_t k) = 0;
    // Runs period k (below frameCount()) again, or for the first time,
    // giving its writes, valid until the next call; false when the program
    // stops before its end or memory is exhausted.
    virtual bool period(int32_t k, TimedPeriod& out) = 0;

    // Why the program stopped, once it has (null before).
    virtual const char* stoppedText() const = 0;
    // What the machine counted up to where it is: the writes between the
    // rate routine's calls and the system calls it did not know.
    virtual uint64_t writesBetween() const = 0;
    virtual uint64_t unknownCalls() const = 0;
};

#endif
