// Audio backends: the ways sound leaves a program, as a table of rows a
// program picks from by name, and the one interface every system device
// gives the wave output layer (audio/wave_device.h).
//
// A backend opens a SystemOutput for a configuration: a rate, a channel
// count (16-bit samples, interleaved) and a device name, which the backend
// reads as its own (an ALSA PCM name; ignored by the others). Programs take
// their rows from systemBackends() (the system's sound, then "null"); tests
// define rows of their own and hand them to the stream directly. Nothing in
// the library or the programs picks a device by a name that tests give.
//
// Threads: open may be called from any thread; a SystemOutput is used as its
// interface below says.
#ifndef TARVONEL_AUDIO_AUDIO_BACKEND_H
#define TARVONEL_AUDIO_AUDIO_BACKEND_H

#include <cstdint>
#include <string>
#include <vector>

// What a stream plays.
struct AudioConfig {
    int32_t rate = 44100;            // Hz
    int32_t channels = 1;            // 1 or 2, 16-bit samples interleaved
    int32_t bufferMs = 200;          // sound held ahead, 1 to 48695 ms, shared by the two buffers
    std::string device = "default";  // the backend's own name for its device
};

// What a system device does for the wave output layer. The layer hands it
// each buffer as soon as the buffer is written (submit, on the writer's
// thread), so that the device holds every buffer queued at once, and asks it
// on the device's thread to wait until the oldest of them has played
// (finishOldest), which is when the layer reports that buffer finished. A
// submitted buffer's bytes stay valid until finishOldest has returned for it.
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

struct AudioBackend {
    const char* name;
    // A new output for config, or null with the reason (a few words, for a
    // line a user reads) in error.
    SystemOutput* (*open)(const AudioConfig& config, std::string& error);
};

// The time a paced output keeps to: the steady clock, or a test's own.
class OutputClock {
  public:
    virtual ~OutputClock() = default;
    // Nanoseconds on a clock that only goes forward.
    virtual int64_t now() = 0;
    // Waits until now() reaches deadline, or until wake() is called;
    // true when the deadline came.
    virtual bool sleepUntil(int64_t deadline) = 0;
    // Ends a sleepUntil in progress (from another thread), and every later
    // one at once, until rearm().
    virtual void wake() = 0;
    virtual void rearm() = 0;
};

// The steady clock, for the outputs of programs. A new one for each output:
// its wake() is the output's own.
OutputClock* newSteadyClock();

// The null backend: plays to no device, in real time, as a sound card would:
// each buffer is finished when its last sample frame would have been heard,
// counted from the first one, so a song takes as long as it lasts.
extern const AudioBackend kNullBackend;

// The same on a clock of the caller's (which it does not own, and which must
// outlive the output), for tests.
SystemOutput* openPacedNull(const AudioConfig& config, OutputClock* clock);

// The unpaced backend: takes everything at once, to no device, as fast as
// it comes. For tests and timing runs, where no one listens.
extern const AudioBackend kUnpacedBackend;

// The system's backends, in the order a program offers them: on Linux ALSA
// (loaded at run time when a stream opens), on Windows the multimedia wave
// output functions; then the null and the unpaced backends.
const std::vector<const AudioBackend*>& systemBackends();

// The system's sound: the first row of systemBackends().
const AudioBackend& systemSound();

#endif
