#include "audio/audio_backend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

namespace {

class SteadyClock : public OutputClock {
  public:
    int64_t now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool sleepUntil(int64_t deadline) override {
        const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(deadline)};
        std::unique_lock<std::mutex> lock(mutex_);
        return !woken_.wait_until(lock, at, [this] { return awake_; });
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            awake_ = true;
        }
        woken_.notify_all();
    }
    void rearm() override {
        std::lock_guard<std::mutex> lock(mutex_);
        awake_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool awake_ = false;
};

// No device, in real time. State: `ends` holds, oldest first, the sound each
// queued buffer adds (in ns); `heardUntil` is when the sound finished so far
// has been heard. A buffer starts when the one before it ends, or when it is
// finished if the output ran dry before it came.
class PacedNullOutput : public SystemOutput {
  public:
    PacedNullOutput(const AudioConfig& config, OutputClock* clock,
                    std::unique_ptr<OutputClock> owned)
        : clock_(clock),
          owned_(std::move(owned)),
          bytesPerSecond_(static_cast<int64_t>(config.rate) * config.channels * 2) {}

    bool submit(const uint8_t*, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sound that comes after a stop plays again in time.
        if (stopped_) {
            clock_->rearm();
            stopped_ = false;
        }
        queued_.push_back(static_cast<int64_t>(size) * 1000000000 / bytesPerSecond_);
        return true;
    }

    void finishOldest() override {
        int64_t length;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queued_.empty()) return;
            length = queued_.front();
            queued_.pop_front();
            if (dropped_ > 0) {
                --dropped_;
                return;
            }
        }
        const int64_t now = clock_->now();
        heardUntil_ = (heardUntil_ > now ? heardUntil_ : now) + length;
        // Cut short by stop, the rest of the buffer counts as played.
        if (!clock_->sleepUntil(heardUntil_)) heardUntil_ = clock_->now();
    }

    void stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dropped_ = queued_.size();
            stopped_ = true;
        }
        clock_->wake();
    }

  private:
    OutputClock* const clock_;
    const std::unique_ptr<OutputClock> owned_;
    const int64_t bytesPerSecond_;
    std::mutex mutex_;
    std::deque<int64_t> queued_;
    size_t dropped_ = 0;  // the oldest queued buffers that a stop dropped
    bool stopped_ = false;
    int64_t heardUntil_ = 0;  // used on the device's thread only
};

SystemOutput* openNull(const AudioConfig& config, std::string& error) {
    std::unique_ptr<OutputClock> clock(newSteadyClock());
    if (!clock) {
        error = "out of memory";
        return nullptr;
    }
    OutputClock* const kept = clock.get();
    SystemOutput* output = new (std::nothrow) PacedNullOutput(config, kept, std::move(clock));
    if (output == nullptr) error = "out of memory";
    return output;
}

// Everything written counts as played at once.
class UnpacedOutput : public SystemOutput {
  public:
    bool submit(const uint8_t*, uint32_t) override { return true; }
    void finishOldest() override {}
    void stop() override {}
};

SystemOutput* openUnpaced(const AudioConfig&, std::string& error) {
    SystemOutput* output = new (std::nothrow) UnpacedOutput;
    if (output == nullptr) error = "out of memory";
    return output;
}

}  // namespace

OutputClock* newSteadyClock() { return new (std::nothrow) SteadyClock; }

SystemOutput* openPacedNull(const AudioConfig& config, OutputClock* clock) {
    return new (std::nothrow) PacedNullOutput(config, clock, nullptr);
}

const AudioBackend kNullBackend = {"null", openNull};
const AudioBackend kUnpacedBackend = {"unpaced", openUnpaced};
