// The chip's high-quality mode: the generators of the exact sequence,
// followed in continuous time, with every step of the output band-limited.
//
// Each generator is an accumulator that moves by a fixed step a sample and
// changes the output where it crosses a multiple of a power of two: a tone at
// each half cycle (2^31), the noise clock at each unit (2^16), the envelope at
// each of its 32 steps a ramp (2^26), a SID at each half cycle (2^31), a drum
// at each byte (2^15); the sync-buzzer restarts the envelope where its phase
// runs out. For each output sample the renderer finds the crossings inside
// the sample with their times as fractions of it, applies them in time order
// and, wherever the mix of the voices changes, adds the change times the
// band-limited impulse at that time (chip/blep_table.h) into the pending
// sums. Each output sample is the running sum of those through a leak: a
// band-limited step and a first-order high-pass at 5.3 Hz in one. The output
// is so delayed by half the impulse, 24 samples.
//
// Invariants: the events of a sample are applied in time order (ties in the
// order tones A to C, noise, envelope, SIDs, drums); after a sample every
// accumulator is its value before plus its step, as in the exact sequence,
// whatever the events; pending[c][q] is complete for q below the samples
// rendered so far in the chunk.
//
// Where the high mode differs from the exact one by design: a tone of any
// period sounds (period 0 as 1), one at or above half the output rate as its
// mean, half its volume; noise and envelope periods 0 to 2 sound (0 as 1),
// and the noise steps as often as its clock says, several times a sample if
// need be, by the chip's own generator (bits 0 and 3 fed back, 131,071
// states); the envelope has 32 steps a ramp; the levels are the YM2149's 32
// measured ones (a fixed volume v at level 2v + 1) or the AY-3-8910's 16, each
// held for two steps; three voices at full level make 0.9 of full scale.
//
// Built with -ffp-contract=off: every float operation is rounded on its own,
// so that every build and every path gives the same bits.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "chip/blep_table.h"
#include "chip/high_chunk.h"
#include "chip/high_impulse.h"
#include "chip/high_merge.h"
#include "chip/high_output.h"
#include "chip/render_common.h"
#include "chip/ym2149.h"

namespace {

// The YM2149's 32 levels and the AY-3-8910's 16, of 65535.
constexpr int32_t kYmLevels[32] = {0,     0,     248,   450,   670,   826,   1010,  1239,
                                   1552,  1919,  2314,  2626,  3131,  3778,  4407,  5031,
                                   5968,  7161,  8415,  9622,  11421, 13689, 15957, 18280,
                                   21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535};
constexpr int32_t kAyLevels[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                   10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};

// A voice at full level: a third of 0.9 of full scale.
constexpr float kFullVoice = 0.3f;
// The exact mode's full volume, which the drums' levels are on.
constexpr float kExactFull = 10922.0f;

// The chip's own noise generator, which the high mode plays (the exact mode
// keeps its documented one): a 17-bit shift register fed back with bit 0 XOR
// bit 3, which from any state but 0 runs through all 131,071 others, heard
// as its bit 0. Advances it once and gives the change of the noise level
// (0xFFFF when bit 0 changes).
inline uint32_t stepShifter(uint32_t& shifter) {
    const uint32_t before = shifter & 1;
    const uint32_t feedback = (shifter ^ (shifter >> 3)) & 1;
    shifter = (shifter >> 1) | (feedback << 16);
    // As a product, not a test: the flips come at random.
    return ((shifter & 1) ^ before) * 0xFFFFu;
}

// The noise level that bit 0 of the generator gives.
inline uint32_t noiseLevelOf(uint32_t shifter) { return (shifter & 1) != 0 ? 0xFFFFu : 0u; }

std::atomic<Ym2149Chip::HighRoute>& forcedRoute() {
    static std::atomic<Ym2149Chip::HighRoute> route{Ym2149Chip::HighRoute::chosen};
    return route;
}

// The high mode's steps, from the registers: period 0 as 1.
uint64_t stepFor(uint32_t clock, int shift, uint32_t period, int32_t rate) {
    const uint64_t p = period == 0 ? 1 : period;
    return (static_cast<uint64_t>(clock) << shift) / (p * static_cast<uint64_t>(rate));
}

}  // namespace

inline Ym2149Chip::HighChunk::HighChunk(Ym2149Chip& c, Generators& g)
    : chip(c), stereo(c.weighted) {
    const RenderPath path = renderPath();
    impulseWidth = path == RenderPath::avx2 ? 8 : path == RenderPath::sse2 ? 4 : 1;
    for (int v = 0; v < 3; ++v) {
        weight[0][v] = stereo ? static_cast<float>(chip.gainLeft[v]) / 256.0f : 1.0f;
        weight[1][v] = stereo ? static_cast<float>(chip.gainRight[v]) / 256.0f : 0.0f;
    }
    const bool ay = chip.model == ChipModel::ay8910;
    for (int l = 0; l < 32; ++l) {
        const int32_t raw = ay ? kAyLevels[l >> 1] : kYmLevels[l];
        levelOf[l] = static_cast<float>(raw) * (kFullVoice / 65535.0f);
    }
    shapeLevels = chip.highEnvelopeTable[chip.envelopeShape & 15];
    const uint8_t* const r = chip.registerValues;
    for (int v = 0; v < 3; ++v) {
        const uint32_t period = (r[2 * v + 1] & 15u) * 256u + r[2 * v];
        const uint64_t stepped = stepFor(chip.chipClock, 28, period, chip.outputRate);
        toneHalf[v] = stepped >= 0x80000000u;
        toneStep[v] = static_cast<uint32_t>(stepped);
    }
    // At most 78 noise steps a sample (10 MHz at 8000 Hz needs 79 / 1.01):
    // a clock beyond what a chip runs at cannot overrun the event list.
    noiseStep = static_cast<uint32_t>(std::min<uint64_t>(
        stepFor(chip.chipClock, 12, r[6] & 31u, chip.outputRate), uint64_t{78} << 16));
    const uint64_t envelopeFull =
        stepFor(chip.chipClock, 23, r[12] * 256u + r[11], chip.outputRate);
    envelopeStep = static_cast<uint32_t>(std::min<uint64_t>(envelopeFull, 0xFFFFFFFFu));

    for (int v = 0; v < 3; ++v) {
        SpecialVoice& sv = chip.voices[v];
        if (sv.sidActive) {
            source[v] = kSidVolume;
        } else if (sv.drumActive) {
            // A drum opens the voice's gates and takes its volume, as in the
            // exact sequence.
            source[v] = kDrumVolume;
            chip.toneMask[v] = 0xFFFF;
            chip.noiseMask[v] = 0xFFFF;
            chip.volumeSource[v] = &chip.fixedVolume[v];
        } else {
            source[v] = chip.volumeSource[v] == &chip.envelopeVolume ? kEnvelopeVolume : kFixed;
        }
        toneOff[v] = chip.toneMask[v] != 0;
        noiseOff[v] = chip.noiseMask[v] != 0;
        heard[v] = chip.voiceOn[v] != 0;
        // A voice not heard adds nothing: zero times its value.
        if (!heard[v]) weight[0][v] = weight[1][v] = 0.0f;
        envelopeVoice[v] = source[v] == kEnvelopeVolume;
    }
    for (int v = 0; v < 3; ++v) {
        toneLive[v] = heard[v] && !toneOff[v] && !toneHalf[v];
        noiseLive = noiseLive || (heard[v] && !noiseOff[v]);
        envelopeLive = envelopeLive || (heard[v] && source[v] == kEnvelopeVolume);
    }

    for (int v = 0; v < 3; ++v) {
        g.phase[v] = static_cast<uint32_t>(chip.tonePhase[v]);
        toneFactor[v] = toneOff[v] ? 1.0f : toneHalf[v] ? 0.5f : (g.phase[v] >> 31) ? 1.0f : 0.0f;
    }
    g.shifter = chip.high.noiseShifter;
    const uint32_t level = noiseLevelOf(g.shifter);
    setNoise(level);
    g.clock = chip.noiseClock & 0xFFFFu;
    g.counter = chip.envelopeCounter;
    g.half = static_cast<uint32_t>(chip.envelopeHalf);
    envelopeAt = (g.half << 6) | (g.counter >> 26);
    g.noiseNext = level;
    g.envelopeNext = envelopeAt;
    g.buzzer = chip.buzzerPhase;
    buzzerStep = static_cast<uint32_t>(chip.buzzerIncrement);
    buzzing = chip.buzzerIncrement != 0;
    for (int v = 0; v < 3; ++v) sidBit[v] = chip.voices[v].sidPhase >> 31;

    for (int v = 0; v < 3; ++v) volume[v] = voiceVolume(v);
    // The drums' first level: the byte under the cursor now.
    for (int v = 0; v < 3; ++v) {
        SpecialVoice& sv = chip.voices[v];
        if (source[v] == kDrumVolume) {
            chip.fixedVolume[v] = sv.drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
            chip.fixedFromDrum[v] = true;
            volume[v] = static_cast<float>(chip.fixedVolume[v]) * (kFullVoice / kExactFull);
        }
    }

    for (int v = 0; v < 3; ++v) {
        sidLive[v] = source[v] == kSidVolume && heard[v] && chip.voices[v].sidIncrement != 0;
        drumLive[v] = source[v] == kDrumVolume && chip.voices[v].drumActive != 0;
    }
    anyTone = toneLive[0] || toneLive[1] || toneLive[2];
    envelopeFollowed = envelopeLive || buzzing;
    anySid = sidLive[0] || sidLive[1] || sidLive[2];
    anyDrum = drumLive[0] || drumLive[1] || drumLive[2];
}

inline float Ym2149Chip::HighChunk::voiceVolume(int v) const {
    switch (source[v]) {
        case kSidVolume:
            return sidBit[v] ? fixedLevel(chip.voices[v].sidLevel) : fixedLevel(0);
        case kDrumVolume:
        case kFixed:
            if (source[v] == kDrumVolume || chip.fixedFromDrum[v])
                return static_cast<float>(chip.fixedVolume[v]) * (kFullVoice / kExactFull);
            return fixedLevel(chip.registerValues[8 + v]);
        case kEnvelopeVolume:
            break;
    }
    return levelOf[shapeLevels[envelopeAt >> 6][envelopeAt & 63]];
}

inline float Ym2149Chip::HighChunk::mixOf(int32_t lane) const {
    float mix = 0.0f;
    for (int v = 0; v < 3; ++v)
        mix += weight[lane][v] * ((toneFactor[v] * noiseFactor[v]) * volume[v]);
    return mix;
}

inline void Ym2149Chip::HighChunk::setNoise(uint32_t level) {
    for (int v = 0; v < 3; ++v) noiseFactor[v] = noiseOff[v] || level != 0 ? 1.0f : 0.0f;
}

inline void Ym2149Chip::HighChunk::step(int32_t first, float at) {
    HighState& high = chip.high;
    const float left = mixOf(0);
    const float right = stereo ? mixOf(1) : 0.0f;
    const float deltaLeft = left - high.mix[0];
    const float deltaRight = right - high.mix[1];
    if (deltaLeft == 0.0f && deltaRight == 0.0f) return;
    high.mix[0] = left;
    high.mix[1] = right;
    addImpulse(impulseWidth, high.pending(0) + first, stereo ? high.pending(1) + first : nullptr,
               deltaLeft, deltaRight, 1.0f - at);
}

inline int32_t Ym2149Chip::HighChunk::noteStep(ImpulseStep* steps, int32_t n, float at, float left,
                                               float right) {
    HighState& high = chip.high;
    const float deltaLeft = left - high.mix[0];
    const float deltaRight = right - high.mix[1];
    // Where the mix did not change, the values set are the ones it holds,
    // and the step is written but not counted.
    high.mix[0] = left;
    high.mix[1] = right;
    steps[n] = {deltaLeft, deltaRight, 1.0f - at};
    return n + static_cast<int32_t>(deltaLeft != 0.0f || deltaRight != 0.0f);
}

inline void Ym2149Chip::HighChunk::addSteps(const ImpulseStep* steps, int32_t n, int32_t first) {
    HighState& high = chip.high;
    if (n > 0)
        addImpulses(impulseWidth, high.pending(0) + first,
                    stereo ? high.pending(1) + first : nullptr, steps, n);
}

// Tones: at most one half cycle a sample, below half the rate.
inline int32_t Ym2149Chip::HighChunk::toneEvents(Event* events, int32_t n, Generators& g) {
    for (int v = 0; v < 3; ++v) {
        if (!toneLive[v]) continue;
        const uint32_t next = g.phase[v] + toneStep[v];
        if (((next ^ g.phase[v]) >> 31) != 0) {
            const uint32_t distance =
                (g.phase[v] & 0x80000000u) ? 0u - g.phase[v] : 0x80000000u - g.phase[v];
            events[n++] = {static_cast<float>(distance) / static_cast<float>(toneStep[v]), kTone,
                           static_cast<uint8_t>(v), 0, next >> 31};
        }
        g.phase[v] = next;
    }
    return n;
}

// Noise: a step at each unit of its clock.
inline int32_t Ym2149Chip::HighChunk::noiseEvents(Event* events, int32_t n, Generators& g) {
    const uint32_t clockBefore = g.clock;
    g.clock += noiseStep;
    if (g.clock >= 0x10000u) {
        const uint32_t steps = g.clock >> 16;
        // The generator's sequence does not depend on the other events: it
        // steps here, and only its flips are events.
        for (uint32_t k = 1; k <= steps; ++k) {
            // Each step is written, and counted when it flips the level.
            const uint32_t flip = stepShifter(g.shifter);
            g.noiseNext ^= flip;
            events[n] = {
                static_cast<float>((k << 16) - clockBefore) / static_cast<float>(noiseStep), kNoise,
                0, 0, g.noiseNext};
            n += static_cast<int32_t>(flip != 0);
        }
        g.clock &= 0xFFFFu;
    }
    return n;
}

// The sync-buzzer, then the envelope, which it may restart.
inline int32_t Ym2149Chip::HighChunk::envelopeEvents(Event* events, int32_t n, Generators& g) {
    float restartAt = 2.0f;
    uint32_t restartLeft = 0;  // of the g.buzzer's step, after the restart
    if (buzzing) {
        const uint32_t next = g.buzzer + buzzerStep;
        if (next & 0x80000000u) {
            const int32_t signedStep = chip.buzzerIncrement;
            float at;
            if (signedStep < 0) {
                const uint32_t down = 0u - buzzerStep;
                at = static_cast<float>(g.buzzer) / static_cast<float>(down);
                restartLeft = down - std::min(g.buzzer, down);
                restartLeft = static_cast<uint32_t>(
                    (static_cast<uint64_t>(envelopeStep) * restartLeft) / down);
            } else {
                const uint32_t distance = 0x80000000u - g.buzzer;
                at = static_cast<float>(distance) / static_cast<float>(buzzerStep);
                restartLeft = static_cast<uint32_t>(
                    (static_cast<uint64_t>(envelopeStep) * (buzzerStep - distance)) / buzzerStep);
            }
            restartAt = std::min(std::max(at, 0.0f), 1.0f);
            g.buzzer = next & 0x7FFFFFFFu;
        } else {
            g.buzzer = next;
        }
    }
    // The steps before a restart (or to the sample's end).
    const uint64_t start = g.counter;
    const uint64_t end = start + envelopeStep;
    uint64_t at = ((start >> 26) + 1) << 26;
    uint32_t h = g.half;
    uint8_t heardBefore = shapeLevels[g.envelopeNext >> 6][g.envelopeNext & 63];
    for (; envelopeLive && at <= end; at += uint64_t{1} << 26) {
        // The distance is below 2^33: as a signed value it converts the same.
        const float t =
            static_cast<float>(static_cast<int64_t>(at - start)) / static_cast<float>(envelopeStep);
        if (t >= restartAt) break;
        h |= static_cast<uint32_t>(at >= (uint64_t{1} << 32));
        const uint32_t next = (h << 6) | static_cast<uint32_t>((at >> 26) & 63);
        // Each step is written; steps that hold the level (a shape's flat
        // part) are not counted, being no events.
        const uint8_t heard = shapeLevels[next >> 6][next & 63];
        events[n] = {t, kEnvelope, 0, heard, next};
        n += static_cast<int32_t>(heard != heardBefore);
        heardBefore = heard;
        g.envelopeNext = next;
    }
    if (restartAt <= 1.0f) {
        events[n++] = {restartAt, kRestart, 0, shapeLevels[0][0], 0};
        g.envelopeNext = 0;
        // From step 0 of the first half at the restart.
        for (uint64_t k = uint64_t{1} << 26; envelopeLive && k <= restartLeft;
             k += uint64_t{1} << 26) {
            const float t = restartAt + static_cast<float>(k) / static_cast<float>(envelopeStep);
            const uint32_t step = static_cast<uint32_t>(k >> 26);
            events[n++] = {std::min(t, 1.0f), kEnvelope, 0, shapeLevels[0][step], step};
            g.envelopeNext = step;
        }
        g.counter = restartLeft;
        g.half = 0;
    } else {
        g.counter = static_cast<uint32_t>(end);
        if (g.half == 0 && end >= (uint64_t{1} << 32)) g.half = 1;
    }
    if (!envelopeLive) envelopeAt = (g.half << 6) | (g.counter >> 26);
    return n;
}

// SIDs: the level while bit 31 of the phase is set, crossing either way.
inline int32_t Ym2149Chip::HighChunk::sidEvents(Event* events, int32_t n) {
    for (int v = 0; v < 3; ++v) {
        if (!sidLive[v]) continue;
        SpecialVoice& sv = chip.voices[v];
        const uint32_t p = sv.sidPhase;
        const int32_t s = sv.sidIncrement;
        if (s < 0) {
            const uint64_t down = static_cast<uint64_t>(-static_cast<int64_t>(s));
            uint32_t bit = p >> 31;
            for (uint64_t d = p & 0x7FFFFFFFu; d < down; d += 0x80000000u) {
                bit ^= 1;
                events[n++] = {static_cast<float>(d) / static_cast<float>(down), kSid,
                               static_cast<uint8_t>(v), 0, bit};
            }
        } else {
            const uint64_t up = static_cast<uint64_t>(s);
            uint32_t bit = p >> 31;
            for (uint64_t d = 0x80000000u - (p & 0x7FFFFFFFu); d <= up; d += 0x80000000u) {
                bit ^= 1;
                events[n++] = {static_cast<float>(d) / static_cast<float>(up), kSid,
                               static_cast<uint8_t>(v), 0, bit};
            }
        }
        sv.sidPhase = p + static_cast<uint32_t>(s);
    }
    return n;
}

// Drums: the byte under the cursor, at most one change a sample.
inline int32_t Ym2149Chip::HighChunk::drumEvents(Event* events, int32_t n) {
    for (int v = 0; v < 3; ++v) {
        SpecialVoice& sv = chip.voices[v];
        if (!drumLive[v] || !sv.drumActive) continue;
        const uint32_t c = sv.drumCursor;
        const uint32_t s = static_cast<uint32_t>(sv.drumIncrement);
        const uint64_t next = uint64_t{c} + s;
        if ((next >> 15) != (c >> 15) && s != 0) {
            const uint64_t last = (next >> 15) << 15;
            events[n++] = {static_cast<float>(last - c) / static_cast<float>(s), kDrum,
                           static_cast<uint8_t>(v), 0, static_cast<uint32_t>(next) >> 15};
        }
        sv.drumCursor = static_cast<uint32_t>(next);
    }
    return n;
}

inline void Ym2149Chip::HighChunk::applyEvents(Event* events, int32_t n, int32_t i) {
    ImpulseStep steps[kMostEvents];
    int32_t nSteps = 0;
    // In time order; ties stay in the order made.
    for (int32_t a = 1; a < n; ++a) {
        const Event e = events[a];
        int32_t b = a - 1;
        while (b >= 0 && events[b].at > e.at) {
            events[b + 1] = events[b];
            --b;
        }
        events[b + 1] = e;
    }
    for (int32_t k = 0; k < n; ++k) {
        const Event& e = events[k];
        switch (e.kind) {
            case kTone:
                // Only tones that sound as tones make events.
                toneFactor[e.voice] = e.value != 0 ? 1.0f : 0.0f;
                break;
            case kNoise:
                setNoise(e.value);
                break;
            case kEnvelope:
            case kRestart: {
                envelopeAt = e.value;
                const float heardLevel = levelOf[e.level];
                for (int v = 0; v < 3; ++v) volume[v] = envelopeVoice[v] ? heardLevel : volume[v];
                break;
            }
            case kSid:
                sidBit[e.voice] = e.value;
                volume[e.voice] = voiceVolume(e.voice);
                break;
            case kDrum: {
                SpecialVoice& sv = chip.voices[e.voice];
                if (e.value >= sv.drumLength) {
                    // The drum ends on its last level.
                    sv.drumActive = 0;
                } else {
                    chip.fixedVolume[e.voice] = sv.drumLevels[sv.drumSamples[e.value]];
                    volume[e.voice] = voiceVolume(e.voice);
                }
                break;
            }
        }
        nSteps = noteStep(steps, nSteps, e.at, mixOf(0), stereo ? mixOf(1) : 0.0f);
    }
    addSteps(steps, nSteps, i + 1);
}

inline void Ym2149Chip::HighChunk::moveUnfollowed(int32_t count, Generators& g) {
    const uint64_t samples = static_cast<uint64_t>(count);
    for (int v = 0; v < 3; ++v) {
        if (!toneLive[v]) g.phase[v] += static_cast<uint32_t>(toneStep[v] * samples);
        SpecialVoice& sv = chip.voices[v];
        if (!sidLive[v]) {
            sv.sidPhase += static_cast<uint32_t>(sv.sidIncrement) * static_cast<uint32_t>(count);
            sidBit[v] = sv.sidPhase >> 31;
        }
    }
    if (!noiseLive) {
        // Noise that no voice hears keeps its clock but not its sequence:
        // whatever it reaches, noise is heard as noise.
        g.clock = static_cast<uint32_t>((g.clock + noiseStep * samples) & 0xFFFFu);
    }
    if (!envelopeFollowed) {
        const uint64_t total = g.counter + envelopeStep * samples;
        if (g.half == 0 && total >= (uint64_t{1} << 32)) g.half = 1;
        g.counter = static_cast<uint32_t>(total);
    }
}

template <typename T>
void Ym2149Chip::renderHigh(T* out, int32_t count) {
    while (count > 0) {
        const int32_t n = std::min(count, kHighChunk);
        renderHighChunk(out, n);
        out += n * channels;
        count -= n;
    }
}

template void Ym2149Chip::renderHigh(float* out, int32_t count);
template void Ym2149Chip::renderHigh(Sample* out, int32_t count);

// A loop for each mix of tones, SIDs and drums followed, which tests nothing
// per sample for what is not followed.
template <bool kTones, bool kSids, bool kDrums>
inline void Ym2149Chip::HighChunk::samples(Generators& g, int32_t count) {
    const bool noise = noiseLive;
    const bool envelope = envelopeFollowed;
    Event events[kMostEvents];
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = 0;
        if constexpr (kTones) n = toneEvents(events, n, g);
        if (noise) n = noiseEvents(events, n, g);
        if (envelope) n = envelopeEvents(events, n, g);
        if constexpr (kSids) n = sidEvents(events, n);
        if constexpr (kDrums) n = drumEvents(events, n);
        if (n > 0) applyEvents(events, n, i);
    }
}

void Ym2149Chip::useHighRoute(HighRoute route) { forcedRoute() = route; }

// The merged route takes chunks of tones, noise and the envelope alone with
// at least kMergedFrom events a sample, as the generators' steps foretell
// them (in 1/65536 of an event): the tones' half cycles, half the noise's
// steps (a step flips the level one time in two) and the envelope's steps.
inline bool Ym2149Chip::HighChunk::merges() const {
    constexpr uint64_t kMergedFrom = 2 << 16;
    const HighRoute route = forcedRoute().load(std::memory_order_relaxed);
    if (anySid || anyDrum || route == HighRoute::sorted) return false;
    if (route == HighRoute::merged) return true;
    uint64_t events = 0;
    for (int v = 0; v < 3; ++v) events += toneLive[v] ? toneStep[v] >> 15 : 0;
    events += noiseLive ? noiseStep >> 1 : 0;
    events += envelopeFollowed ? uint64_t{envelopeStep} >> 10 : 0;
    return events >= kMergedFrom;
}

template <typename T>
void Ym2149Chip::renderHighChunk(T* out, int32_t count) {
    HighChunk::Generators generators;
    HighChunk chunk(*this, generators);
    // What the registers and the effects changed since the last chunk: a step
    // at the chunk's start (or where placeWrites put it, in the interval
    // before it).
    chunk.step(0, writesAt);
    writesAt = 1.0f;
    // Each case is its own loop, all inline here, where the chunk stays a
    // local that no call sees.
    if (chunk.merges()) {
        chunk.mergedSamples(generators, count);
    } else {
        chunk.samplesFor<0>(
            (chunk.anyTone ? 1 : 0) + (chunk.anySid ? 2 : 0) + (chunk.anyDrum ? 4 : 0), generators,
            count);
    }
    chunk.moveUnfollowed(count, generators);
    chunk.writeOutput(out, count, generators);
}
