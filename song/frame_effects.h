// What one frame of registers does to a chip: the registers it writes and
// the effects it starts, by the rules of its kind. The one statement of the
// frames' effect bytes, which the frame player follows and songGetFrameWrites
// gives the programs that drive a real chip.
//
//   YM2   registers 0 to 10; when register 13 is not 0xFF the envelope as
//         the YM2 player sets it (period low byte 11 from the frame, high
//         byte 0, shape 10); register 10's top bit starts built-in drum
//         (bits 0-6) on voice C at TIMER_CLOCK / register 12 Hz, turning its
//         tone and noise off.
//   YM5   registers 0 to 12, 13 when not 0xFF; slot 1 a SID (its voice in
//         bits 4-5 of byte 1, the timer in bits 5-7 of byte 6 and byte 14,
//         its level the voice's volume), slot 2 a digidrum (byte 3, byte 8
//         and byte 15, the drum the voice's volume's low 5 bits).
//   YM6   the same registers; two slots (bytes 1, 6, 14 and 3, 8, 15), each
//         a SID, a digidrum, a sinus SID or the sync-buzzer as bits 6-7 of
//         its code byte say.
//   none  registers 0 to 12, 13 when not 0xFF.
// An effect whose timer is off (a prescaler of 0 or a count of 0) starts
// nothing, nor does a digidrum the song does not have.
#ifndef TARVONEL_SONG_FRAME_EFFECTS_H
#define TARVONEL_SONG_FRAME_EFFECTS_H

#include <cstdint>

#include "song/song_value.h"

enum class EffectKind : int32_t { sid, digidrum, sinusSid, syncBuzzer, ym2Drum };

struct FrameEffect {
    EffectKind kind;
    int32_t voice;      // 0-2 (the sync-buzzer's: the voice that names it)
    int32_t frequency;  // Hz of its timer
    int32_t level;      // the SID's level, the drum's number, the buzzer's shape
};

struct FrameActions {
    uint8_t values[14];  // what the frame writes, as stored
    uint16_t written;    // bit r: register r is written
    FrameEffect effects[2];
    int32_t effectCount;
};

// What `frame` (16 bytes) of a song whose frames carry `effects` does, the
// song holding `drumCount` digidrums.
void frameActions(FrameEffects effects, const uint8_t frame[16], int32_t drumCount,
                  FrameActions& out);

#endif
