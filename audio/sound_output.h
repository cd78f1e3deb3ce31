// The system's sound device behind the wave output layer: ALSA, loaded at run
// time, on Linux; the multimedia wave output functions on Windows.
#ifndef TARVONEL_AUDIO_SOUND_OUTPUT_H
#define TARVONEL_AUDIO_SOUND_OUTPUT_H

#include <string>
#include <vector>

#include "audio/wave_device.h"

// Makes device names other than the test devices open the system's sound
// device (on Linux an ALSA PCM of that name; on Windows the default device).
// Only the programs that play sound call it, so the others never load it.
void enableSoundOutput();

// True when the system's sound library could be loaded.
bool soundOutputAvailable();

// Why the last system device could not be opened, in a few words from the
// sound library ("" after one opened). The sound library prints nothing of
// its own.
std::string soundOutputError();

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
