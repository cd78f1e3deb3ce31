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
#include <array>
#include <bit>
#include <climits>

// The four-lane path, where the target has SSE2 and the build does not ask
// for the scalar path alone (TARVONEL_CHIP_SCALAR, so that the tests run it).
#if defined(__SSE2__) && !defined(TARVONEL_CHIP_SCALAR)
#define TARVONEL_CHIP_SSE2 1
#include <emmintrin.h>
#endif

#include "chip/ym2149.h"

namespace {

// The volume of each drum byte: (byte x 255) / 6.
constexpr std::array<int32_t, 256> drumLevels = [] {
    std::array<int32_t, 256> levels{};
    for (int b = 0; b < 256; ++b) levels[b] = (b * 255) / 6;
    return levels;
}();

}  // namespace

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
        volume = drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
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
#if defined(TARVONEL_CHIP_SSE2)
    if (buzzerIncrement == 0 && (buzzerPhase & 0x80000000u) == 0) {
        // Four samples at a time from a DC ring slot that is a multiple of 4.
        const int32_t head = std::min(count, (4 - (dcRemover.writeIndex & 3)) & 3);
        const int32_t body = (count - head) & ~3;
        renderSamples(buffer, head);
        const bool special = voices[0].sidActive || voices[0].drumActive || voices[1].sidActive ||
                             voices[1].drumActive || voices[2].sidActive || voices[2].drumActive;
        if (special) {
            renderVector<true>(buffer + head, body);
        } else {
            renderVector<false>(buffer + head, body);
        }
        renderSamples(buffer + head + body, count - head - body);
        return;
    }
#endif
    renderSamples(buffer, count);
}

// A few samples (or a whole block where there is no four-lane form): the
// per-sample sequence while a special voice plays, else the plain loop.
void Ym2149Chip::renderSamples(Sample* buffer, int32_t count) {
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

// The envelope's volume at each of the 64 steps (both halves) of the shape.
void Ym2149Chip::shapeVolumes(int32_t out[64]) const {
    const uint8_t* levels = &envelopeTable[envelopeShape][0][0];
    for (int k = 0; k < 64; ++k) out[k] = chipVolumeTable[levels[k]];
}

// The sequence while no SID or drum plays: the volumes, masks and
// increments are fixed for the block, and a stopped sync-buzzer does nothing.
template <bool kBuzzer>
void Ym2149Chip::renderPlain(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    int32_t envelopeVolumes[64];
    shapeVolumes(envelopeVolumes);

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

// The volumes a playing drum gives its voice over the next n samples, and the
// drum's progress: each sample plays the byte under the cursor, then the
// cursor advances and the drum ends once it has passed the last byte. After
// the end the last level stays. volume holds the voice's level on entry and
// the last one on return.
void Ym2149Chip::playDrumVolumes(SpecialVoice& sv, int32_t* out, int32_t n, int32_t& volume) {
    int32_t i = 0;
    const uint32_t step = static_cast<uint32_t>(sv.drumIncrement);
    const uint64_t end = uint64_t{sv.drumLength} << 15;
    if (sv.drumActive && sv.drumIncrement > 0 && end <= UINT32_MAX) {
        // Samples until the one whose advance reaches the end, when the cursor
        // gets there without wrapping.
        const uint64_t untilEnd = (end - sv.drumCursor + step - 1) / step;
        if (uint64_t{sv.drumCursor} + untilEnd * step <= UINT32_MAX) {
            const int32_t playing =
                static_cast<int32_t>(std::min<uint64_t>(untilEnd, static_cast<uint64_t>(n)));
            uint32_t cursor = sv.drumCursor;
            for (; i < playing; ++i) {
                out[i] = drumLevels[sv.drumSamples[cursor >> 15]];
                cursor += step;
            }
            sv.drumCursor = cursor;
            if (playing > 0) volume = out[playing - 1];
            if (static_cast<uint64_t>(playing) == untilEnd) sv.drumActive = 0;
        }
    }
    for (; i < n; ++i) {
        if (sv.drumActive) {
            volume = drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
            sv.drumCursor += step;
            if ((sv.drumCursor >> 15) >= sv.drumLength) sv.drumActive = 0;
        }
        out[i] = volume;
    }
}

// Runs the noise generator through n samples (1 to kNoiseRun) and, when out
// is not null, stores the noise level of each. The clock's whole units give
// the number of generator steps each sample has made in closed form: sample 0
// steps when the clock holds a unit, each later one when the fraction left
// by the one before plus the increment does. The shift register runs up to
// 15 steps at a time: the bits it feeds back next are bit j XOR bit j + 2 of
// the register, j = 0 to 14. Returns the shift register; updates the clock
// and the level.
uint32_t Ym2149Chip::runNoise(uint32_t shifter, uint32_t& clock, uint32_t& level, uint32_t step,
                              int32_t n, uint32_t* out) {
    const uint32_t first = clock >= 0x10000 ? 1 : 0;
    const uint32_t fraction = clock & 0xFFFF;
    const uint64_t total = fraction + uint64_t{step} * static_cast<uint64_t>(n - 1);
    const uint32_t steps =
        first + static_cast<uint32_t>(step >= 0x10000 ? static_cast<uint64_t>(n - 1) : total >> 16);
    clock = static_cast<uint32_t>(total & 0xFFFF) + step;

    // after[j]: the level once j steps are made; a fed-back 0 flips it.
    uint32_t after[kNoiseRun + 1];
    after[0] = level;
    for (uint32_t j = 0; j < steps;) {
        const uint32_t take = std::min<uint32_t>(steps - j, 15);
        const uint32_t fed = (shifter ^ (shifter >> 2)) & ((1u << take) - 1);
        if (out != nullptr) {
            uint32_t l = level;
            for (uint32_t b = 0; b < take; ++b) {
                l ^= 0xFFFFu * (((fed >> b) & 1) ^ 1);
                after[j + 1 + b] = l;
            }
        }
        if ((take - static_cast<uint32_t>(std::popcount(fed))) & 1) level ^= 0xFFFF;
        shifter = (shifter >> take) | (fed << (17 - take));
        j += take;
    }
    if (out == nullptr) return shifter;

    const uint32_t* const made = after + first;
    if (step >= 0x10000) {
        for (int32_t i = 0; i < n; ++i) out[i] = made[i];
    } else {
        uint32_t units = fraction;
        for (int32_t i = 0; i < n; ++i, units += step) out[i] = made[units >> 16];
    }
    return shifter;
}

#if defined(TARVONEL_CHIP_SSE2)
// The same sequence four samples at a time, for blocks of a multiple of 4
// samples that start at a DC ring slot that is a multiple of 4 and run no
// sync-buzzer. Each chunk first steps, sample by sample, what is sequential:
// the noise generator, the envelope, and the voices whose SID or drum plays
// (their volume for each sample); then the mix, the DC removal (a running
// sum is a prefix sum over the four lanes) and the low-pass filter run on
// four lanes.
//
// A SID writes its voice's volume register at every sample, so the voice
// leaves envelope mode and its volume follows the SID's level. A drum opens
// the voice's gates from its first sample on and sets its volume from the
// drum's bytes; once the drum ends the last level stays.
template <bool kSpecial>
void Ym2149Chip::renderVector(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    int32_t envelopeVolumes[64];
    shapeVolumes(envelopeVolumes);

    // Which voices take their volume from a per-sample stream.
    bool sid[3], drum[3], streamed[3];
    for (int v = 0; v < 3; ++v) {
        sid[v] = kSpecial && voices[v].sidActive != 0;
        drum[v] = kSpecial && !sid[v] && voices[v].drumActive != 0;
        streamed[v] = sid[v] || drum[v];
        if (drum[v]) {
            toneMask[v] = 0xFFFF;
            noiseMask[v] = 0xFFFF;
        }
        if (streamed[v]) volumeSource[v] = &fixedVolume[v];
    }

    // The SIDs' phases, four samples apart, and their two volumes.
    __m128i sidPhase[3], sidStep4[3], sidOn[3], lastSidOn[3];
    const __m128i sidOff = _mm_set1_epi32(chipVolumeTable[0]);
    for (int v = 0; v < 3; ++v) {
        const uint32_t p = voices[v].sidPhase, inc = static_cast<uint32_t>(voices[v].sidIncrement);
        sidPhase[v] =
            _mm_setr_epi32(static_cast<int32_t>(p), static_cast<int32_t>(p + inc),
                           static_cast<int32_t>(p + 2 * inc), static_cast<int32_t>(p + 3 * inc));
        sidStep4[v] = _mm_set1_epi32(static_cast<int32_t>(4 * inc));
        sidOn[v] = _mm_set1_epi32(chipVolumeTable[voices[v].sidLevel & 15]);
        lastSidOn[v] = _mm_setzero_si128();
    }

    bool noiseHeard = false;
    for (int v = 0; v < 3; ++v) noiseHeard |= noiseMask[v] != 0xFFFF;

    __m128i phase[3], step4[3], toneOff[3], noiseOff[3], fixed[3], useEnvelope[3];
    for (int v = 0; v < 3; ++v) {
        const int32_t inc = toneIncrement[v];
        const uint32_t p = static_cast<uint32_t>(tonePhase[v]);
        phase[v] = _mm_setr_epi32(static_cast<int32_t>(p),
                                  static_cast<int32_t>(p + static_cast<uint32_t>(inc)),
                                  static_cast<int32_t>(p + 2u * static_cast<uint32_t>(inc)),
                                  static_cast<int32_t>(p + 3u * static_cast<uint32_t>(inc)));
        step4[v] = _mm_set1_epi32(static_cast<int32_t>(4u * static_cast<uint32_t>(inc)));
        toneOff[v] = _mm_set1_epi32(toneMask[v]);
        noiseOff[v] = _mm_set1_epi32(noiseMask[v]);
        const bool envelopeMode = volumeSource[v] == &envelopeVolume;
        useEnvelope[v] = _mm_set1_epi32(envelopeMode ? -1 : 0);
        fixed[v] = _mm_set1_epi32(envelopeMode ? 0 : *volumeSource[v]);
    }
    uint32_t shifter = noiseShifter;
    uint32_t level = noiseLevel, clock = noiseClock;
    const uint32_t noiseStep = static_cast<uint32_t>(noiseIncrement);
    uint32_t counter = envelopeCounter, half = static_cast<uint32_t>(envelopeHalf);
    const uint32_t envelopeStep = envelopeIncrement;
    int32_t* const history = dcRemover.history;
    uint32_t slot = static_cast<uint32_t>(dcRemover.writeIndex);
    __m128i sum = _mm_set1_epi32(dcRemover.runningSum);
    // The DC-free values so far: lanes 2 and 3 hold the two latest.
    __m128i last = _mm_setr_epi32(0, 0, lowPassOlder, lowPassOld);
    const __m128i roundToZero = _mm_set1_epi32(511);
    uint32_t envelope = 0;

    constexpr int32_t kChunk = kNoiseRun;
    alignas(16) uint32_t noise[kChunk];
    alignas(16) uint32_t envelopes[kChunk];
    alignas(16) int32_t volumes[3][kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = std::min(kChunk, count - done);
        // Where no voice lets the noise through, its levels are not kept.
        shifter = runNoise(shifter, clock, level, noiseStep, n, noiseHeard ? noise : nullptr);
        for (int32_t i = 0; i < n; ++i) {
            envelope = static_cast<uint32_t>(envelopeVolumes[(half << 5) | (counter >> 27)]);
            envelopes[i] = envelope;
            counter += envelopeStep;
            half |= static_cast<uint32_t>(counter < envelopeStep);
        }
        for (int v = 0; v < 3; ++v) {
            if (drum[v]) playDrumVolumes(voices[v], volumes[v], n, fixedVolume[v]);
        }
        for (int32_t i = 0; i < n; i += 4) {
            const __m128i noise4 = noiseHeard
                                       ? _mm_load_si128(reinterpret_cast<const __m128i*>(noise + i))
                                       : _mm_setzero_si128();
            const __m128i envelope4 =
                _mm_load_si128(reinterpret_cast<const __m128i*>(envelopes + i));
            __m128i mix = _mm_setzero_si128();
            for (int v = 0; v < 3; ++v) {
                const __m128i tone = _mm_or_si128(_mm_srai_epi32(phase[v], 31), toneOff[v]);
                const __m128i gate = _mm_and_si128(tone, _mm_or_si128(noise4, noiseOff[v]));
                __m128i volume;
                if (kSpecial && sid[v]) {
                    // The SID's level while bit 31 of its phase is set, else level 0.
                    const __m128i on = _mm_srai_epi32(sidPhase[v], 31);
                    volume =
                        _mm_or_si128(_mm_and_si128(on, sidOn[v]), _mm_andnot_si128(on, sidOff));
                    lastSidOn[v] = on;
                    sidPhase[v] = _mm_add_epi32(sidPhase[v], sidStep4[v]);
                } else if (kSpecial && drum[v]) {
                    volume = _mm_load_si128(reinterpret_cast<const __m128i*>(volumes[v] + i));
                } else {
                    volume = _mm_or_si128(fixed[v], _mm_and_si128(envelope4, useEnvelope[v]));
                }
                mix = _mm_add_epi32(mix, _mm_and_si128(gate, volume));
                phase[v] = _mm_add_epi32(phase[v], step4[v]);
            }
            // Running sum: each lane adds its value and drops the ring's oldest.
            __m128i* ring = reinterpret_cast<__m128i*>(history + slot);
            const __m128i delta = _mm_sub_epi32(mix, _mm_loadu_si128(ring));
            _mm_storeu_si128(ring, mix);
            slot = (slot + 4) & 511;
            __m128i prefix = _mm_add_epi32(delta, _mm_slli_si128(delta, 4));
            prefix = _mm_add_epi32(prefix, _mm_slli_si128(prefix, 8));
            const __m128i sums = _mm_add_epi32(_mm_shuffle_epi32(sum, 0xFF), prefix);
            sum = sums;
            const __m128i bias = _mm_and_si128(_mm_srai_epi32(sums, 31), roundToZero);
            const __m128i mean = _mm_srai_epi32(_mm_add_epi32(sums, bias), 9);
            const __m128i x = _mm_sub_epi32(mix, mean);
            // Low-pass over x two back, one back and now.
            const __m128i back1 = _mm_or_si128(_mm_slli_si128(x, 4), _mm_srli_si128(last, 12));
            const __m128i back2 = _mm_or_si128(_mm_slli_si128(x, 8), _mm_srli_si128(last, 8));
            __m128i y =
                _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(back2, 2), _mm_srai_epi32(back1, 1)),
                              _mm_srai_epi32(x, 2));
            last = x;
            // The low 16 bits of each lane, as four Samples.
            y = _mm_srai_epi32(_mm_slli_epi32(y, 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + done + i), _mm_packs_epi32(y, y));
        }
    }

    for (int v = 0; v < 3; ++v) tonePhase[v] = _mm_cvtsi128_si32(phase[v]);
    noiseShifter = shifter;
    noiseLevel = level;
    noiseClock = clock;
    envelopeCounter = counter;
    envelopeHalf = static_cast<int32_t>(half);
    envelopeVolume = static_cast<int32_t>(envelope);
    for (int v = 0; v < 3; ++v) {
        SpecialVoice& sv = voices[v];
        sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement) * static_cast<uint32_t>(count);
        if (sid[v]) {
            // The register keeps the level of the block's last sample.
            const bool on = _mm_cvtsi128_si32(_mm_shuffle_epi32(lastSidOn[v], 0xFF)) != 0;
            registerValues[8 + v] = static_cast<uint8_t>(on ? sv.sidLevel : 0);
            fixedVolume[v] = chipVolumeTable[on ? sv.sidLevel : 0];
        }
    }
    dcRemover.writeIndex = static_cast<int32_t>(slot);
    dcRemover.runningSum = _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 0xFF));
    lowPassOlder = _mm_cvtsi128_si32(_mm_shuffle_epi32(last, 0xAA));
    lowPassOld = _mm_cvtsi128_si32(_mm_shuffle_epi32(last, 0xFF));
}
#endif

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
