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
// samples and state by one of the paths below, chosen once from what the
// processor runs (RenderPath).

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>

// The lanes paths, where the target is x86-64 and the build does not ask for
// the scalar path alone (TARVONEL_CHIP_SCALAR, so that the tests run it).
#if defined(__SSE2__) && !defined(TARVONEL_CHIP_SCALAR)
#define TARVONEL_CHIP_SSE2 1
#include <emmintrin.h>
#endif
#if defined(TARVONEL_CHIP_SSE2) && defined(TARVONEL_CHIP_HAS_AVX2_FILE)
#define TARVONEL_CHIP_AVX2 1
#endif

#include "chip/render_lanes.h"
#include "chip/ym2149.h"

namespace {

// 1 when x has an odd number of bits set. Folded by hand: the standard
// population count is a library call on baseline x86-64.
constexpr uint32_t parity(uint32_t x) {
    x ^= x >> 16;
    x ^= x >> 8;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1;
}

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

// --- Choosing a path -------------------------------------------------------

#if defined(TARVONEL_CHIP_AVX2)
// Defined in ym2149_render_avx2.cpp, which is built for AVX2.
void renderLanesAvx2(Ym2149Chip& chip, Sample* buffer, int32_t count);
#endif

namespace {

Ym2149Chip::RenderPath bestPath() {
#if defined(TARVONEL_CHIP_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return Ym2149Chip::RenderPath::avx2;
#endif
#if defined(TARVONEL_CHIP_SSE2)
    return Ym2149Chip::RenderPath::sse2;
#else
    return Ym2149Chip::RenderPath::scalar;
#endif
}

std::atomic<Ym2149Chip::RenderPath>& activePath() {
    static std::atomic<Ym2149Chip::RenderPath> path{bestPath()};
    return path;
}

}  // namespace

bool Ym2149Chip::canRun(RenderPath path) {
    switch (path) {
        case RenderPath::perSample:
        case RenderPath::scalar:
            return true;
        case RenderPath::sse2:
#if defined(TARVONEL_CHIP_SSE2)
            return true;
#else
            return false;
#endif
        case RenderPath::avx2:
            return bestPath() == RenderPath::avx2;
    }
    return false;
}

Ym2149Chip::RenderPath Ym2149Chip::renderPath() { return activePath().load(); }

bool Ym2149Chip::useRenderPath(RenderPath path) {
    if (!canRun(path)) return false;
    activePath() = path;
    return true;
}

const char* Ym2149Chip::renderPathName(RenderPath path) {
    switch (path) {
        case RenderPath::perSample:
            return "per-sample";
        case RenderPath::scalar:
            return "scalar";
        case RenderPath::sse2:
            return "sse2 (4 lanes)";
        case RenderPath::avx2:
            return "avx2 (8 lanes)";
    }
    return "?";
}

void Ym2149Chip::renderBlock(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    if (highQuality) {
        // Through floats a chunk at a time, rounded to the nearest sample.
        float chunk[2 * kHighChunk];
        while (count > 0) {
            const int32_t n = std::min(count, kHighChunk);
            renderHigh(chunk, n);
            for (int32_t i = 0; i < n * channels; ++i) buffer[i] = roundedSample(chunk[i]);
            buffer += n * channels;
            count -= n;
        }
        return;
    }
    const RenderPath path = activePath().load(std::memory_order_relaxed);
    if (path == RenderPath::perSample) {
        int32_t frame[2];
        for (int32_t i = 0; i < count; ++i) {
            computeFrame(frame);
            for (int32_t c = 0; c < channels; ++c)
                buffer[i * channels + c] = static_cast<Sample>(frame[c]);
        }
        return;
    }
    const int32_t width = path == RenderPath::avx2 ? 8 : path == RenderPath::sse2 ? 4 : 0;
    if (width == 0) {
        renderSamples(buffer, count);
        return;
    }
    // W samples at a time from a DC ring slot that is a multiple of W; the
    // few samples before and after go one at a time.
    const int32_t head =
        std::min(count, (width - (dcRemover.writeIndex & (width - 1))) & (width - 1));
    const int32_t body = (count - head) & ~(width - 1);
    renderSamples(buffer, head);
    if (body > 0) {
        [[maybe_unused]] Sample* const at = buffer + head * channels;
#if defined(TARVONEL_CHIP_AVX2)
        if (width == 8) {
            renderLanesAvx2(*this, at, body);
        } else {
            renderLanesSse2(at, body);
        }
#elif defined(TARVONEL_CHIP_SSE2)
        renderLanesSse2(at, body);
#endif
    }
    renderSamples(buffer + (head + body) * channels, count - head - body);
}

void Ym2149Chip::renderBlockFloat(float* buffer, int32_t count) {
    if (count <= 0) return;
    if (highQuality) {
        renderHigh(buffer, count);
        return;
    }
    Sample chunk[2 * kHighChunk];
    while (count > 0) {
        const int32_t n = std::min(count, kHighChunk);
        renderBlock(chunk, n);
        for (int32_t i = 0; i < n * channels; ++i)
            buffer[i] = static_cast<float>(chunk[i]) / 32768.0f;
        buffer += n * channels;
        count -= n;
    }
}

// A few samples (or a whole block where there is no lanes form): the
// per-sample sequence while a special voice plays, else the plain loop.
void Ym2149Chip::renderSamples(Sample* buffer, int32_t count) {
    if (count <= 0) return;
    const bool special = voices[0].sidActive || voices[0].drumActive || voices[1].sidActive ||
                         voices[1].drumActive || voices[2].sidActive || voices[2].drumActive;
    if (special) {
        int32_t frame[2];
        for (int32_t i = 0; i < count; ++i) {
            computeFrame(frame);
            for (int32_t c = 0; c < channels; ++c)
                buffer[i * channels + c] = static_cast<Sample>(frame[c]);
        }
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
            const uint32_t step2 = 2 * step, step3 = 3 * step, step4 = 4 * step;
            for (; i + 4 <= playing; i += 4, cursor += step4) {
                out[i] = drumLevels[bytes[cursor >> 15]];
                out[i + 1] = drumLevels[bytes[(cursor + step) >> 15]];
                out[i + 2] = drumLevels[bytes[(cursor + step2) >> 15]];
                out[i + 3] = drumLevels[bytes[(cursor + step3) >> 15]];
            }
            for (; i < playing; ++i) {
                out[i] = drumLevels[bytes[cursor >> 15]];
                cursor += step;
            }
            sv.drumCursor = cursor;
            if (playing > 0) volume = out[playing - 1];
            if (static_cast<uint64_t>(playing) == untilEnd) sv.drumActive = 0;
        }
    }
    for (; i < n && sv.drumActive; ++i) {
        volume = drumLevels[sv.drumSamples[sv.drumCursor >> 15]];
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

// --- The lanes paths' sequential parts ------------------------------------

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

#if defined(TARVONEL_CHIP_SSE2)
namespace {

// Four lanes of SSE2.
struct Sse2Lanes {
    using Reg = __m128i;
    static constexpr int32_t kWidth = 4;
    // SSE2 has no shift by lane, so the noise comes as levels.
    static constexpr bool kNoiseFromBits = false;

    static Reg zero() { return _mm_setzero_si128(); }
    static Reg set1(int32_t x) { return _mm_set1_epi32(x); }
    // start, start + step, start + 2 step, start + 3 step, modulo 2^32.
    static Reg ramp(uint32_t start, uint32_t step) {
        return _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(start)),
                             _mm_mullo_epi32_sse2(_mm_setr_epi32(0, 1, 2, 3), step));
    }
    static Reg add(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg sub(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    static Reg andv(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg orv(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg andnot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }  // ~a & b
    // a where mask's lanes are all ones, b where they are 0.
    static Reg select(Reg mask, Reg a, Reg b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    template <int N>
    static Reg srai(Reg a) {
        return _mm_srai_epi32(a, N);
    }
    static Reg load(const void* p) { return _mm_load_si128(static_cast<const Reg*>(p)); }
    static Reg loadu(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
    static void storeu(void* p, Reg a) { _mm_storeu_si128(static_cast<Reg*>(p), a); }
    // Lane k gets the sum of lanes 0 to k.
    static Reg prefixSum(Reg a) {
        a = _mm_add_epi32(a, _mm_slli_si128(a, 4));
        return _mm_add_epi32(a, _mm_slli_si128(a, 8));
    }
    static Reg broadcastLast(Reg a) { return _mm_shuffle_epi32(a, 0xFF); }
    // The lanes one and two samples back: lane k gets x[k - 1] (x[k - 2]),
    // the first lanes the latest of `last`.
    static Reg backOne(Reg x, Reg last) {
        return _mm_or_si128(_mm_slli_si128(x, 4), _mm_srli_si128(last, 12));
    }
    static Reg backTwo(Reg x, Reg last) {
        return _mm_or_si128(_mm_slli_si128(x, 8), _mm_srli_si128(last, 8));
    }
    static Reg topTwo(int32_t older, int32_t old) { return _mm_setr_epi32(0, 0, older, old); }
    // The low 16 bits of each lane, as four Samples.
    static void storeSamples(Sample* out, Reg y) {
        y = _mm_srai_epi32(_mm_slli_epi32(y, 16), 16);
        _mm_storel_epi64(reinterpret_cast<Reg*>(out), _mm_packs_epi32(y, y));
    }
    // The same of two channels, interleaved: four sample frames.
    static void storeStereo(Sample* out, Reg left, Reg right) {
        left = _mm_srai_epi32(_mm_slli_epi32(left, 16), 16);
        right = _mm_srai_epi32(_mm_slli_epi32(right, 16), 16);
        _mm_storeu_si128(
            reinterpret_cast<Reg*>(out),
            _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right)));
    }
    // a x b for lanes of a and b below 2^15: a 16-bit multiply
    // with the high halves 0, summed in 32 bits.
    static Reg mulSmall(Reg a, Reg b) { return _mm_madd_epi16(a, b); }

  private:
    // SSE2 has no 32-bit multiply; the lanes' factors are small.
    static Reg _mm_mullo_epi32_sse2(Reg k, uint32_t step) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<Reg*>(lanes), k);
        return _mm_setr_epi32(
            static_cast<int32_t>(lanes[0] * step), static_cast<int32_t>(lanes[1] * step),
            static_cast<int32_t>(lanes[2] * step), static_cast<int32_t>(lanes[3] * step));
    }
};

}  // namespace

void Ym2149Chip::renderLanesSse2(Sample* buffer, int32_t count) {
    renderLanes<Sse2Lanes>(*this, buffer, count);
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
