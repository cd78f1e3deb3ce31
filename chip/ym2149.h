// Ym2149Chip: an emulated YM2149 sound chip.
//
// Three square-wave tone voices (A, B, C, numbered 0, 1, 2), one noise
// generator, one envelope generator and a mixer, controlled through 14
// registers. Every generator is a phase accumulator that advances once per
// output sample by an increment; the increments are recomputed only when a
// period register is written, so the per-sample path never divides by a
// variable.
//
// Fixed-point conventions:
//   tone phase        signed 32-bit, one period is 2^32, output high while bit 31 is set
//   noise clock       unsigned 16.16, the generator steps when the integer part is non-zero
//   envelope counter  unsigned 32-bit, bits 27-31 select one of 32 steps of a half
//   drum cursor       unsigned 17.15, bits 15-31 index the drum's bytes
//
// Output: one channel, the sum of the three voices' terms (each voice's
// gated volume), or two: either the voices weighted by a stereo layout's
// gains, each channel filtered on its own, or the one-channel output twice.
// A voice may be muted (its term is 0 everywhere), and the chip may be a
// YM2149 or an AY-3-8910, which differ in their volume levels.
//
// Thread safety: a chip is used by one thread at a time. The chip owns no
// heap memory; it holds pointers into itself (volumeSource), so it is neither
// copied nor moved.
#ifndef TARVONEL_CHIP_YM2149_H
#define TARVONEL_CHIP_YM2149_H

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tarvonel_types.h"

// Output level of each 4-bit volume of a YM2149, as the chip mixes it. The
// chip's raw levels (62 ... 32767) are scaled by 2/6 so that three voices at
// full level (3 x 10922 = 32766) fit a Sample.
inline constexpr std::array<int32_t, 16> chipVolumeTable = [] {
    constexpr int32_t raw[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                                 2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};
    std::array<int32_t, 16> scaled{};
    for (int i = 0; i < 16; ++i) scaled[i] = (2 * raw[i]) / 6;
    return scaled;
}();

// The same for an AY-3-8910: its 16 measured levels (0 ... 65535) scaled as
// level x 10922 / 65535.
inline constexpr std::array<int32_t, 16> ayVolumeTable = [] {
    constexpr int32_t raw[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                 10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
    std::array<int32_t, 16> scaled{};
    for (int i = 0; i < 16; ++i) scaled[i] = raw[i] * 10922 / 65535;
    return scaled;
}();

// The models a chip can be: their volume tables.
enum class ChipModel : int32_t { ym2149 = 1, ay8910 = 2 };

// Keeps the DC level out of the mix: a running mean over the last 512 values.
struct DcRemover {
    int32_t history[512];
    int32_t writeIndex;  // the slot overwritten next, 0-511
    int32_t runningSum;  // the sum of all 512 slots

    void clear();
    // Adds one value to the ring, in place of the oldest.
    void push(int32_t value) {
        runningSum += value - history[writeIndex];
        history[writeIndex] = value;
        writeIndex = (writeIndex + 1) & 511;
    }
    // The mean of the ring, rounded toward zero.
    int32_t mean() const { return runningSum / 512; }
};

// The per-voice state of the effects that register writes cannot do.
struct SpecialVoice {
    int32_t drumActive;
    uint32_t drumLength;         // sample bytes
    const uint8_t* drumSamples;  // owned by the song, never freed here
    const int32_t* drumLevels;   // the level of each byte: kDrumLevels, or the volumes
    uint32_t drumCursor;         // 17.15 read position
    int32_t drumIncrement;
    int32_t sidActive;
    uint32_t sidPhase;  // bit 31 selects the level
    int32_t sidIncrement;
    int32_t sidLevel;  // volume 0-15 while bit 31 of sidPhase is set
};

struct LaneBlock;

// A value of full scale 1 as a 16-bit sample: x 32768, rounded to nearest
// (ties to even), held inside the sample's range (a NaN at its bottom).
// Adding and taking away 1.5 x 2^23 rounds a float below 2^22 in magnitude
// to the nearest integer, ties to even, as lrint does in the default rounding
// mode, but in float arithmetic, which compilers vectorize and do not fold.
inline Sample roundedSample(float value) {
    constexpr float kRound = 12582912.0f;
    const float scaled = value * 32768.0f;
    const float held = !(scaled >= -32768.0f) ? -32768.0f : scaled > 32767.0f ? 32767.0f : scaled;
    return static_cast<Sample>(static_cast<int32_t>((held + kRound) - kRound));
}

// roundedSample of from[0 ... count - 1] into to, four at a time where the
// build has SSE2 (the same bits).
void roundSamples(const float* from, Sample* to, size_t count);

// What a chip does that its registers do not show, for a caller that
// follows it sample by sample and says it again as register writes (the VGM
// writer). The caller clears the flags; the chip sets them.
struct ChipTap {
    // Register 13 was written (each write restarts the envelope, also one
    // of the value it holds).
    bool envelopeWritten = false;
    // The sync-buzzer restarted the envelope after a sample's steps: the
    // samples after it hear the restart.
    bool buzzerRestarted = false;
};

class Ym2149Chip {
  public:
    // Builds a chip in the reset state. The clock is masterClockHz /
    // clockDivider; outputRate is in Hz. The divider must not be 0 and the
    // rate must be positive (the library always uses 2000000, 1, 44100).
    Ym2149Chip(uint32_t masterClockHz, uint32_t clockDivider, int32_t outputRate);
    Ym2149Chip(const Ym2149Chip&) = delete;
    Ym2149Chip& operator=(const Ym2149Chip&) = delete;

    // Sets the clock, in Hz, used by the next increment computations. No
    // increment changes until one of its period registers is written again.
    void setChipClock(uint32_t clockHz);

    // The output rate in Hz (8000 to 192000): the tone, noise and envelope
    // steps are computed again for it at once; a SID, drum or sync-buzzer
    // takes it when it next starts.
    void setOutputRate(int32_t rate);

    // The output's channels. With one, the voices' terms are summed. With
    // two and gains (each 0 to 256: a voice's weight in the left and the
    // right channel), each channel is (sum of gain x term) >> 8, filtered on
    // its own; with two and no gains (null), both channels are the
    // one-channel output. Clears the filters' history of the channels it
    // starts using.
    void setChannels(int32_t count, const int32_t* gainLeft, const int32_t* gainRight);
    int32_t channelCount() const { return channels; }

    // Which voices are heard: bit v for voice v (A, B, C); a muted voice's
    // term is 0 in every channel. Takes effect from the next sample.
    void setVoiceMask(uint32_t mask);

    // The chip's model, whose volume levels the voices and the envelope use
    // from the next sample on.
    void setModel(ChipModel model);
    // Computes the tone, noise and envelope increments again from the
    // registers as stored, as writing each period register again would (for
    // a clock just set). The envelope is not restarted.
    void refreshSteps();

    // Returns the chip to its reset state: registers 0 except the mixer (255),
    // generators stopped, special voices off, filters cleared. Keeps the clock.
    void resetChip();

    // Writes a register. Numbers above 13 (and so every negative one, taken
    // unsigned) are ignored; bits outside the register's width are dropped.
    // Takes effect from the next sample produced.
    void setRegister(uint32_t index, int32_t value);

    // Reads a register back as stored (0-255), or -1 for a number outside 0-13.
    int32_t getRegister(int32_t index) const;

    // Writes count sample frames (count x channelCount() samples, the
    // channels interleaved; nothing when count is 0 or less) and advances
    // the chip by as many. Every sample, and the state it leaves, is what
    // computeFrame gives, on every path.
    void renderBlock(Sample* buffer, int32_t count);

    // While tap is set, the chip notes in it what ChipTap says, and
    // renderBlock renders by the plain sequence (computeFrame), where the
    // notes are made. The tap outlives its use; null (the default) notes
    // nothing.
    ChipTap* tap = nullptr;

    // The quality renderBlock renders in: exact (the default: the sequence
    // below, bit for bit) or high (band-limited, chip/ym2149_high.cpp). The
    // switch takes effect from the next sample; the high mode starts from
    // silence each time it is switched on.
    void setHighQuality(bool high);
    bool isHighQuality() const { return highQuality; }

    // In the high mode, where the register writes made since the last
    // render fall: at `fraction` (0 to 1) of the interval before the next
    // sample, instead of its end (1, the default). It holds for the next
    // render call only; the exact mode has no place between samples.
    void placeWrites(float fraction) { writesAt = fraction; }

    // Like renderBlock, as floats of full scale 1: in the high mode its own
    // values, unrounded (renderBlock gives them rounded to the nearest 16-bit
    // value, x 32768); in the exact mode the 16-bit samples / 32768.
    void renderBlockFloat(float* buffer, int32_t count);

    // The ways renderBlock can go. It takes the fastest the processor runs,
    // chosen once (AVX2 where the processor has it, else SSE2 on x86-64, else
    // scalar); the others are there for the tests and benchmarks.
    enum class RenderPath : int32_t {
        perSample,  // computeSample once per sample, the state in memory
        scalar,     // the sequence with the state in locals
        sse2,       // 4 samples at a time
        avx2,       // 8 samples at a time
    };
    // True when this build has the path and this processor runs it.
    static bool canRun(RenderPath path);
    // The path every chip's renderBlock takes now; process-wide.
    static RenderPath renderPath();
    // Makes every chip's renderBlock take path from now on; false (and no
    // change) when it cannot run here. Not to be called while any chip
    // renders.
    static bool useRenderPath(RenderPath path);
    static const char* renderPathName(RenderPath path);
    static const char* renderPathName() { return renderPathName(renderPath()); }

    // The high mode's two routes through a chunk of samples, which give the
    // same values: each sample's events sorted by time and applied one by
    // one (the route for SIDs and drums, and for a few events a sample), or
    // the tones', the noise's and the envelope's events, each list already
    // in time order, merged as they are applied (for many). The route is
    // chosen from the chip's state at each chunk; the tests force one.
    enum class HighRoute : int32_t { chosen, sorted, merged };
    // Makes every chip's high mode take route from now on (chosen: by the
    // chip's state, the default). Not to be called while any chip renders.
    static void useHighRoute(HighRoute route);

    // The next output value of one channel (its low 16 bits are the sample);
    // advances the chip by one sample.
    int32_t computeSample();
    // The next sample frame: channelCount() values (low 16 bits each) at
    // out; advances the chip by one sample. The sequence as written, which
    // every path of renderBlock gives.
    void computeFrame(int32_t* out);
    // Steps 1 to 9 of the sequence: advances every generator by one sample
    // and gives each voice's term (its gated volume; 0 for a muted voice).
    void stepVoices(uint32_t terms[3]);

    // Advances the 17-bit noise shift register once; returns 0 when the bit
    // fed back is 1 and 0xFFFF when it is 0.
    uint32_t stepNoiseShifter();

    // The three-tap low-pass filter (1/4, 1/2, 1/4) over the DC-free values.
    int32_t lowPass(int32_t x);
    // Steps 10 and 11 for a channel's mix: the DC removal and the low-pass
    // filter of channel 0 or 1.
    int32_t filterChannel(int32_t channel, int32_t mix);

    // Special voices, numbered 0 to 2 (A to C); frequencies in Hz.
    //
    // Plays length 8-bit levels (owned by the caller, valid while the drum
    // plays) through the voice's volume at the given rate; a drum of length
    // 0 does not start. Rates of 65536 Hz and above are clamped to the
    // largest increment. With fourBit the levels are 0-15, each the level
    // the volume register gives it (as the chip's model has it).
    void startDrum(int32_t voice, const uint8_t* samples, uint32_t length, int32_t frequency,
                   bool fourBit = false);
    void stopDrum(int32_t voice);
    // Switches the voice's volume between level (0-15) and 0, flipping at the
    // given frequency. The phase keeps running while stopped.
    void startSid(int32_t voice, int32_t frequency, int32_t level);
    void stopSid(int32_t voice);
    // Accepted and ignored: this chip has no sinus-SID sound.
    void startSinusSid(int32_t voice, int32_t frequency, int32_t level);
    // Restarts the envelope, set to shape (0-15), at the given frequency.
    void startSyncBuzzer(int32_t frequency, int32_t shape);
    void stopSyncBuzzer();

    // Per-sample increments for the current clock and output rate; 0 below
    // the period thresholds (tone 5 and less, noise and envelope 2 and less),
    // and, at output rates below 44100 Hz, 0 for a tone whose step would
    // reach half a cycle a sample (the voice is then held, as the low periods
    // are).
    int32_t toneIncrementFor(uint8_t coarse, uint8_t fine) const;
    int32_t noiseIncrementFor(uint8_t period) const;
    uint32_t envelopeIncrementFor(uint8_t coarse, uint8_t fine) const;

    // The chip's state, in this order. It is public so that the renderers,
    // the effects and the tests can reach it directly.
    DcRemover dcRemover;
    int32_t outputRate;
    // The output: channels (1 or 2); weighted when two channels carry the
    // voices by their gains; the gains (0-256) of each voice, left and right.
    int32_t channels = 1;
    bool weighted = false;
    int32_t gainLeft[3] = {};
    int32_t gainRight[3] = {};
    // 0xFFFFFFFF for a voice heard, 0 for one muted.
    uint32_t voiceOn[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ChipModel model = ChipModel::ym2149;
    // The volume of each 4-bit level: the model's table.
    int32_t volumes[16];
    uint32_t chipClock;
    uint8_t registerValues[14];
    int32_t toneIncrement[3];
    int32_t tonePhase[3];
    int32_t fixedVolume[3];
    int32_t envelopeVolume;
    int32_t toneMask[3];       // 0xFFFF when the voice's tone is off in the mixer
    int32_t noiseMask[3];      // 0xFFFF when the voice's noise is off in the mixer
    int32_t* volumeSource[3];  // the voice's fixedVolume entry or envelopeVolume
    int32_t noiseIncrement;
    uint32_t noiseClock;
    uint32_t noiseShifter;  // 17-bit shift register
    uint32_t noiseLevel;    // 0 or 0xFFFF
    uint32_t envelopeIncrement;
    uint32_t envelopeCounter;
    int32_t envelopeHalf;   // 0 while the first half of the shape plays
    int32_t envelopeShape;  // 0-15
    // Levels 0-15 of shape s, half h, step k at [s][h][k].
    uint8_t envelopeTable[16][2][32];
    SpecialVoice voices[3];
    int32_t buzzerActive;
    int32_t buzzerIncrement;
    uint32_t buzzerPhase;
    int32_t lowPassOlder;
    int32_t lowPassOld;
    // The right channel's filters, when it is weighted.
    DcRemover dcRemoverRight;
    int32_t lowPassOlderRight;
    int32_t lowPassOldRight;
    // True while a voice's fixedVolume holds a drum's level (the drum has
    // played on it since its volume register was last written).
    bool fixedFromDrum[3] = {};
    // The high mode's envelope: levels 0-31 of shape s, half h, step k at
    // [s][h][k], 32 steps a ramp over the ramp's duration.
    uint8_t highEnvelopeTable[16][2][64];

    // The high mode's state between blocks. Each step of the output adds the
    // band-limited impulse, scaled by the step's size, into `pending` (an
    // output sample's sum is complete once the renderer has passed it by
    // half the impulse's length), and each output sample is the running sum
    // of them through a leak: together a band-limited step with a first-order
    // high-pass at about 5 Hz. mix is the value of each channel as last
    // stepped to.
    //
    // The leak y[n] = L y[n - 1] + p[n] runs as its equal
    //   y[n] = L^8 y[n - 8] + (p[n] + L p[n - 1] + ... + L^7 p[n - 7]),
    // in that order of operations, so that eight samples in a row depend on
    // none of each other. Each channel's sums keep the last 8 values of p the
    // leak took before its pending ones, and given its last 8 values of y
    // (the oldest first), from one block to the next.
    static constexpr int32_t kHighChunk = 256;
    static constexpr int32_t kLeakSpan = 8;
    struct Leak {
        float power[kLeakSpan + 1];  // L^0 ... L^8, L = 1 - 2 pi 5.3 / rate
    };
    struct HighState {
        float sums[2][kLeakSpan + kHighChunk + 64];
        float given[2][kLeakSpan];
        float* pending(int lane) { return sums[lane] + kLeakSpan; }
        float mix[2];
        Leak leak;
        // The chip's own noise generator (the exact mode keeps its own).
        uint32_t noiseShifter = 1;
    };
    HighState high{};

    // How renderPlain and the lanes store a sample frame: one channel; two,
    // the one-channel value twice; two, weighted by the gains.
    static constexpr int kOutputMono = 0;
    static constexpr int kOutputTwice = 1;
    static constexpr int kOutputWeighted = 2;

  private:
    bool highQuality = false;
    float writesAt = 1.0f;
    // The high mode's output, as floats or rounded to samples as they are
    // made (the values roundSamples gives); chip/ym2149_high.cpp has both.
    template <typename T>
    void renderHigh(T* out, int32_t count);
    template <typename T>
    void renderHighChunk(T* out, int32_t count);
    // One chunk's state and steps (chip/ym2149_high.cpp).
    struct HighChunk;
    void updateTone(int voice);
    void updateEnvelope();
    void updateNoise();
    // The clock each step was made for: the tones A to C, the noise, the
    // envelope.
    uint32_t stepClock[5] = {};
    // The per-sample action of a voice's SID or drum.
    void updateSpecialVoice(int voice, int32_t& volume);
    // The frequency factor of the SID and the sync-buzzer: -2^31 / outputRate.
    int32_t frequencyFactor() const;
    template <bool kBuzzer, int kOutput>
    void renderPlain(Sample* buffer, int32_t count);
    void renderSamples(Sample* buffer, int32_t count);
    // count sample frames by computeFrame, one after another.
    void renderBySequence(Sample* buffer, int32_t count);
    void renderLanesSse2(Sample* buffer, int32_t count);
    const int32_t* shapeVolumes();
    // shapeVolumes' table, for the shape and model in shapeCachedFor
    // (shape + 16 x model; -1: none yet).
    int32_t shapeCache[64] = {};
    int32_t shapeCachedFor = -1;
    static constexpr int32_t kNoiseRun = 256;
    static uint32_t runNoise(uint32_t shifter, uint32_t& clock, uint32_t& level, uint32_t step,
                             int32_t n, uint32_t* out, uint32_t* bits);
    static void playDrumVolumes(SpecialVoice& voice, int32_t* out, int32_t n, int32_t& volume);
    static void runEnvelope(LaneBlock& block, int32_t n);

  public:
    // The lanes renderer's sequential parts (chip/render_lanes.h): what is
    // fixed for a block, one chunk's noise levels, envelope levels and drum
    // volumes, and the chip's state after the block.
    void beginLanes(LaneBlock& block);
    void runLaneChunk(LaneBlock& block, int32_t n);
    void endLanes(const LaneBlock& block, int32_t count);
};

#endif
