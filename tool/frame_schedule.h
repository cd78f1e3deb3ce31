// When tarvonel-stream's frames go out: frame k of a run is due at
// t0 + k / rate seconds, computed in integer nanoseconds from the run's
// start, so that the rate never drifts however long the run.
//
// State: t0 (ns on the monotonic clock), the rate (frames a second, above 0
// once started) and `due`, the frame of the run sent next. Nothing here reads
// a clock: the caller gives the time, so a test can give any.
#ifndef TARVONEL_TOOL_FRAME_SCHEDULE_H
#define TARVONEL_TOOL_FRAME_SCHEDULE_H

#include <algorithm>
#include <cstdint>
#include <string>

class FrameSchedule {
  public:
    static constexpr int64_t kSecond = 1000000000;

    // A run at `rate` from `now`.
    void start(int64_t now, int32_t rate) {
        t0_ = now;
        rate_ = rate;
        due_ = 0;
    }

    // A run at `rate` that follows the run before it: it starts when that
    // run's next frame was due, so that the line keeps its pace from song to
    // song, but never before now.
    void follow(int64_t now, int32_t rate) {
        const int64_t next = started() ? deadline() : now;
        start(std::max(next, now), rate);
    }

    bool started() const { return rate_ > 0; }
    int32_t rate() const { return rate_; }

    // When the frame sent next is due.
    int64_t deadline() const {
        return t0_ + static_cast<int64_t>(due_ * static_cast<uint64_t>(kSecond) /
                                          static_cast<uint64_t>(rate_));
    }

    // At `now`, woken for the deadline: when it was missed by more than one
    // frame period (the machine was busy), the frames whose time has gone
    // are skipped, so that the frame sent next is the one due now rather than
    // a burst to catch up. Returns how many were skipped (0 on time).
    uint64_t skipTo(int64_t now) {
        const int64_t late = now - deadline();
        const int64_t period = kSecond / rate_;
        if (late <= period) return 0;
        const uint64_t missed = static_cast<uint64_t>(late / period);
        due_ += missed;
        return missed;
    }

    // The frame due was sent.
    void sent() { ++due_; }

  private:
    int64_t t0_ = 0;
    int32_t rate_ = 0;
    uint64_t due_ = 0;
};

// The line that says how many frames were skipped: "1 frame skipped, its
// deadline missed", "2 frames skipped, their deadlines missed".
inline std::string skippedText(uint64_t n) {
    return n == 1 ? "1 frame skipped, its deadline missed"
                  : std::to_string(n) + " frames skipped, their deadlines missed";
}

#endif
