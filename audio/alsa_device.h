// ALSA playback for the wave output layer, loaded at run time.
#ifndef TARVONEL_AUDIO_ALSA_DEVICE_H
#define TARVONEL_AUDIO_ALSA_DEVICE_H

#include "audio/wave_device.h"

// Makes device names other than the test devices open ALSA PCMs. Only the
// programs that play sound call it, so the others never load ALSA.
void enableAlsaOutput();

// True when the ALSA library could be loaded.
bool alsaAvailable();

#endif
