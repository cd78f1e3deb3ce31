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
// layer's device thread; the queue (a BufferRing) is guarded by its own lock,
// never held while waiting for the device.
#ifndef TARVONEL_AUDIO_QUEUED_WAVE_OUT_H
#define TARVONEL_AUDIO_QUEUED_WAVE_OUT_H

#include <cstdint>
#include <mutex>

#include "audio/audio_backend.h"
#include "audio/buffer_ring.h"

template <class Api>
class QueuedWaveOut : public SystemOutput {
  public:
    QueuedWaveOut(typename Api::Device device, typename Api::Event done)
        : device_(device), done_(done) {}

    bool submit(const uint8_t* data, uint32_t size) override {
        return queued_.push([&](typename Api::Header& header, bool) {
            Api::setData(header, data, size);
            if (!Api::prepare(device_, &header)) return false;
            if (!Api::write(device_, &header)) {
                Api::unprepare(device_, &header);
                return false;
            }
            return true;
        });
    }

    void finishOldest() override {
        for (;;) {
            bool finished = false;
            const bool any = queued_.withOldest([&](typename Api::Header& oldest) {
                finished = Api::done(oldest);
                if (finished) Api::unprepare(device_, &oldest);
                return finished;
            });
            if (!any || finished) return;
            // The wake-up may be for another buffer, or lost to a race with
            // the test above: look again at least every 50 ms.
            Api::wait(done_, 50);
        }
    }

    void stop() override { Api::reset(device_); }

    // Drops everything queued and forgets it, so that the device can close.
    void dropAll() {
        stop();
        while (!queued_.empty()) finishOldest();
    }

  protected:
    const typename Api::Device device_;
    const typename Api::Event done_;

  private:
    BufferRing<typename Api::Header> queued_;
};

#endif
