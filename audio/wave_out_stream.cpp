#include "audio/wave_out_stream.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

int WaveOutStream::open(const AudioBackend& backend, const AudioConfig& config,
                        WaveFillFunction fill, void* user) {
    if (isRunning() || onFillingThread() || fill == nullptr || config.bufferMs < 1 ||
        config.bufferMs > 48695 || config.rate < 8000 || config.rate > 192000 ||
        config.channels < 1 || config.channels > 2) {
        return 0;
    }
    close();  // what a fill function's close left to release
    openError_.clear();
    fill_ = fill;
    fillUser_ = user;
    // Half the sound in each buffer, in whole sample frames: a buffer that
    // ended inside a frame would shift every later one on a device that
    // takes whole frames. The least, 1 ms at 8000 Hz, gives 4 frames each.
    frameBytes_ = 2 * config.channels;
    const int64_t frames = static_cast<int64_t>(config.bufferMs) * config.rate / 1000 / 2;
    bufferBytes = static_cast<int32_t>(frames * frameBytes_);
    const uint16_t channels = static_cast<uint16_t>(config.channels);
    const uint32_t rate = static_cast<uint32_t>(config.rate);
    const wave::WaveFormat format = {wave::kFormatPcm,
                                     channels,
                                     rate,
                                     rate * static_cast<uint32_t>(frameBytes_),
                                     static_cast<uint16_t>(frameBytes_),
                                     16,
                                     0};
    if (wave::waveOutOpen(&device, backend, config, &format, &WaveOutStream::waveCallback,
                          reinterpret_cast<uintptr_t>(this), wave::kCallbackFunction,
                          openError_) != wave::kNoError) {
        device = nullptr;
        if (openError_.empty()) openError_ = "the device cannot be opened";
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        buffers[i] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferBytes)));
        headers[i] = {};
        if (buffers[i] != nullptr) std::memset(buffers[i], 0, static_cast<size_t>(bufferBytes));
    }
    if (buffers[0] == nullptr || buffers[1] == nullptr) {
        for (uint8_t*& b : buffers) {
            std::free(b);
            b = nullptr;
        }
        wave::waveOutClose(device);
        return 0;
    }
    currentBuffer = 0;
    refillsWanted_ = 0;
    refillStop_ = false;
    ending_ = false;
    queued_ = 0;
    {
        std::lock_guard<std::mutex> lock(endMutex_);
        playedToTheEnd_ = false;
    }
    running_ = true;
    {
        // The refills wait for the two fills below: a notice for buffer 0
        // that comes while buffer 1 is being filled is answered after it.
        std::lock_guard<std::mutex> fills(fillMutex_);
        refiller_ = std::thread([this] { refillLoop(); });
        fillNextBuffer();
        fillNextBuffer();
    }
    if (!isRunning()) {
        // A fill function closed the stream; release it all now.
        close();
        return 0;
    }
    return 1;
}

void WaveOutStream::fillNextBuffer() {
    if (!isRunning() || ending_) return;
    wave::WaveHeader& header = headers[currentBuffer];
    if (header.flags & wave::kHeaderPrepared) {
        wave::waveOutUnprepareHeader(device, &header, sizeof header);
    }
    fillingThread_ = std::this_thread::get_id();
    const int32_t returned = fill_(fillUser_, buffers[currentBuffer], bufferBytes);
    fillingThread_ = std::thread::id();
    // A fill function that closed its stream gets nothing queued.
    if (!isRunning()) return;
    // Whole sample frames only.
    const int32_t filled = returned < 0             ? 0
                           : returned > bufferBytes ? bufferBytes
                                                    : returned - returned % frameBytes_;
    if (filled > 0) {
        header.data = buffers[currentBuffer];
        header.bufferLength = static_cast<uint32_t>(filled);
        wave::waveOutPrepareHeader(device, &header, sizeof header);
        // Counted first: the device may report it played before the write
        // returns.
        ++queued_;
        if (wave::waveOutWrite(device, &header, sizeof header) != wave::kNoError) --queued_;
        currentBuffer = (currentBuffer + 1) % 2;
    }
    if (filled == bufferBytes) return;
    // The end, marked once the last buffer is counted: a notice that comes
    // before sees no end and asks for a refill, which finds the end and does
    // nothing; one after sees it; and if the last notice is already in,
    // the count says so here.
    ending_ = true;
    if (queued_.load() == 0) markPlayedToTheEnd();
}

void WaveOutStream::markPlayedToTheEnd() {
    {
        std::lock_guard<std::mutex> lock(endMutex_);
        if (playedToTheEnd_) return;
        playedToTheEnd_ = true;
    }
    endReached_.notify_all();
    if (endNotice_ != nullptr) endNotice_(endNoticeUser_);
}

bool WaveOutStream::playedToTheEnd() {
    std::lock_guard<std::mutex> lock(endMutex_);
    return playedToTheEnd_;
}

bool WaveOutStream::waitForTheEnd(int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(endMutex_);
    return endReached_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return playedToTheEnd_; });
}

void WaveOutStream::waveCallback(wave::WaveOutHandle, uint32_t message, uintptr_t instance,
                                 uintptr_t, uintptr_t) {
    WaveOutStream* stream = reinterpret_cast<WaveOutStream*>(instance);
    if (message != wave::kWomDone || stream == nullptr || !stream->isRunning()) return;
    const int32_t left = --stream->queued_;
    if (stream->ending_) {
        if (left == 0) stream->markPlayedToTheEnd();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stream->refillMutex_);
        ++stream->refillsWanted_;
    }
    stream->refillWake_.notify_one();
}

// The stream's own thread: one refill per finished buffer, in order.
void WaveOutStream::refillLoop() {
    std::unique_lock<std::mutex> lock(refillMutex_);
    for (;;) {
        refillWake_.wait(lock, [this] { return refillStop_ || refillsWanted_ > 0; });
        if (refillStop_) return;
        --refillsWanted_;
        lock.unlock();
        {
            std::lock_guard<std::mutex> fills(fillMutex_);
            fillNextBuffer();
        }
        lock.lock();
    }
}

void WaveOutStream::stopRefills() {
    {
        std::lock_guard<std::mutex> lock(refillMutex_);
        refillStop_ = true;
    }
    refillWake_.notify_one();
}

void WaveOutStream::close() {
    if (onFillingThread()) {
        // Inside the fill function, whose thread cannot wait for itself:
        // silence the device now; the rest waits for a close, an open or the
        // destruction on another thread.
        if (running_.exchange(false)) {
            stopRefills();
            wave::waveOutReset(device);
        }
        return;
    }
    if (!refiller_.joinable()) return;
    // From here on every notice is ignored, and no new refill starts.
    running_ = false;
    stopRefills();
    refiller_.join();  // waits for a refill in progress
    // A stream that has played to its end holds nothing to drop, and the
    // device may finish the sound it holds.
    if (!playedToTheEnd()) wave::waveOutReset(device);
    for (int i = 0; i < 2; ++i) {
        if (headers[i].flags & wave::kHeaderPrepared) {
            wave::waveOutUnprepareHeader(device, &headers[i], sizeof headers[i]);
        }
        std::free(buffers[i]);
        buffers[i] = nullptr;
    }
    wave::waveOutClose(device);
    device = nullptr;
}
