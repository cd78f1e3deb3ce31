#include "audio/wave_device.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace wave {

// A device: a queue of written buffers that a thread of its own plays in
// order, through the backend's output, sending kWomDone for each.
class Device {
  public:
    Device(WaveCallback callback, uintptr_t instance, std::unique_ptr<SystemOutput> output)
        : callback_(callback),
          instance_(instance),
          output_(std::move(output)),
          worker_([this] { run(); }) {}

    ~Device() {
        bool busy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            busy = !queue_.empty();
        }
        wake_.notify_all();
        // A buffer being played is cut short; a device that has played all it
        // was given is left to finish what it holds (ALSA drains its ring).
        if (busy) output_->stop();
        worker_.join();
    }

    // Queues the buffer, and hands it to the system device at once, so that
    // the device holds every written buffer, not just the one playing.
    bool write(WaveHeader* header) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!output_->submit(header->data, header->bufferLength)) return false;
            header->flags &= ~kHeaderDone;
            queue_.push_back(header);
        }
        wake_.notify_all();
        return true;
    }

    // Stops playback and gives every queued buffer back as finished; returns
    // once the device is idle.
    void reset() {
        std::deque<WaveHeader*> dropped;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The buffer being played stays at the front; the worker ends it.
            const size_t playing = playing_ != nullptr ? 1 : 0;
            dropped.assign(queue_.begin() + static_cast<long>(playing), queue_.end());
            queue_.resize(playing);
            output_->stop();
            idle_.wait(lock, [this] { return playing_ == nullptr; });
        }
        for (WaveHeader* header : dropped) {
            output_->finishOldest();  // dropped by stop: returns at once
            finish(header);
        }
    }

  private:
    void finish(WaveHeader* header) {
        header->flags |= kHeaderDone;
        callback_(this, kWomDone, instance_, reinterpret_cast<uintptr_t>(header), 0);
    }

    // The device is busy from taking a buffer until its notice has returned,
    // so that reset gives everything back before it returns.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (closing_) return;
            playing_ = queue_.front();
            lock.unlock();
            play(*playing_);
            finish(playing_);
            lock.lock();
            queue_.pop_front();
            playing_ = nullptr;
            idle_.notify_all();
        }
    }

    void play(const WaveHeader&) { output_->finishOldest(); }

    const WaveCallback callback_;
    const uintptr_t instance_;
    const std::unique_ptr<SystemOutput> output_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<WaveHeader*> queue_;
    WaveHeader* playing_ = nullptr;
    bool closing_ = false;
    std::thread worker_;  // last: it starts once the rest is built
};

int waveOutOpen(WaveOutHandle* device, const AudioBackend& backend, const AudioConfig& config,
                const WaveFormat* format, WaveCallback callback, uintptr_t instance, uint32_t flags,
                std::string& error) {
    if (device == nullptr || format == nullptr || callback == nullptr ||
        flags != kCallbackFunction || format->channels != config.channels ||
        format->samplesPerSec != static_cast<uint32_t>(config.rate)) {
        error = "the wave format does not match the configuration";
        return kError;
    }
    std::unique_ptr<SystemOutput> output(backend.open(config, error));
    if (!output) return kError;
    *device = new (std::nothrow) Device(callback, instance, std::move(output));
    return *device != nullptr ? kNoError : kError;
}

int waveOutPrepareHeader(WaveOutHandle, WaveHeader* header, uint32_t) {
    header->flags |= kHeaderPrepared;
    return kNoError;
}

int waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t) {
    if ((header->flags & kHeaderPrepared) == 0) return kError;
    return device->write(header) ? kNoError : kError;
}

int waveOutUnprepareHeader(WaveOutHandle, WaveHeader* header, uint32_t) {
    header->flags &= ~kHeaderPrepared;
    return kNoError;
}

int waveOutReset(WaveOutHandle device) {
    device->reset();
    return kNoError;
}

int waveOutClose(WaveOutHandle device) {
    delete device;
    return kNoError;
}

}  // namespace wave
