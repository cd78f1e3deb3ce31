// The high mode's chunk (chip/ym2149_high.cpp): its state and its steps.
#ifndef TARVONEL_CHIP_HIGH_CHUNK_H
#define TARVONEL_CHIP_HIGH_CHUNK_H

#include <cstdint>

#include "chip/high_impulse.h"
#include "chip/ym2149.h"

// One chunk of the high mode: what is fixed for it, the generators' running
// state (taken from the chip, given back at the end), and the steps each
// sample takes: the events of the tones, the noise, the envelope with the
// sync-buzzer, the SIDs and the drums, then those events applied in time
// order, each change of the mix a band-limited step of the output.
struct Ym2149Chip::HighChunk {
    enum Source { kFixed, kEnvelopeVolume, kSidVolume, kDrumVolume };

    enum EventKind : uint8_t { kTone, kNoise, kEnvelope, kRestart, kSid, kDrum };

    struct Event {
        float at;  // in (0, 1]: the fraction of the sample at which it happens
        uint8_t kind;
        uint8_t voice;
        uint8_t level;   // an envelope step's level (0-31), which it sets
        uint32_t value;  // the new tone or SID bit, envelope half x 64 + step, drum byte
    };

    // The most events one sample can hold: 3 tones, the noise (at most 79 steps:
    // 10 MHz / 16 at 8000 Hz), the envelope (at most 64 steps and a restart),
    // 2 crossings of each SID, a byte of each drum.
    static constexpr int kMostNoise = 80;
    static constexpr int kMostEnvelope = 66;
    static constexpr int kMostEvents = 3 + kMostNoise + kMostEnvelope + 6 + 3;

    Ym2149Chip& chip;
    const bool stereo;
    // The impulse's vector width, by the render path: 1, 4 (SSE2) or 8 (AVX2).
    int32_t impulseWidth;

    // --- What is fixed for the chunk ---------------------------------------
    float weight[2][3];  // 0 for a voice not heard
    float levelOf[32];   // level 0-31 as a value
    const uint8_t (*shapeLevels)[64];
    uint32_t toneStep[3];
    bool toneHalf[3];  // at or above half the rate: heard as its mean
    uint32_t noiseStep;
    uint32_t envelopeStep;
    // The voices: what they hear and where their volume comes from.
    Source source[3];
    bool toneOff[3], noiseOff[3], heard[3];
    bool envelopeVoice[3];  // on the envelope's volume
    bool toneLive[3];
    bool noiseLive = false, envelopeLive = false;
    // Only what can change the output is followed sample by sample; the
    // rest moves by the chunk's steps at its end.
    bool sidLive[3], drumLive[3];
    bool anyTone, envelopeFollowed, anySid, anyDrum;
    uint32_t buzzerStep;
    bool buzzing;

    // --- The running state -------------------------------------------------
    // Each voice's value is weight x ((tone x noise) x volume): the tone's
    // factor is 1 or 0 by its bit (1 when off, 0.5 heard as its mean), the
    // noise's 1 or 0 by its level (1 when off).
    float toneFactor[3];
    float noiseFactor[3];
    uint32_t envelopeAt;  // the step heard
    uint32_t sidBit[3];
    float volume[3];

    // The generators' counters, which every sample steps. They are a local
    // of the sample loop, apart from the chunk, whose arrays are indexed by
    // the events' voices: compilers keep a struct so indexed in memory, and
    // these in registers. Every step is kept inline for the same reason.
    struct Generators {
        uint32_t phase[3];
        uint32_t shifter, clock;
        uint32_t counter, half;
        uint32_t buzzer;
        // The last noise level and envelope step made into an event: where
        // the next one starts from.
        uint32_t noiseNext, envelopeNext;
    };

    [[gnu::always_inline]] inline HighChunk(Ym2149Chip& c, Generators& g);

    float fixedLevel(int32_t v) const { return levelOf[2 * (v & 15) + 1]; }
    [[gnu::always_inline]] inline float voiceVolume(int v) const;
    [[gnu::always_inline]] inline float mixOf(int32_t lane) const;
    // The noise factors for a noise level (0 or 0xFFFF).
    [[gnu::always_inline]] inline void setNoise(uint32_t level);
    // A change of the mix at time `at` of the sample whose taps start at
    // pending + first.
    [[gnu::always_inline]] inline void step(int32_t first, float at);
    // A sample's steps are noted in time order, then added together: the
    // mix's change to left and right at time at after steps[n] (counted when
    // it changed anything), giving the new count; and the impulses of
    // steps[0 ... n - 1] into the taps from pending + first.
    [[gnu::always_inline]] inline int32_t noteStep(ImpulseStep* steps, int32_t n, float at,
                                                   float left, float right);
    [[gnu::always_inline]] inline void addSteps(const ImpulseStep* steps, int32_t n, int32_t first);

    // Each adds the events of one sample of its generators after events[n]
    // and gives the new count.
    [[gnu::always_inline]] inline int32_t toneEvents(Event* events, int32_t n, Generators& g);
    [[gnu::always_inline]] inline int32_t noiseEvents(Event* events, int32_t n, Generators& g);
    [[gnu::always_inline]] inline int32_t envelopeEvents(Event* events, int32_t n, Generators& g);
    [[gnu::always_inline]] inline int32_t sidEvents(Event* events, int32_t n);
    [[gnu::always_inline]] inline int32_t drumEvents(Event* events, int32_t n);
    // The samples of the chunk, with what it follows as constants.
    template <bool kTones, bool kSids, bool kDrums>
    [[gnu::always_inline]] inline void samples(Generators& g, int32_t count);
    // The same for case `which` (tones + 2 x SIDs + 4 x drums), from kCase on.
    template <int kCase>
    [[gnu::always_inline]] inline void samplesFor(int which, Generators& g, int32_t count) {
        if constexpr (kCase < 7) {
            if (which != kCase) return samplesFor<kCase + 1>(which, g, count);
        }
        samples<(kCase & 1) != 0, (kCase & 2) != 0, (kCase & 4) != 0>(g, count);
    }
    // True when the chunk takes the merged route.
    [[gnu::always_inline]] inline bool merges() const;
    // The merged route's samples (chip/high_merge.h).
    [[gnu::always_inline]] inline void mergedSamples(Generators& g, int32_t count);
    // Applies sample i's n events in time order.
    [[gnu::always_inline]] inline void applyEvents(Event* events, int32_t n, int32_t i);

    // What was not followed, moved by the chunk.
    [[gnu::always_inline]] inline void moveUnfollowed(int32_t count, Generators& g);
    // The output, as floats or rounded to samples, and the state back in the
    // chip.
    template <typename T>
    [[gnu::always_inline]] inline void writeOutput(T* out, int32_t count, const Generators& g);
};

#endif
