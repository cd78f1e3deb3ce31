// The high-quality mode: the same bits however it is called and on every
// path, what it leaves the exact mode, its levels, loudness, filters and
// outputs. (Its aliasing, sweep and response figures are measured by
// bench/quality.py, which make test runs with --check.)
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chip/ym2149.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

SongPtr open(const Bytes& song, int32_t quality = QUALITY_HIGH) {
    SongPtr s(songCreate());
    EXPECT_EQ(songOpenMemory(s.get(), song.data(), static_cast<int32_t>(song.size())), 1)
        << songLastError(s.get());
    songSetQuality(s.get(), quality);
    songSetLoop(s.get(), 1);
    return s;
}

std::vector<float> readFloats(YmSong* song, int32_t frames, uint32_t seed = 0) {
    const int32_t channels = songGetOutputChannels(song);
    std::vector<float> out(static_cast<size_t>(frames * channels));
    std::mt19937 random(seed);
    for (int32_t done = 0; done < frames;) {
        const int32_t n =
            seed == 0 ? frames : std::min<int32_t>(1 + random() % 3000, frames - done);
        done += songReadFloat(song, out.data() + done * channels, n);
    }
    return out;
}

// A YM5 song of one frame repeated: voice A's volume and mixer, tone
// period 300.
Bytes heldSong(uint8_t mixer, uint8_t volumeA, uint8_t volumeB = 0, uint8_t volumeC = 0,
               uint32_t frames = 200) {
    Ym5Song s;
    s.frames = frames;
    s.loop = 0;
    s.streamGiven = true;
    const uint8_t row[16] = {44,      1,       44,      1, 44, 1,    0, mixer,
                             volumeA, volumeB, volumeC, 0, 0,  0xFF, 0, 0};
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t f = 0; f < frames; ++f) s.stream.push_back(row[r]);
    return s.bytes();
}

const char* const kSongs[] = {"play/ym5-drums.ym", "play/ym6-drums-signed.ym", "play/ym2-drum.ym",
                              "play/vtx-ay.vtx", "play/psg-all.psg"};

// The mode has one sequence: any call sizes, any path selection and every
// output give the same bits as one whole call.
TEST(HighQuality, SameBitsHoweverCalledAndOnEveryPath) {
    struct Output {
        const char* name;
        int32_t rate, channels, layout;
        uint32_t mask;
        int32_t chip;
    };
    const Output outputs[] = {{"mono 44100", 44100, 1, STEREO_AUTO, 7, CHIP_AUTO},
                              {"ABC 48000", 48000, 2, STEREO_ABC, 7, CHIP_AUTO},
                              {"CBA 22050, B muted, AY", 22050, 2, STEREO_CBA, 5, CHIP_AY8910},
                              {"mono twice 8000, YM", 8000, 2, STEREO_MONO, 3, CHIP_YM2149}};
    const Ym2149Chip::RenderPath first = Ym2149Chip::renderPath();
    for (const char* name : kSongs) {
        const Bytes bytes = readFixture(name);
        for (const Output& o : outputs) {
            SCOPED_TRACE(std::string(name) + ", " + o.name);
            const auto make = [&] {
                SongPtr s = open(bytes);
                songSetOutput(s.get(), o.rate, o.channels);
                songSetStereo(s.get(), o.layout, 70);
                songSetVoiceMask(s.get(), o.mask);
                songSetChipModel(s.get(), o.chip);
                return s;
            };
            const int32_t frames = o.rate * 3;
            SongPtr whole = make();
            const std::vector<float> want = readFloats(whole.get(), frames);
            for (const auto path :
                 {Ym2149Chip::RenderPath::perSample, Ym2149Chip::RenderPath::scalar,
                  Ym2149Chip::RenderPath::sse2, Ym2149Chip::RenderPath::avx2}) {
                if (!Ym2149Chip::useRenderPath(path)) continue;
                SongPtr s = make();
                const std::vector<float> got = readFloats(s.get(), frames, 7 + o.rate);
                EXPECT_EQ(got, want) << Ym2149Chip::renderPathName(path);
            }
            Ym2149Chip::useRenderPath(first);
        }
    }
}

// The chip alone, from random states of every generator and effect: calls
// of random sizes give the bits of one call.
TEST(HighQuality, RandomStatesInAnyCallSizes) {
    std::mt19937 random(2024);
    static const uint8_t drum[4096] = {};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const uint32_t seed = random();
        const auto make = [seed] {
            std::mt19937 r(seed);
            auto chip = std::make_unique<Ym2149Chip>(1000000 + r() % 2000000, 1,
                                                     (r() % 2) ? 44100 : 8000 + r() % 90000);
            chip->setHighQuality(true);
            for (uint32_t reg = 0; reg < 13; ++reg)
                chip->setRegister(reg, static_cast<int32_t>(r() & 255));
            chip->setRegister(13, static_cast<int32_t>(r() % 16));
            const int32_t gains[2][3] = {{250, 181, 40}, {40, 181, 250}};
            if (r() % 2) chip->setChannels(2, gains[0], gains[1]);
            chip->setVoiceMask(r() % 8);
            chip->setModel(r() % 2 ? ChipModel::ay8910 : ChipModel::ym2149);
            if (r() % 3 == 0) chip->startSid(static_cast<int32_t>(r() % 3), 100 + r() % 9000, 15);
            if (r() % 3 == 0)
                chip->startDrum(static_cast<int32_t>(r() % 3), drum, 4096, 2000 + r() % 30000);
            if (r() % 3 == 0)
                chip->startSyncBuzzer(50 + r() % 3000, static_cast<int32_t>(r() % 16));
            return chip;
        };
        auto one = make();
        auto split = make();
        const int32_t frames = 6000;
        const int32_t channels = one->channelCount();
        std::vector<float> a(static_cast<size_t>(frames * channels)), b(a.size());
        one->renderBlockFloat(a.data(), frames);
        std::mt19937 sizes(seed);
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min<int32_t>(1 + sizes() % 700, frames - done);
            split->renderBlockFloat(b.data() + done * channels, n);
            done += n;
        }
        ASSERT_EQ(a, b);
        for (float v : a) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.0f) << v;
    }
}

// The high mode's two routes through a chunk (sorted and merged) give the
// same values: from 1,000 random chip states, dense in events and not, with
// new registers between calls, and on the kinds of sound the quality songs
// and the dense bench song hold, each route forced in turn. Where the
// merged route cannot go (a SID or a drum) the chunk takes the sorted one.
TEST(HighQuality, TheRoutesGiveTheSameValues) {
    struct Forced {
        ~Forced() { Ym2149Chip::useHighRoute(Ym2149Chip::HighRoute::chosen); }
    } forced;
    static const uint8_t drum[2048] = {};
    // Registers as a frame of a song: few events a sample or many.
    const auto frame = [](std::mt19937& r, Ym2149Chip& chip) {
        const auto small = [&r](uint32_t most) { return r() % 2 ? r() % 4 : r() % most; };
        for (int v = 0; v < 3; ++v) {
            const uint32_t period = small(4096);
            chip.setRegister(static_cast<uint32_t>(2 * v), static_cast<int32_t>(period & 255));
            chip.setRegister(static_cast<uint32_t>(2 * v + 1), static_cast<int32_t>(period >> 8));
            chip.setRegister(static_cast<uint32_t>(8 + v), static_cast<int32_t>(r() % 32));
        }
        chip.setRegister(6, static_cast<int32_t>(small(32)));
        chip.setRegister(7, static_cast<int32_t>(r() % 64));
        const uint32_t envelope = small(65536);
        chip.setRegister(11, static_cast<int32_t>(envelope & 255));
        chip.setRegister(12, static_cast<int32_t>(envelope >> 8));
        if (r() % 2) chip.setRegister(13, static_cast<int32_t>(r() % 16));
    };
    const auto render = [](std::unique_ptr<Ym2149Chip>& chip, Ym2149Chip::HighRoute route,
                           int32_t frames, std::vector<float>& out) {
        Ym2149Chip::useHighRoute(route);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(frames * chip->channelCount()));
        chip->renderBlockFloat(out.data() + at, frames);
    };
    std::mt19937 starts(29);
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        const uint32_t start = starts();
        std::vector<float> out[2];
        for (int which = 0; which < 2; ++which) {
            const Ym2149Chip::HighRoute route =
                which == 0 ? Ym2149Chip::HighRoute::sorted : Ym2149Chip::HighRoute::merged;
            std::mt19937 r(start);
            auto chip = std::make_unique<Ym2149Chip>(1000000 + r() % 3000000, 1,
                                                     r() % 2 ? 44100 : 8000 + r() % 90000);
            chip->setHighQuality(true);
            const int32_t gains[2][3] = {{250, 181, 40}, {40, 181, 250}};
            if (r() % 2) chip->setChannels(2, gains[0], gains[1]);
            chip->setModel(r() % 2 ? ChipModel::ay8910 : ChipModel::ym2149);
            for (int call = 0; call < 3; ++call) {
                frame(r, *chip);
                if (r() % 8 == 0)
                    chip->startSid(static_cast<int32_t>(r() % 3), 100 + r() % 9000, 15);
                if (r() % 8 == 0)
                    chip->startDrum(static_cast<int32_t>(r() % 3), drum, 2048, 2000 + r() % 30000);
                if (r() % 4 == 0)
                    chip->startSyncBuzzer(50 + r() % 3000, static_cast<int32_t>(r() % 16));
                render(chip, route, 1 + static_cast<int32_t>(r() % 900), out[which]);
            }
        }
        ASSERT_EQ(out[0], out[1]);
    }

    // The songs' sounds, a frame of 882 samples at a time: the quality songs'
    // held tone of period 20, a sweep over the periods, a step of every voice
    // (tones off), a slow envelope; and the dense song.
    const auto dense = [](Ym2149Chip& chip, int32_t f) {
        const int32_t walk = f % 78, period = 1 + (walk < 39 ? walk : 78 - walk);
        const uint8_t regs[14] = {
            static_cast<uint8_t>(period), 0, 5, 0, 9, 0, 1, 0, 16, 16, 16, 1, 0, 8};
        for (uint32_t i = 0; i < 13; ++i) chip.setRegister(i, regs[i]);
        if (f % 4 == 0) chip.setRegister(13, 8);
    };
    const auto tone = [](Ym2149Chip& chip, int32_t) {
        chip.setRegister(0, 20);
        chip.setRegister(7, 0x3E);
        chip.setRegister(8, 15);
    };
    const auto sweep = [](Ym2149Chip& chip, int32_t f) {
        const int32_t period = 8 + f * 37;
        chip.setRegister(0, period & 255);
        chip.setRegister(1, (period >> 8) & 15);
        chip.setRegister(7, 0x3E);
        chip.setRegister(8, 15);
    };
    const auto step = [](Ym2149Chip& chip, int32_t f) {
        chip.setRegister(7, 0x3F);
        for (uint32_t v = 0; v < 3; ++v) chip.setRegister(8 + v, f < 20 ? 0 : 15);
    };
    const auto envelope = [](Ym2149Chip& chip, int32_t f) {
        chip.setRegister(7, 0x3F);
        chip.setRegister(8, 16);
        chip.setRegister(11, 0x80);
        chip.setRegister(12, 0x0C);
        if (f == 0) chip.setRegister(13, 8);
    };
    using Frame = void (*)(Ym2149Chip&, int32_t);
    const std::pair<const char*, Frame> sounds[] = {{"dense", dense},
                                                    {"tone 20", tone},
                                                    {"sweep", sweep},
                                                    {"step", step},
                                                    {"envelope", envelope}};
    for (const auto& [name, play] : sounds) {
        SCOPED_TRACE(name);
        std::vector<float> out[2];
        for (int which = 0; which < 2; ++which) {
            auto chip = std::make_unique<Ym2149Chip>(2000000, 1, 44100);
            chip->setHighQuality(true);
            for (int32_t f = 0; f < 100; ++f) {
                play(*chip, f);
                render(chip,
                       which == 0 ? Ym2149Chip::HighRoute::sorted : Ym2149Chip::HighRoute::merged,
                       882, out[which]);
            }
        }
        ASSERT_EQ(out[0], out[1]);
    }
}

TEST(HighQuality, SixteenBitsAreTheFloatsRounded) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFixture(name);
        SongPtr f = open(bytes), s = open(bytes);
        const std::vector<float> floats = readFloats(f.get(), 88200);
        std::vector<int16_t> samples(floats.size());
        ASSERT_EQ(songRead(s.get(), samples.data(), 88200), 88200);
        bool unrounded = false;
        for (size_t i = 0; i < floats.size(); ++i) {
            ASSERT_EQ(samples[i], static_cast<int16_t>(std::lrint(floats[i] * 32768.0f))) << i;
            unrounded = unrounded || floats[i] * 32768.0f != std::round(floats[i] * 32768.0f);
        }
        EXPECT_TRUE(unrounded) << "the floats are the mode's own values";
        std::vector<int16_t> rendered(882);
        SongPtr r = open(bytes);
        songRender(r.get(), rendered.data(), 882);
        EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), samples.begin()));
    }
}

// The exact mode stays bit for bit what it was; the switch is heard from
// the next frame on.
TEST(HighQuality, TheSwitchTakesEffectAtTheNextFrame) {
    const Bytes bytes = readFixture("play/ym5-drums.ym");
    SongPtr exact = open(bytes, QUALITY_EXACT);
    SongPtr switched = open(bytes, QUALITY_EXACT);
    std::vector<int16_t> want(882 * 3), got(882 * 3);
    songRead(exact.get(), want.data(), 882 * 3);
    songRead(switched.get(), got.data(), 400);
    EXPECT_EQ(songGetQuality(switched.get()), QUALITY_EXACT);
    songSetQuality(switched.get(), QUALITY_HIGH);
    EXPECT_EQ(songGetQuality(switched.get()), QUALITY_HIGH);
    songRead(switched.get(), got.data() + 400, 882 * 3 - 400);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 882, got.begin()))
        << "the frame playing ends in the exact mode";
    EXPECT_FALSE(std::equal(want.begin() + 882, want.end(), got.begin() + 882));
    EXPECT_EQ(songSetQuality(switched.get(), 2), 0);
    EXPECT_EQ(songGetQuality(switched.get()), QUALITY_HIGH) << "a refusal changes nothing";
}

// songRender stops inside a frame; the output calls that come between the
// switch and the next frame set again what they already hold, and none may
// bring the switch forward.
TEST(HighQuality, OutputCallsDoNotBringTheSwitchForward) {
    struct Case {
        const char* name;
        int (*after)(YmSong*);
    };
    const Case cases[] = {
        {"the switch alone", [](YmSong*) { return 1; }},
        {"then the stereo layout", [](YmSong* s) { return songSetStereo(s, STEREO_AUTO, 80); }},
        {"then the chip model", [](YmSong* s) { return songSetChipModel(s, CHIP_AUTO); }},
        {"then the voice mask", [](YmSong* s) { return songSetVoiceMask(s, 7); }},
    };
    const Bytes bytes = readFixture("play/ym5-drums.ym");
    // One frame period, then 200 samples into the next.
    const int32_t heard = 882 + 200;
    SongPtr exact = open(bytes, QUALITY_EXACT);
    std::vector<Sample> want(heard);
    songRender(exact.get(), want.data(), heard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr switched = open(bytes, QUALITY_EXACT);
        std::vector<Sample> got(heard);
        songRender(switched.get(), got.data(), 882 + 100);
        songSetQuality(switched.get(), QUALITY_HIGH);
        ASSERT_EQ(c.after(switched.get()), 1);
        songRender(switched.get(), got.data() + 882 + 100, 100);
        EXPECT_EQ(got, want) << "the frame playing ends in the exact mode";
    }
    // The high mode sounds otherwise once a frame has begun.
    SongPtr high = open(bytes, QUALITY_HIGH);
    std::vector<Sample> highOut(heard);
    songRender(high.get(), highOut.data(), heard);
    EXPECT_NE(highOut, want);
}

// Three voices at full level, tones off: a step to 0.9 of full scale, with
// the band-limited edge's overshoot below full scale, that the high-pass
// takes back below 1% within 150 ms.
TEST(HighQuality, LoudnessAndTheHighPass) {
    SongPtr s = open(heldSong(0x3F, 15, 15, 15, 100));
    std::vector<float> out = readFloats(s.get(), 44100);
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_GT(peak, 0.88f);
    EXPECT_LT(peak, 0.99f);
    const auto top = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_LT(top, 24 + 30) << "the step comes 24 samples late";
    const size_t after = static_cast<size_t>(top) + 150 * 44100 / 1000;
    EXPECT_LT(std::fabs(out[after]), 0.009f);
    EXPECT_GT(std::fabs(out[static_cast<size_t>(top) + 100 * 44100 / 1000]), 0.009f);
}

// The levels of fixed volumes: level 2v + 1 of the YM2149's 32, the
// AY-3-8910's own 16; a muted voice is silence.
TEST(HighQuality, LevelsByModelAndMasks) {
    const auto stepOf = [](uint8_t volume, int32_t chip, uint32_t mask) {
        SongPtr s = open(heldSong(0x3F, volume, 0, 0, 50));
        songSetChipModel(s.get(), chip);
        songSetVoiceMask(s.get(), mask);
        std::vector<float> out = readFloats(s.get(), 200);
        return *std::max_element(out.begin(), out.end());
    };
    const float ym8 = stepOf(8, CHIP_YM2149, 7), ym15 = stepOf(15, CHIP_YM2149, 7);
    const float ay8 = stepOf(8, CHIP_AY8910, 7), ay15 = stepOf(15, CHIP_AY8910, 7);
    EXPECT_NEAR(ym8 / ym15, 7161.0 / 65535.0, 1e-3);
    EXPECT_NEAR(ay8 / ay15, 10392.0 / 65535.0, 1e-3);
    EXPECT_NEAR(ym15, ay15, 1e-6);
    EXPECT_EQ(stepOf(15, CHIP_YM2149, 6), 0.0f);
}

// The envelope in 32 steps a ramp: a slow falling saw on a held voice
// gives 32 levels per ramp, where the exact mode gives 16.
TEST(HighQuality, TheEnvelopeHas32StepsARamp) {
    for (const int32_t quality : {QUALITY_EXACT, QUALITY_HIGH}) {
        SCOPED_TRACE(quality);
        Ym5Song s;
        s.frames = 100;
        s.loop = 0;
        s.streamGiven = true;
        for (uint32_t r = 0; r < 16; ++r) {
            for (uint32_t f = 0; f < s.frames; ++f) {
                const uint8_t row[16] = {
                    0,    0,    0, 0, 0,    0,    0,
                    0x3F, 0x10, 0, 0, 0xA0, 0x0F, static_cast<uint8_t>(f == 0 ? 8 : 0xFF),
                    0,    0};
                s.stream.push_back(row[r]);
            }
        }
        SongPtr song = open(s.bytes(), quality);
        // Ramps of 256 x 4000 / 2 MHz: 22579 samples; the first in full.
        std::vector<float> out = readFloats(song.get(), 44100);
        std::vector<double> level(out.begin(), out.end());
        if (quality == QUALITY_HIGH) {
            // The high-pass undone (y[n] = leak y[n-1] + x[n]), so that the
            // steps stand on flat ground.
            const float leak = 1.0f - static_cast<float>(2 * 3.14159265358979 * 5.3 / 44100);
            double sum = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                sum += out[i] - (i > 0 ? static_cast<double>(leak) * out[i - 1] : 0.0);
                level[i] = sum;
            }
        }
        int32_t jumps = 0;
        const double threshold = 12.0 / 32768;
        for (size_t i = 64; i < 64 + 22579 - 200; ++i) {
            const bool step = std::fabs(level[i + 8] - level[i]) > threshold;
            const bool before = std::fabs(level[i + 7] - level[i - 1]) > threshold;
            if (step && !before) {
                // One step: its edge rings for a few dozen samples.
                ++jumps;
                i += 100;
            }
        }
        // The steps between the ramp's levels, both zeros aside.
        EXPECT_EQ(jumps, quality == QUALITY_HIGH ? 30 : 15);
    }
}

}  // namespace

// The high mode's noise is the chip's generator: a 17-bit register fed back
// with bits 0 and 3, whose sequence repeats after all 131,071 states. Read
// from the output alone: noise alone on voice A at period 31, on a clock
// that makes each generator step exactly 8 samples long, sampled once a
// step; the sequence agrees with itself shifted by 131,071 steps, and with
// no shorter shift (the exact mode's generator repeats after 114,681).
TEST(HighQuality, TheNoiseIsTheChipsMaximalSequence) {
    constexpr int32_t kStep = 8;        // samples a generator step
    constexpr int32_t kCycle = 131071;  // generator steps before it repeats
    constexpr int32_t kWindow = 8192;   // steps compared at each shift
    constexpr int32_t kSettled = 64;    // steps left out at the start
    constexpr int32_t kSteps = kSettled + kCycle + kWindow + 64;
    Ym5Song s;
    s.clock = 44100 * 16 * 31 / kStep;  // 2734200 Hz: 5512.5 steps a second
    s.frames = static_cast<uint32_t>(kSteps * kStep / (44100 / 50) + 2);
    s.loop = 0;
    s.streamGiven = true;
    // Tones off, noise on A only, A at full volume, noise period 31.
    const uint8_t row[16] = {0, 0, 0, 0, 0, 0, 31, 0x37, 15, 0, 0, 0, 0, 0xFF, 0, 0};
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t f = 0; f < s.frames; ++f) s.stream.push_back(row[r]);
    SongPtr song = open(s.bytes());
    const std::vector<float> out = readFloats(song.get(), kSteps * kStep);

    // The high-pass undone, so that the gate's two levels stand level.
    const float leak = 1.0f - static_cast<float>(2 * 3.14159265358979 * 5.3 / 44100);
    std::vector<double> level(out.size());
    double sum = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        sum += out[i] - (i > 0 ? static_cast<double>(leak) * out[i - 1] : 0.0);
        level[i] = sum;
    }
    const double middle = *std::max_element(level.begin(), level.end()) / 2;
    // Each step read at its middle, half a step from where the output crosses
    // the middle most often.
    int32_t crossings[kStep] = {};
    for (size_t i = 1; i < level.size(); ++i)
        if ((level[i] > middle) != (level[i - 1] > middle)) ++crossings[i % kStep];
    const int32_t phase = static_cast<int32_t>(std::max_element(crossings, crossings + kStep) -
                                               crossings + kStep / 2) %
                          kStep;
    std::vector<uint64_t> bits((kSteps + 63) / 64, 0);
    for (int32_t k = 0; k + 1 < kSteps; ++k)
        if (level[static_cast<size_t>(k * kStep + phase)] > middle)
            bits[static_cast<size_t>(k / 64)] |= uint64_t{1} << (k % 64);
    const auto wordAt = [&bits](int32_t k) {
        const size_t w = static_cast<size_t>(k / 64);
        const int r = k % 64;
        return r == 0 ? bits[w] : (bits[w] >> r) | (bits[w + 1] << (64 - r));
    };
    // Noise that is heard: about as many steps high as low.
    int32_t ones = 0;
    for (int32_t k = kSettled; k < kSettled + kWindow; k += 64) ones += std::popcount(wordAt(k));
    ASSERT_NEAR(ones, kWindow / 2, kWindow / 20);
    // The agreement of the sequence with itself shifted by `lag`, -1 to 1.
    const auto agreement = [&](int32_t lag) {
        int32_t differ = 0;
        for (int32_t k = kSettled; k < kSettled + kWindow; k += 64)
            differ += std::popcount(wordAt(k) ^ wordAt(k + lag));
        return 1.0 - 2.0 * differ / kWindow;
    };
    EXPECT_EQ(agreement(kCycle), 1.0);
    double highest = -1;
    int32_t at = 0;
    for (int32_t lag = 1; lag < kCycle; ++lag) {
        const double a = agreement(lag);
        if (a > highest) highest = a, at = lag;
    }
    EXPECT_LT(highest, 0.25) << "the sequence repeats after " << at << " steps";
}

namespace {

// In the high mode a write placed at a fraction of the interval before a
// sample is a step at that time: a volume's step from 0 to 15 moves by the
// fraction (from the default, the interval's end), whatever the fraction.
TEST(HighQuality, AWriteFallsAtItsPlaceInsideTheSample) {
    const auto crossing = [](float fraction) {
        Ym2149Chip chip(2000000, 1, 44100);
        chip.setHighQuality(true);
        chip.setRegister(7, 0x3F);  // no tone or noise: voice A is its volume
        std::vector<float> out(300);
        chip.renderBlockFloat(out.data(), 100);
        chip.placeWrites(fraction);
        chip.setRegister(8, 15);
        chip.renderBlockFloat(out.data() + 100, 200);
        // Where the step is: the centre of its band-limited impulse, which is
        // even about the step's time: the output with its high-pass undone
        // (y[n] = leak y[n-1] + x[n]), as differences.
        const double leak = 1.0 - 2 * 3.14159265358979 * 5.3 / 44100;
        double moment = 0, weight = 0;
        for (int32_t i = 101; i < 200; ++i) {
            const double d = out[i] - leak * out[i - 1];
            moment += i * d;
            weight += d;
        }
        return static_cast<float>(moment / weight);
    };
    const float end = crossing(1.0f);
    ASSERT_GT(end, 100.0f);
    for (const float fraction : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(fraction);
        EXPECT_NEAR(crossing(fraction) - end, fraction - 1.0f, 0.01f);
    }
}

// A frame whose time falls between two samples (player rates that do not
// divide the output rate) writes at its place inside the sample, as a
// write placed there by hand does: frame k at k x 44,100 / rate samples.
TEST(HighQuality, AFrameBetweenSamplesWritesAtItsTime) {
    const double leak = 1.0 - 2 * 3.14159265358979 * 5.3 / 44100;
    // The centre of the step a volume's change from 0 to 15 makes in `out`
    // between samples `from` and `to`, with the high-pass undone.
    const auto centre = [leak](const std::vector<float>& out, int32_t from, int32_t to) {
        double moment = 0, weight = 0;
        for (int32_t i = from; i < to; ++i) {
            const double d = out[i] - leak * out[i - 1];
            moment += i * d;
            weight += d;
        }
        return moment / weight;
    };
    // A write made before sample 100, at the interval's end: the step's
    // centre lies that far past its time.
    Ym2149Chip chip(2000000, 1, 44100);
    chip.setHighQuality(true);
    chip.setRegister(7, 0x3F);
    std::vector<float> byHand(300);
    chip.renderBlockFloat(byHand.data(), 100);
    chip.setRegister(8, 15);
    chip.renderBlockFloat(byHand.data() + 100, 200);
    const double lag = centre(byHand, 60, 200) - 100;
    struct Case {
        uint16_t rate;
        uint32_t frame;  // the first frame at full volume
    };
    for (const Case c : {Case{3000, 7}, Case{1000, 3}, Case{8000, 19}, Case{29400, 69}}) {
        SCOPED_TRACE(c.rate);
        Ym5Song ym;
        ym.rate = c.rate;
        ym.frames = 4 * c.frame;
        ym.attributes = 0;
        ym.loop = 0;
        ym.streamGiven = true;
        for (uint32_t f = 0; f < ym.frames; ++f) {
            uint8_t row[16] = {};
            row[7] = 0x3F;
            row[8] = f >= c.frame ? 15 : 0;
            row[13] = 0xFF;
            ym.stream.insert(ym.stream.end(), row, row + 16);
        }
        const Bytes file = ym.bytes();
        SongPtr song(songCreate());
        ASSERT_EQ(songOpenMemory(song.get(), file.data(), static_cast<int32_t>(file.size())), 1);
        songSetQuality(song.get(), QUALITY_HIGH);
        std::vector<float> out(300);
        ASSERT_EQ(songReadFloat(song.get(), out.data(), 300), 300);
        const double time = static_cast<double>(c.frame) * 44100 / c.rate;
        EXPECT_NEAR(
            centre(out, static_cast<int32_t>(time) - 40, static_cast<int32_t>(time) + 100) - lag,
            time, 0.01);
    }
}

}  // namespace
