// WaveOutStream: plays 16-bit PCM, mono or interleaved stereo at any rate,
// on a device of an audio backend (audio/audio_backend.h) through two
// buffers used in turn. While the device plays one, the
// other waits in its queue; each finished buffer is refilled by the caller's
// fill function and queued again, until close.
//
// Threads: open and close run on the caller's thread; the fill function runs
// twice on it inside open, and then once per finished buffer on a thread of
// the stream's own (never inside the device's completion notice). Refills come
// one at a time, in queue order. close waits for a refill in progress.
//
// What a fill function may do: render into its buffer (songRender and the
// other song calls, under the caller's own lock if other threads use the
// song), read and write its own data, and call close on its own stream, which
// stops the sound at once; the stream then runs no further fill, and the
// buffers and the stream's thread are released by the next close, open or the
// destruction of the stream on another thread. It must not call open on its
// own stream (refused), destroy the stream, or wait for anything that waits
// for the stream (a close on another thread waits for the fill to return).
#ifndef TARVONEL_AUDIO_WAVE_OUT_STREAM_H
#define TARVONEL_AUDIO_WAVE_OUT_STREAM_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "audio/wave_device.h"

// Fills at most size bytes (16-bit signed samples in the stream's format;
// size is always a whole number of sample frames) at buffer and returns how
// many it filled: size while the sound goes
// on; fewer ends the stream, which plays what was filled and calls no fill
// again (see playedToTheEnd). user is the pointer given to open, handed back
// unchanged.
using WaveFillFunction = int32_t (*)(void* user, void* buffer, int32_t size);

class WaveOutStream {
  public:
    WaveOutStream() = default;
    ~WaveOutStream() { close(); }
    WaveOutStream(const WaveOutStream&) = delete;
    WaveOutStream& operator=(const WaveOutStream&) = delete;

    // Opens backend's device for config (rate 8000 to 192000 Hz, 1 or 2
    // channels, bufferMs 1 to 48695 of sound held ahead, shared between the
    // two buffers), and fills and queues both buffers. Returns 1 when
    // running; 0 when config is out of range, the fill function is null, the
    // device cannot be opened (its reason then in openError()) or a buffer
    // cannot be allocated, with nothing left open; 0 also for a stream that
    // is already running, which stays as it is, from inside a fill function,
    // and when a fill function closed the stream during open.
    int open(const AudioBackend& backend, const AudioConfig& config, WaveFillFunction fill,
             void* user);

    // Why the last open could not open its device (empty when it did).
    const std::string& openError() const { return openError_; }

    // Stops the device, waits for a refill in progress, releases the buffers
    // and closes the device. Does nothing when the stream was never opened or
    // is closed already. From inside a fill function: see above.
    void close();

    bool isRunning() const { return running_.load(); }

    // True once the fill function has ended the stream (by filling less than
    // a buffer) and the device has played everything it was given. Stays
    // true until the next open; the stream must still be closed.
    bool playedToTheEnd();
    // Waits up to `milliseconds` for playedToTheEnd; gives its value.
    bool waitForTheEnd(int32_t milliseconds);
    // A function called once when the stream has played to its end, on the
    // device's thread or the filling thread, set before open; null for none.
    // It must not call the stream.
    void setEndNotice(void (*notice)(void* user), void* user) {
        endNotice_ = notice;
        endNoticeUser_ = user;
    }

    // Fills, queues and advances past the buffer at currentBuffer; while the
    // stream is not running nothing is queued.
    void fillNextBuffer();

    // The device's completion notice.
    static void waveCallback(wave::WaveOutHandle device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

    int32_t bufferBytes = 0;
    int32_t currentBuffer = 0;
    wave::WaveOutHandle device = nullptr;
    wave::WaveHeader headers[2] = {};
    uint8_t* buffers[2] = {nullptr, nullptr};

  private:
    void markPlayedToTheEnd();
    bool onFillingThread() const { return fillingThread_.load() == std::this_thread::get_id(); }
    void refillLoop();
    void stopRefills();

    WaveFillFunction fill_ = nullptr;
    void* fillUser_ = nullptr;
    int32_t frameBytes_ = 2;
    std::string openError_;
    std::atomic<bool> running_{false};
    // The thread inside the fill function, while one is.
    std::atomic<std::thread::id> fillingThread_{};
    // The end: the fill has filled less than a buffer, and the buffers
    // written to the device and not yet played.
    std::atomic<bool> ending_{false};
    std::atomic<int32_t> queued_{0};
    std::mutex endMutex_;
    std::condition_variable endReached_;
    bool playedToTheEnd_ = false;
    void (*endNotice_)(void* user) = nullptr;
    void* endNoticeUser_ = nullptr;

    std::mutex fillMutex_;  // one fill at a time: open's two, then the refills
    std::mutex refillMutex_;
    std::condition_variable refillWake_;
    int32_t refillsWanted_ = 0;
    bool refillStop_ = false;
    std::thread refiller_;  // joinable from open until the teardown in close
};

#endif
