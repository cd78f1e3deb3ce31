/*
 * Decodes one 16-byte frame into a list of register writes and at most two effects, without
 * touching a chip. frameActions first records the registers common to all kinds, then branches on
 * the kind of effects, with small helpers reading the voice and the timer from packed bytes.
 * Callers carry out or report the result, so the playback and the flat interface follow the same
 * decoding.
 */
#include "song/frame_effects.h"

#include "song/ym2_drums.h"

namespace {

// Prescaler of each 3-bit selector of an effect timer; 0 switches it off.
constexpr int32_t kTimerPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// The voice (0-2) an effect's code byte names in its bits 4 and 5, or -1.
int32_t effectVoice(uint8_t code) { return ((code >> 4) & 3) - 1; }

// The frequency of an effect timer, or 0 when it is off.
int32_t timerFrequency(uint8_t selectorByte, uint8_t count) {
    // The top three bits select the prescaler: 0x60 selects entry 3, which is 16, and a count of
    // 100 makes the divisor 1600. A zero in either factor makes the product 0, which must not
    // reach the division.
    const int32_t product = kTimerPrescalers[selectorByte >> 5] * count;
    return product != 0 ? TIMER_CLOCK / product : 0;
}

// There is no bounds check: effects has room for two, and each path through frameActions adds at
// most one per slot.
void add(FrameActions& out, EffectKind kind, int32_t voice, int32_t frequency, int32_t level) {
    out.effects[out.effectCount++] = {kind, voice, frequency, level};
}

// Writing a register again replaces its value and keeps its bit, which the YM2 path relies on for
// register 7.
void write(FrameActions& out, int32_t reg, uint8_t value) {
    out.values[reg] = value;
    out.written = static_cast<uint16_t>(out.written | 1u << reg);
}

// One YM6 slot: bits 6 and 7 of its code byte say which effect.
void ym6Slot(const uint8_t* frame, int32_t codeAt, int32_t selectorAt, int32_t countAt,
             int32_t drumCount, FrameActions& out) {
    // Voice and effect both sit in the upper four bits: 0x60 gives voice (6 & 3) - 1 = 1 and
    // effect 1, a digidrum.
    const uint8_t code = frame[codeAt] & 0xF0;
    const int32_t voice = effectVoice(code);
    // Has to come before the volume is read, as a voice of -1 would pick register 7 instead.
    if (voice < 0) return;
    const int32_t frequency = timerFrequency(frame[selectorAt], frame[countAt]);
    const uint8_t level = frame[8 + voice];
    if (frequency == 0) return;
    switch (code >> 6) {
        case 0:
            add(out, EffectKind::sid, voice, frequency, level & 0x0F);
            break;
        case 1:
            // Keeps the number within the song's drums, because the frame player uses it as an
            // index without another test.
            if ((level & 0x1F) < drumCount) {
                add(out, EffectKind::digidrum, voice, frequency, level & 0x1F);
            }
            break;
        case 2:
            add(out, EffectKind::sinusSid, voice, frequency, level & 0x0F);
            break;
        case 3:
            add(out, EffectKind::syncBuzzer, voice, frequency, level & 0x0F);
            break;
    }
}

}  // namespace

void frameActions(FrameEffects effects, const uint8_t frame[16], int32_t drumCount,
                  FrameActions& out) {
    // Only the mask and the count are reset; values keeps whatever it held for registers this
    // frame does not write.
    out.written = 0;
    out.effectCount = 0;
    for (int32_t r = 0; r <= 10; ++r) write(out, r, frame[r]);
    if (effects == FrameEffects::ym2Drums) {
        if (frame[13] != 0xFF) {
            write(out, 11, frame[11]);
            write(out, 12, 0);
            write(out, 13, 10);
        }
        if (frame[10] & 0x80) {
            // Sets bits 2 and 5, voice C's tone and noise, over the value written above: 0x18
            // becomes 0x3C. This happens even if no drum starts below.
            write(out, 7, static_cast<uint8_t>(frame[7] | 0x24));
            const int32_t number = frame[10] & 0x7F;
            // Only the table's 40 drums exist; other numbers start none.
            if (frame[12] != 0 && number < kYm2DrumCount) {
                add(out, EffectKind::ym2Drum, 2, TIMER_CLOCK / frame[12], number);
            }
        }
        // Leaves before the general envelope writes, which would replace the fixed high byte and
        // shape set above.
        return;
    }
    write(out, 11, frame[11]);
    write(out, 12, frame[12]);
    // Skipped for 0xFF because any write to register 13 restarts the envelope, even with the same
    // shape.
    if (frame[13] != 0xFF) write(out, 13, frame[13]);
    if (effects == FrameEffects::ym5) {
        // Slot 1 is always a SID, slot 2 always a digidrum.
        const int32_t sidVoice = effectVoice(frame[1]);
        if (sidVoice >= 0) {
            const int32_t frequency = timerFrequency(frame[6], frame[14]);
            if (frequency != 0) {
                add(out, EffectKind::sid, sidVoice, frequency, frame[8 + sidVoice] & 0x0F);
            }
        }
        const int32_t drumVoice = effectVoice(frame[3]);
        if (drumVoice >= 0) {
            const int32_t drum = frame[8 + drumVoice] & 0x1F;
            const int32_t frequency = timerFrequency(frame[8], frame[15]);
            if (drum < drumCount && frequency != 0) {
                add(out, EffectKind::digidrum, drumVoice, frequency, drum);
            }
        }
    } else if (effects == FrameEffects::ym6) {
        ym6Slot(frame, 1, 6, 14, drumCount, out);
        ym6Slot(frame, 3, 8, 15, drumCount, out);
    }
}
