// The lanes paths' sequential parts: per chunk, the noise generator's
// levels, the envelope's levels with the sync-buzzer's restarts and the
// volumes of the drums, one sample after another, which the lanes pass
// (chip/render_lanes.h) then mixes W samples at a time.

#include <algorithm>
#include <climits>
#include <cmath>

#include "chip/render_common.h"
#include "chip/render_lanes.h"
#include "chip/ym2149.h"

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
            const uint8_t* const bytes = sv.drumSamples;
            const int32_t* const levels = sv.drumLevels;
            const uint32_t step2 = 2 * step, step3 = 3 * step, step4 = 4 * step;
            for (; i + 4 <= playing; i += 4, cursor += step4) {
                out[i] = levels[bytes[cursor >> 15]];
                out[i + 1] = levels[bytes[(cursor + step) >> 15]];
                out[i + 2] = levels[bytes[(cursor + step2) >> 15]];
                out[i + 3] = levels[bytes[(cursor + step3) >> 15]];
            }
            for (; i < playing; ++i) {
                out[i] = levels[bytes[cursor >> 15]];
                cursor += step;
            }
            sv.drumCursor = cursor;
            if (playing > 0) volume = out[playing - 1];
            if (static_cast<uint64_t>(playing) == untilEnd) sv.drumActive = 0;
        }
    }
    for (; i < n && sv.drumActive; ++i) {
        volume = sv.drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
        sv.drumCursor += step;
        if ((sv.drumCursor >> 15) >= sv.drumLength) sv.drumActive = 0;
        out[i] = volume;
    }
    // Ended: the last level stays.
    std::fill(out + i, out + n, volume);
}

// Runs the noise generator through n samples (1 to kNoiseRun) and, when out
// is not null, stores the noise level of each; when bits is not null, stores
// instead, as 256 bits in 8 words, the level (1 for 0xFFFF) after each step
// from the first one sample 0 hears: sample i hears bit
// (clock's fraction + i x step) >> 16, or bit i for a step of a unit or more.
// The clock's whole units give the number of generator steps each sample has
// made in closed form: sample 0 steps when the clock holds a unit, each later
// one when the fraction left by the one before plus the increment does. The
// shift register runs up to 15 steps at a time: the bits it feeds back next
// are bit j XOR bit j + 2 of the register, j = 0 to 14. Returns the shift
// register; updates the clock and the level.
uint32_t Ym2149Chip::runNoise(uint32_t shifter, uint32_t& clock, uint32_t& level, uint32_t step,
                              int32_t n, uint32_t* out, uint32_t* bits) {
    const uint32_t first = clock >= 0x10000 ? 1 : 0;
    const uint32_t fraction = clock & 0xFFFF;
    const uint64_t total = fraction + uint64_t{step} * static_cast<uint64_t>(n - 1);
    const uint32_t steps =
        first + static_cast<uint32_t>(step >= 0x10000 ? static_cast<uint64_t>(n - 1) : total >> 16);
    clock = static_cast<uint32_t>(total & 0xFFFF) + step;

    // after[j]: the level once j steps are made; a fed-back 0 flips it. The
    // same as bits: afterBits bit j.
    uint32_t after[kNoiseRun + 1];
    uint64_t afterBits[5] = {level != 0 ? 1u : 0u, 0, 0, 0, 0};
    after[0] = level;
    for (uint32_t j = 0; j < steps;) {
        const uint32_t take = std::min<uint32_t>(steps - j, 15);
        const uint32_t mask = (1u << take) - 1;
        const uint32_t fed = (shifter ^ (shifter >> 2)) & mask;
        if (out != nullptr) {
            uint32_t l = level;
            for (uint32_t b = 0; b < take; ++b) {
                l ^= 0xFFFFu * (((fed >> b) & 1) ^ 1);
                after[j + 1 + b] = l;
            }
        }
        if (bits != nullptr) {
            // Bit b of the prefix XOR of the flips: the level after b + 1
            // steps differs from the level now.
            uint32_t flips = ~fed & mask;
            flips ^= flips << 1;
            flips ^= flips << 2;
            flips ^= flips << 4;
            flips ^= flips << 8;
            const uint64_t levels = (level != 0 ? ~flips : flips) & mask;
            const uint32_t at = j + 1;
            afterBits[at >> 6] |= levels << (at & 63);
            if ((at & 63) + take > 64) afterBits[(at >> 6) + 1] |= levels >> (64 - (at & 63));
        }
        if ((take ^ parity(fed)) & 1) level ^= 0xFFFF;
        shifter = (shifter >> take) | (fed << (17 - take));
        j += take;
    }
    if (bits != nullptr) {
        for (uint32_t w = 0; w < 8; ++w) {
            const uint32_t from = first + 32 * w;
            uint64_t word = afterBits[from >> 6] >> (from & 63);
            if ((from & 63) > 32) word |= afterBits[(from >> 6) + 1] << (64 - (from & 63));
            bits[w] = static_cast<uint32_t>(word);
        }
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

void Ym2149Chip::beginLanes(LaneBlock& b) {
    b.envelopeVolumes = shapeVolumes();
    b.noiseHeard = false;
    b.envelopeHeard = false;
    for (int v = 0; v < 3; ++v) {
        // A SID writes its voice's volume register at every sample, so the
        // voice leaves envelope mode and follows the SID's level. A drum
        // opens the voice's gates from its first sample on; once it ends its
        // last level stays.
        b.sid[v] = voices[v].sidActive != 0;
        b.drum[v] = !b.sid[v] && voices[v].drumActive != 0;
        if (b.drum[v]) {
            toneMask[v] = 0xFFFF;
            noiseMask[v] = 0xFFFF;
        }
        if (b.sid[v] || b.drum[v]) volumeSource[v] = &fixedVolume[v];
        // A muted voice's term is 0: its volumes are folded to 0 here, and it
        // hears neither the noise nor the envelope. Its drum still plays on.
        const bool heard = voiceOn[v] != 0;
        const bool envelopeMode = volumeSource[v] == &envelopeVolume;
        b.drumHeard[v] = b.drum[v] && heard;
        b.envelopeHeard |= envelopeMode && heard;
        b.noiseHeard |= noiseMask[v] != 0xFFFF && heard;
        b.toneOff[v] = static_cast<uint32_t>(toneMask[v]);
        b.noiseOff[v] = static_cast<uint32_t>(noiseMask[v]);
        b.useEnvelope[v] = envelopeMode ? voiceOn[v] : 0;
        b.fixed[v] = (envelopeMode ? 0 : static_cast<uint32_t>(*volumeSource[v])) & voiceOn[v];
        b.tonePhase[v] = static_cast<uint32_t>(tonePhase[v]);
        b.toneStep[v] = static_cast<uint32_t>(toneIncrement[v]);
        b.sidPhase[v] = voices[v].sidPhase;
        b.sidStep[v] = static_cast<uint32_t>(voices[v].sidIncrement);
        b.sidOnVolume[v] = static_cast<int32_t>(
            static_cast<uint32_t>(volumes[voices[v].sidLevel & 15]) & voiceOn[v]);
        b.sidOffVolume[v] = static_cast<int32_t>(static_cast<uint32_t>(volumes[0]) & voiceOn[v]);
    }
    b.noiseAsBits = false;
    b.shifter = noiseShifter;
    b.level = noiseLevel;
    b.clock = noiseClock;
    b.noiseStep = static_cast<uint32_t>(noiseIncrement);
    b.counter = envelopeCounter;
    b.half = static_cast<uint32_t>(envelopeHalf);
    b.envelopeStep = envelopeIncrement;
    b.buzzer = buzzerPhase;
    b.buzzerStep = static_cast<uint32_t>(buzzerIncrement);
    b.envelope = static_cast<uint32_t>(envelopeVolume);
    // The divisions of the envelope's runs and the buzzer's restarts, made
    // once a block.
    b.envelopeReciprocal = b.envelopeStep != 0 ? 1.0 / b.envelopeStep : 0.0;
    const uint64_t buzzerMove =
        b.buzzerStep & 0x80000000u ? (uint64_t{1} << 32) - b.buzzerStep : b.buzzerStep;
    b.buzzerReciprocal = buzzerMove != 0 ? 1.0 / static_cast<double>(buzzerMove) : 0.0;
}

void Ym2149Chip::runLaneChunk(LaneBlock& b, int32_t n) {
    // Where no voice lets the noise through, its levels are not kept; where
    // the lanes read them as bits, they come as bits.
    b.noiseFraction = b.noiseStep >= 0x10000 ? 0 : b.clock & 0xFFFF;
    b.noiseLaneStep = std::min<uint32_t>(b.noiseStep, 0x10000);
    const bool levels = b.noiseHeard && !b.noiseAsBits;
    b.shifter = runNoise(b.shifter, b.clock, b.level, b.noiseStep, n, levels ? b.noise : nullptr,
                         b.noiseHeard && b.noiseAsBits ? b.noiseWords : nullptr);
    runEnvelope(b, n);
    for (int v = 0; v < 3; ++v) {
        if (b.drum[v]) {
            playDrumVolumes(voices[v], b.volumes[v], n, fixedVolume[v]);
            fixedFromDrum[v] = true;
        }
    }
}

namespace {

// The least q with q x step >= x, for 0 < step < 2^32 and 1 <= x <= 2^33:
// 1 + floor((x - 1) / step) from a multiplication by the step's reciprocal,
// set right in integers (the estimate is off by at most one). The
// conversions are signed, one instruction each: the values stay far below
// 2^63.
uint64_t ceilDivide(uint64_t x, uint64_t step, double reciprocal) {
    uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(
                     static_cast<double>(static_cast<int64_t>(x - 1)) * reciprocal)) +
                 1;
    if (q * step < x) {
        ++q;
    } else if ((q - 1) * step >= x) {
        --q;
    }
    return q;
}

// count copies of value from out on, stored 8 at a time: up to 7 more
// are written past them, which the caller has room for (and writes again).
void fillEight(uint32_t* out, int32_t count, uint32_t value) {
    for (int32_t k = 0; k < count; k += 8) {
        for (int32_t j = 0; j < 8; ++j) out[k + j] = value;
    }
}

// The envelope between two restarts: count samples of levels from out on
// (out null: none kept; else out has room for 7 more), the counter moving
// one step a sample and entering the second half when it wraps. Updates the
// counter, the half and the last sample's level.
void envelopeStretch(const int32_t* volumes, uint32_t& counterState, uint32_t& halfState,
                     uint32_t step, double reciprocal, uint32_t* out, int32_t count,
                     uint32_t& levelState) {
    // Locals: out points into the same block as the state, which the stores
    // would otherwise make the compiler reload.
    uint32_t counter = counterState, half = halfState, level = levelState;
    if (out == nullptr) {
        // Nothing hears the levels: only where the counter ends matters.
        const uint64_t last = counter + uint64_t{step} * static_cast<uint64_t>(count - 1);
        const uint32_t lastHalf = half | static_cast<uint32_t>(last >> 32 != 0);
        level =
            static_cast<uint32_t>(volumes[(lastHalf << 5) | (static_cast<uint32_t>(last) >> 27)]);
        const uint64_t end = last + step;
        half = lastHalf | static_cast<uint32_t>(end >> 32 != 0);
        counter = static_cast<uint32_t>(end);
    } else if (step > (1u << 24)) {
        // Fewer than 8 samples a level: one at a time.
        for (int32_t i = 0; i < count; ++i) {
            level = static_cast<uint32_t>(volumes[(half << 5) | (counter >> 27)]);
            out[i] = level;
            counter += step;
            half |= static_cast<uint32_t>(counter < step);
        }
    } else {
        // Each level holds for a run that ends where the counter's step
        // number changes (or, at the last step, where it wraps into the
        // second half).
        for (int32_t i = 0; i < count;) {
            level = static_cast<uint32_t>(volumes[(half << 5) | (counter >> 27)]);
            const uint64_t boundary = (uint64_t{counter >> 27} + 1) << 27;
            const uint64_t until =
                step == 0 ? UINT64_MAX : ceilDivide(boundary - counter, step, reciprocal);
            const int32_t run =
                until < static_cast<uint64_t>(count - i) ? static_cast<int32_t>(until) : count - i;
            fillEight(out + i, run, level);
            const uint64_t moved = counter + uint64_t{step} * static_cast<uint64_t>(run);
            half |= static_cast<uint32_t>(moved >> 32 != 0);
            counter = static_cast<uint32_t>(moved);
            i += run;
        }
    }
    counterState = counter;
    halfState = half;
    levelState = level;
}

// How many samples from now the sync-buzzer fires, its phase then, and 0 when
// it does not fire within n. The phase moves by the increment each sample
// and fires when bit 31 is set; the phase starts with bit 31 clear.
int64_t samplesUntilRestart(uint32_t phase, uint32_t step, double reciprocal, int64_t n,
                            uint32_t& phaseAfter) {
    int64_t samples;
    if (step == 0) return 0;
    if (step & 0x80000000u) {
        // Falling by d = 2^32 - step: fires when it passes below 0.
        const uint64_t fall = (uint64_t{1} << 32) - step;
        samples = static_cast<int64_t>(ceilDivide(uint64_t{phase} + 1, fall, reciprocal));
        if (samples > n) return 0;
        phaseAfter = static_cast<uint32_t>(phase + (uint64_t{1} << 31) -
                                           static_cast<uint64_t>(samples) * fall);
    } else {
        // Rising: fires when it reaches 2^31.
        samples = static_cast<int64_t>(ceilDivide((uint64_t{1} << 31) - phase, step, reciprocal));
        if (samples > n) return 0;
        phaseAfter = static_cast<uint32_t>(phase + static_cast<uint64_t>(samples) * step -
                                           (uint64_t{1} << 31));
    }
    return samples;
}

}  // namespace

// The envelope's level at each of n samples, with the sync-buzzer's
// restarts: the stretches between restarts go in closed form where they can.
void Ym2149Chip::runEnvelope(LaneBlock& b, int32_t n) {
    uint32_t* const out = b.envelopeHeard ? b.envelopes : nullptr;
    if (b.buzzer & 0x80000000u) {
        // A phase set from outside with bit 31 already set: one at a time.
        uint32_t counter = b.counter, half = b.half, buzzer = b.buzzer, level = b.envelope;
        const uint32_t step = b.envelopeStep, buzzerStep = b.buzzerStep;
        for (int32_t i = 0; i < n; ++i) {
            level = static_cast<uint32_t>(b.envelopeVolumes[(half << 5) | (counter >> 27)]);
            if (out != nullptr) out[i] = level;
            counter += step;
            half |= static_cast<uint32_t>(counter < step);
            buzzer += buzzerStep;
            if (buzzer & 0x80000000u) {
                counter = 0;
                half = 0;
                buzzer &= 0x7FFFFFFFu;
            }
        }
        b.counter = counter;
        b.half = half;
        b.buzzer = buzzer;
        b.envelope = level;
        return;
    }
    for (int32_t i = 0; i < n;) {
        uint32_t phaseAfter = 0;
        const int64_t restart =
            samplesUntilRestart(b.buzzer, b.buzzerStep, b.buzzerReciprocal, n - i, phaseAfter);
        const int32_t stretch = restart != 0 ? static_cast<int32_t>(restart) : n - i;
        envelopeStretch(b.envelopeVolumes, b.counter, b.half, b.envelopeStep, b.envelopeReciprocal,
                        out != nullptr ? out + i : nullptr, stretch, b.envelope);
        i += stretch;
        if (restart != 0) {
            // After the stretch's last sample the envelope starts over.
            b.counter = 0;
            b.half = 0;
            b.buzzer = phaseAfter;
        } else {
            b.buzzer += b.buzzerStep * static_cast<uint32_t>(stretch);
        }
    }
}

void Ym2149Chip::endLanes(const LaneBlock& b, int32_t count) {
    const uint32_t samples = static_cast<uint32_t>(count);
    for (int v = 0; v < 3; ++v) {
        tonePhase[v] = static_cast<int32_t>(b.tonePhase[v] + b.toneStep[v] * samples);
        SpecialVoice& sv = voices[v];
        if (b.sid[v]) {
            // The register keeps the level of the block's last sample, which
            // the phase before that sample's advance gave.
            const uint32_t last =
                sv.sidPhase + static_cast<uint32_t>(sv.sidIncrement) * (samples - 1);
            const int32_t level = (last & 0x80000000u) ? sv.sidLevel : 0;
            registerValues[8 + v] = static_cast<uint8_t>(level);
            fixedVolume[v] = volumes[level];
        }
        sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement) * samples;
    }
    noiseShifter = b.shifter;
    noiseLevel = b.level;
    noiseClock = b.clock;
    envelopeCounter = b.counter;
    envelopeHalf = static_cast<int32_t>(b.half);
    envelopeVolume = static_cast<int32_t>(b.envelope);
    buzzerPhase = b.buzzer;
}
