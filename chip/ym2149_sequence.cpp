// The chip's per-sample sequence, as written: each output sample by one
// fixed sequence of steps, the reference every faster path must equal.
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
// samples and state by one of its paths (chip/ym2149_render.cpp).

#include <algorithm>
#include <climits>

#include "chip/render_common.h"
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
        setRegister(static_cast<uint32_t>(8 + voice),
                    (sv.sidPhase & 0x80000000u) ? sv.sidLevel : 0);
        return;
    }
    if (sv.drumActive) {
        volume = sv.drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
        fixedFromDrum[voice] = true;
        volumeSource[voice] = &volume;
        toneMask[voice] = 0xFFFF;
        noiseMask[voice] = 0xFFFF;
        sv.drumCursor += static_cast<uint32_t>(sv.drumIncrement);
        if ((sv.drumCursor >> 15) >= sv.drumLength) sv.drumActive = 0;
    }
}

void Ym2149Chip::stepVoices(uint32_t terms[3]) {
    if (noiseClock >= 0x10000) {
        noiseLevel ^= stepNoiseShifter();
        noiseClock &= 0xFFFF;
    }
    const uint32_t noise = noiseLevel;
    envelopeVolume = volumes[envelopeTable[envelopeShape][envelopeHalf][envelopeCounter >> 27]];
    for (int v = 0; v < 3; ++v) updateSpecialVoice(v, fixedVolume[v]);

    for (int v = 0; v < 3; ++v) {
        const uint32_t tone = static_cast<uint32_t>(tonePhase[v] >> 31);
        terms[v] = (tone | static_cast<uint32_t>(toneMask[v])) &
                   (noise | static_cast<uint32_t>(noiseMask[v])) &
                   static_cast<uint32_t>(*volumeSource[v]) & voiceOn[v];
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
        if (tap != nullptr) tap->buzzerRestarted = true;
    }
    for (SpecialVoice& sv : voices) sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement);
}

int32_t Ym2149Chip::filterChannel(int32_t channel, int32_t mix) {
    if (channel == 0) {
        dcRemover.push(mix);
        return lowPass(mix - dcRemover.mean());
    }
    dcRemoverRight.push(mix);
    const int32_t x = mix - dcRemoverRight.mean();
    const int32_t y = (lowPassOlderRight >> 2) + (lowPassOldRight >> 1) + (x >> 2);
    lowPassOlderRight = lowPassOldRight;
    lowPassOldRight = x;
    return y;
}

int32_t Ym2149Chip::computeSample() {
    uint32_t t[3];
    stepVoices(t);
    return filterChannel(0, static_cast<int32_t>(t[0] + t[1] + t[2]));
}

void Ym2149Chip::computeFrame(int32_t* out) {
    uint32_t t[3];
    stepVoices(t);
    if (weighted) {
        // Each term below 2^14 and each gain at most 256: the sums stay
        // below 2^24.
        int32_t left = 0, right = 0;
        for (int v = 0; v < 3; ++v) {
            left += gainLeft[v] * static_cast<int32_t>(t[v]);
            right += gainRight[v] * static_cast<int32_t>(t[v]);
        }
        out[0] = filterChannel(0, left >> 8);
        out[1] = filterChannel(1, right >> 8);
        return;
    }
    out[0] = filterChannel(0, static_cast<int32_t>(t[0] + t[1] + t[2]));
    if (channels == 2) out[1] = out[0];
}

// The envelope's volume at each of the 64 steps (both halves) of the shape,
// made again only when the shape or the model has changed since: a song
// renders several blocks a frame and changes its shape seldom.
const int32_t* Ym2149Chip::shapeVolumes() {
    if (shapeCachedFor != envelopeShape + 16 * static_cast<int32_t>(model)) {
        const uint8_t* levels = &envelopeTable[envelopeShape][0][0];
        for (int k = 0; k < 64; ++k) shapeCache[k] = volumes[levels[k]];
        shapeCachedFor = envelopeShape + 16 * static_cast<int32_t>(model);
    }
    return shapeCache;
}

// Here, beside the sequence, so that each sample's steps are inlined into
// the loop.
void Ym2149Chip::renderBySequence(Sample* buffer, int32_t count) {
    int32_t frame[2];
    for (int32_t i = 0; i < count; ++i) {
        computeFrame(frame);
        for (int32_t c = 0; c < channels; ++c)
            buffer[i * channels + c] = static_cast<Sample>(frame[c]);
    }
}
