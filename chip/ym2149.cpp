#include "chip/ym2149.h"

#include <algorithm>
#include <cstring>

#include "chip/render_common.h"

namespace {

// One envelope ramp: 16 levels from start x 15 towards end x 15.
struct Ramp {
    int32_t start;
    int32_t end;
};

// Four ramps per shape: ramps 1-2 are the half played once, ramps 3-4 the
// half that repeats for as long as the shape runs.
constexpr Ramp kFall{1, 0}, kRise{0, 1}, kLow{0, 0}, kHigh{1, 1};
constexpr Ramp envelopeShapes[16][4] = {
    {kFall, kLow, kLow, kLow},    {kFall, kLow, kLow, kLow},    {kFall, kLow, kLow, kLow},
    {kFall, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},
    {kRise, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},    {kFall, kFall, kFall, kFall},
    {kFall, kLow, kLow, kLow},    {kFall, kRise, kFall, kRise}, {kFall, kHigh, kHigh, kHigh},
    {kRise, kRise, kRise, kRise}, {kRise, kHigh, kHigh, kHigh}, {kRise, kFall, kRise, kFall},
    {kRise, kLow, kLow, kLow},
};

// Width mask of each register as the chip stores it.
constexpr uint8_t registerMasks[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                       0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};

// The low 32 bits of (clock << shift) / (period x rate), exact in 64 bits:
// the clock is below 2^32 and the largest shift is 28.
uint32_t incrementFor(uint32_t clock, int shift, uint32_t period, int32_t rate) {
    const uint64_t dividend = static_cast<uint64_t>(clock) << shift;
    const uint64_t divisor = static_cast<uint64_t>(period) * static_cast<uint64_t>(rate);
    return static_cast<uint32_t>(dividend / divisor);
}

// The high mode's leak for an output rate: L, as a float, and its powers,
// multiplied out in double and each rounded to float once.
Ym2149Chip::Leak leakFor(int32_t rate) {
    Ym2149Chip::Leak leak{};
    const float feedback = 1.0f - static_cast<float>(2 * 3.14159265358979 * 5.3 / rate);
    double power = 1.0;
    for (int32_t j = 0; j <= Ym2149Chip::kLeakSpan; ++j) {
        leak.power[j] = static_cast<float>(power);
        power *= feedback;
    }
    return leak;
}

}  // namespace

void DcRemover::clear() {
    std::memset(history, 0, sizeof history);
    writeIndex = 0;
    runningSum = 0;
}

Ym2149Chip::Ym2149Chip(uint32_t masterClockHz, uint32_t clockDivider, int32_t rate) {
    // resetChip sets every register-derived field; these are the rest.
    std::memset(registerValues, 0, sizeof registerValues);
    envelopeVolume = 0;
    for (int s = 0; s < 16; ++s) {
        for (int r = 0; r < 4; ++r) {
            const Ramp ramp = envelopeShapes[s][r];
            uint8_t* levels = &envelopeTable[s][r / 2][(r % 2) * 16];
            for (int i = 0; i < 16; ++i) {
                levels[i] = static_cast<uint8_t>(ramp.start * 15 + i * (ramp.end - ramp.start));
            }
        }
    }
    // The high mode's 32 steps a ramp: each ramp of 16 steps made again
    // with 32, rising, falling or holding (at 0 or at 31) as it did.
    for (int s = 0; s < 16; ++s) {
        for (int h = 0; h < 2; ++h) {
            for (int r = 0; r < 2; ++r) {
                const int first = envelopeTable[s][h][16 * r];
                const int last = envelopeTable[s][h][16 * r + 15];
                for (int k = 0; k < 32; ++k) {
                    const int level = first < last   ? k
                                      : first > last ? 31 - k
                                                     : (first == 0 ? 0 : 2 * first + 1);
                    highEnvelopeTable[s][h][32 * r + k] = static_cast<uint8_t>(level);
                }
            }
        }
    }
    chipClock = masterClockHz / clockDivider;
    outputRate = rate;
    high.leak = leakFor(rate);
    for (int i = 0; i < 16; ++i) volumes[i] = chipVolumeTable[static_cast<size_t>(i)];
    for (int v = 0; v < 3; ++v) volumeSource[v] = &fixedVolume[v];
    resetChip();
}

void Ym2149Chip::setChipClock(uint32_t clockHz) { chipClock = clockHz; }

void Ym2149Chip::setOutputRate(int32_t rate) {
    outputRate = rate;
    high.leak = leakFor(rate);
    refreshSteps();
}

void Ym2149Chip::setHighQuality(bool on) {
    if (on && !highQuality) {
        const Leak leak = high.leak;
        high = HighState{};
        high.leak = leak;
    }
    highQuality = on;
}

void Ym2149Chip::setChannels(int32_t count, const int32_t* left, const int32_t* right) {
    const bool wasWeighted = weighted;
    channels = count == 2 ? 2 : 1;
    weighted = channels == 2 && left != nullptr && right != nullptr;
    for (int v = 0; v < 3; ++v) {
        gainLeft[v] = weighted ? left[v] : 0;
        gainRight[v] = weighted ? right[v] : 0;
    }
    // A right channel filtered on its own starts from silence.
    if (weighted && !wasWeighted) {
        dcRemoverRight.clear();
        // Both rings advance a slot a sample together.
        dcRemoverRight.writeIndex = dcRemover.writeIndex;
        lowPassOlderRight = 0;
        lowPassOldRight = 0;
    }
}

void Ym2149Chip::setVoiceMask(uint32_t mask) {
    for (int v = 0; v < 3; ++v) voiceOn[v] = (mask >> v) & 1 ? 0xFFFFFFFFu : 0;
}

void Ym2149Chip::setModel(ChipModel newModel) {
    model = newModel;
    const std::array<int32_t, 16>& table =
        model == ChipModel::ay8910 ? ayVolumeTable : chipVolumeTable;
    for (int i = 0; i < 16; ++i) volumes[i] = table[static_cast<size_t>(i)];
    // The fixed volumes come from the table: written again, as the registers hold them.
    for (uint32_t r = 8; r <= 10; ++r) {
        const int v = static_cast<int>(r - 8);
        fixedVolume[v] = volumes[registerValues[r] & 15];
    }
}

void Ym2149Chip::refreshSteps() {
    for (int v = 0; v < 3; ++v) updateTone(v);
    updateNoise();
    updateEnvelope();
}

void Ym2149Chip::resetChip() {
    for (uint32_t r = 0; r < 14; ++r) setRegister(r, 0);
    setRegister(7, 255);
    // The writes above skip the registers that already held 0.
    refreshSteps();
    noiseLevel = 0xFFFF;
    noiseShifter = 1;
    for (int32_t v = 0; v < 3; ++v) stopSid(v);
    envelopeShape = 0;
    envelopeHalf = 0;
    envelopeCounter = 0;
    dcRemover.clear();
    dcRemoverRight.clear();
    lowPassOlderRight = 0;
    lowPassOldRight = 0;
    std::memset(voices, 0, sizeof voices);
    stopSyncBuzzer();
    lowPassOlder = 0;
    lowPassOld = 0;
    for (bool& f : fixedFromDrum) f = false;
    // The high mode starts again from silence.
    const Leak leak = high.leak;
    high = HighState{};
    high.leak = leak;
}

int32_t Ym2149Chip::toneIncrementFor(uint8_t coarse, uint8_t fine) const {
    const uint32_t period = (coarse & 15u) * 256u + fine;
    if (period <= 5) return 0;
    // Below 44100 Hz a tone whose step reaches half a cycle a sample is held,
    // as the low periods are; from 44100 Hz on the step is what it always
    // was (its low 32 bits), so that the output there stays as it is.
    if (outputRate < 44100) {
        const uint64_t full = (static_cast<uint64_t>(chipClock) << 28) /
                              (uint64_t{period} * static_cast<uint64_t>(outputRate));
        if (full >= 0x80000000u) return 0;
    }
    return static_cast<int32_t>(incrementFor(chipClock, 28, period, outputRate));
}

int32_t Ym2149Chip::noiseIncrementFor(uint8_t period) const {
    const uint32_t p = period & 31u;
    if (p < 3) return 0;
    return static_cast<int32_t>(incrementFor(chipClock, 12, p, outputRate));
}

uint32_t Ym2149Chip::envelopeIncrementFor(uint8_t coarse, uint8_t fine) const {
    const uint32_t period = coarse * 256u + fine;
    if (period < 3) return 0;
    return incrementFor(chipClock, 23, period, outputRate);
}

void Ym2149Chip::updateTone(int voice) {
    stepClock[voice] = chipClock;
    toneIncrement[voice] =
        toneIncrementFor(registerValues[2 * voice + 1], registerValues[2 * voice]);
    // A silent voice holds its output high, so that its volume still counts.
    if (toneIncrement[voice] == 0) tonePhase[voice] = static_cast<int32_t>(0x80000000u);
}

void Ym2149Chip::updateNoise() {
    stepClock[3] = chipClock;
    noiseIncrement = noiseIncrementFor(registerValues[6]);
    if (noiseIncrement == 0) {
        noiseClock = 0;
        noiseLevel = 0xFFFF;
    }
}

void Ym2149Chip::updateEnvelope() {
    stepClock[4] = chipClock;
    envelopeIncrement = envelopeIncrementFor(registerValues[12], registerValues[11]);
}

void Ym2149Chip::setRegister(uint32_t index, int32_t value) {
    if (index > 13) return;
    const uint8_t stored = static_cast<uint8_t>(value) & registerMasks[index];
    // A period written again keeps its step, unless the clock has changed
    // since the step was made: the divides are skipped (songs write every
    // register every frame). A new rate makes every step again.
    if (stored == registerValues[index] && index != 7 && (index < 8 || index > 10) && index != 13 &&
        stepClock[index <= 5   ? index / 2
                  : index == 6 ? 3
                               : 4] == chipClock) {
        return;
    }
    registerValues[index] = stored;
    switch (index) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            updateTone(static_cast<int>(index / 2));
            break;
        case 6:
            updateNoise();
            break;
        case 7:
            for (int v = 0; v < 3; ++v) {
                toneMask[v] = (stored & (1u << v)) ? 0xFFFF : 0;
                noiseMask[v] = (stored & (8u << v)) ? 0xFFFF : 0;
            }
            break;
        case 8:
        case 9:
        case 10: {
            const int v = static_cast<int>(index - 8);
            fixedFromDrum[v] = false;
            fixedVolume[v] = volumes[stored & 15];
            volumeSource[v] = (stored & 0x10) ? &envelopeVolume : &fixedVolume[v];
            break;
        }
        case 11:
        case 12:
            updateEnvelope();
            break;
        case 13:
            if (tap != nullptr) tap->envelopeWritten = true;
            envelopeShape = stored & 15;
            envelopeCounter = 0;
            envelopeHalf = 0;
            break;
    }
}

int32_t Ym2149Chip::getRegister(int32_t index) const {
    if (index < 0 || index > 13) return -1;
    return registerValues[index];
}

// --- Special voices ---------------------------------------------------------

void Ym2149Chip::startDrum(int32_t voice, const uint8_t* samples, uint32_t length,
                           int32_t frequency, bool fourBit) {
    if (length == 0) return;
    SpecialVoice& sv = voices[voice];
    sv.drumSamples = samples;
    sv.drumLevels = fourBit ? volumes : kDrumLevels.data();
    sv.drumCursor = 0;
    sv.drumLength = length;
    const int64_t increment = (int64_t{frequency} * 32768) / outputRate;
    sv.drumIncrement = static_cast<int32_t>(std::min<int64_t>(increment, INT32_MAX));
    sv.drumActive = 1;
}

void Ym2149Chip::stopDrum(int32_t voice) { voices[voice].drumActive = 0; }

void Ym2149Chip::startSid(int32_t voice, int32_t frequency, int32_t level) {
    SpecialVoice& sv = voices[voice];
    sv.sidIncrement = static_cast<int32_t>(static_cast<uint32_t>(frequency) *
                                           static_cast<uint32_t>(frequencyFactor()));
    sv.sidLevel = level & 15;
    sv.sidActive = 1;
}

void Ym2149Chip::stopSid(int32_t voice) { voices[voice].sidActive = 0; }

void Ym2149Chip::startSinusSid(int32_t, int32_t, int32_t) {}

void Ym2149Chip::startSyncBuzzer(int32_t frequency, int32_t shape) {
    buzzerIncrement = static_cast<int32_t>(static_cast<uint32_t>(frequency) *
                                           static_cast<uint32_t>(frequencyFactor()));
    envelopeShape = shape & 15;
    buzzerPhase = 0;
    buzzerActive = 1;
}

void Ym2149Chip::stopSyncBuzzer() {
    buzzerActive = 0;
    buzzerPhase = 0;
    buzzerIncrement = 0;
}
