// The Windows multimedia wave output functions as the system device of the
// wave output layer. Each buffer the layer is given is written to the real
// device at once (audio/queued_wave_out.h), so the device holds both of the
// stream's buffers and plays them back to back; the device marks a buffer done
// and signals an event, on which the layer's device thread waits.

#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "audio/queued_wave_out.h"
#include "audio/sound_output.h"

namespace {

struct WinmmApi {
    using Device = HWAVEOUT;
    using Event = HANDLE;
    using Header = WAVEHDR;

    static void setData(Header& header, const uint8_t* data, uint32_t size) {
        header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(data));
        header.dwBufferLength = size;
    }
    static bool prepare(Device device, Header* header) {
        return waveOutPrepareHeader(device, header, sizeof *header) == MMSYSERR_NOERROR;
    }
    static bool write(Device device, Header* header) {
        return waveOutWrite(device, header, sizeof *header) == MMSYSERR_NOERROR;
    }
    static void unprepare(Device device, Header* header) {
        waveOutUnprepareHeader(device, header, sizeof *header);
    }
    static bool done(const Header& header) { return (header.dwFlags & WHDR_DONE) != 0; }
    static void wait(Event event, uint32_t milliseconds) {
        WaitForSingleObject(event, milliseconds);
    }
    static void reset(Device device) { waveOutReset(device); }
};

class WinmmOutput : public QueuedWaveOut<WinmmApi> {
  public:
    using QueuedWaveOut::QueuedWaveOut;
    ~WinmmOutput() override {
        dropAll();
        waveOutClose(device_);
        CloseHandle(done_);
    }
};

SystemOutput* openWinmm(const AudioConfig& config, std::string& error) {
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(config.channels);
    wfx.nSamplesPerSec = static_cast<DWORD>(config.rate);
    wfx.nBlockAlign = static_cast<WORD>(2 * config.channels);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.wBitsPerSample = 16;
    wfx.cbSize = 0;
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) {
        error = "no event can be made";
        return nullptr;
    }
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(done), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(done);
        error = "the default wave output device cannot be opened";
        return nullptr;
    }
    return new WinmmOutput(device, done);
}

const AudioBackend kWinmmBackend = {"winmm", openWinmm};

}  // namespace

const std::vector<const AudioBackend*>& systemBackends() {
    static const std::vector<const AudioBackend*> backends = {&kWinmmBackend, &kNullBackend,
                                                              &kUnpacedBackend};
    return backends;
}

const AudioBackend& systemSound() { return kWinmmBackend; }

bool soundOutputAvailable() { return true; }

bool listSoundDevices(std::vector<SoundDevice>& out) {
    out.push_back({"default", "the default wave output device"});
    return true;
}
