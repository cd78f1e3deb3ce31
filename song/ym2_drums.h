// The built-in drums that YM2 songs name by number: constant data shared by
// all songs (no song owns or releases them). Their bytes are never written.
#ifndef TARVONEL_SONG_YM2_DRUMS_H
#define TARVONEL_SONG_YM2_DRUMS_H

#include <cstdint>

#include "tarvonel.h"

inline constexpr int32_t kYm2DrumCount = 40;
extern const DrumSample ym2Drums[kYm2DrumCount];

#endif
