// The chip's samples: the generators, the DC removal and low-pass filter,
// the special voices, and renderBlock against the per-sample sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "chip/ym2149.h"

namespace {

// Drives a fresh chip at 2 MHz and 44100 Hz through register writes and effect starts, then looks
// at its samples or its public state. computeSample and computeFrame, which advance one sample at
// a time, are the reference: the first tests pin them to exact numbers, and the RenderBlock tests
// then require renderBlock to give the same samples and leave the same state on every code path
// the machine can run. Two chips being compared must get the same calls in the same order, since
// phases, noise and filter history carry over from one block to the next.
std::unique_ptr<Ym2149Chip> newChip() { return std::make_unique<Ym2149Chip>(2000000, 1, 44100); }

// Continues from the chip's present state, so two calls in a row give one unbroken signal. The
// samples are widened to int32_t to compare with plain number lists.
std::vector<int32_t> render(Ym2149Chip& chip, int32_t count) {
    std::vector<Sample> out(static_cast<size_t>(count));
    chip.renderBlock(out.data(), count);
    return std::vector<int32_t>(out.begin(), out.end());
}

// Writes in list order, which matters where one write acts on the state that an earlier one left.
void writeRegisters(Ym2149Chip& chip, std::initializer_list<std::pair<uint32_t, int32_t>> writes) {
    for (const auto& [reg, value] : writes) chip.setRegister(reg, value);
}

// At reset each voice still gives its lowest level, 20, so the chip puts out 60 and the DC removal
// has to bring that to 0. The low-pass adds a quarter, a half and a quarter of three samples, each
// cut to a whole number: 15, then 15 + 30, then 60. The mean, a sum divided by 512, reaches 1 at
// the ninth sample (540 / 512); from then on 59 gives 14 + 29 + 14 = 57.
TEST(ChipSamples, ResetChipSettlesToZero) {
    auto chip = newChip();
    const std::vector<int32_t> out = render(*chip, 600);
    const std::vector<int32_t> first(out.begin(), out.begin() + 12);
    EXPECT_EQ(first, (std::vector<int32_t>{15, 45, 60, 60, 60, 60, 60, 60, 59, 58, 57, 57}));
    EXPECT_EQ(out[503], 1) << "the 504th output is the last non-zero one";
    for (size_t i = 504; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "output " << i + 1;
}

TEST(ChipSamples, ToneExamples) {
    struct Case {
        const char* name;
        int32_t fine, coarse;
        std::vector<int32_t> expected;
    };
    // The first value of both cases: voice A at 10922 plus 20 each from B and C is 10962, less the
    // mean 10962 / 512 = 21 gives 10941, and a quarter of that is 2735. With period 6 the tone is
    // already low at the third sample, hence 8194 where the slow tone has 10919.
    const Case cases[] = {
        {"period 6", 6, 0, {2735, 8200, 8194, 5453, 5442, 5431}},
        {"period 1000", 0xE8, 3, {2735, 8200, 10919, 10898, 10875}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chip = newChip();
        // Register 7 switches a source on with a 0 bit: 0x3E leaves only the tone of voice A on.
        writeRegisters(*chip, {{0, c.fine}, {1, c.coarse}, {7, 0x3E}, {8, 15}});
        EXPECT_EQ(render(*chip, static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

// The shifter starts at 1 and takes in, at bit 16, the exclusive or of its bits 0 and 2. The first
// step therefore puts a lone bit at 16 (0x10000), and the level returned is 0 whenever a 1 is fed
// in and 0xFFFF otherwise.
TEST(ChipSamples, NoiseShifterSequence) {
    auto chip = newChip();
    std::vector<uint32_t> got;
    for (int i = 0; i < 18; ++i) {
        got.push_back(chip->stepNoiseShifter());
        if (i == 0) {
            EXPECT_EQ(chip->noiseShifter, 0x10000u);
        }
        if (i == 15) {
            EXPECT_EQ(chip->noiseShifter, 0x10002u);
        }
    }
    // The lone bit moves down one place a step. It is read at bit 2 in step 15, which feeds a new
    // one in beside it (0x10002), and again at bit 0 in step 17.
    std::vector<uint32_t> expected(18, 0xFFFF);
    expected[0] = expected[15] = expected[17] = 0;
    EXPECT_EQ(got, expected);
}

TEST(ChipSamples, LowNoisePeriodsKeepTheGateOpen) {
    for (int32_t period : {0, 1, 2}) {
        SCOPED_TRACE(period);
        auto chip = newChip();
        writeRegisters(*chip, {{6, period}, {7, 0x37}, {8, 15}});  // noise on voice A only
        // A shifter that ran would give the level 0 on its very first step, so 1000 samples at
        // 0xFFFF show that periods below 3 do not step it at all.
        for (int i = 0; i < 1000; ++i) {
            chip->computeSample();
            ASSERT_EQ(chip->noiseLevel, 0xFFFFu);
        }
    }
}

TEST(ChipSamples, RiseAndHoldEnvelope) {
    auto chip = newChip();
    // Envelope period 3: 126811912 per sample, 34 samples per 16 steps.
    writeRegisters(*chip, {{11, 3}, {12, 0}, {13, 13}, {8, 0x10}});
    std::vector<int32_t> levels;
    bool sawSecondHalf = false;
    for (int i = 0; i < 200; ++i) {
        chip->computeSample();
        levels.push_back(chip->envelopeVolume);
        sawSecondHalf |= chip->envelopeHalf == 1;
    }
    EXPECT_TRUE(sawSecondHalf);
    // Each step's level, in the order the counter meets them.
    std::vector<int32_t> steps;
    // Runs of equal levels are folded into one entry, which makes the test independent of how many
    // samples a step lasts.
    for (int32_t l : levels) {
        if (steps.empty() || steps.back() != l) steps.push_back(l);
    }
    // The list must be the whole volume table once, in order. A skipped step, a second rise or a
    // drop after the top would add or remove entries.
    std::vector<int32_t> expected(chipVolumeTable.begin(), chipVolumeTable.end());
    EXPECT_EQ(steps, expected) << "rises through every level once, then holds at 10922";
    EXPECT_EQ(levels.back(), 10922);
}

TEST(ChipSamples, RepeatingEnvelopeHalf) {
    // Shape 10 (fall, rise, repeated): after the first half the second half
    // plays again and again, and the level keeps moving.
    auto chip = newChip();
    writeRegisters(*chip, {{11, 3}, {12, 0}, {13, 10}});
    std::vector<int32_t> levels;
    for (int i = 0; i < 1000; ++i) {
        chip->computeSample();
        levels.push_back(chip->envelopeVolume);
    }
    EXPECT_EQ(chip->envelopeHalf, 1);
    std::vector<int32_t> steps;
    for (int32_t l : levels) {
        if (steps.empty() || steps.back() != l) steps.push_back(l);
    }
    // Counts the places where the level changes direction: a neighbour pair rising after one that
    // fell, or the reverse. A held envelope would stop adding to it after the first few samples.
    int turns = 0;
    for (size_t i = 2; i < steps.size(); ++i)
        turns += (steps[i - 1] > steps[i - 2]) != (steps[i] > steps[i - 1]);
    EXPECT_GE(turns, 20) << "the triangle keeps turning";
    // Only the second 500 samples are looked at, by which time the first half has long passed, so
    // the repeated half must reach both ends of the range itself.
    EXPECT_EQ(*std::min_element(levels.begin() + 500, levels.end()), 20);
    EXPECT_EQ(*std::max_element(levels.begin() + 500, levels.end()), 10922);
}

TEST(ChipSamples, ZeroEnvelopeIncrementHoldsItsStep) {
    auto chip = newChip();
    writeRegisters(*chip, {{11, 3}, {13, 12}, {8, 0x10}});
    for (int i = 0; i < 100; ++i) chip->computeSample();
    // The period is changed in the middle of a rise, and the counter must stand still where it is,
    // neither restarting nor jumping to an end.
    chip->setRegister(11, 0);  // period 0: increment 0
    // One sample is taken before the level is noted, because the level is worked out while a
    // sample is computed and not at the register write.
    chip->computeSample();
    const int32_t held = chip->envelopeVolume;
    // 20 is the bottom level; being above it proves that the envelope had moved before it was
    // stopped.
    EXPECT_NE(held, 20);
    for (int i = 0; i < 1000; ++i) {
        chip->computeSample();
        ASSERT_EQ(chip->envelopeVolume, held);
    }
}

// The mean is the sum over 512 with the fraction dropped toward zero: -1023 / 512 gives -1, where
// an arithmetic shift by 9 would give -2. One more -1 makes the sum -1024, which is exactly -2.
TEST(ChipSamples, DcMeanRoundsTowardZero) {
    DcRemover dc;
    dc.clear();
    dc.push(-1023);
    EXPECT_EQ(dc.mean(), -1);
    dc.push(-1);
    EXPECT_EQ(dc.mean(), -2);
    dc.clear();
    dc.push(1023);
    EXPECT_EQ(dc.mean(), 1);
}

// Counts upward zero crossings over 10 seconds. Period 100 at 2 MHz is 2000000 / 1600 = 1250 Hz,
// so 12500 crossings, with 2 allowed for the start and the end.
TEST(ChipSamples, ToneFrequencyIsClockOver16Periods) {
    struct Case {
        int32_t period;
        uint32_t clock;
    };
    for (const Case c :
         {Case{100, 2000000}, Case{284, 2000000}, Case{1000, 1000000}, Case{37, 1773400}}) {
        SCOPED_TRACE(c.period);
        auto chip = newChip();
        // The clock comes before the registers, because a period write works out its step from the
        // clock in force.
        chip->setChipClock(c.clock);
        writeRegisters(*chip, {{0, c.period & 0xFF}, {1, c.period >> 8}, {7, 0x3E}, {8, 15}});
        const int32_t seconds = 10;
        const std::vector<int32_t> out = render(*chip, 44100 * seconds);
        int rising = 0;
        // Crossings of zero can be counted only because the DC removal centres the signal; the raw
        // voices never go below 0.
        for (size_t i = 1; i < out.size(); ++i) rising += out[i - 1] < 0 && out[i] >= 0;
        const double expected = c.clock / (16.0 * c.period) * seconds;
        EXPECT_NEAR(rising, expected, 2.0);
    }
}

// A count of zero or less must return before anything is stored, so both the buffer and the whole
// object are compared byte for byte.
TEST(ChipSamples, RenderBlockOfNothingChangesNothing) {
    for (int32_t count : {0, -1, -100}) {
        SCOPED_TRACE(count);
        auto chip = newChip();
        writeRegisters(*chip, {{0, 6}, {6, 3}, {7, 0x30}, {11, 3}, {8, 0x10}});
        auto before = std::make_unique<Ym2149Chip>(2000000, 1, 44100);
        // A raw copy takes padding along and keeps the chip's pointers to its own members as they
        // are, so memcmp can compare the two. The copy serves only for that and is never rendered,
        // as those pointers still lead into the other chip.
        std::memcpy(static_cast<void*>(before.get()), chip.get(), sizeof(Ym2149Chip));
        Sample untouched = 1234;
        chip->renderBlock(&untouched, count);
        EXPECT_EQ(untouched, 1234);
        EXPECT_EQ(std::memcmp(static_cast<void*>(before.get()), chip.get(), sizeof(Ym2149Chip)), 0);
    }
}

// The SID writes the voice's own volume register, switching between its level and 0. At 1000 Hz a
// switch comes every 44100 / 1000 = 44.1 samples, so the given frequency is that of the switches
// and the full cycle takes two of them.
TEST(SpecialVoices, SidSwitchesTheVolumeRegister) {
    auto chip = newChip();
    chip->startSid(0, 1000, 15);
    std::vector<int32_t> reg8;
    for (int i = 0; i < 1 + 44 + 44 + 3; ++i) {
        chip->computeSample();
        reg8.push_back(chip->getRegister(8));
    }
    std::vector<int32_t> expected;
    // The first sample still has the low half; the level appears from the second one on.
    expected.push_back(0);
    expected.insert(expected.end(), 44, 15);
    expected.insert(expected.end(), 44, 0);
    expected.insert(expected.end(), 3, 15);
    EXPECT_EQ(reg8, expected);
}

// A stopped SID's phase keeps running: started again, it switches the
// volume where it would have without the stop.
TEST(SpecialVoices, StoppedSidPhaseKeepsRunning) {
    auto reference = newChip();
    reference->startSid(1, 1000, 9);
    std::vector<int32_t> heard;
    for (int i = 0; i < 100; ++i) {
        reference->computeSample();
        heard.push_back(reference->getRegister(9));
    }
    auto chip = newChip();
    chip->startSid(1, 1000, 9);
    chip->computeSample();
    chip->stopSid(1);
    // The stopped stretch is rendered as a block on purpose: renderBlock too must move the phase
    // of a SID that nobody hears.
    std::vector<Sample> out(10);
    chip->renderBlock(out.data(), 10);
    chip->startSid(1, 1000, 9);
    std::vector<int32_t> after;
    // One sample and a block of 10 have passed, so this chip now stands at the reference's sample
    // 11.
    for (int i = 11; i < 100; ++i) {
        chip->computeSample();
        after.push_back(chip->getRegister(9));
    }
    EXPECT_EQ(after, std::vector<int32_t>(heard.begin() + 11, heard.end()))
        << "a new start continues from the phase";
}

// At 22050 Hz each byte lasts two samples. A byte b becomes the level b x 255 / 6, cut to a whole
// number: 255 gives 10837 and 64 gives 2720.
TEST(SpecialVoices, DrumPlaysItsBytesThroughTheVolume) {
    auto chip = newChip();
    const uint8_t drum[] = {255, 128, 0, 64};
    chip->startDrum(0, drum, 4, 22050);
    std::vector<int32_t> volumes;
    for (int i = 0; i < 8; ++i) {
        chip->computeSample();
        volumes.push_back(chip->fixedVolume[0]);
        // The drum ends inside the sample that plays its last half-byte step, so the flag is
        // already 0 after the eighth.
        EXPECT_EQ(chip->voices[0].drumActive, i < 7 ? 1 : 0) << "after sample " << i + 1;
    }
    EXPECT_EQ(volumes, (std::vector<int32_t>{10837, 10837, 5440, 5440, 0, 0, 2720, 2720}));
    // After its end the drum leaves the last level in place and the tone and noise gates open,
    // until a register write changes them.
    for (int i = 0; i < 10; ++i) chip->computeSample();
    EXPECT_EQ(chip->fixedVolume[0], 2720);
    EXPECT_EQ(chip->toneMask[0], 0xFFFF);
    EXPECT_EQ(chip->noiseMask[0], 0xFFFF);
}

// A drum of 4-bit levels plays each as the volume register gives it, on
// either chip model (a digidrum player on the ST wrote them there).
TEST(SpecialVoices, AFourBitDrumPlaysTheVolumesLevels) {
    uint8_t levels[16];
    for (uint8_t v = 0; v < 16; ++v) levels[v] = v;
    for (const ChipModel model : {ChipModel::ym2149, ChipModel::ay8910}) {
        auto drum = newChip(), registers = newChip();
        drum->setModel(model);
        registers->setModel(model);
        drum->startDrum(0, levels, 16, 44100, true);
        for (uint32_t v = 0; v < 16; ++v) {
            SCOPED_TRACE(v);
            // The drum moves on by one byte a sample at 44100 Hz, so writing v before each sample
            // keeps the two chips on the same level.
            registers->setRegister(8, v);
            drum->computeSample();
            registers->computeSample();
            EXPECT_EQ(drum->fixedVolume[0], registers->fixedVolume[0]);
        }
    }
}

// A drum plays its bytes at its frequency: 4096 bytes at f Hz last
// 4096 / f seconds (slower than one a sample or faster), as closely as its
// 17.15 step of bytes a sample comes to f: within a sample, and one part in
// 20000 of the step's truncation.
TEST(SpecialVoices, DrumsPlayAtTheirFrequency) {
    const std::vector<uint8_t> drum(4096, 0x80);
    for (const int32_t frequency : {8000, 22050, 65536, 614400}) {
        SCOPED_TRACE(frequency);
        auto chip = newChip();
        chip->startDrum(2, drum.data(), static_cast<uint32_t>(drum.size()), frequency);
        int64_t samples = 0;
        // The limit on samples turns a drum that never ends into a failed comparison instead of an
        // endless loop.
        while (chip->voices[2].drumActive != 0 && samples < 100000) {
            chip->computeSample();
            ++samples;
        }
        // For 8000 Hz this is 22579.2 samples and for 614400 Hz it is 294, where about 14 bytes
        // pass in each sample.
        const double expected = 4096.0 * 44100.0 / frequency;
        EXPECT_NEAR(static_cast<double>(samples), expected, 1.0 + expected / 20000.0);
    }
    auto chip = newChip();
    chip->startDrum(1, nullptr, 0, 8000);
    EXPECT_EQ(chip->voices[1].drumActive, 0) << "a drum of no bytes does not start";
}

// When both are started on one voice the SID has the volume and the drum waits; stopping the SID
// lets the drum go on without a new start.
TEST(SpecialVoices, SidHoldsTheDrumUntilItStops) {
    auto chip = newChip();
    const uint8_t drum[] = {10, 20, 30, 40, 50, 60};
    chip->startDrum(0, drum, 6, 44100);
    chip->computeSample();
    chip->startSid(0, 1000, 5);
    for (int i = 0; i < 20; ++i) chip->computeSample();
    // The cursor has 15 fraction bits, so 32768 is exactly one byte: the sample played before the
    // SID began.
    EXPECT_EQ(chip->voices[0].drumCursor, 32768u) << "the drum does not advance under a SID";
    chip->stopSid(0);
    chip->computeSample();
    // The next byte is 20, which gives 20 x 255 / 6 = 850.
    EXPECT_EQ(chip->fixedVolume[0], (20 * 255) / 6) << "it goes on from where it stood";
}

TEST(SpecialVoices, SyncBuzzerRestartsTheEnvelope) {
    auto chip = newChip();
    writeRegisters(*chip, {{11, 3}, {12, 0}});
    chip->startSyncBuzzer(1000, 8);
    std::vector<int> restarts;
    for (int i = 1; i <= 200; ++i) {
        chip->computeSample();
        // With a nonzero envelope step the counter stands at 0 after a sample only when the buzzer
        // has just reset it. At 1000 Hz that happens on the first sample and then every 44.
        if (chip->envelopeCounter == 0) restarts.push_back(i);
    }
    EXPECT_EQ(restarts, (std::vector<int>{1, 45, 89, 133, 177}));
    EXPECT_EQ(chip->envelopeShape, 8);
}

// Starting the buzzer takes effect in two stages: the shape, cut to its low 4 bits (0x1A gives
// 10), is in force at once, while the counter keeps its value until the next sample resets it.
TEST(SpecialVoices, SyncBuzzerShapeIsMaskedAndTheEnvelopeRestartsNextSample) {
    auto chip = newChip();
    writeRegisters(*chip, {{11, 3}, {12, 0}, {13, 4}});
    for (int i = 0; i < 5; ++i) chip->computeSample();
    const uint32_t counter = chip->envelopeCounter;
    ASSERT_NE(counter, 0u);
    chip->startSyncBuzzer(1000, 0x1A);
    EXPECT_EQ(chip->envelopeShape, 10);
    EXPECT_EQ(chip->envelopeCounter, counter);
    chip->computeSample();
    EXPECT_EQ(chip->envelopeCounter, 0u);
    chip->stopSyncBuzzer();
    EXPECT_EQ(chip->buzzerActive, 0);
    EXPECT_EQ(chip->buzzerIncrement, 0);
}

TEST(SpecialVoices, SinusSidChangesNothing) {
    auto chip = newChip();
    writeRegisters(*chip, {{0, 6}, {8, 12}});
    auto before = std::make_unique<Ym2149Chip>(2000000, 1, 44100);
    // As in the empty-block test, the copy exists for the byte comparison alone and must not be
    // rendered.
    std::memcpy(static_cast<void*>(before.get()), chip.get(), sizeof(Ym2149Chip));
    chip->startSinusSid(1, 1000, 15);
    EXPECT_EQ(std::memcmp(static_cast<void*>(before.get()), chip.get(), sizeof(Ym2149Chip)), 0);
}

TEST(SpecialVoices, ResetStopsEverything) {
    auto chip = newChip();
    const uint8_t drum[] = {1, 2};
    chip->startDrum(0, drum, 2, 1000);
    chip->startSid(1, 500, 3);
    chip->startSyncBuzzer(100, 3);
    chip->resetChip();
    for (const SpecialVoice& sv : chip->voices) {
        EXPECT_EQ(sv.drumActive, 0);
        EXPECT_EQ(sv.sidActive, 0);
        // Unlike stopSid, which leaves the phase running, a reset brings it back to 0, so the next
        // start begins a fresh cycle.
        EXPECT_EQ(sv.sidPhase, 0u);
    }
    EXPECT_EQ(chip->buzzerActive, 0);
    EXPECT_EQ(chip->buzzerIncrement, 0);
}

// Every piece of the chip's state, the self-references compared as which
// member they name.
void expectSameState(const Ym2149Chip& block, const Ym2149Chip& single) {
    // The checks are EXPECTs, so a call reports every difference it finds and then returns
    // normally; a caller that wants to stop has to ask the test for failures.
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(testing::Message() << "voice " << v);
        EXPECT_EQ(block.tonePhase[v], single.tonePhase[v]);
        EXPECT_EQ(block.toneIncrement[v], single.toneIncrement[v]);
        EXPECT_EQ(block.toneMask[v], single.toneMask[v]);
        EXPECT_EQ(block.noiseMask[v], single.noiseMask[v]);
        EXPECT_EQ(block.fixedVolume[v], single.fixedVolume[v]);
        // These pointers lead into their own chip, so their addresses always differ. What must
        // agree is whether the voice takes its level from the envelope or from its fixed volume.
        EXPECT_EQ(block.volumeSource[v] == &block.envelopeVolume,
                  single.volumeSource[v] == &single.envelopeVolume);
        EXPECT_EQ(block.volumeSource[v] == &block.fixedVolume[v],
                  single.volumeSource[v] == &single.fixedVolume[v]);
        const SpecialVoice& a = block.voices[v];
        const SpecialVoice& b = single.voices[v];
        EXPECT_EQ(a.drumActive, b.drumActive);
        EXPECT_EQ(a.drumCursor, b.drumCursor);
        EXPECT_EQ(a.drumLength, b.drumLength);
        EXPECT_EQ(a.drumSamples, b.drumSamples);
        EXPECT_EQ(a.drumIncrement, b.drumIncrement);
        EXPECT_EQ(a.sidActive, b.sidActive);
        EXPECT_EQ(a.sidPhase, b.sidPhase);
        EXPECT_EQ(a.sidIncrement, b.sidIncrement);
        EXPECT_EQ(a.sidLevel, b.sidLevel);
    }
    EXPECT_EQ(std::memcmp(block.registerValues, single.registerValues, 14), 0);
    EXPECT_EQ(block.noiseShifter, single.noiseShifter);
    EXPECT_EQ(block.noiseLevel, single.noiseLevel);
    EXPECT_EQ(block.noiseClock, single.noiseClock);
    EXPECT_EQ(block.noiseIncrement, single.noiseIncrement);
    EXPECT_EQ(block.envelopeCounter, single.envelopeCounter);
    EXPECT_EQ(block.envelopeIncrement, single.envelopeIncrement);
    EXPECT_EQ(block.envelopeHalf, single.envelopeHalf);
    EXPECT_EQ(block.envelopeShape, single.envelopeShape);
    EXPECT_EQ(block.envelopeVolume, single.envelopeVolume);
    EXPECT_EQ(block.buzzerActive, single.buzzerActive);
    EXPECT_EQ(block.buzzerPhase, single.buzzerPhase);
    EXPECT_EQ(block.buzzerIncrement, single.buzzerIncrement);
    EXPECT_EQ(block.dcRemover.runningSum, single.dcRemover.runningSum);
    EXPECT_EQ(block.dcRemover.writeIndex, single.dcRemover.writeIndex);
    EXPECT_EQ(block.lowPassOld, single.lowPassOld);
    EXPECT_EQ(block.lowPassOlder, single.lowPassOlder);
    EXPECT_EQ(std::memcmp(block.dcRemover.history, single.dcRemover.history,
                          sizeof block.dcRemover.history),
              0);
    EXPECT_EQ(block.outputRate, single.outputRate);
    EXPECT_EQ(block.channels, single.channels);
    EXPECT_EQ(block.weighted, single.weighted);
    EXPECT_EQ(block.model, single.model);
    EXPECT_EQ(std::memcmp(block.volumes, single.volumes, sizeof block.volumes), 0);
    EXPECT_EQ(std::memcmp(block.voiceOn, single.voiceOn, sizeof block.voiceOn), 0);
    // The second filter has work of its own only when the channels carry different sums, so its
    // state is compared only then.
    if (single.weighted) {
        EXPECT_EQ(block.dcRemoverRight.runningSum, single.dcRemoverRight.runningSum);
        EXPECT_EQ(block.dcRemoverRight.writeIndex, single.dcRemoverRight.writeIndex);
        EXPECT_EQ(block.lowPassOldRight, single.lowPassOldRight);
        EXPECT_EQ(block.lowPassOlderRight, single.lowPassOlderRight);
        EXPECT_EQ(std::memcmp(block.dcRemoverRight.history, single.dcRemoverRight.history,
                              sizeof block.dcRemoverRight.history),
                  0);
    }
}

// count sample frames of renderBlock against as many of computeFrame, on
// two chips in the same state; false after the first difference.
bool blockMatchesFrames(Ym2149Chip& block, Ym2149Chip& single, int32_t count) {
    const int32_t channels = single.channelCount();
    // One extra element with a known pattern stands behind the block. It is also what lets a count
    // of 0 work, as the buffer is never empty.
    std::vector<Sample> fromBlock(static_cast<size_t>(count * channels) + 1, 0x5A5A);
    block.renderBlock(fromBlock.data(), count);
    EXPECT_EQ(fromBlock.back(), 0x5A5A) << "nothing written past the block";
    int32_t frame[2];
    for (int32_t i = 0; i < count; ++i) {
        single.computeFrame(frame);
        for (int32_t c = 0; c < channels; ++c) {
            // Sample frames are interleaved, so channel c of frame i is at i x channels + c.
            const Sample got = fromBlock[static_cast<size_t>(i * channels + c)];
            if (got != static_cast<Sample>(frame[c])) {
                ADD_FAILURE() << "sample frame " << i << " channel " << c << " of a block of "
                              << count << ": " << got << ", the sequence gives "
                              << static_cast<Sample>(frame[c]);
                return false;
            }
        }
    }
    return true;
}

// Runs body once for every path renderBlock can take on this machine, with
// renderBlock taking that path, and leaves the fastest one in force.
void forEveryPath(const std::function<void()>& body) {
    // The path is a setting of the class and holds for all chips, so the one in force is noted
    // first and put back at the end; otherwise later tests would run on whichever path came last.
    const Ym2149Chip::RenderPath best = Ym2149Chip::renderPath();
    for (const Ym2149Chip::RenderPath path :
         {Ym2149Chip::RenderPath::perSample, Ym2149Chip::RenderPath::scalar,
          Ym2149Chip::RenderPath::sse2, Ym2149Chip::RenderPath::avx2}) {
        // A path this machine or build cannot take is skipped, not failed.
        if (!Ym2149Chip::useRenderPath(path)) continue;
        SCOPED_TRACE(Ym2149Chip::renderPathName(path));
        body();
    }
    // Reached even when an ASSERT in body fails, since that returns from body alone.
    Ym2149Chip::useRenderPath(best);
}

TEST(RenderBlock, TheFastestPathIsTheDefault) {
    const Ym2149Chip::RenderPath path = Ym2149Chip::renderPath();
    EXPECT_TRUE(Ym2149Chip::canRun(path));
    for (const auto faster : {Ym2149Chip::RenderPath::sse2, Ym2149Chip::RenderPath::avx2}) {
        if (Ym2149Chip::canRun(faster)) {
            // Compares the paths as numbers, so the enumerators have to stay in order of speed; a
            // new path must be placed accordingly.
            EXPECT_GE(static_cast<int>(path), static_cast<int>(faster));
        }
    }
    std::printf("renderBlock takes the %s path here\n", Ym2149Chip::renderPathName());
}

// renderBlock runs a faster form of the per-sample sequence while no SID or
// drum plays; every sample and every piece of state must come out the same.
void matchFixedSettings() {
    struct Case {
        const char* name;
        std::function<void(Ym2149Chip&)> setup;
    };
    // The chips keep a pointer to these bytes and do not copy them, so the array has to outlive
    // every chip that plays it.
    const uint8_t drum[] = {0, 50, 100, 150, 200, 250, 200, 150, 100, 50};
    const Case cases[] = {
        {"reset chip", [](Ym2149Chip&) {}},
        {"three tones, noise on B, envelope on C",
         [](Ym2149Chip& c) {
             // 0x28 in register 7 leaves the three tones on and opens noise for B alone; 0x10 in
             // register 10 puts C on the envelope.
             writeRegisters(c, {{0, 0x1C},
                                {1, 1},
                                {2, 0xFD},
                                {3, 0},
                                {4, 0x40},
                                {5, 2},
                                {6, 5},
                                {7, 0x28},
                                {8, 13},
                                {9, 11},
                                {10, 0x10},
                                {11, 0x40},
                                {12, 0},
                                {13, 14}});
         }},
        {"noise everywhere, fastest noise, held envelope",
         [](Ym2149Chip& c) {
             // 0x07 is the reverse, with the tones off and noise on all voices. Noise period 3 is
             // the shortest that runs at this clock: 2000000 / 48 = 41667 steps a second, just
             // under one a sample.
             writeRegisters(
                 c, {{6, 3}, {7, 0x07}, {8, 0x10}, {9, 0x10}, {10, 0x10}, {11, 3}, {13, 13}});
         }},
        {"sync-buzzer running",
         [](Ym2149Chip& c) {
             writeRegisters(c, {{0, 50}, {7, 0x3E}, {8, 0x10}, {11, 9}});
             c.startSyncBuzzer(2000, 10);
         }},
        {"sid and drum",
         [&drum](Ym2149Chip& c) {
             writeRegisters(c, {{0, 80}, {2, 90}, {7, 0x3C}, {8, 15}, {9, 15}});
             c.startSid(0, 3000, 12);
             c.startDrum(1, drum, sizeof drum, 5000);
         }},
        {"noise running where no voice hears it",
         [](Ym2149Chip& c) {
             writeRegisters(c, {{0, 30}, {6, 4}, {7, 0x38}, {8, 12}});
         }},
        {"noise faster than one step a sample, unheard",
         [](Ym2149Chip& c) {
             // At 8 MHz the same period gives 166667 steps a second, nearly four in one sample, so
             // a form that steps the shifter at most once would drift. Even unheard, the shifter's
             // state must agree afterwards.
             c.setChipClock(8000000);
             writeRegisters(c, {{2, 30}, {6, 3}, {7, 0x38}, {9, 12}});
         }},
        {"noise faster than one step a sample, heard",
         [](Ym2149Chip& c) {
             c.setChipClock(8000000);
             writeRegisters(c, {{2, 30}, {6, 3}, {7, 0x30}, {9, 12}});
         }},
        {"a drum closing the only noise gate",
         [&drum](Ym2149Chip& c) {
             // 0x2D lets noise through on B only, and the drum on that voice forces its gate open,
             // so for a while the noise has no effect and must come back right when the drum is
             // over.
             writeRegisters(c, {{2, 40}, {6, 7}, {7, 0x2D}, {9, 9}});
             c.startDrum(1, drum, sizeof drum, 30000);
         }},
        {"a stopped sid still advancing",
         [](Ym2149Chip& c) {
             // The SID is stopped before the first sample, which leaves a phase that moves with
             // nothing to hear. A fast form that looks only at active SIDs would leave it behind.
             c.startSid(2, 700, 9);
             c.stopSid(2);
             writeRegisters(c, {{4, 200}, {7, 0x3B}, {10, 10}});
         }},
        {"a sid alone, on a voice in envelope mode",
         [](Ym2149Chip& c) {
             // The envelope is selected for a voice whose volume register the SID keeps writing,
             // so the source of the level changes while the block runs.
             writeRegisters(c, {{0, 60}, {7, 0x3E}, {8, 0x10}, {11, 7}, {13, 10}});
             c.startSid(0, 2500, 13);
         }},
        {"a drum alone",
         [&drum](Ym2149Chip& c) {
             writeRegisters(c, {{2, 90}, {7, 0x3D}, {9, 11}});
             c.startDrum(1, drum, sizeof drum, 11025);
         }},
        {"the sync-buzzer with noise heard and a slow envelope",
         [](Ym2149Chip& c) {
             writeRegisters(c, {{6, 9}, {7, 0x30}, {8, 0x10}, {9, 0x10}, {11, 0x20}, {12, 1}});
             c.startSyncBuzzer(900, 12);
         }},
        {"everything at once",
         [&drum](Ym2149Chip& c) {
             writeRegisters(c, {{0, 0x1C},
                                {1, 1},
                                {2, 0xFD},
                                {4, 0x40},
                                {5, 2},
                                {6, 5},
                                {7, 0x2C},
                                {8, 13},
                                {9, 11},
                                {10, 0x10},
                                {11, 0x20},
                                {13, 10}});
             c.startSid(0, 4000, 14);
             c.startDrum(1, drum, sizeof drum, 11025);
             c.startSyncBuzzer(1800, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = newChip();
        auto single = newChip();
        c.setup(*block);
        c.setup(*single);
        // The blocks follow one another without a reset, so the later ones start from uneven
        // phases. 1 and 7 are shorter than a useful vector width, and 882 is 44100 / 50, one
        // frame.
        for (int32_t count : {1, 7, 882, 3000}) {
            std::vector<Sample> fromBlock(static_cast<size_t>(count));
            block->renderBlock(fromBlock.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(fromBlock[static_cast<size_t>(i)],
                          static_cast<Sample>(single->computeSample()))
                    << "sample " << i << " of a block of " << count;
            }
            // Equal samples are not enough: a wrong phase or history could stay unheard here and
            // spoil a later block.
            expectSameState(*block, *single);
        }
    }
}

TEST(RenderBlock, MatchesThePerSampleSequence) { forEveryPath(matchFixedSettings); }

// The same on random states: random register writes, special voices started
// and stopped as frame effects do, clock changes and resets, each followed by
// a block of random size, on every path this machine runs (the scalar-only
// build, TARVONEL_SCALAR_CHIP, runs it too).
void matchRandomStates() {
    // The fixed seed gives every path the same sequence of states, and a failure can be found
    // again by its round and step.
    std::mt19937 random(20261223);
    auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // Drums of every length from 1 byte on, as songs and the YM2 table have.
    std::vector<std::vector<uint8_t>> drums;
    // The chips keep pointers into these vectors, so the list is complete before the first drum
    // starts and must not change after it.
    for (uint32_t length : {1u, 2u, 7u, 64u, 631u, 4231u}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(below(256));
        drums.push_back(bytes);
    }
    // Effect frequencies span 48 Hz to 614400 Hz; the low ones too.
    auto frequency = [&]() -> int32_t {
        // One draw in three stays at or below 1000 Hz. With a single even range such slow effects
        // would almost never occur.
        switch (below(3)) {
            case 0:
                return static_cast<int32_t>(1 + below(1000));
            case 1:
                return static_cast<int32_t>(48 + below(20000));
            default:
                // The upper end is 48 + 614352 = 614400, the top of the range included.
                return static_cast<int32_t>(48 + below(614400 - 47));
        }
    };
    // The output: a rate, a channel count with or without gains, the
    // voices heard and the model, the same on both chips.
    auto newOutput = [&](Ym2149Chip& a, Ym2149Chip& b) {
        static constexpr int32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
        const int32_t rate = kRates[below(7)];
        const uint32_t kind = below(3);
        // Gains run from 0 to 256, where 256 passes a voice unchanged.
        int32_t left[3], right[3];
        for (int v = 0; v < 3; ++v) {
            left[v] = static_cast<int32_t>(below(257));
            right[v] = static_cast<int32_t>(below(257));
        }
        const uint32_t mask = below(8);
        const ChipModel model = below(2) == 0 ? ChipModel::ym2149 : ChipModel::ay8910;
        // The random numbers are drawn before this loop and never inside it, so both chips get the
        // same output.
        for (Ym2149Chip* chip : {&a, &b}) {
            chip->setOutputRate(rate);
            chip->setChannels(kind == 0 ? 1 : 2, kind == 2 ? left : nullptr,
                              kind == 2 ? right : nullptr);
            chip->setVoiceMask(mask);
            chip->setModel(model);
        }
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto block = newChip();
        auto single = newChip();
        // Half the rounds keep today's output: mono, 44100 Hz, all voices.
        if (round % 2 == 1) newOutput(*block, *single);
        for (int step = 0; step < 12; ++step) {
            // The same changes on both chips.
            const int changes = static_cast<int>(below(6));
            // Between blocks there are 0 to 5 changes. Some blocks therefore simply continue, and
            // others start after several effects have been laid over each other.
            for (int c = 0; c < changes; ++c) {
                const uint32_t what = below(100);
                const int32_t voice = static_cast<int32_t>(below(3));
                // A little over half of the changes are register writes with any byte value, so
                // bits that a register does not use are set too.
                if (what < 55) {
                    const uint32_t reg = below(14);
                    const int32_t value = static_cast<int32_t>(below(256));
                    block->setRegister(reg, value);
                    single->setRegister(reg, value);
                } else if (what < 65) {
                    // Values are drawn into variables first and then given to both chips. A draw
                    // inside each call would give the two different values.
                    const int32_t f = frequency(), level = static_cast<int32_t>(below(16));
                    block->startSid(voice, f, level);
                    single->startSid(voice, f, level);
                } else if (what < 72) {
                    block->stopSid(voice);
                    single->stopSid(voice);
                } else if (what < 82) {
                    const std::vector<uint8_t>& d =
                        drums[below(static_cast<uint32_t>(drums.size()))];
                    const int32_t f = frequency();
                    block->startDrum(voice, d.data(), static_cast<uint32_t>(d.size()), f);
                    single->startDrum(voice, d.data(), static_cast<uint32_t>(d.size()), f);
                } else if (what < 90) {
                    const int32_t f = frequency(), shape = static_cast<int32_t>(below(16));
                    block->startSyncBuzzer(f, shape);
                    single->startSyncBuzzer(f, shape);
                } else if (what < 96) {
                    block->stopSyncBuzzer();
                    single->stopSyncBuzzer();
                } else if (what < 97) {
                    const uint32_t clock = 1000000 + below(7000000);
                    block->setChipClock(clock);
                    single->setChipClock(clock);
                } else if (what < 98 && round % 2 == 1) {
                    // Only odd rounds get here; in even ones this share of the draws goes to the
                    // reset below, so their output stays as it was.
                    newOutput(*block, *single);
                } else {
                    block->resetChip();
                    single->resetChip();
                }
            }
            // A quarter of the blocks are 0 to 7 samples long, which runs the short tails and the
            // empty block far more often than lengths up to 2999 would.
            const int32_t count = static_cast<int32_t>(below(4) == 0 ? below(8) : below(3000));
            SCOPED_TRACE(testing::Message() << "step " << step);
            // Once the two chips differ, later blocks would only repeat the failure, so the run
            // stops at the first one.
            if (!blockMatchesFrames(*block, *single, count)) return;
            expectSameState(*block, *single);
            // expectSameState cannot return a verdict, so the test is asked. The answer covers the
            // whole test: after a failure on one path, the paths that follow stop early as well.
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(RenderBlock, MatchesThePerSampleSequenceOnRandomStates) { forEveryPath(matchRandomStates); }

// Fixed outputs on a busy chip (tones, noise, the envelope, a SID, a drum and
// the sync-buzzer): every rate, one and two channels, layouts' gains, voice
// masks and both models, block against sequence, on every path.
void matchOutputs() {
    const uint8_t drum[] = {0, 90, 180, 255, 180, 90, 0, 40, 80, 120};
    struct Gains {
        const char* name;
        int32_t channels;
        bool weighted;
        int32_t left[3], right[3];
    };
    // In the ABC and CBA rows the squares of a voice's two gains add up to about 256 x 256 =
    // 65536: 253 and 40 give 65609, 181 twice gives 65522. The last row has both at 256, the
    // largest sums the mix can reach.
    const Gains outputs[] = {
        {"mono", 1, false, {}, {}},
        {"mono, twice", 2, false, {}, {}},
        {"ABC at 80", 2, true, {253, 181, 40}, {40, 181, 253}},
        {"CBA at 100", 2, true, {0, 181, 256}, {256, 181, 0}},
        {"all at full", 2, true, {256, 256, 256}, {256, 256, 256}},
    };
    for (const int32_t rate : {8000, 22050, 44100, 48000, 192000}) {
        for (const Gains& o : outputs) {
            // Bit 0 is voice A: 7 lets all sound, 5 only A and C, 2 only B, and 0 none, where the
            // filters still run.
            for (const uint32_t mask : {7u, 5u, 2u, 0u}) {
                for (const ChipModel model : {ChipModel::ym2149, ChipModel::ay8910}) {
                    SCOPED_TRACE(testing::Message()
                                 << rate << " Hz, " << o.name << ", mask " << mask << ", "
                                 << (model == ChipModel::ym2149 ? "YM2149" : "AY-3-8910"));
                    auto block = newChip();
                    auto single = newChip();
                    for (Ym2149Chip* c : {block.get(), single.get()}) {
                        c->setOutputRate(rate);
                        c->setChannels(o.channels, o.weighted ? o.left : nullptr,
                                       o.weighted ? o.right : nullptr);
                        c->setVoiceMask(mask);
                        c->setModel(model);
                        writeRegisters(*c, {{0, 0x1C},
                                            {1, 1},
                                            {2, 0x30},
                                            {4, 0x40},
                                            {5, 2},
                                            {6, 5},
                                            {7, 0x28},
                                            {8, 13},
                                            {9, 11},
                                            {10, 0x10},
                                            {11, 0x20},
                                            {13, 10}});
                    }
                    for (int32_t count : {1, 7, 882, 3000}) {
                        // The effects begin after 8 plain samples, so one chip goes through both
                        // forms of the loop. The drum's 10 bytes at 11025 Hz last 40 samples at
                        // 44100 Hz and 175 at 192000 Hz, so it also ends within this block.
                        if (count == 882) {
                            for (Ym2149Chip* c : {block.get(), single.get()}) {
                                c->startSid(0, 4000, 14);
                                c->startDrum(1, drum, sizeof drum, 11025);
                                c->startSyncBuzzer(1800, 8);
                            }
                        }
                        if (!blockMatchesFrames(*block, *single, count)) return;
                        expectSameState(*block, *single);
                    }
                }
            }
        }
    }
}

TEST(RenderBlock, EveryOutputMatchesThePerSampleSequence) { forEveryPath(matchOutputs); }

// What the outputs are, on the sequence itself: two channels of a mono layout
// carry the mono output exactly; a muted voice adds nothing; weighted
// channels are the gains' sums; the AY-3-8910 has its own levels.
TEST(ChipOutput, ChannelsMasksAndModels) {
    auto mono = newChip();
    auto twice = newChip();
    twice->setChannels(2, nullptr, nullptr);
    auto aOnly = newChip();
    auto aMuted = newChip();
    // 6 is binary 110, which leaves out voice A. The chip notA instead has A at its lowest level,
    // so that B's part can be compared between a muted and a merely quiet neighbour.
    aMuted->setVoiceMask(6);
    auto notA = newChip();
    for (Ym2149Chip* c : {mono.get(), twice.get(), aOnly.get(), aMuted.get(), notA.get()}) {
        writeRegisters(*c, {{0, 60}, {2, 77}, {7, 0x3C}, {8, 15}, {9, 12}});
    }
    writeRegisters(*aOnly, {{9, 0}});  // B silent: A alone (B's level 0 still sounds at 20)
    writeRegisters(*notA, {{8, 0}});
    int32_t frame[2];
    for (int i = 0; i < 2000; ++i) {
        const int32_t m = mono->computeSample();
        twice->computeFrame(frame);
        ASSERT_EQ(frame[0], m) << i;
        ASSERT_EQ(frame[1], m) << i;
        // stepVoices gives the three voices before mixing and filtering, which is the only place
        // where one voice can be looked at alone.
        uint32_t muted[3], quiet[3];
        aMuted->stepVoices(muted);
        notA->stepVoices(quiet);
        ASSERT_EQ(muted[0], 0u) << "a muted voice adds nothing";
        ASSERT_EQ(muted[1], quiet[1]) << i;
    }
    // Weighted: the sums of gain x term, shifted down by 8.
    auto weighted = newChip();
    // A goes left, B right, and C to both at half strength.
    const int32_t left[3] = {256, 0, 128}, right[3] = {0, 256, 128};
    weighted->setChannels(2, left, right);
    auto reference = newChip();
    for (Ym2149Chip* c : {weighted.get(), reference.get()}) {
        writeRegisters(*c, {{0, 60}, {2, 77}, {4, 90}, {7, 0x38}, {8, 15}, {9, 12}, {10, 9}});
    }
    for (int i = 0; i < 2000; ++i) {
        // Rebuilds the weighted output from its parts. Each channel's products are added first and
        // shifted once: terms of 10922 for A and 1000 for C give (2796032 + 128000) >> 8 = 11422.
        // Each channel then passes through its own filter state, so the reference must call
        // filterChannel exactly once a sample for both.
        uint32_t t[3];
        reference->stepVoices(t);
        const int32_t l =
            reference->filterChannel(0, static_cast<int32_t>(256 * t[0] + 128 * t[2]) >> 8);
        const int32_t r =
            reference->filterChannel(1, static_cast<int32_t>(256 * t[1] + 128 * t[2]) >> 8);
        weighted->computeFrame(frame);
        ASSERT_EQ(frame[0], l) << i;
        ASSERT_EQ(frame[1], r) << i;
    }
    // The AY-3-8910's levels: fixed volumes and the envelope's alike.
    auto ay = newChip();
    ay->setModel(ChipModel::ay8910);
    // The two models share the top level, 10922, but level 0 is true silence here and 20 on the
    // YM2149.
    const int32_t levels[16] = {0,    139,  201,  295,  436,  645,  899,  1470,
                                1731, 2784, 3889, 4881, 6161, 7736, 9198, 10922};
    for (int32_t v = 0; v < 16; ++v) {
        ay->setRegister(8, v);
        EXPECT_EQ(ay->fixedVolume[0], levels[v]) << v;
        EXPECT_EQ(ayVolumeTable[static_cast<size_t>(v)], levels[v]) << v;
    }
}

// At low output rates a tone whose step would reach half a cycle a sample
// is held, as periods of 5 and below are; from 44100 Hz on nothing changes.
TEST(ChipOutput, ToneStepsAtEveryRate) {
    struct Case {
        int32_t rate;
        uint32_t period;
        bool held;
    };
    // The pairs lie on both sides of the limit. At 8000 Hz, period 31 is 2000000 / 496 = 4032 Hz,
    // just over half the rate, and is held, while period 32 is 3906 Hz and runs. The periods fit
    // in register 0, so register 1 stays at 0.
    for (const Case& c : {Case{8000, 31, true}, Case{8000, 32, false}, Case{22050, 11, true},
                          Case{22050, 12, false}, Case{44100, 6, false}, Case{192000, 6, false}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, period " << c.period);
        auto chip = newChip();
        chip->setOutputRate(c.rate);
        chip->setRegister(0, static_cast<int32_t>(c.period));
        // A cycle is 2^32 of phase, and the tone's 1 / 16 takes 4 bits off that, which leaves the
        // shift of 28. Half a cycle is 2^31: period 31 at 8000 Hz comes to 8.06 x 2^28, above the
        // 8 x 2^28 limit, and period 32 to 7.81 x 2^28. The product needs 64 bits.
        const uint64_t full =
            (uint64_t{2000000} << 28) / (uint64_t{c.period} * static_cast<uint64_t>(c.rate));
        if (c.held) {
            // Held means a step of 0: the phase stands still, and the tone does not fold down to a
            // false lower pitch.
            EXPECT_EQ(chip->toneIncrement[0], 0);
        } else {
            EXPECT_EQ(static_cast<uint64_t>(chip->toneIncrement[0]), full);
        }
    }
}

}  // namespace
