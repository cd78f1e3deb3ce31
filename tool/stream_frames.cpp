// The frames tarvonel-stream sends: see stream_frames.h.

#include "tool/stream_frames.h"

#include <cstring>

namespace {

// The bits of each register that the chip keeps.
constexpr uint8_t kRegisterMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                        0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};

// The YM2 player's drum table holds this many drums; a higher number starts
// none.
constexpr uint8_t kYm2DrumCount = 40;

// The voice (0-2) an effect's code byte names in its bits 4 and 5, or -1.
int effectVoice(uint8_t code) { return ((code >> 4) & 3) - 1; }

// Whether an effect timer runs: a prescaler selected (bits 5-7 of its
// selector byte) and a count that is not 0.
bool timerRuns(uint8_t selector, uint8_t count) { return (selector >> 5) != 0 && count != 0; }

bool contains(const char* text, const char* part) {
    return text != nullptr && std::strstr(text, part) != nullptr;
}

}  // namespace

RowKind rowKindOf(const char* typeText, bool& hasDrums) {
    hasDrums = contains(typeText, "digidrums");
    if (typeText == nullptr) return RowKind::plain;
    if (std::strcmp(typeText, "YM 2") == 0) return RowKind::ym2;
    if (std::strncmp(typeText, "YM 5", 4) == 0) return RowKind::ym5;
    if (std::strncmp(typeText, "YM 6", 4) == 0) return RowKind::ym6;
    return RowKind::plain;
}

uint32_t effectsOf(RowKind kind, bool hasDrums, const uint8_t row[16]) {
    switch (kind) {
        case RowKind::plain:
            return 0;
        case RowKind::ym2:
            if ((row[10] & 0x80) != 0 && row[12] != 0 && (row[10] & 0x7F) < kYm2DrumCount)
                return kMissingYm2Drum;
            return 0;
        case RowKind::ym5: {
            // Slot 1 is always a SID, slot 2 always a digidrum.
            uint32_t effects = 0;
            if (effectVoice(row[1]) >= 0 && timerRuns(row[6], row[14])) effects |= kMissingSid;
            if (hasDrums && effectVoice(row[3]) >= 0 && timerRuns(row[8], row[15]))
                effects |= kMissingDigidrum;
            return effects;
        }
        case RowKind::ym6: {
            // Two slots, each a code byte whose bits 6 and 7 say which effect.
            constexpr int kSlots[2][3] = {{1, 6, 14}, {3, 8, 15}};
            constexpr uint32_t kKinds[4] = {kMissingSid, kMissingDigidrum, kMissingSinusSid,
                                            kMissingSyncBuzzer};
            uint32_t effects = 0;
            for (const auto& slot : kSlots) {
                const uint8_t code = row[slot[0]];
                if (effectVoice(code) < 0 || !timerRuns(row[slot[1]], row[slot[2]])) continue;
                const uint32_t effect = kKinds[code >> 6];
                if (effect != kMissingDigidrum || hasDrums) effects |= effect;
            }
            return effects;
        }
    }
    return 0;
}

std::string effectsText(uint32_t effects) {
    const char* const kNames[] = {"SIDs", "sinus SIDs", "digidrums", "the sync-buzzer",
                                  "YM2 drums"};
    std::string names[5];
    int count = 0;
    for (int bit = 0; bit < 5; ++bit) {
        if (effects & (1u << bit)) names[count++] = kNames[bit];
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += i == count - 1 ? " and " : ", ";
        text += names[i];
    }
    return text;
}

void playRow(RowKind kind, const uint8_t row[16], ChipRegisters& chip) {
    for (int r = 0; r <= 10; ++r) chip.r[r] = row[r] & kRegisterMasks[r];
    if (kind == RowKind::ym2) {
        if (row[13] != 0xFF) {
            chip.r[11] = row[11];
            chip.r[12] = 0;
            chip.r[13] = 10;
        } else {
            chip.r[13] = 0xFF;
        }
        if (row[10] & 0x80) {
            chip.r[7] |= 0x24;
            chip.r[10] = 0;
        }
        return;
    }
    chip.r[11] = row[11];
    chip.r[12] = row[12];
    chip.r[13] = row[13] == 0xFF ? 0xFF : row[13] & kRegisterMasks[13];
}

ChipRegisters withVoices(const ChipRegisters& chip, uint32_t voiceMask) {
    ChipRegisters out = chip;
    for (int v = 0; v < 3; ++v) {
        if (!(voiceMask & (1u << v))) out.r[8 + v] = 0;
    }
    return out;
}

ChipRegisters silenced(const ChipRegisters& chip) {
    ChipRegisters out = chip;
    out.r[7] = 0x3F;
    out.r[8] = out.r[9] = out.r[10] = 0;
    out.r[13] = 0xFF;
    return out;
}

size_t mostFrameBytes(Protocol protocol) {
    return protocol == Protocol::raw16 ? kRaw16FrameBytes : kPairsMostFrameBytes;
}

size_t encodeFrame(Protocol protocol, const ChipRegisters& chip, LineRegisters& line, uint8_t* out,
                   uint32_t alwaysSend) {
    size_t n = 0;
    if (protocol == Protocol::raw16) {
        std::memcpy(out, chip.r, 14);
        out[14] = out[15] = 0;
        n = kRaw16FrameBytes;
    } else {
        out[n++] = 0xFF;
        for (uint8_t r = 0; r < 13; ++r) {
            if (line.all || line.r[r] != chip.r[r] || (alwaysSend & (1u << r))) {
                out[n++] = r;
                out[n++] = chip.r[r];
            }
        }
        if (chip.r[13] != 0xFF) {
            out[n++] = 13;
            out[n++] = chip.r[13];
        }
    }
    std::memcpy(line.r, chip.r, 13);
    line.all = false;
    return n;
}
