// The output a song object renders, kept from load to load: the output rate and
// channels, the stereo layout (STEREO_AUTO: the song's own) and its
// separation, the voices heard, the chip model (CHIP_AUTO: the song's own)
// and the quality.
#ifndef TARVONEL_SONG_OUTPUT_SETTINGS_H
#define TARVONEL_SONG_OUTPUT_SETTINGS_H

#include <cstdint>

#include "chip/ym2149.h"
#include "tarvonel.h"

struct OutputSettings {
    int32_t outputRate = REPLAY_RATE;
    int32_t channels = 1;
    int32_t layout = STEREO_AUTO;
    int32_t separation = 80;
    uint32_t voiceMask = 7;
    int32_t chipModel = CHIP_AUTO;
    int32_t quality = QUALITY_EXACT;
};

// The highest and lowest output rates.
inline constexpr int32_t kLowestOutputRate = 8000;
inline constexpr int32_t kHighestOutputRate = 192000;

// Gives the chip the settings' model, voices and channels (with the
// layout's gains), resolving STEREO_AUTO and CHIP_AUTO to the song's own
// (songLayout, songModel; a YM2149 in mono where it states none). The
// quality is not among them: the chip takes it at the next frame.
void applyOutput(const OutputSettings& settings, int32_t songLayout, int32_t songModel,
                 Ym2149Chip& chip);

#endif
