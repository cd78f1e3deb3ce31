// The frames tarvonel-stream sends: see stream_frames.h.

#include "tool/stream_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarvonel.h"

namespace {

// The bits of each register that the chip keeps.
constexpr uint8_t kRegisterMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                        0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};

}  // namespace

std::string effectsText(uint32_t effects) {
    struct Named {
        uint32_t bits;
        const char* name;
    };
    // Three bits in a row: a flag of voice A times 7 covers that bit and the two above it, so the
    // effect is named once whichever voices use it.
    constexpr uint32_t kVoices = 7;
    const Named kNames[] = {
        {kVoices * SPECIAL_SID_A, "SIDs"},       {kVoices * SPECIAL_SINUS_SID_A, "sinus SIDs"},
        {kVoices * SPECIAL_DRUM_A, "digidrums"}, {SPECIAL_SYNC_BUZZER, "the sync-buzzer"},
        {SPECIAL_BUILT_IN_DRUM, "YM2 drums"},
    };
    std::string names[std::size(kNames)];
    size_t count = 0;
    for (const Named& n : kNames) {
        if (effects & n.bits) names[count++] = n.name;
    }
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i == count - 1 ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// Brings `chip` up to date with one frame's writes. Registers not written keep their value from
// earlier frames, so the same `chip` must be passed from frame to frame.
void playWrites(const uint8_t values[14], uint32_t written, uint32_t effects, ChipRegisters& chip) {
    for (int r = 0; r < 14; ++r) {
        if (written & (1u << r)) chip.r[r] = values[r] & kRegisterMasks[r];
    }
    // 0xFF marks register 13 as not written. A written value is masked to at most 0x0F, so the two
    // cannot be confused.
    if (!(written & (1u << 13))) chip.r[13] = 0xFF;
    // Done after the writes, so it overrides a volume the song wrote for the third voice.
    if (effects & SPECIAL_BUILT_IN_DRUM) chip.r[10] = 0;
}

// Works on a copy, so a muted voice keeps its true volume in `chip` and can return. A mask of 5
// clears only register 9.
ChipRegisters withVoices(const ChipRegisters& chip, uint32_t voiceMask) {
    ChipRegisters out = chip;
    for (int v = 0; v < 3; ++v) {
        if (!(voiceMask & (1u << v))) out.r[8 + v] = 0;
    }
    return out;
}

ChipRegisters silenced(const ChipRegisters& chip) {
    ChipRegisters out = chip;
    // Six set bits turn off tone and noise for all three voices.
    out.r[7] = 0x3F;
    out.r[8] = out.r[9] = out.r[10] = 0;
    out.r[13] = 0xFF;
    return out;
}

size_t mostFrameBytes(Protocol protocol) {
    return protocol == Protocol::raw16 ? kRaw16FrameBytes : kPairsMostFrameBytes;
}

// Writes one frame to `out` and returns its length; `out` must have room for the longest. With
// pairs that is 29 bytes: the start byte and 14 registers of two bytes each.
size_t encodeFrame(Protocol protocol, const ChipRegisters& chip, LineRegisters& line, uint8_t* out,
                   uint32_t alwaysSend) {
    size_t n = 0;
    if (protocol == Protocol::raw16) {
        std::memcpy(out, chip.r, 14);
        out[14] = out[15] = 0;
        n = kRaw16FrameBytes;
    } else {
        // No register has the number 0xFF, so where a number is due this byte can only start a
        // frame. Values may still be 0xFF.
        out[n++] = 0xFF;
        for (uint8_t r = 0; r < 13; ++r) {
            if (line.all || line.r[r] != chip.r[r] || (alwaysSend & (1u << r))) {
                out[n++] = r;
                out[n++] = chip.r[r];
            }
        }
        // Not compared with the last value: writing register 13 restarts the envelope, so the same
        // shape written again must be sent again.
        if (chip.r[13] != 0xFF) {
            out[n++] = 13;
            out[n++] = chip.r[13];
        }
    }
    // Remembers what the line now holds, so the next frame of pairs carries only changes.
    std::memcpy(line.r, chip.r, 13);
    line.all = false;
    return n;
}

ChipRegisters faded(const ChipRegisters& chip, int32_t steps) {
    ChipRegisters out = chip;
    for (int v = 0; v < 3; ++v) {
        uint8_t& volume = out.r[8 + v];
        // With this bit the envelope sets the volume and the low four bits are not used, so there
        // is no level to lower.
        if (volume & 0x10) continue;
        volume = static_cast<uint8_t>(std::max(0, (volume & 15) - steps));
    }
    return out;
}

// The gain falls evenly from 1 at frame 0 to 0 at the last, and is turned into steps of 3 dB. With
// a length of 101, frame 50 has a gain of 0.5, about 6 dB, so 2 steps; frame 90 has 0.1, or 20 dB,
// so 7.
int32_t fadeSteps(uint64_t j, uint64_t length) {
    // Keeps the division from 0 and the logarithm from a gain of 0. 16 steps silence even the top
    // level of 15.
    if (length <= 1 || j + 1 >= length) return 16;
    const double gain = static_cast<double>(length - 1 - j) / static_cast<double>(length - 1);
    return std::min(16, static_cast<int32_t>(std::lround(-20.0 * std::log10(gain) / 3.0)));
}
