// The system's sound device behind the wave output layer: ALSA, loaded at run
// time, on Linux; the multimedia wave output functions on Windows.
#ifndef TARVONEL_AUDIO_SOUND_OUTPUT_H
#define TARVONEL_AUDIO_SOUND_OUTPUT_H

#include "audio/wave_device.h"

// Makes device names other than the test devices open the system's sound
// device (on Linux an ALSA PCM of that name; on Windows the default device).
// Only the programs that play sound call it, so the others never load it.
void enableSoundOutput();

// True when the system's sound library could be loaded.
bool soundOutputAvailable();

#endif
