// The wave output layer that WaveOutStream is written against: the shape of
// the Windows multimedia wave output functions (open, prepare, write,
// unprepare, reset, close, and a completion notice), over a device that an
// audio backend opens (audio/audio_backend.h).
//
// Every device plays queued buffers in order on a thread of its own and sends
// a completion notice for each from that thread, as the Windows functions do.
#ifndef TARVONEL_AUDIO_WAVE_DEVICE_H
#define TARVONEL_AUDIO_WAVE_DEVICE_H

#include <cstdint>
#include <string>

#include "audio/audio_backend.h"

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
//
// waveOutOpen opens the backend's device for config (its rate and channels
// must be those of format) and gives the reason in error when it cannot.
int waveOutOpen(WaveOutHandle* device, const AudioBackend& backend, const AudioConfig& config,
                const WaveFormat* format, WaveCallback callback, uintptr_t instance, uint32_t flags,
                std::string& error);
int waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size);
int waveOutReset(WaveOutHandle device);
int waveOutClose(WaveOutHandle device);

}  // namespace wave

#endif
