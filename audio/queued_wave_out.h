// A system device that queues buffers at the device itself, as the Windows
// multimedia wave output functions do: each submitted buffer is written to the
// device at once, so that the device holds both of the stream's buffers and
// plays the second the moment the first ends, and finishOldest waits for the
// device to mark the oldest one done.
//
// Api provides the device's functions, so that the same queueing runs over the
// real functions on Windows (audio/winmm_device.cpp) and over a stand-in in
// the tests:
//   Api::Device, Api::Event, Api::Header    the handle, a wake-up, a buffer record
//   void setData(Header&, const uint8_t*, uint32_t)
//   bool prepare(Device, Header*), bool write(Device, Header*)
//   void unprepare(Device, Header*), bool done(const Header&)
//   void wait(Event, uint32_t milliseconds)   returns when the device marks a
//                                             buffer done, or after the time
//   void reset(Device)                        marks every queued buffer done
//
// Threads: submit and stop may come from any thread, finishOldest from the
// layer's device thread; the queue is guarded by one mutex, never held while
// waiting for the device.
#ifndef TARVONEL_AUDIO_QUEUED_WAVE_OUT_H
#define TARVONEL_AUDIO_QUEUED_WAVE_OUT_H

#include <cstdint>
#include <mutex>

#include "audio/wave_device.h"

template <class Api>
class QueuedWaveOut : public wave::SystemOutput {
  public:
    // At most this many buffers are queued at once; the stream uses two.
    static constexpr int kSlots = 8;

    QueuedWaveOut(typename Api::Device device, typename Api::Event done)
        : device_(device), done_(done) {}

    bool submit(const uint8_t* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kSlots) return false;
        typename Api::Header& header = slots_[(first_ + count_) % kSlots];
        header = {};
        Api::setData(header, data, size);
        if (!Api::prepare(device_, &header)) return false;
        if (!Api::write(device_, &header)) {
            Api::unprepare(device_, &header);
            return false;
        }
        ++count_;
        return true;
    }

    void finishOldest() override {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (count_ == 0) return;
                typename Api::Header& oldest = slots_[first_];
                if (Api::done(oldest)) {
                    Api::unprepare(device_, &oldest);
                    first_ = (first_ + 1) % kSlots;
                    --count_;
                    return;
                }
            }
            // The wake-up may be for another buffer, or lost to a race with
            // the test above: look again at least every 50 ms.
            Api::wait(done_, 50);
        }
    }

    void stop() override { Api::reset(device_); }

    // Drops everything queued and forgets it, so that the device can close.
    void dropAll() {
        stop();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (count_ == 0) return;
            }
            finishOldest();
        }
    }

  protected:
    const typename Api::Device device_;
    const typename Api::Event done_;

  private:
    std::mutex mutex_;
    typename Api::Header slots_[kSlots] = {};
    int first_ = 0;  // the oldest queued buffer
    int count_ = 0;
};

#endif
