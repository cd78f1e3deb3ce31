#include "audio/wave_out_stream.h"

#include <cstdlib>
#include <cstring>

int WaveOutStream::open(WaveFillCallback callback, int32_t milliseconds) {
    if (isRunning() || callback == nullptr || milliseconds < 1 || milliseconds > 48695) return 0;
    userCallback = callback;
    bufferBytes = (milliseconds * 44100 / 1000) * 2 / 2;
    const wave::WaveFormat format = {wave::kFormatPcm, 1, 44100, 88200, 2, 16, 0};
    if (wave::waveOutOpen(&device, wave::kWaveMapper, &format, &WaveOutStream::waveCallback,
                          reinterpret_cast<uintptr_t>(this),
                          wave::kCallbackFunction) != wave::kNoError) {
        userCallback = nullptr;
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        buffers[i] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferBytes)));
        headers[i] = {};
        if (buffers[i] != nullptr) std::memset(buffers[i], 0, static_cast<size_t>(bufferBytes));
    }
    if (buffers[0] == nullptr || buffers[1] == nullptr) {
        userCallback = nullptr;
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
    // The refills wait for the two fills below: a notice for buffer 0 that
    // comes while buffer 1 is being filled is answered after it.
    std::lock_guard<std::mutex> fills(fillMutex_);
    refiller_ = std::thread([this] { refillLoop(); });
    fillNextBuffer();
    fillNextBuffer();
    return 1;
}

void WaveOutStream::fillNextBuffer() {
    wave::WaveHeader& header = headers[currentBuffer];
    if (header.flags & wave::kHeaderPrepared) {
        wave::waveOutUnprepareHeader(device, &header, sizeof header);
    }
    if (const WaveFillCallback fill = userCallback.load())
        fill(buffers[currentBuffer], bufferBytes);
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
            if (isRunning()) fillNextBuffer();
        }
        lock.lock();
    }
}

void WaveOutStream::close() {
    if (!isRunning()) return;
    // From here on every notice is ignored, and no new refill starts.
    userCallback = nullptr;
    {
        std::lock_guard<std::mutex> lock(refillMutex_);
        refillStop_ = true;
    }
    refillWake_.notify_one();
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
}
