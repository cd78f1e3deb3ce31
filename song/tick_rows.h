// A program's writes made into frames at a player rate of the converter's
// choosing (`tarvonel --rate HZ`): tick j of 1/hz s of the song's own time
// holds the registers as they stand at its end, register 13 as 0xFF where
// the tick did not write it. Where a tick writes a register more than once
// its last value is kept, and the writes before it are counted as merged.
//
// State: `tick`, the tick the writes are falling in (ticks before it are
// made); `regs`, the registers as written so far; `written`, the registers
// the tick has written. Ticks past `ticks` are not made and their writes
// are not counted.
#ifndef TARVONEL_SONG_TICK_ROWS_H
#define TARVONEL_SONG_TICK_ROWS_H

#include <algorithm>
#include <cstdint>
#include <optional>

#include "song/heap_block.h"
#include "song/load_error.h"

class TickRows {
  public:
    // `ticks` ticks of 1/hz s (hz from 1), the song's time counted in
    // unitsPerSecond; rows: room for 16 x ticks bytes, or null to count the
    // writes alone.
    TickRows(uint32_t hz, uint64_t unitsPerSecond, int32_t ticks, uint8_t* rows)
        : hz_(hz), unitsPerSecond_(unitsPerSecond), ticks_(ticks), rows_(rows) {}

    // The registers the song starts from, as its start left them, and
    // whether the start wrote register 13: before the first write.
    void begin(const uint8_t regs[16], bool wrote13);

    // A write at `time` (units from the song's start, never less than the
    // write before).
    void write(uint64_t time, uint8_t reg, uint8_t value);
    // Makes the ticks not yet made, to the last, from the registers as they
    // stand.
    void finish();

    uint64_t writes = 0, merged = 0;

  private:
    void makeTicksBefore(int64_t end);

    const uint64_t hz_, unitsPerSecond_;
    const int32_t ticks_;
    uint8_t* const rows_;
    int64_t tick_ = 0;
    uint8_t regs_[16] = {};
    uint16_t written_ = 0;
};

// The player rates `--rate auto` tries, lowest first, from the song's own:
// its own rate, then those of 200, 1000, 2000, 4000 and 8000 Hz above it.
// Gives how many, into rates (room for 6).
int32_t autoRates(uint32_t ownRate, uint32_t rates[6]);

// A program's frames at a chosen rate: the rows, `ticks` of them at hz; the
// writes made into them, and those merged; whether `--rate auto` chose hz.
struct RateRecording {
    HeapBytes rows;
    int32_t ticks = 0;
    uint32_t hz = 0;
    uint64_t writes = 0, merged = 0;
    bool chosen = false;
};

// Records a program's song at the rate `wanted` (1 to 65535, or -1: the
// lowest of autoRates at which at most 1% of the writes merge, else the
// highest). ownRate and ownFrames: the song's frames as the program makes
// them, the ticks covering the same time; run(sinks, n): runs the program
// from its start through ownFrames, feeding every write to each of the n
// sinks, and gives the frames it made (fewer where it stops), -1 when memory
// is exhausted. tooLong: the error for more ticks than a YM6 may hold here.
template <typename Run>
LoadError recordAtRate(int32_t wanted, uint32_t ownRate, int32_t ownFrames, uint64_t unitsPerSecond,
                       Run run, RateRecording& out) {
    constexpr int64_t kMostTicks = int64_t{1} << 27;  // 2 GB of rows
    const auto ticksAt = [ownRate](int64_t frames, uint32_t hz) {
        return frames * static_cast<int64_t>(hz) / static_cast<int64_t>(ownRate);
    };
    uint32_t hz = static_cast<uint32_t>(wanted);
    if (wanted < 0) {
        uint32_t rates[6];
        const int32_t n = autoRates(ownRate, rates);
        int32_t counted = 0;
        std::optional<TickRows> counting[6];
        TickRows* sinks[6];
        for (int32_t i = 0; i < n; ++i) {
            const int64_t ticks = ticksAt(ownFrames, rates[i]);
            if (ticks > kMostTicks) break;
            sinks[counted++] = &counting[i].emplace(rates[i], unitsPerSecond,
                                                    static_cast<int32_t>(ticks), nullptr);
        }
        if (counted == 0) return LoadError::rateTooLong;
        if (run(sinks, counted) < 0) return LoadError::noMemory;
        hz = rates[counted - 1];
        for (int32_t i = 0; i < counted; ++i) {
            if (sinks[i]->merged * 100 <= sinks[i]->writes) {
                hz = rates[i];
                break;
            }
        }
        out.chosen = true;
    }
    const int64_t ticks = ticksAt(ownFrames, hz);
    if (ticks > kMostTicks) return LoadError::rateTooLong;
    out.rows.reset(allocateBlock(static_cast<size_t>(std::max<int64_t>(ticks, 1)) * 16));
    if (!out.rows) return LoadError::noMemory;
    TickRows rows(hz, unitsPerSecond, static_cast<int32_t>(ticks), out.rows.get());
    TickRows* sink = &rows;
    const int32_t made = run(&sink, 1);
    if (made < 0) return LoadError::noMemory;
    rows.finish();
    out.ticks = static_cast<int32_t>(ticksAt(made, hz));
    out.hz = hz;
    out.writes = rows.writes;
    out.merged = rows.merged;
    return LoadError::none;
}

#endif
