// The wave output layer that WaveOutStream is written against: the shape of
// the Windows multimedia wave output functions (open, prepare, write,
// unprepare, reset, close, and a completion notice), with devices of this
// project's own behind it.
//
// Devices, chosen by name with setOutputDevice before waveOutOpen:
//   "test"        plays each queued buffer after a short delay, keeps its
//                 bytes (testDeviceBytes), and needs no sound hardware
//   "test:fail"   a test device that cannot be opened
//   anything else the system's sound device (an ALSA PCM of that name, or on
//                 Windows the default device), when the program has called
//                 enableSoundOutput (audio/sound_output.h)
//
// Every device plays queued buffers in order on a thread of its own and sends
// a completion notice for each from that thread, as the Windows functions do.
#ifndef TARVONEL_AUDIO_WAVE_DEVICE_H
#define TARVONEL_AUDIO_WAVE_DEVICE_H

#include <cstdint>
#include <string>
#include <vector>

namespace wave {

inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
inline constexpr uint32_t kCallbackFunction = 0x30000u;
inline constexpr uint32_t kWomDone = 0x3BDu;
inline constexpr uint32_t kHeaderDone = 1;
inline constexpr uint32_t kHeaderPrepared = 2;
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr int kNoError = 0;
inline constexpr int kError = 1;

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct WaveHeader {
    uint8_t* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    WaveHeader* next;
    uintptr_t reserved;
};

class Device;
using WaveOutHandle = Device*;
using WaveCallback = void (*)(WaveOutHandle device, uint32_t message, uintptr_t instance,
                              uintptr_t param1, uintptr_t param2);

// The functions; they give kNoError (0) on success. Thread safety as
// on Windows: a device's calls come from one thread at a time, while its
// notices arrive on the device's own thread.
int waveOutOpen(WaveOutHandle* device, uint32_t deviceId, const WaveFormat* format,
                WaveCallback callback, uintptr_t instance, uint32_t flags);
int waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutReset(WaveOutHandle device);
int waveOutClose(WaveOutHandle device);

// The device the next waveOutOpen opens (see above). Process-wide.
void setOutputDevice(const std::string& name);

// The bytes the test devices have played, in order, since the last clear.
std::vector<uint8_t> testDeviceBytes();
void clearTestDeviceBytes();
// How long a test device takes to play a buffer, in microseconds (default 200).
void setTestDeviceDelay(uint32_t microseconds);

// What a system device needs. The layer hands it each buffer as soon as the
// buffer is written (submit, on the writer's thread), so that the device holds
// every buffer queued at once, and asks it on the device's thread to wait until
// the oldest of them has played (finishOldest), which is when the layer
// reports that buffer finished. A submitted buffer's bytes stay valid until
// finishOldest has returned for it.
class SystemOutput {
  public:
    virtual ~SystemOutput() = default;
    // Queues size bytes at data behind what is queued; false when the device
    // refuses it (it is then not queued).
    virtual bool submit(const uint8_t* data, uint32_t size) = 0;
    // Waits until the oldest queued buffer has played, or has been dropped by
    // stop, and forgets it; returns at once when nothing is queued.
    virtual void finishOldest() = 0;
    // Drops what is queued: the buffer playing and those behind it count as
    // played at once. Called from another thread than finishOldest's.
    virtual void stop() = 0;
};
using SystemOutputOpener = SystemOutput* (*)(const std::string& name, const WaveFormat& format);
void setSystemOutputOpener(SystemOutputOpener opener);

}  // namespace wave

#endif
