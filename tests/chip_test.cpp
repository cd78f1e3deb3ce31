// The chip's registers, reset state and period-to-increment rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "chip/ym2149.h"

namespace {

// The chip tests build a fresh chip with newChip, write its registers or set its public fields
// directly, and compare the state with literal numbers. Those numbers follow from the defaults
// here, a 2000000 Hz clock, divider 1 and 44100 samples a second, so changing a default breaks the
// increment tables. An increment is the part of a cycle that passes in one sample, kept as a
// binary fraction and cut to an integer. The last test needs no chip: it checks roundedSample
// against a reference built on lrint, then roundSamples against roundedSample.
std::unique_ptr<Ym2149Chip> newChip(uint32_t clock = 2000000, uint32_t divider = 1) {
    return std::make_unique<Ym2149Chip>(clock, divider, 44100);
}

TEST(ChipVolume, TableHoldsTheScaledLevels) {
    const int32_t expected[16] = {20,  53,   88,   125,  193,  258,  385,  525,
                                  753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};
    // Both chips exist before the table is read, so levels that changed with each construction
    // would fail the comparison.
    auto first = newChip();
    auto second = newChip();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chipVolumeTable[i], expected[i]) << i;
    // Three voices at the top level add up to 3 * 10922 = 32766, one below the largest signed
    // 16-bit value, so their sum still fits in a sample.
    EXPECT_EQ(3 * chipVolumeTable[15], 32766);
}

TEST(ChipReset, NewChipIsInTheResetState) {
    auto chip = newChip();
    // Register 7 is the exception because a set bit there switches a source off: 255 leaves tone
    // and noise off for all three voices, which matches the 0xFFFF masks below.
    for (int r = 0; r < 14; ++r) EXPECT_EQ(chip->getRegister(r), r == 7 ? 255 : 0) << r;
    // Readable registers are 0 to 13 and hold 0 to 255, so -1 cannot be mistaken for a stored
    // value.
    EXPECT_EQ(chip->getRegister(14), -1);
    EXPECT_EQ(chip->getRegister(-1), -1);
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(chip->toneIncrement[v], 0);
        // The phase is a signed field. The cast lets the test compare its bit pattern, with only
        // the top bit set, and not a negative number.
        EXPECT_EQ(static_cast<uint32_t>(chip->tonePhase[v]), 0x80000000u);
        EXPECT_EQ(chip->toneMask[v], 0xFFFF);
        EXPECT_EQ(chip->noiseMask[v], 0xFFFF);
        // 20 is chipVolumeTable[0], so level 0 is a small value and not zero.
        EXPECT_EQ(chip->fixedVolume[v], 20);
        // Addresses are compared, not levels: the source is a pointer into the same chip, so a
        // later change of fixedVolume shows through it.
        EXPECT_EQ(chip->volumeSource[v], &chip->fixedVolume[v]);
        EXPECT_EQ(chip->voices[v].sidActive, 0);
        EXPECT_EQ(chip->voices[v].drumActive, 0);
    }
    EXPECT_EQ(chip->noiseIncrement, 0);
    EXPECT_EQ(chip->noiseClock, 0u);
    EXPECT_EQ(chip->noiseLevel, 0xFFFFu);
    EXPECT_EQ(chip->noiseShifter, 1u);
    EXPECT_EQ(chip->envelopeIncrement, 0u);
    EXPECT_EQ(chip->envelopeCounter, 0u);
    EXPECT_EQ(chip->envelopeShape, 0);
    EXPECT_EQ(chip->envelopeHalf, 0);
    EXPECT_EQ(chip->buzzerActive, 0);
    EXPECT_EQ(chip->dcRemover.runningSum, 0);
}

TEST(ChipReset, ResetUndoesWritesButKeepsTheClock) {
    auto chip = newChip();
    chip->setChipClock(1000000);
    for (uint32_t r = 0; r < 14; ++r) chip->setRegister(r, 0x5A);
    // Moved off its start value by hand, so that the check for 1 below proves that the reset
    // writes it.
    chip->noiseShifter = 77;
    chip->resetChip();
    for (int r = 0; r < 14; ++r) EXPECT_EQ(chip->getRegister(r), r == 7 ? 255 : 0) << r;
    EXPECT_EQ(chip->noiseShifter, 1u);
    EXPECT_EQ(chip->chipClock, 1000000u);
    EXPECT_EQ(chip->envelopeShape, 0);
}

TEST(ChipRegisters, WritesAreMaskedToTheRegisterWidth) {
    struct Case {
        uint32_t reg;
        int32_t value;
        int32_t readBack;
    };
    // Registers 0, 2, 4, 7, 11 and 12 keep eight bits, registers 1, 3, 5 and 13 keep four, and
    // registers 6 and 8 to 10 keep five. For example, 0x30 in register 9 becomes 0x30 & 0x1F =
    // 0x10, and 32 in register 6 becomes 0.
    const Case cases[] = {
        {0, 0x1FF, 0xFF}, {1, 0x1F3, 3},    {2, 0xAB, 0xAB}, {3, 0xFF, 0x0F},   {4, 0x100, 0},
        {5, 0x7A, 0x0A},  {6, 0xFF, 31},    {6, 32, 0},      {7, 0x1C0, 0xC0},  {8, 0xFF, 0x1F},
        {9, 0x30, 0x10},  {10, 0x2F, 0x0F}, {11, -1, 0xFF},  {12, 0x123, 0x23}, {13, 0x1A, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << c.reg << " value " << c.value);
        auto chip = newChip();
        chip->setRegister(c.reg, c.value);
        EXPECT_EQ(chip->getRegister(static_cast<int32_t>(c.reg)), c.readBack);
    }
}

TEST(ChipRegisters, NumbersOutsideTheMapAreIgnored) {
    auto chip = newChip();
    chip->setRegister(14, 1);
    // As an unsigned number -1 is 0xFFFFFFFF, so an upper bound on the register number refuses it
    // along with 14.
    chip->setRegister(static_cast<uint32_t>(-1), 1);
    chip->setRegister(0xFFFFFFF0u, 1);
    for (int r = 0; r < 14; ++r) EXPECT_EQ(chip->getRegister(r), r == 7 ? 255 : 0) << r;
}

TEST(ChipRegisters, ShapeWriteRestartsTheEnvelope) {
    auto chip = newChip();
    // Counter and half are moved first, since both are already 0 in a new chip and the restart
    // would not show.
    chip->envelopeCounter = 12345;
    chip->envelopeHalf = 1;
    chip->setRegister(13, 0x1A);
    EXPECT_EQ(chip->envelopeShape, 10);
    EXPECT_EQ(chip->envelopeCounter, 0u);
    EXPECT_EQ(chip->envelopeHalf, 0);
}

TEST(ChipRegisters, MixerSetsToneAndNoiseMasks) {
    auto chip = newChip();
    // Bits 0 to 2 are the tones of the three voices and bits 3 to 5 their noises. A set bit gives
    // the mask 0xFFFF and a clear one gives 0.
    chip->setRegister(7, 0b101001);  // tone A off, noise A off, noise C off
    EXPECT_EQ(chip->toneMask[0], 0xFFFF);
    EXPECT_EQ(chip->toneMask[1], 0);
    EXPECT_EQ(chip->toneMask[2], 0);
    EXPECT_EQ(chip->noiseMask[0], 0xFFFF);
    EXPECT_EQ(chip->noiseMask[1], 0);
    EXPECT_EQ(chip->noiseMask[2], 0xFFFF);
}

TEST(ChipRegisters, VolumeSelectsFixedLevelOrEnvelope) {
    auto chip = newChip();
    // Bit 4 chooses the envelope as the source, while the low four bits still set the fixed level:
    // here 0, which is 20 in the table.
    chip->setRegister(8, 0x10);
    EXPECT_EQ(chip->fixedVolume[0], 20);
    EXPECT_EQ(chip->volumeSource[0], &chip->envelopeVolume);
    chip->setRegister(8, 0x0F);
    EXPECT_EQ(chip->fixedVolume[0], 10922);
    EXPECT_EQ(chip->volumeSource[0], &chip->fixedVolume[0]);
    // 0x17 does both at once: level 7 stores 525, and bit 4 points the voice at the envelope.
    chip->setRegister(10, 0x17);
    EXPECT_EQ(chip->fixedVolume[2], 525);
    EXPECT_EQ(chip->volumeSource[2], &chip->envelopeVolume);
    EXPECT_EQ(chip->volumeSource[1], &chip->fixedVolume[1]);
}

TEST(ChipIncrements, TonePeriods) {
    struct Case {
        int32_t fine;
        int32_t coarse;
        int32_t increment;
    };
    // The increment is clock * 2^32 / (16 * period * 44100), cut to an integer. Fine 0xE8 with
    // coarse 3 is period 1000, a 125 Hz tone, and gives 12173943. Period 5 would give 2434788716,
    // more than a signed 32-bit field holds, and the expected result is 0.
    const Case cases[] = {
        {0, 0, 0},
        {5, 0, 0},
        {6, 0, 2028990597},
        {0xE8, 3, 12173943},
        {0xFF, 0x0F, 2972879},
        {0xFF, 0xFF, 2972879},  // only the low 4 bits of the coarse register count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fine " << c.fine << " coarse " << c.coarse);
        auto chip = newChip();
        // Coarse goes first here and fine second, while the clock test writes them the other way
        // round. Either write must work out the increment from both registers.
        chip->setRegister(1, c.coarse);
        chip->setRegister(0, c.fine);
        EXPECT_EQ(chip->toneIncrement[0], c.increment);
        chip->setRegister(5, c.coarse);
        chip->setRegister(4, c.fine);
        EXPECT_EQ(chip->toneIncrement[2], c.increment);
    }
}

TEST(ChipIncrements, ZeroToneHoldsThePhaseHighOtherwiseThePhaseRuns) {
    auto chip = newChip();
    // An arbitrary phase that neither a reset nor a stopped tone leaves behind, so keeping and
    // replacing it can be told apart.
    chip->tonePhase[0] = 1234;
    chip->setRegister(0, 6);
    EXPECT_EQ(chip->toneIncrement[0], 2028990597);
    EXPECT_EQ(chip->tonePhase[0], 1234) << "a running tone is not reset";
    chip->setRegister(0, 5);
    EXPECT_EQ(chip->toneIncrement[0], 0);
    EXPECT_EQ(static_cast<uint32_t>(chip->tonePhase[0]), 0x80000000u);
}

TEST(ChipIncrements, NoisePeriods) {
    struct Case {
        int32_t period;
        int32_t increment;
    };
    // Noise steps are fractions of 2^16: period 3 gives 2000000 * 65536 / (16 * 3 * 44100) =
    // 61919. Period 2 would pass 65536, more than one step a sample, and is expected to be 0.
    // Period 35 is masked to 35 & 31 = 3.
    for (const Case c : {Case{0, 0}, Case{2, 0}, Case{3, 61919}, Case{31, 5992}, Case{35, 61919}}) {
        SCOPED_TRACE(c.period);
        auto chip = newChip();
        chip->setRegister(6, c.period);
        EXPECT_EQ(chip->noiseIncrement, c.increment);
    }
}

TEST(ChipIncrements, NoisePeriodZeroStopsTheNoise) {
    auto chip = newChip();
    chip->setRegister(6, 10);
    chip->noiseClock = 999;
    chip->noiseLevel = 0;
    // 32 has none of the low five bits set, so it is stored as period 0. Clock and level were set
    // to other values above to show that stopping puts them back.
    chip->setRegister(6, 32);
    EXPECT_EQ(chip->getRegister(6), 0);
    EXPECT_EQ(chip->noiseIncrement, 0);
    EXPECT_EQ(chip->noiseClock, 0u);
    EXPECT_EQ(chip->noiseLevel, 0xFFFFu);
}

TEST(ChipIncrements, EnvelopePeriods) {
    struct Case {
        int32_t fine;
        int32_t coarse;
        uint32_t increment;
    };
    // The period is fine + 256 * coarse, and the increment is clock * 2^31 / (256 * period *
    // 44100). Coarse 1 alone is period 256 and gives 1486077. Periods below 3 give 0.
    for (const Case c : {Case{3, 0, 126811912}, Case{0, 1, 1486077}, Case{255, 255, 5805},
                         Case{2, 0, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "fine " << c.fine << " coarse " << c.coarse);
        auto chip = newChip();
        chip->setRegister(11, c.fine);
        chip->setRegister(12, c.coarse);
        EXPECT_EQ(chip->envelopeIncrement, c.increment);
    }
}

TEST(ChipClock, DividerAppliesAtConstructionOnly) {
    auto chip = newChip(4000000, 2);
    EXPECT_EQ(chip->chipClock, 2000000u);
    chip->setChipClock(4000000);
    EXPECT_EQ(chip->chipClock, 4000000u);
}

TEST(ChipClock, NewClockCountsFromTheNextPeriodWrite) {
    auto chip = newChip();
    chip->setRegister(0, 0xE8);
    chip->setRegister(1, 3);
    chip->setRegister(6, 3);
    chip->setChipClock(1000000);
    EXPECT_EQ(chip->toneIncrement[0], 12173943);
    EXPECT_EQ(chip->noiseIncrement, 61919);
    // Writing the same value again is enough to bring in the halved clock: 12173943 becomes
    // 6086971. Register 6 is not written again, so the noise keeps its old increment.
    chip->setRegister(1, 3);
    EXPECT_EQ(chip->toneIncrement[0], 6086971);
    EXPECT_EQ(chip->noiseIncrement, 61919);
}

TEST(ChipEnvelope, ShapesExpandToTheirRamps) {
    // The table is indexed by shape, half and step. Half 0 is where a shape write starts, and each
    // half holds 32 steps, that is two ramps of 16 levels.
    auto chip = newChip();
    // Shape 13 rises once and then holds at 15.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(chip->envelopeTable[13][0][k], k);
    for (int k = 16; k < 32; ++k) EXPECT_EQ(chip->envelopeTable[13][0][k], 15);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(chip->envelopeTable[13][1][k], 15);
    // Shape 10 falls, rises, and repeats that.
    for (int h = 0; h < 2; ++h) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(chip->envelopeTable[10][h][k], 15 - k);
            EXPECT_EQ(chip->envelopeTable[10][h][16 + k], k);
        }
    }
    // Shape 0 falls once, then stays silent.
    EXPECT_EQ(chip->envelopeTable[0][0][0], 15);
    EXPECT_EQ(chip->envelopeTable[0][0][15], 0);
    for (int k = 16; k < 32; ++k) EXPECT_EQ(chip->envelopeTable[0][0][k], 0);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(chip->envelopeTable[0][1][k], 0);
    // Shape 8 falls, again and again.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(chip->envelopeTable[8][1][k], 15 - (k % 16));
}

}  // namespace

// The 16-bit rounding is lrint's, held in range: on ties, on the ends, past
// them, and on random values.
TEST(ChipOutput, RoundedSampleIsLrintHeldInRange) {
    const auto expected = [](float value) {
        // The clamp comes before lrint because 1e30 does not fit the integer lrint returns, and
        // its result would then be unspecified.
        const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<Sample>(std::lrint(scaled));
    };
    const struct {
        const char* name;
        float value;
    } cases[] = {
        {"zero", 0.0f},
        {"minus zero", -0.0f},
        {"a tie down to even", 0.5f / 32768},
        {"a tie up to even", 1.5f / 32768},
        {"a negative tie", -2.5f / 32768},
        {"just under a tie", 0.49999997f / 32768},
        {"the top", 32767.0f / 32768},
        {"half past the top", 32767.5f / 32768},
        {"full scale", 1.0f},
        {"the bottom", -1.0f},
        {"under the bottom", -1.5f},
        {"far over", 1e30f},
        {"far under", -1e30f},
    };
    for (const auto& c : cases) EXPECT_EQ(roundedSample(c.value), expected(c.value)) << c.name;
    // Every tie between two samples, and values spread over and past the range.
    for (int32_t k = -32769; k <= 32768; ++k) {
        // k + 0.5 needs few enough bits to be exact in a float, and dividing by a power of two
        // keeps it exact, so these really are ties. The outermost ones, -32768.5 and 32768.5, lie
        // past the range.
        const float tie = (static_cast<float>(k) + 0.5f) / 32768;
        ASSERT_EQ(roundedSample(tie), expected(tie)) << k;
    }
    std::mt19937 random(7);
    // A fifth of this span lies beyond -1 and 1, so the limits are exercised as well as the
    // rounding.
    std::uniform_real_distribution<float> spread(-1.25f, 1.25f);
    std::vector<float> values(1000003);
    for (float& value : values) {
        value = spread(random);
        ASSERT_EQ(roundedSample(value), expected(value)) << value;
    }
    // The block form, vector and tail alike, gives the same: on the cases, a
    // NaN and the random values, in a length that leaves a tail.
    for (const auto& c : cases) values.push_back(c.value);
    // lrint gives no defined result for a NaN, so it is added only now, where the block form is
    // compared with roundedSample and not with the reference.
    values.push_back(std::nanf(""));
    std::vector<Sample> block(values.size());
    roundSamples(values.data(), block.data(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(block[i], roundedSample(values[i])) << i << ": " << values[i];
}
