// The Windows multimedia wave output functions as the system device of the
// wave output layer: each buffer the layer's device thread plays is written
// to the real device, and the thread waits until the device has played it.

#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "audio/sound_output.h"

namespace {

class WinmmOutput : public wave::SystemOutput {
  public:
    WinmmOutput(HWAVEOUT device, HANDLE done) : device_(device), done_(done) {}
    ~WinmmOutput() override {
        waveOutReset(device_);
        waveOutClose(device_);
        CloseHandle(done_);
    }

    bool play(const uint8_t* data, uint32_t size) override {
        WAVEHDR header = {};
        header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(data));
        header.dwBufferLength = size;
        if (waveOutPrepareHeader(device_, &header, sizeof header) != MMSYSERR_NOERROR) return false;
        ResetEvent(done_);
        bool ok = waveOutWrite(device_, &header, sizeof header) == MMSYSERR_NOERROR;
        while (ok && (header.dwFlags & WHDR_DONE) == 0) WaitForSingleObject(done_, 50);
        waveOutUnprepareHeader(device_, &header, sizeof header);
        return ok;
    }

    // Gives the buffer being played back at once.
    void stop() override { waveOutReset(device_); }

  private:
    const HWAVEOUT device_;
    const HANDLE done_;
};

wave::SystemOutput* openWinmm(const std::string&, const wave::WaveFormat& format) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = format.channels;
    wfx.nSamplesPerSec = format.samplesPerSec;
    wfx.nAvgBytesPerSec = format.avgBytesPerSec;
    wfx.nBlockAlign = format.blockAlign;
    wfx.wBitsPerSample = format.bitsPerSample;
    wfx.cbSize = 0;
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) return nullptr;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(done), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(done);
        return nullptr;
    }
    return new WinmmOutput(device, done);
}

}  // namespace

bool soundOutputAvailable() { return true; }

void enableSoundOutput() { wave::setSystemOutputOpener(openWinmm); }
