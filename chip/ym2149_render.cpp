// Sample generation and the special voices of the chip.
//
// One output sample is made by one fixed sequence:
//    1  step the noise generator if its clock has a whole unit
//    2  take the noise level N for this sample
//    3  look up the envelope level
//    4  let the SID or drum of each voice act
//    5  mix: each voice gives its volume where its square wave (or the
//       mixer's tone-off bit) and its noise (or the noise-off bit) let it
//    6  advance the tone phases, the noise clock and the envelope counter
//    7  enter the envelope's repeating half when the counter wraps
//    8  advance the sync-buzzer and restart the envelope when it fires
//    9  advance the SID phases
//   10  remove the DC level (the mean of the last 512 mixes)
//   11  smooth with the three-tap low-pass filter
// computeSample is that sequence, as written. renderBlock gives the same
// samples and state; while no SID or drum plays it runs the sequence with the
// chip's state held in locals and what cannot change within the block hoisted
// out of the loop.

#include <algorithm>
#include <climits>

#include "chip/ym2149.h"

int32_t Ym2149Chip::frequencyFactor() const { return INT32_MIN / outputRate; }

uint32_t Ym2149Chip::stepNoiseShifter() {
    const uint32_t feedback = (noiseShifter ^ (noiseShifter >> 2)) & 1;
    noiseShifter = (noiseShifter >> 1) | (feedback << 16);
    return feedback ? 0 : 0xFFFF;
}

int32_t Ym2149Chip::lowPass(int32_t x) {
    const int32_t y = (lowPassOlder >> 2) + (lowPassOld >> 1) + (x >> 2);
    lowPassOlder = lowPassOld;
    lowPassOld = x;
    return y;
}

void Ym2149Chip::updateSpecialVoice(int voice, int32_t& volume) {
    SpecialVoice& sv = voices[voice];
    if (sv.sidActive) {
        // A full register write: the level sets the volume and the voice
        // leaves envelope mode.
        setRegister(static_cast<uint32_t>(8 + voice), (sv.sidPhase & 0x80000000u) ? sv.sidLevel : 0);
        return;
    }
    if (sv.drumActive) {
        volume = (sv.drumSamples[sv.drumCursor >> 15] * 255) / 6;
        volumeSource[voice] = &volume;
        toneMask[voice] = 0xFFFF;
        noiseMask[voice] = 0xFFFF;
        sv.drumCursor += static_cast<uint32_t>(sv.drumIncrement);
        if ((sv.drumCursor >> 15) >= sv.drumLength) sv.drumActive = 0;
    }
}

int32_t Ym2149Chip::computeSample() {
    if (noiseClock >= 0x10000) {
        noiseLevel ^= stepNoiseShifter();
        noiseClock &= 0xFFFF;
    }
    const uint32_t noise = noiseLevel;
    envelopeVolume =
        chipVolumeTable[envelopeTable[envelopeShape][envelopeHalf][envelopeCounter >> 27]];
    for (int v = 0; v < 3; ++v) updateSpecialVoice(v, fixedVolume[v]);

    int32_t mix = 0;
    for (int v = 0; v < 3; ++v) {
        const uint32_t tone = static_cast<uint32_t>(tonePhase[v] >> 31);
        mix += static_cast<int32_t>((tone | static_cast<uint32_t>(toneMask[v])) &
                                    (noise | static_cast<uint32_t>(noiseMask[v])) &
                                    static_cast<uint32_t>(*volumeSource[v]));
    }
    for (int v = 0; v < 3; ++v) {
        tonePhase[v] = static_cast<int32_t>(static_cast<uint32_t>(tonePhase[v]) +
                                            static_cast<uint32_t>(toneIncrement[v]));
    }
    noiseClock += static_cast<uint32_t>(noiseIncrement);
    envelopeCounter += envelopeIncrement;
    if (envelopeHalf == 0 && envelopeCounter < envelopeIncrement) envelopeHalf = 1;

    buzzerPhase += static_cast<uint32_t>(buzzerIncrement);
    if (buzzerPhase & 0x80000000u) {
        envelopeCounter = 0;
        envelopeHalf = 0;
        buzzerPhase &= 0x7FFFFFFFu;
    }
    for (SpecialVoice& sv : voices) sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement);

    dcRemover.push(mix);
    return lowPass(mix - dcRemover.mean());
}

void Ym2149Chip::renderBlock(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    const bool special = voices[0].sidActive || voices[0].drumActive || voices[1].sidActive ||
                         voices[1].drumActive || voices[2].sidActive || voices[2].drumActive;
    if (special) {
        for (int32_t i = 0; i < count; ++i) buffer[i] = static_cast<Sample>(computeSample());
    } else if (buzzerIncrement != 0 || (buzzerPhase & 0x80000000u)) {
        renderPlain<true>(buffer, count);
    } else {
        renderPlain<false>(buffer, count);
    }
}

// The sequence while no SID or drum plays: the volumes, masks and
// increments are fixed for the block, and a stopped sync-buzzer does nothing.
template <bool kBuzzer>
void Ym2149Chip::renderPlain(Sample* buffer, int32_t count) {
    // The envelope's volume for each of the 64 steps of the current shape.
    int32_t envelopeVolumes[64];
    const uint8_t* levels = &envelopeTable[envelopeShape][0][0];
    for (int k = 0; k < 64; ++k) envelopeVolumes[k] = chipVolumeTable[levels[k]];

    // Per voice: the gate masks and the volume, or the envelope where the
    // voice follows it (useEnvelope all ones).
    uint32_t toneOff[3], noiseOff[3], fixed[3], useEnvelope[3], phase[3], step[3];
    for (int v = 0; v < 3; ++v) {
        toneOff[v] = static_cast<uint32_t>(toneMask[v]);
        noiseOff[v] = static_cast<uint32_t>(noiseMask[v]);
        useEnvelope[v] = volumeSource[v] == &envelopeVolume ? 0xFFFFFFFFu : 0;
        fixed[v] = static_cast<uint32_t>(*volumeSource[v]) & ~useEnvelope[v];
        phase[v] = static_cast<uint32_t>(tonePhase[v]);
        step[v] = static_cast<uint32_t>(toneIncrement[v]);
    }
    uint32_t shifter = noiseShifter, level = noiseLevel, clock = noiseClock;
    const uint32_t noiseStep = static_cast<uint32_t>(noiseIncrement);
    uint32_t counter = envelopeCounter, half = static_cast<uint32_t>(envelopeHalf);
    const uint32_t envelopeStep = envelopeIncrement;
    uint32_t buzzer = buzzerPhase;
    const uint32_t buzzerStep = static_cast<uint32_t>(buzzerIncrement);
    int32_t* const history = dcRemover.history;
    uint32_t slot = static_cast<uint32_t>(dcRemover.writeIndex);
    int32_t sum = dcRemover.runningSum;
    int32_t older = lowPassOlder, old = lowPassOld;
    uint32_t envelope = 0;

    for (int32_t i = 0; i < count; ++i) {
        // Noise: one generator step when the clock holds a whole unit.
        const uint32_t stepping = 0u - static_cast<uint32_t>(clock >= 0x10000);
        const uint32_t feedback = (shifter ^ (shifter >> 2)) & 1;
        shifter = (((shifter >> 1) | (feedback << 16)) & stepping) | (shifter & ~stepping);
        level ^= (0xFFFFu * (feedback ^ 1)) & stepping;
        clock &= 0xFFFF;

        envelope = static_cast<uint32_t>(envelopeVolumes[(half << 5) | (counter >> 27)]);
        uint32_t mix = 0;
        for (int v = 0; v < 3; ++v) {
            const uint32_t tone = static_cast<uint32_t>(static_cast<int32_t>(phase[v]) >> 31);
            const uint32_t volume = fixed[v] | (envelope & useEnvelope[v]);
            mix += (tone | toneOff[v]) & (level | noiseOff[v]) & volume;
            phase[v] += step[v];
        }
        clock += noiseStep;
        counter += envelopeStep;
        half |= static_cast<uint32_t>(counter < envelopeStep);
        if constexpr (kBuzzer) {
            buzzer += buzzerStep;
            if (buzzer & 0x80000000u) {
                counter = 0;
                half = 0;
                buzzer &= 0x7FFFFFFFu;
            }
        }

        const int32_t s = static_cast<int32_t>(mix);
        sum += s - history[slot];
        history[slot] = s;
        slot = (slot + 1) & 511;
        const int32_t x = s - sum / 512;
        buffer[i] = static_cast<Sample>((older >> 2) + (old >> 1) + (x >> 2));
        older = old;
        old = x;
    }

    for (int v = 0; v < 3; ++v) tonePhase[v] = static_cast<int32_t>(phase[v]);
    noiseShifter = shifter;
    noiseLevel = level;
    noiseClock = clock;
    envelopeCounter = counter;
    envelopeHalf = static_cast<int32_t>(half);
    envelopeVolume = static_cast<int32_t>(envelope);
    buzzerPhase = buzzer;
    for (SpecialVoice& sv : voices) {
        sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement) * static_cast<uint32_t>(count);
    }
    dcRemover.writeIndex = static_cast<int32_t>(slot);
    dcRemover.runningSum = sum;
    lowPassOlder = older;
    lowPassOld = old;
}

// --- Special voices ---------------------------------------------------------

void Ym2149Chip::startDrum(int32_t voice, const uint8_t* samples, uint32_t length,
                           int32_t frequency) {
    if (length == 0) return;
    SpecialVoice& sv = voices[voice];
    sv.drumSamples = samples;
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
