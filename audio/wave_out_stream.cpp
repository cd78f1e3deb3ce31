#include "audio/wave_out_stream.h"

#include <cstdlib>
#include <cstring>

void WaveOutStream::callUserCallback(void* stream, void* buffer, int32_t size) {
    static_cast<WaveOutStream*>(stream)->userCallback(buffer, size);
}

int WaveOutStream::open(WaveFillCallback callback, int32_t milliseconds) {
    if (callback == nullptr || isRunning() || onFillingThread()) return 0;
    userCallback = callback;
    return open(&WaveOutStream::callUserCallback, this, milliseconds);
}

int WaveOutStream::open(WaveFillFunction fill, void* user, int32_t milliseconds) {
    if (isRunning() || onFillingThread() || fill == nullptr || milliseconds < 1 ||
        milliseconds > 48695) {
        return 0;
    }
    close();  // what a fill function's close left to release
    fill_ = fill;
    fillUser_ = user;
    bufferBytes = (milliseconds * 44100 / 1000) * 2 / 2;
    const wave::WaveFormat format = {wave::kFormatPcm, 1, 44100, 88200, 2, 16, 0};
    if (wave::waveOutOpen(&device, wave::kWaveMapper, &format, &WaveOutStream::waveCallback,
                          reinterpret_cast<uintptr_t>(this),
                          wave::kCallbackFunction) != wave::kNoError) {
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
    if (!isRunning()) return;
    wave::WaveHeader& header = headers[currentBuffer];
    if (header.flags & wave::kHeaderPrepared) {
        wave::waveOutUnprepareHeader(device, &header, sizeof header);
    }
    fillingThread_ = std::this_thread::get_id();
    fill_(fillUser_, buffers[currentBuffer], bufferBytes);
    fillingThread_ = std::thread::id();
    // A fill function that closed its stream gets nothing queued.
    if (!isRunning()) return;
    header.data = buffers[currentBuffer];
    header.bufferLength = static_cast<uint32_t>(bufferBytes);
    wave::waveOutPrepareHeader(device, &header, sizeof header);
    wave::waveOutWrite(device, &header, sizeof header);
    currentBuffer = (currentBuffer + 1) % 2;
}

void WaveOutStream::waveCallback(wave::WaveOutHandle, uint32_t message, uintptr_t instance,
                                 uintptr_t, uintptr_t) {
    WaveOutStream* stream = reinterpret_cast<WaveOutStream*>(instance);
    if (message != wave::kWomDone || stream == nullptr || !stream->isRunning()) return;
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
    wave::waveOutReset(device);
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
