// An SNDH tune's timer effects written as YM6 effects, for the converter at
// the tune's own rate: what a YM6 at 50 Hz holds of the ST's timers.
//
// The tune is run from its start; each write to the YM knows the interrupt
// that made it. In each frame's period, the writes of one MFP timer's
// handler make
//   - a SID voice when they all write one voice's volume, alternating
//     between one level (1-15) and 0;
//   - a sync-buzzer when they all write register 13, with one shape;
//   - a digidrum when they all write one voice's volume with levels 0-15
//     otherwise: the levels at the timer's events from the first write after
//     a pause (of more than two events) to the last before the next, across
//     frames, are the drum, which starts in the frame of its first write and
//     plays on by itself (4 to 65,536 levels; at most 32 drums, each kept
//     once);
// whatever the timer's mode (1-7, delay) and data (1-255) at the frame's
// end give. A frame holds at most two, one a voice: those that cover the
// most writes are kept (a drum counts all its writes), the rest stay as
// the registers at the frame's end. A sync-buzzer names a voice that plays
// the envelope, and is left out where none does. Writes of other sources
// (the rate routine, the start, the vertical blank) are the frames'
// registers, as without effects.
#ifndef TARVONEL_SONG_SNDH_EFFECTS_H
#define TARVONEL_SONG_SNDH_EFFECTS_H

#include <cstddef>
#include <cstdint>

#include "song/heap_block.h"
#include "song/load_error.h"
#include "song/song_value.h"

// What writing the effects made and found.
struct SndhEffects {
    HeapBytes rows;  // 16 bytes a frame, YM6 effects in their bytes
    int32_t frames = 0;
    WrittenEffects made;
    const char* stoppedText = nullptr;
};

// Runs tune `index` (from 0) of the size bytes at data, driven at rateHz,
// through `frames` frames, and writes its frames with effects into out.
LoadError recordSndhEffects(const uint8_t* data, size_t size, int32_t index, uint32_t rateHz,
                            int32_t frames, SndhEffects& out);

#endif
