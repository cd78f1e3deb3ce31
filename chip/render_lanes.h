// The chip's block renderer that runs W samples at a time (W = 4 with SSE2,
// 8 with AVX2), shared by the files that build it for their instruction set.
//
// A block starts at a DC ring slot that is a multiple of W and holds a
// multiple of W samples. It is cut into chunks of up to 256 samples. For each
// chunk the sequential parts of the per-sample sequence run first, one sample
// after another, in the chip's own code (Ym2149Chip::runLaneChunk): the noise
// generator's levels, the envelope's levels with the sync-buzzer's restarts,
// and the volumes of the voices a drum plays. Then every sample's mix, DC
// removal and low-pass filter run W at a time: the tone phases and SID phases
// are W steps apart in the lanes, and the DC's running sum over W samples is a
// prefix sum across the lanes. Each sample so gets exactly the values the
// sequence gives it, in the same integer arithmetic.
//
// Everything in the anonymous namespace has internal linkage, so each file
// that includes this one compiles its own copy for its own target.
#ifndef TARVONEL_CHIP_RENDER_LANES_H
#define TARVONEL_CHIP_RENDER_LANES_H

#include <cstdint>

#include "chip/ym2149.h"

// What a lanes block needs beyond the chip: what is fixed for the block, the
// running state of the sequential generators, and the chunk's streams.
struct LaneBlock {
    static constexpr int32_t kChunk = 256;

    // Fixed for the block.
    const int32_t* envelopeVolumes;  // both halves of the current shape, 64
    bool sid[3];                     // the voice's volume follows its SID
    bool drum[3];                    // the voice's drum plays
    bool drumHeard[3];               // and the voice is heard (not muted)
    bool noiseHeard;                 // some voice lets the noise through
    bool envelopeHeard;              // some voice's volume is the envelope's
    uint32_t toneOff[3], noiseOff[3], fixed[3], useEnvelope[3];
    uint32_t tonePhase[3], toneStep[3];
    uint32_t sidPhase[3], sidStep[3];
    int32_t sidOnVolume[3], sidOffVolume[3];

    // The sequential generators, advanced chunk by chunk.
    uint32_t shifter, level, clock, noiseStep;
    uint32_t counter, half, envelopeStep, buzzer, buzzerStep;
    uint32_t envelope;                            // the envelope volume of the last sample made
    double envelopeReciprocal, buzzerReciprocal;  // 1 / the steps, 0 for none

    // The chunk's streams. Lanes that read the noise as bits (noiseAsBits,
    // set by the lanes pass) get the levels after each generator step in
    // noiseWords instead, sample i hearing bit (noiseFraction + i x
    // noiseLaneStep) >> 16.
    bool noiseAsBits;
    uint32_t noiseWords[8];
    uint32_t noiseFraction, noiseLaneStep;
    alignas(32) uint32_t noise[kChunk];
    // Room past the chunk: runs of one level are stored 8 at a time.
    alignas(32) uint32_t envelopes[kChunk + 8];
    alignas(32) int32_t volumes[3][kChunk];
};

namespace {

// The lanes' registers for a block: what is fixed for each voice, and the
// tone and SID phases that run, lane k k samples on.
template <class V>
struct LaneVoices {
    using Reg = typename V::Reg;
    Reg phase[3], step[3], toneOff[3], noiseOff[3], fixed[3], useEnvelope[3];
    Reg sidPhase[3], sidStep[3], sidOn[3], sidOff[3], gainLeft[3], gainRight[3];

    LaneVoices(const LaneBlock& b, const Ym2149Chip& chip) {
        for (int v = 0; v < 3; ++v) {
            phase[v] = V::ramp(b.tonePhase[v], b.toneStep[v]);
            step[v] = V::set1(static_cast<int32_t>(b.toneStep[v] * V::kWidth));
            toneOff[v] = V::set1(static_cast<int32_t>(b.toneOff[v]));
            noiseOff[v] = V::set1(static_cast<int32_t>(b.noiseOff[v]));
            fixed[v] = V::set1(static_cast<int32_t>(b.fixed[v]));
            useEnvelope[v] = V::set1(static_cast<int32_t>(b.useEnvelope[v]));
            sidPhase[v] = V::ramp(b.sidPhase[v], b.sidStep[v]);
            sidStep[v] = V::set1(static_cast<int32_t>(b.sidStep[v] * V::kWidth));
            sidOn[v] = V::set1(b.sidOnVolume[v]);
            sidOff[v] = V::set1(b.sidOffVolume[v]);
            gainLeft[v] = V::set1(chip.gainLeft[v]);
            gainRight[v] = V::set1(chip.gainRight[v]);
        }
    }
};

// One channel's running mean and low-pass filter over W mixes: the mixes
// enter the DC ring at `ring`, runningSum and previous (the DC-free values,
// the two latest in the top lanes) move on.
template <class V>
inline typename V::Reg filterLanes(int32_t* ring, typename V::Reg mix, typename V::Reg& runningSum,
                                   typename V::Reg& previous) {
    using Reg = typename V::Reg;
    const Reg roundToZero = V::set1(511);
    // Running sum: each lane adds its value and drops the ring's oldest.
    const Reg delta = V::sub(mix, V::loadu(ring));
    V::storeu(ring, mix);
    runningSum = V::add(V::broadcastLast(runningSum), V::prefixSum(delta));
    const Reg bias = V::andv(V::template srai<31>(runningSum), roundToZero);
    const Reg mean = V::template srai<9>(V::add(runningSum, bias));
    const Reg x = V::sub(mix, mean);
    // Low-pass over x two back, one back and now.
    const Reg y = V::add(V::add(V::template srai<2>(V::backTwo(x, previous)),
                                V::template srai<1>(V::backOne(x, previous))),
                         V::template srai<2>(x));
    previous = x;
    return y;
}

// The filters' state of the block's last lanes, back in the chip.
template <class V>
void storeFilter(DcRemover& dc, int32_t& older, int32_t& old, typename V::Reg last,
                 typename V::Reg sum, uint32_t slot) {
    int32_t lanes[V::kWidth];
    V::storeu(lanes, last);
    older = lanes[V::kWidth - 2];
    old = lanes[V::kWidth - 1];
    V::storeu(lanes, sum);
    dc.runningSum = lanes[V::kWidth - 1];
    dc.writeIndex = static_cast<int32_t>(slot);
}

// The lanes pass over one block. V is the instruction set's lane type (see
// the files that include this one); every operation is on W signed 32-bit
// lanes. kOutput is the chip's output (Ym2149Chip::kOutputMono, kOutputTwice
// or kOutputWeighted).
template <class V, int kOutput>
void renderLanesAs(Ym2149Chip& chip, Sample* buffer, int32_t count) {
    using Reg = typename V::Reg;
    constexpr int32_t kWidth = V::kWidth;
    constexpr bool kWeighted = kOutput == Ym2149Chip::kOutputWeighted;
    LaneBlock b;
    chip.beginLanes(b);
    LaneVoices<V> r(b, chip);
    // Locals, so that the ring's stores do not make the compiler reload them.
    const bool noiseHeard = b.noiseHeard, envelopeHeard = b.envelopeHeard;
    const bool sid[3] = {b.sid[0], b.sid[1], b.sid[2]};
    const bool drum[3] = {b.drumHeard[0], b.drumHeard[1], b.drumHeard[2]};
    int32_t* const history = chip.dcRemover.history;
    int32_t* const historyRight = chip.dcRemoverRight.history;
    uint32_t slot = static_cast<uint32_t>(chip.dcRemover.writeIndex);
    Reg sum = V::set1(chip.dcRemover.runningSum);
    Reg sumRight = V::set1(chip.dcRemoverRight.runningSum);
    // The DC-free values so far: the top two lanes hold the two latest.
    Reg last = V::topTwo(chip.lowPassOlder, chip.lowPassOld);
    Reg lastRight = V::topTwo(chip.lowPassOlderRight, chip.lowPassOldRight);

    if constexpr (V::kNoiseFromBits) b.noiseAsBits = noiseHeard;
    for (int32_t done = 0; done < count; done += LaneBlock::kChunk) {
        const int32_t n = count - done < LaneBlock::kChunk ? count - done : LaneBlock::kChunk;
        chip.runLaneChunk(b, n);
        Reg noiseWords = V::zero(), noiseUnits = V::zero(), noiseUnitsStep = V::zero();
        if constexpr (V::kNoiseFromBits) {
            noiseWords = V::loadu(b.noiseWords);
            noiseUnits = V::ramp(b.noiseFraction, b.noiseLaneStep);
            noiseUnitsStep = V::set1(static_cast<int32_t>(b.noiseLaneStep * kWidth));
        }
        for (int32_t i = 0; i < n; i += kWidth) {
            Reg noise = V::zero();
            if constexpr (V::kNoiseFromBits) {
                if (noiseHeard) noise = V::noiseFromBits(noiseWords, noiseUnits);
                noiseUnits = V::add(noiseUnits, noiseUnitsStep);
            } else {
                if (noiseHeard) noise = V::load(b.noise + i);
            }
            const Reg envelope = envelopeHeard ? V::load(b.envelopes + i) : V::zero();
            Reg mix = V::zero(), mixRight = V::zero();
            for (int v = 0; v < 3; ++v) {
                const Reg tone = V::orv(V::template srai<31>(r.phase[v]), r.toneOff[v]);
                const Reg gate = V::andv(tone, V::orv(noise, r.noiseOff[v]));
                Reg volume;
                if (sid[v]) {
                    // The SID's level while bit 31 of its phase is set, else level 0.
                    const Reg on = V::template srai<31>(r.sidPhase[v]);
                    volume = V::select(on, r.sidOn[v], r.sidOff[v]);
                    r.sidPhase[v] = V::add(r.sidPhase[v], r.sidStep[v]);
                } else if (drum[v]) {
                    volume = V::load(b.volumes[v] + i);
                } else {
                    volume = V::orv(r.fixed[v], V::andv(envelope, r.useEnvelope[v]));
                }
                const Reg term = V::andv(gate, volume);
                if constexpr (kWeighted) {
                    // term < 2^14 and gain <= 256: one 16-bit multiply each.
                    mix = V::add(mix, V::mulSmall(term, r.gainLeft[v]));
                    mixRight = V::add(mixRight, V::mulSmall(term, r.gainRight[v]));
                } else {
                    mix = V::add(mix, term);
                }
                r.phase[v] = V::add(r.phase[v], r.step[v]);
            }
            Sample* const out = buffer + (done + i) * (kOutput == Ym2149Chip::kOutputMono ? 1 : 2);
            if constexpr (kWeighted) {
                const Reg left =
                    filterLanes<V>(history + slot, V::template srai<8>(mix), sum, last);
                const Reg right = filterLanes<V>(historyRight + slot, V::template srai<8>(mixRight),
                                                 sumRight, lastRight);
                V::storeStereo(out, left, right);
            } else {
                const Reg y = filterLanes<V>(history + slot, mix, sum, last);
                if constexpr (kOutput == Ym2149Chip::kOutputMono) {
                    V::storeSamples(out, y);
                } else {
                    V::storeStereo(out, y, y);
                }
            }
            slot = (slot + kWidth) & 511;
        }
    }

    storeFilter<V>(chip.dcRemover, chip.lowPassOlder, chip.lowPassOld, last, sum, slot);
    if constexpr (kWeighted) {
        storeFilter<V>(chip.dcRemoverRight, chip.lowPassOlderRight, chip.lowPassOldRight, lastRight,
                       sumRight, slot);
    }
    chip.endLanes(b, count);
}

template <class V>
void renderLanes(Ym2149Chip& chip, Sample* buffer, int32_t count) {
    if (chip.weighted) {
        renderLanesAs<V, Ym2149Chip::kOutputWeighted>(chip, buffer, count);
    } else if (chip.channels == 2) {
        renderLanesAs<V, Ym2149Chip::kOutputTwice>(chip, buffer, count);
    } else {
        renderLanesAs<V, Ym2149Chip::kOutputMono>(chip, buffer, count);
    }
}

}  // namespace

#endif
