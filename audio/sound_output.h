// The system's sound device behind the wave output layer: ALSA, loaded at run
// time, on Linux; the multimedia wave output functions on Windows. Its row
// heads systemBackends() (audio/audio_backend.h).
#ifndef TARVONEL_AUDIO_SOUND_OUTPUT_H
#define TARVONEL_AUDIO_SOUND_OUTPUT_H

#include <string>
#include <vector>

#include "audio/audio_backend.h"

// True when the system's sound library can be loaded (loading it once).
bool soundOutputAvailable();

// A sound device a user can name: its name and what the system says of it
// (possibly several lines).
struct SoundDevice {
    std::string name;
    std::string description;
};
// Adds the system's playback devices to out; false when the sound library
// is missing or cannot list them.
bool listSoundDevices(std::vector<SoundDevice>& out);

#endif
