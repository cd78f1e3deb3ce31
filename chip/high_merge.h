// The high mode's merged route (Ym2149Chip::HighRoute): for chunks of tones,
// noise and the envelope (with the sync-buzzer) alone, many events a sample.
//
// Each generator makes a sample's events in time order already: the noise's
// flips, the envelope's steps (a restart and the steps after it follow the
// steps before it), the tones at most one each, put in order here. The three
// lists are merged as the events are applied, ties in the order tones,
// noise, envelope, which is the order the sorted route's stable sort gives
// them: the envelope's steps before the next tone or noise event in a loop
// of their own, then that event, picked with no test on its kind. The
// voices' three factors are four-lane values (the voices A to C and a lane
// of 0), and an event sets the lanes of its kind. Where no voice on the
// envelope is heard (its tone or noise gate shut), the envelope's steps
// cannot change the mix: only the last one's level is kept, as the sorted
// route's steps that change nothing add no impulse. Each voice's value and
// the mix are the sorted route's, operation for operation, so both routes
// give the same values.
#ifndef TARVONEL_CHIP_HIGH_MERGE_H
#define TARVONEL_CHIP_HIGH_MERGE_H

#include <cstring>

#include "chip/high_chunk.h"
#include "chip/high_impulse.h"
#include "chip/render_common.h"

#if defined(TARVONEL_CHIP_SSE2)
#include <emmintrin.h>
#endif

namespace merge {

// Four floats, and lane masks of all bits set or none.
#if defined(TARVONEL_CHIP_SSE2)
using Quad = __m128;
inline Quad load(const float* p) { return _mm_loadu_ps(p); }
inline Quad all(float x) { return _mm_set1_ps(x); }
inline Quad times(Quad a, Quad b) { return _mm_mul_ps(a, b); }
inline Quad pick(Quad mask, Quad a, Quad b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// True when a lane of q in mask is not 0.
inline bool anyLane(Quad q, Quad mask) {
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpneq_ps(q, _mm_setzero_ps()), mask)) != 0;
}
// (q0 + q1) + q2.
inline float sum3(Quad q) {
    const Quad second = _mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 1, 1, 1));
    const Quad third = _mm_shuffle_ps(q, q, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(q, second), third));
}
#else
struct Quad {
    float lane[4];
};
inline Quad load(const float* p) {
    Quad q;
    std::memcpy(q.lane, p, sizeof q.lane);
    return q;
}
inline Quad all(float x) { return {{x, x, x, x}}; }
inline Quad times(Quad a, Quad b) {
    for (int j = 0; j < 4; ++j) a.lane[j] *= b.lane[j];
    return a;
}
inline Quad pick(Quad mask, Quad a, Quad b) {
    for (int j = 0; j < 4; ++j) {
        uint32_t m, x, y;
        std::memcpy(&m, &mask.lane[j], 4);
        std::memcpy(&x, &a.lane[j], 4);
        std::memcpy(&y, &b.lane[j], 4);
        x = (m & x) | (~m & y);
        std::memcpy(&a.lane[j], &x, 4);
    }
    return a;
}
inline float sum3(Quad q) { return (q.lane[0] + q.lane[1]) + q.lane[2]; }
inline bool anyLane(Quad q, Quad mask) {
    bool any = false;
    for (int j = 0; j < 4; ++j) {
        uint32_t m;
        std::memcpy(&m, &mask.lane[j], 4);
        any = any || (m != 0 && q.lane[j] != 0.0f);
    }
    return any;
}
#endif

// A lane mask: lanes v with bit v of `lanes` set.
inline Quad mask(uint32_t lanes) {
    float f[4];
    for (int j = 0; j < 4; ++j) {
        const uint32_t bits = (lanes >> j) & 1 ? 0xFFFFFFFFu : 0u;
        std::memcpy(&f[j], &bits, 4);
    }
    return load(f);
}

}  // namespace merge

inline void Ym2149Chip::HighChunk::mergedSamples(Generators& g, int32_t count) {
    using merge::Quad;
    // Each list ends in an event later than any of a sample, so that a list
    // that has run out is never taken.
    constexpr float kNever = 2.0f;
    Event tones[3 + 1], noise[kMostNoise + 1], envelope[kMostEnvelope + 1];
    ImpulseStep steps[kMostEvents];

    const auto quadOf = [](const float* values) {
        const float f[4] = {values[0], values[1], values[2], 0.0f};
        return merge::load(f);
    };
    Quad tone = quadOf(toneFactor), noiseGate = quadOf(noiseFactor), level = quadOf(volume);
    const Quad weightLeft = quadOf(weight[0]), weightRight = quadOf(weight[1]);
    uint32_t noiseOffMask = 0, envelopeMask = 0;
    for (int v = 0; v < 3; ++v) {
        noiseOffMask |= noiseOff[v] ? 1u << v : 0u;
        envelopeMask |= envelopeVoice[v] ? 1u << v : 0u;
    }
    // The lanes a tone event of voice v sets (index 3: none), all lanes or
    // none, and the lanes an envelope step sets.
    const Quad toneLanes[4] = {merge::mask(1), merge::mask(2), merge::mask(4), merge::mask(0)};
    const Quad lanes[2] = {merge::mask(0), merge::mask(15)};
    const Quad envelopeLanes = merge::mask(envelopeMask);
    const Quad ones = merge::all(1.0f), onOff[2] = {merge::all(0.0f), ones};
    const Quad noiseOffOnes = merge::pick(merge::mask(noiseOffMask), ones, onOff[0]);

    for (int32_t i = 0; i < count; ++i) {
        const int32_t nt = anyTone ? toneEvents(tones, 0, g) : 0;
        for (int32_t a = 1; a < nt; ++a) {
            const Event e = tones[a];
            int32_t b = a - 1;
            for (; b >= 0 && tones[b].at > e.at; --b) tones[b + 1] = tones[b];
            tones[b + 1] = e;
        }
        const int32_t nn = noiseLive ? noiseEvents(noise, 0, g) : 0;
        const int32_t ne = envelopeFollowed ? envelopeEvents(envelope, 0, g) : 0;
        tones[nt].at = noise[nn].at = envelope[ne].at = kNever;
        int32_t it = 0, in = 0, ie = 0, nSteps = 0;
        Quad gates = merge::times(tone, noiseGate);
        for (;;) {
            const float a = tones[it].at, b = noise[in].at;
            const float next = a <= b ? a : b;
            // The envelope's steps before the next tone or noise event (one
            // at the same time comes after it).
            if (merge::anyLane(gates, envelopeLanes)) {
                for (; envelope[ie].at < next; ++ie) {
                    level =
                        merge::pick(envelopeLanes, merge::all(levelOf[envelope[ie].level]), level);
                    const Quad value = merge::times(gates, level);
                    const float left = merge::sum3(merge::times(weightLeft, value));
                    const float right =
                        stereo ? merge::sum3(merge::times(weightRight, value)) : 0.0f;
                    nSteps = noteStep(steps, nSteps, envelope[ie].at, left, right);
                }
            } else {
                // No voice on the envelope is heard now: its steps leave the
                // mix as it is (a step that changes nothing is no impulse),
                // and only the last one's level is kept.
                const int32_t first = ie;
                while (envelope[ie].at < next) ++ie;
                if (ie > first)
                    level = merge::pick(envelopeLanes, merge::all(levelOf[envelope[ie - 1].level]),
                                        level);
            }
            if (next >= kNever) break;
            const int32_t isTone = static_cast<int32_t>(a <= b);
            const Event& e = isTone ? tones[it] : noise[in];
            it += isTone;
            in += 1 - isTone;
            const int32_t on = static_cast<int32_t>(e.value != 0);
            // The lanes each kind sets, by index rather than by test.
            const int32_t toneVoice = 3 + isTone * (static_cast<int32_t>(e.voice) - 3);
            tone = merge::pick(toneLanes[toneVoice], onOff[on], tone);
            noiseGate = merge::pick(lanes[1 - isTone], merge::pick(lanes[on], ones, noiseOffOnes),
                                    noiseGate);
            gates = merge::times(tone, noiseGate);
            const Quad value = merge::times(gates, level);
            const float left = merge::sum3(merge::times(weightLeft, value));
            const float right = stereo ? merge::sum3(merge::times(weightRight, value)) : 0.0f;
            nSteps = noteStep(steps, nSteps, e.at, left, right);
        }
        addSteps(steps, nSteps, i + 1);
    }
}

#endif
