// The chip's scalar path: the per-sample sequence while no SID or drum plays,
// with what is fixed for the block taken out of the loop (renderPlain), and
// renderSamples, which renders a few samples (or a whole block where there is
// no lanes path) by it or, while a special voice plays, by the sequence. It
// gives the samples and state computeSample gives.

#include <algorithm>
#include <climits>

#include "chip/render_common.h"
#include "chip/ym2149.h"

// The sequence while no SID or drum plays: the volumes, masks and
// increments are fixed for the block, and a stopped sync-buzzer does nothing.
template <bool kBuzzer, int kOutput>
void Ym2149Chip::renderPlain(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    const int32_t* const envelopeVolumes = shapeVolumes();

    // Per voice: the gate masks and the volume, or the envelope where the
    // voice follows it (useEnvelope all ones).
    uint32_t toneOff[3], noiseOff[3], fixed[3], useEnvelope[3], phase[3], step[3];
    for (int v = 0; v < 3; ++v) {
        toneOff[v] = static_cast<uint32_t>(toneMask[v]);
        noiseOff[v] = static_cast<uint32_t>(noiseMask[v]);
        useEnvelope[v] = volumeSource[v] == &envelopeVolume ? 0xFFFFFFFFu : 0;
        fixed[v] = static_cast<uint32_t>(*volumeSource[v]) & ~useEnvelope[v] & voiceOn[v];
        useEnvelope[v] &= voiceOn[v];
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
    int32_t* const historyRight = dcRemoverRight.history;
    int32_t sumRight = dcRemoverRight.runningSum;
    int32_t olderRight = lowPassOlderRight, oldRight = lowPassOldRight;
    int32_t left[3], right[3];
    for (int v = 0; v < 3; ++v) {
        left[v] = gainLeft[v];
        right[v] = gainRight[v];
    }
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
        int32_t mixLeft = 0, mixRight = 0;
        for (int v = 0; v < 3; ++v) {
            const uint32_t tone = static_cast<uint32_t>(static_cast<int32_t>(phase[v]) >> 31);
            const uint32_t volume = fixed[v] | (envelope & useEnvelope[v]);
            const uint32_t term = (tone | toneOff[v]) & (level | noiseOff[v]) & volume;
            if constexpr (kOutput == kOutputWeighted) {
                mixLeft += left[v] * static_cast<int32_t>(term);
                mixRight += right[v] * static_cast<int32_t>(term);
            } else {
                mix += term;
            }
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

        const int32_t s = kOutput == kOutputWeighted ? mixLeft >> 8 : static_cast<int32_t>(mix);
        sum += s - history[slot];
        history[slot] = s;
        const int32_t x = s - sum / 512;
        const Sample y = static_cast<Sample>((older >> 2) + (old >> 1) + (x >> 2));
        older = old;
        old = x;
        if constexpr (kOutput == kOutputMono) {
            buffer[i] = y;
        } else if constexpr (kOutput == kOutputTwice) {
            buffer[2 * i] = y;
            buffer[2 * i + 1] = y;
        } else {
            const int32_t r = mixRight >> 8;
            sumRight += r - historyRight[slot];
            historyRight[slot] = r;
            const int32_t xr = r - sumRight / 512;
            buffer[2 * i] = y;
            buffer[2 * i + 1] =
                static_cast<Sample>((olderRight >> 2) + (oldRight >> 1) + (xr >> 2));
            olderRight = oldRight;
            oldRight = xr;
        }
        slot = (slot + 1) & 511;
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
    if constexpr (kOutput == kOutputWeighted) {
        dcRemoverRight.writeIndex = static_cast<int32_t>(slot);
        dcRemoverRight.runningSum = sumRight;
        lowPassOlderRight = olderRight;
        lowPassOldRight = oldRight;
    }
}

// A few samples (or a whole block where there is no lanes form): the
// per-sample sequence while a special voice plays, else the plain loop.
void Ym2149Chip::renderSamples(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    const bool special = voices[0].sidActive || voices[0].drumActive || voices[1].sidActive ||
                         voices[1].drumActive || voices[2].sidActive || voices[2].drumActive;
    if (special) {
        renderBySequence(buffer, count);
        return;
    }
    const bool buzzer = buzzerIncrement != 0 || (buzzerPhase & 0x80000000u);
    const int output = weighted ? kOutputWeighted : channels == 2 ? kOutputTwice : kOutputMono;
    switch (output * 2 + (buzzer ? 1 : 0)) {
        case kOutputMono * 2:
            return renderPlain<false, kOutputMono>(buffer, count);
        case kOutputMono * 2 + 1:
            return renderPlain<true, kOutputMono>(buffer, count);
        case kOutputTwice * 2:
            return renderPlain<false, kOutputTwice>(buffer, count);
        case kOutputTwice * 2 + 1:
            return renderPlain<true, kOutputTwice>(buffer, count);
        case kOutputWeighted * 2:
            return renderPlain<false, kOutputWeighted>(buffer, count);
        default:
            return renderPlain<true, kOutputWeighted>(buffer, count);
    }
}
