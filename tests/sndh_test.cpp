// Atari ST SNDH files: the fixtures of tests/sndh (68000 source assembled by
// binutils-m68k-linux-gnu, with the tags make_sndh_fixtures.py gives each),
// each played, its frames against what the rules give for its program,
// worked out here; the refusals; header cuts and lies; the MFP's timers
// and interrupt order; and the converter's YM6 against what the play
// loader plays.

#include "song/sndh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "song/program_run.h"
#include "song/song_value.h"
#include "song/st_machine.h"
#include "song/st_mfp.h"
#include "tarvonel.h"
#include "tests/support/song_fixtures.h"

namespace {

Bytes readSndh(const std::string& name) {
    std::ifstream in(std::string(TARVONEL_SNDH_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

SongPtr openSong(const Bytes& bytes) {
    SongPtr song(songCreate());
    songOpenMemory(song.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return song;
}

// The YM6 the converter's load writes for the file's bytes at a player rate
// (0: the song's own; empty when it refuses them).
Bytes convertedYm6(const Bytes& bytes, int32_t rate = 0, bool effects = true) {
    char path[] = "/tmp/tarvonel-sndh-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* out = fdopen(fd, "wb");
    SongPtr converter(songCreate());
    songConvertRate(converter.get(), rate);
    songConvertEffects(converter.get(), effects ? 1 : 0);
    const int made =
        songLoadMemory(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), out);
    std::fclose(out);
    std::ifstream in(path, std::ios::binary);
    Bytes ym6(std::istreambuf_iterator<char>(in), {});
    std::remove(path);
    return made ? ym6 : Bytes{};
}

Bytes frameOf(YmSong* song, int32_t f) {
    Bytes row(16);
    songGetFrame(song, f, row.data());
    return row;
}

// tune.s: frame 0 holds the start routine's mixer (0x3E) and volume (15);
// the rate routine's call k (from 0) writes k + 1 into register 0 and the
// tune's number into register 1, so that frame k holds k there. Register
// 13 is never written.
Bytes tuneFrame(int32_t k, int32_t tune) {
    Bytes row(16, 0);
    row[0] = static_cast<uint8_t>(k);
    row[1] = k > 0 ? static_cast<uint8_t>(tune) : 0;
    row[7] = 0x3E;
    row[8] = 15;
    row[13] = 0xFF;
    return row;
}

TEST(Sndh, TheCommittedCopyIsTheFixture) {
    EXPECT_EQ(readFixture("sndh-several.sndh"), readSndh("several.sndh"));
}

TEST(Sndh, EachTuneIsDrivenAtItsTagsRate) {
    struct Case {
        const char* name;
        int32_t rate, frames;
    };
    const Case cases[] = {{"vbl.sndh", 50, 100},      {"timer-a.sndh", 100, 150},
                          {"timer-b.sndh", 200, 100}, {"timer-c.sndh", 50, 50},
                          {"timer-d.sndh", 25, 20},   {"no-length.sndh", 50, 190 * 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongPtr song = openSong(readSndh(c.name));
        ASSERT_STREQ(songLastError(song.get()), "");
        EXPECT_EQ(songGetType(song.get()), SONG_SNDH);
        EXPECT_EQ(songGetPlayerRate(song.get()), c.rate);
        ASSERT_EQ(songGetFrameCount(song.get()), c.frames);
        SongDetails details{};
        songGetSongDetails(song.get(), &details);
        EXPECT_EQ(details.chipModel, CHIP_YM2149);
        EXPECT_EQ(details.stereoLayout, STEREO_MONO);
        for (int32_t k : {0, 1, 2, c.frames / 2, c.frames - 1})
            EXPECT_EQ(frameOf(song.get(), k), tuneFrame(k & 0xFF, 1)) << "frame " << k;
        SongInfo info{};
        songGetInfo(song.get(), &info);
        EXPECT_STREQ(info.songName, "Tune");
        EXPECT_STREQ(info.songAuthor, "Tarvonel tests");
        EXPECT_STREQ(info.songComment, "2026");
    }
}

TEST(Sndh, EachTuneOfAFileIsASongOfItsOwn) {
    const SongPtr song = openSong(readSndh("several.sndh"));
    ASSERT_EQ(songGetSubsongCount(song.get()), 3);
    EXPECT_EQ(songGetSubsong(song.get()), 1) << "the default tune, !#02";
    const char* names[] = {"First", "Second", "Third"};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SubsongInfo info{};
        info.size = sizeof info;
        ASSERT_EQ(songGetSubsongInfo(song.get(), i, &info), 1);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_EQ(info.lengthMs, static_cast<uint32_t>(200 * (i + 1)));
        EXPECT_EQ(info.lengthKnown, 1);
        ASSERT_EQ(songSetSubsong(song.get(), i), 1);
        ASSERT_EQ(songGetFrameCount(song.get()), 10 * (i + 1));
        // The start routine got the tune's number (from 1) in d0.
        EXPECT_EQ(frameOf(song.get(), 5), tuneFrame(5, i + 1));
    }
    EXPECT_EQ(songSetSubsong(song.get(), 3), 0);
}

TEST(Sndh, ATimerEffectRunsBetweenFramesAndIsCounted) {
    const SongPtr song = openSong(readSndh("effect.sndh"));
    ASSERT_STREQ(songLastError(song.get()), "");
    ASSERT_EQ(songGetFrameCount(song.get()), 50);
    // 2,457,600 / 4 / 200 = 3,072 toggles a second: an even number of them
    // in each 50 Hz frame but for the frames the phase straddles; register
    // 8 is 15 or 0 at a frame's end, and the count is in the frames'
    // warning.
    int32_t seen[2] = {};
    for (int32_t k = 1; k < 50; ++k) {
        const Bytes row = frameOf(song.get(), k);
        EXPECT_EQ(row[0], k);
        ASSERT_TRUE(row[8] == 15 || row[8] == 0) << "frame " << k;
        ++seen[row[8] == 15];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// The fixture reports each answer in a YM register, read here as written
// (the frames keep only the bits the YM keeps).
TEST(Sndh, TheStubsAnswerEachCallAsTosDoes) {
    const Bytes bytes = readSndh("stubs.sndh");
    std::unique_ptr<StMachine> m(StMachine::create(bytes.data(), bytes.size()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->start(1, 50));
    m->runUntil(m->callTime(0));
    const uint8_t* row = m->ym;
    EXPECT_EQ(row[0], 0xFF) << "Super(1) in supervisor mode";
    EXPECT_EQ(row[1], 0x44) << "Setexc(0x45, -1): timer C's TOS handler";
    EXPECT_EQ(row[2], 0x5A) << "the Supexec function ran";
    EXPECT_EQ(row[3], 11) << "Giaccess read back what it wrote";
    EXPECT_EQ(row[4], 0xF5) << "Offgibit, then Ongibit, on port A";
    EXPECT_EQ(row[5], 0) << "an unknown call returns 0";
    EXPECT_EQ(row[8], 11);
    EXPECT_EQ(row[9], 9);
    // Timer D (49.95 Hz) has run Mfpint's handler by the end of the tune,
    // never Xbtimer's, which Mfpint replaced before the first event.
    m->runUntil(m->callTime(49));
    EXPECT_EQ(m->ym[11], 0x0B);
    EXPECT_EQ(m->ym[10], 0);
    const SongPtr song = openSong(bytes);
    ASSERT_STREQ(songLastError(song.get()), "");
    // Run through, so that every call is counted.
    uint8_t last[16];
    ASSERT_EQ(songGetFrame(song.get(), songGetFrameCount(song.get()) - 1, last), 1);
    SubsongInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(songGetSubsongInfo(song.get(), 0, &info), 1);
    EXPECT_EQ(info.unknownCalls, 1u) << "Random, which the stubs do not know";
}

// The converter, as a user runs it: a YM6 for each tune of a file of
// several, and the warning of a tune's timer effects.
TEST(Sndh, TheConverterWritesEachTuneAndSaysWhatTheFramesLeaveOut) {
    char folder[] = "/tmp/tarvonel-sndh-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const auto run = [&dir](const std::string& name, const std::string& options = "") {
        const Bytes bytes = readSndh(name);
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::string out;
        FILE* p = popen(
            ("cd " + dir + " && " TARVONEL_BIN " " + options + " " + name + " 2>&1").c_str(), "r");
        char line[512];
        while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) out += line;
        if (p != nullptr) pclose(p);
        return out;
    };
    const std::string plain = run("effect.sndh", "--effects off");
    EXPECT_NE(plain.find("Warning: timer effects: 3,071 writes a second between frames are not in "
                         "a YM6 at 50 Hz."),
              std::string::npos)
        << plain;
    // With its effects, the SID voice it makes is in every frame.
    const std::string effect = run("effect.sndh");
    EXPECT_NE(effect.find("Effects: SID voices in 50 frames.\r\n"), std::string::npos) << effect;
    EXPECT_EQ(effect.find("Warning"), std::string::npos) << effect;
    run("several.sndh");
    for (const char* name : {"several_1_vexa.ym", "several_2_vexa.ym", "several_3_vexa.ym"}) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
    }
    std::system(("rm -rf " + dir).c_str());
}

// A program that stops ends the tune there, with its reason: one that
// touches the STe's DMA sound, at its fifth call (frame 5 is not made).
TEST(Sndh, AProgramThatTouchesTheDmaSoundEndsTheTuneThere) {
    const SongPtr song = openSong(readSndh("dma-touch.sndh"));
    ASSERT_STREQ(songLastError(song.get()), "");
    // The program runs as its frames are asked for: until it meets its
    // end, the song has the length it states.
    SubsongInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(songGetSubsongInfo(song.get(), 0, &info), 1);
    EXPECT_STREQ(info.stopped, "");
    EXPECT_EQ(songGetFrameCount(song.get()), 100);
    uint8_t row[16];
    EXPECT_EQ(songGetFrame(song.get(), 99, row), 0);
    ASSERT_EQ(songGetFrameCount(song.get()), 5);
    EXPECT_EQ(frameOf(song.get(), 4)[0], 4);
    ASSERT_EQ(songGetSubsongInfo(song.get(), 0, &info), 1);
    EXPECT_STREQ(info.stopped, "the SNDH tune needs the STe's DMA sound");
    const SongPtr whole = openSong(readSndh("vbl.sndh"));
    ASSERT_EQ(songGetSubsongInfo(whole.get(), 0, &info), 1);
    EXPECT_STREQ(info.stopped, "");
}

// A rate routine that never returns stops the program 10 s after its
// call: the frames end there, and those before hold what it wrote.
TEST(Sndh, ARateRoutineThatNeverReturnsEndsTheTune) {
    const SongPtr song = openSong(readSndh("stuck.sndh"));
    ASSERT_STREQ(songLastError(song.get()), "");
    // Playing it through meets the end.
    songPlay(song.get());
    std::vector<Sample> pcm(44100);
    songSetLoop(song.get(), 0);
    for (int i = 0; i < 100 && !songHasEnded(song.get()); ++i)
        songRender(song.get(), pcm.data(), 44100);
    SubsongInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(songGetSubsongInfo(song.get(), 0, &info), 1);
    EXPECT_STREQ(info.stopped, "the SNDH tune's rate routine ran for 10 seconds without returning");
    // Call 3 (the fourth, at the end of frame 3) never returns: frame 4 on
    // hold its 4, until 10 s (500 frames) later.
    const int32_t frames = songGetFrameCount(song.get());
    EXPECT_GE(frames, 500);
    EXPECT_LE(frames, 506);
    EXPECT_EQ(frameOf(song.get(), 2)[0], 2);
    EXPECT_EQ(frameOf(song.get(), frames - 1)[0], 4);
}

// The timer's writes fall at the timer's times: timer A counts 4 x 200 of
// the MFP's ticks, 2,611.1 of the 68000's cycles, between events, and its
// handler writes register 8 the same few instructions after each one (a
// write's cycle is its instruction's, each rounded to 4).
TEST(Sndh, TimerWritesFallAtTheTimersCycles) {
    const Bytes bytes = readSndh("effect.sndh");
    std::unique_ptr<StMachine> m(StMachine::create(bytes.data(), bytes.size()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->start(1, 50));
    m->takeWrites();
    m->runUntil(m->now() + kStCpuHz / 50);
    std::vector<int64_t> at;
    for (int32_t w = 0; w < m->writeCount; ++w)
        if (m->writes[w].reg == 8) at.push_back(m->writes[w].cycle);
    ASSERT_GE(at.size(), 60u);
    for (size_t k = 1; k < at.size(); ++k) {
        const int64_t gap = at[k] - at[k - 1];
        EXPECT_GE(gap, 2604) << "event " << k;
        EXPECT_LE(gap, 2620) << "event " << k;
    }
    // Over the whole run the mean gap is the timer's period.
    const double mean =
        static_cast<double>(at.back() - at.front()) / static_cast<double>(at.size() - 1);
    EXPECT_NEAR(mean, 800.0 * kStCpuHz / kMfpHz, 1.0);
}

// The rate routine's calls fall at exactly the tag's rate, the first one
// period after the start routine returned: its write of register 0 the same
// few cycles after each call's time (8,021,247 / 200 cycles apart at 200
// Hz), whatever the vertical blank and timer C do between them.
TEST(Sndh, TheRateRoutineIsCalledAtExactlyItsRate) {
    const Bytes bytes = readSndh("timer-b.sndh");
    std::unique_ptr<StMachine> m(StMachine::create(bytes.data(), bytes.size()));
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->start(1, 200));
    std::vector<int64_t> after;  // each call's write of register 0, from the call's time
    for (int64_t k = 0; k < 40; ++k) {
        m->takeWrites();
        m->runUntil(m->callTime(k + 1));
        for (int32_t w = 0; w < m->writeCount; ++w)
            if (m->writes[w].reg == 0) after.push_back(m->writes[w].cycle - m->callTime(k));
    }
    ASSERT_EQ(after.size(), 40u);
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_GE(after[k], 0) << "call " << k;
        // The interrupt's 44 cycles and the routine's first instructions,
        // held up at most by an interrupt being served.
        EXPECT_LE(after[k], 400) << "call " << k;
    }
    // Call k at the start's return plus (k + 1) periods, whole cycles of
    // 8,021,247 / 200 kept exactly: call 39 at 40 x 40,106.235.
    EXPECT_EQ(m->callTime(39) - m->callTime(-1), 1604249);
}

TEST(Sndh, ReadsBeyondTheFileFindEmptyMemory) {
    const SongPtr song = openSong(readSndh("outside.sndh"));
    ASSERT_STREQ(songLastError(song.get()), "");
    EXPECT_EQ(frameOf(song.get(), 3)[0], 1);
}

TEST(Sndh, RefusesWhatItCannotPlay) {
    Bytes ice = readSndh("vbl.sndh");
    std::memcpy(ice.data(), "ICE!", 4);
    Bytes large = readSndh("vbl.sndh");
    large.resize(4u << 20);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"dma.sndh", readSndh("dma.sndh"), "the SNDH tune needs the STe's DMA sound"},
        {"forever.sndh", readSndh("forever.sndh"),
         "the SNDH tune's program does not start: its start routine runs for more than 10 "
         "seconds, or stops"},
        {"ICE!", ice, "the SNDH file is packed with ICE!; unpack it first"},
        {"larger than the ST's memory", large,
         "the SNDH file is too large for the ST's 4 MB of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song(songCreate());
        EXPECT_EQ(songOpenMemory(song.get(), c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                  0);
        EXPECT_STREQ(songLastError(song.get()), c.reason);
    }
}

// Headers cut or lying: every tag is read inside the header, a table that
// points outside it is not taken, and the tune still plays (or is refused
// as no SNDH).
TEST(Sndh, CutsAndLiesInTheHeaderAreReadWithinBounds) {
    const auto header = [](const std::string& tags) {
        Bytes b = {0x4E, 0x75, 0, 0, 0x4E, 0x75, 0, 0, 0x4E, 0x75, 0, 0};
        const std::string text = "SNDH" + tags;
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    using namespace std::string_literals;
    struct Case {
        const char* name;
        Bytes bytes;
        bool sndh;
        int32_t tunes;
        bool named;
        bool timed;
    };
    const Case cases[] = {
        {"too short", Bytes(15, 0), false, 0, false, false},
        {"no HDNS", header("TITLx\0##02\0"s), true, 2, false, false},
        {"names past the end",
         header("##02\0!#SN\x00\x08\x7f\x00"
                "a\0HDNS"s),
         true, 2, false, false},
        {"a text without its NUL", header("TITLnever ended"s), true, 1, false, false},
        {"TIME cut by HDNS", header("##04\0TIMEHDNS"s), true, 4, false, false},
        {"TIME whole", header("##01\0TIME\x00\x07HDNS"s), true, 1, false, true},
        {"100 tunes", header("##100\0HDNS"s), true, kSndhMostTunes, false, false},
        {"a rate of 0", header("TC0\0HDNS"s), true, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndhHeader h;
        ASSERT_EQ(readSndhHeader(c.bytes.data(), c.bytes.size(), &h), c.sndh);
        if (!c.sndh) continue;
        EXPECT_EQ(h.tunes, c.tunes);
        EXPECT_EQ(h.names != 0, c.named);
        EXPECT_EQ(h.times != 0, c.timed);
        EXPECT_EQ(h.rate, 50u);
        EXPECT_LE(h.end, c.bytes.size());
        // Each plays (its routines return at once) or is refused with a
        // reason; none is read outside.
        SongPtr song(songCreate());
        if (!songOpenMemory(song.get(), c.bytes.data(), static_cast<int32_t>(c.bytes.size()))) {
            EXPECT_STRNE(songLastError(song.get()), "");
        }
    }
}

// The timers' periods: the prescaler times the data (0 counts 256), in
// ticks of the 2,457,600 Hz clock; the events over a second of the 68000.
TEST(StMfp, EachTimerCountsItsPrescalerTimesItsData) {
    struct Case {
        int32_t timer;  // 0 A to 3 D
        uint8_t control, data;
        int64_t perSecond;  // 2,457,600 / (prescaler x data), whole events
    };
    const Case cases[] = {
        {0, 1, 200, 3072},  // 4 x 200
        {1, 2, 0, 960},     // 10 x 256
        {0, 3, 96, 1600},   // 16 x 96
        {1, 4, 49, 1003},   // 50 x 49: 1,003.1
        {2, 5, 192, 200},   // 64 x 192: TOS's 200 Hz
        {3, 6, 1, 24576},   // 100 x 1
        {3, 7, 246, 49},    // 200 x 246: 49.95
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        StMfp mfp;
        const int32_t channel = StMfp::timerChannel(c.timer);
        mfp.enabled = static_cast<uint16_t>(1u << channel);
        static constexpr uint32_t kData[4] = {0x1F, 0x21, 0x23, 0x25};
        mfp.write(kData[c.timer], c.data, 0);
        if (c.timer < 2) {
            mfp.write(c.timer == 0 ? 0x19 : 0x1B, c.control, 0);
        } else {
            mfp.write(0x1D, static_cast<uint8_t>(c.timer == 2 ? c.control << 4 : c.control), 0);
        }
        int64_t events = 0;
        for (int64_t at = mfp.nextEvent(); at <= kStCpuHz; at = mfp.nextEvent()) {
            mfp.advance(at);
            ASSERT_NE(mfp.pending, 0) << "an event at cycle " << at;
            mfp.pending = 0;
            ++events;
        }
        EXPECT_EQ(events, c.perSecond);
    }
}

TEST(StMfp, TheHighestChannelPendingIsServedAndServiceHoldsTheLowerBack) {
    StMfp mfp;
    mfp.write(0x17, 0x48, 0);  // vectors at 0x40, software end of interrupt
    mfp.enabled = mfp.masked = 0xFFFF;
    mfp.pending = (1u << 13) | (1u << 8) | (1u << 5) | (1u << 4);  // timers A, B, C, D
    EXPECT_EQ(mfp.requested(), 13);
    EXPECT_EQ(mfp.acknowledge(13), 0x4Du);
    // Timer A in service holds every channel below it back.
    EXPECT_EQ(mfp.requested(), -1);
    mfp.write(0x0F, static_cast<uint8_t>(~(1u << 5)), 0);  // its end of service
    EXPECT_EQ(mfp.requested(), 8);
    EXPECT_EQ(mfp.acknowledge(8), 0x48u);
    mfp.write(0x0F, 0, 0);
    // A masked channel waits, pending, until it is unmasked.
    mfp.masked = static_cast<uint16_t>(~(1u << 5));
    EXPECT_EQ(mfp.requested(), 4);
    // Automatic end of interrupt: service ends as the vector is taken.
    mfp.write(0x17, 0x40, 0);
    EXPECT_EQ(mfp.acknowledge(4), 0x44u);
    EXPECT_EQ(mfp.inService, 0);
    mfp.masked = 0xFFFF;
    EXPECT_EQ(mfp.requested(), 5);
    // A channel disabled is no longer pending.
    mfp.write(0x09, 0, 0);
    EXPECT_EQ(mfp.requested(), -1);
}

// The timer effect is heard as the ST made it: voice A's volume toggled
// 3,072 times a second is a square wave, which the tune plays (a change
// every 1/3,072 s: 3,072 in a second, give or take the ends), and which its
// YM6 at 50 Hz holds only as a SID voice (its plain registers change at
// most once a frame).
TEST(Sndh, TimerEffectsPlayAtTheirTimes) {
    const Bytes bytes = readSndh("effect.sndh");
    const SongPtr song = openSong(bytes);
    ASSERT_STREQ(songLastError(song.get()), "");
    songSetQuality(song.get(), QUALITY_EXACT);
    std::vector<int16_t> second(44100);
    ASSERT_EQ(songRead(song.get(), second.data(), 44100), 44100);
    // The output has its DC taken out: the square swings either side of 0.
    // A change is a crossing from one side to the other, past a margin.
    const auto changes = [](const std::vector<int16_t>& samples) {
        int32_t n = 0, side = 0;
        for (const int16_t v : samples) {
            const int32_t now = v > 1000 ? 1 : v < -1000 ? -1 : side;
            if (side != 0 && now != side) ++n;
            side = now;
        }
        return n;
    };
    const int32_t heard = changes(second);
    EXPECT_GE(heard, 3060);
    EXPECT_LE(heard, 3073);
    const SongPtr frames = openSong(convertedYm6(bytes, 0, false));
    songSetQuality(frames.get(), QUALITY_EXACT);
    ASSERT_EQ(songRead(frames.get(), second.data(), 44100), 44100);
    EXPECT_LE(changes(second), 50);
    const SongPtr effects = openSong(convertedYm6(bytes));
    songSetQuality(effects.get(), QUALITY_EXACT);
    ASSERT_EQ(songRead(effects.get(), second.data(), 44100), 44100);
    EXPECT_GE(changes(second), 3060);
    EXPECT_LE(changes(second), 3073);
}

// The YM6 holds the tune's frames (without effects, which change the
// frames that carry them).
TEST(Sndh, TheConvertedYm6HoldsTheTunesFrames) {
    for (const char* name :
         {"vbl.sndh", "timer-b.sndh", "several.sndh", "effect.sndh", "stubs.sndh"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readSndh(name);
        const Bytes ym6 = convertedYm6(bytes, 0, false);
        ASSERT_GE(ym6.size(), 4u);
        ASSERT_EQ(std::string(ym6.begin(), ym6.begin() + 4), "YM6!");
        const SongPtr sndh = openSong(bytes), converted = openSong(ym6);
        ASSERT_STREQ(songLastError(converted.get()), "");
        ASSERT_EQ(songGetFrameCount(converted.get()), songGetFrameCount(sndh.get()));
        EXPECT_EQ(songGetPlayerRate(converted.get()), songGetPlayerRate(sndh.get()));
        for (int32_t f = 0; f < songGetFrameCount(sndh.get()); ++f)
            ASSERT_EQ(frameOf(converted.get(), f), frameOf(sndh.get(), f)) << "frame " << f;
    }
}

// One period as a run gives it: the row it starts from and its writes.
struct Period {
    Bytes before, writes;
    bool operator==(const Period&) const = default;
};

Period periodOf(ProgramRun& run, int32_t k) {
    TimedPeriod p;
    if (!run.period(k, p)) return {};
    return {Bytes(p.before, p.before + 16), Bytes(p.writes, p.writes + 4 * p.count)};
}

// A run's periods asked for in any order (a seek forward or back, a loop)
// are those of the tune run straight through: the machine comes back to
// each moment it kept exactly, its RAM, 68000, MFP and YM. The long tune
// runs past the moments kept, so that they are thinned on the way.
TEST(Sndh, PeriodsInAnyOrderAreThoseOfTheStraightRun) {
    for (const char* name : {"effect-long.sndh", "long.sndh"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readSndh(name);
        SongValue straight, jumping;
        ASSERT_EQ(decodeSndhSong(bytes.data(), bytes.size(), 0, straight), LoadError::none);
        ASSERT_EQ(decodeSndhSong(bytes.data(), bytes.size(), 0, jumping), LoadError::none);
        const int32_t frames = straight.run->frameCount();
        std::vector<Period> expected(static_cast<size_t>(frames));
        for (int32_t k = 0; k < frames; ++k) expected[k] = periodOf(*straight.run, k);
        ASSERT_FALSE(expected.back().before.empty());
        std::mt19937 random(31);
        std::uniform_int_distribution<int32_t> anyFrame(0, frames - 1);
        for (int32_t i = 0; i < 40; ++i) {
            const int32_t k = anyFrame(random);
            ASSERT_EQ(periodOf(*jumping.run, k), expected[k]) << "period " << k;
            // The period after it runs on from there.
            if (k + 1 < frames) {
                ASSERT_EQ(periodOf(*jumping.run, k + 1), expected[k + 1]) << "period " << k + 1;
            }
        }
        for (const int32_t k : {frames - 1, 0, frames / 2}) {
            const uint8_t *row = jumping.run->row(k), *was = straight.run->row(k);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(Bytes(row, row + 16), Bytes(was, was + 16)) << "row " << k;
        }
    }
}

// What a player plays after a seek is what a song freshly opened and
// sought to the same place plays, wherever the song was before: ahead
// (the run goes back to a moment it kept), behind (it runs forward), or
// looping.
TEST(Sndh, ASeekPlaysWhatAFreshSongSoughtThereDoes) {
    const Bytes bytes = readSndh("effect-long.sndh");
    const auto after = [](YmSong* song, uint32_t ms) {
        songSeekExact(song, ms);
        std::vector<int16_t> pcm(2 * 44100);
        EXPECT_EQ(songRead(song, pcm.data(), static_cast<int32_t>(pcm.size())),
                  static_cast<int32_t>(pcm.size()));
        return pcm;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> before;  // seeks, each followed by 2 s played
        uint32_t to;
    };
    const Case cases[] = {
        {"forward from the start", {}, 21000},
        {"back past a moment", {25000}, 21000},
        {"back to the start's moment", {31000}, 4000},
        {"back onto a moment", {35000}, 20000},
        {"forward past moments played", {2000, 30000}, 12000},
        {"around the loop", {38500}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongPtr fresh = openSong(bytes), moved = openSong(bytes);
        songSetLoop(moved.get(), 1);
        for (const uint32_t ms : c.before) after(moved.get(), ms);
        EXPECT_EQ(after(moved.get(), c.to), after(fresh.get(), c.to));
    }
}

uint32_t be(const Bytes& b, size_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | b[at + i];
    return v;
}

// A YM6's frames: after the header, its drums, its texts and its
// frame-major rows.
std::vector<Bytes> framesOf(const Bytes& ym6) {
    size_t at = 34 + be(ym6, 32, 2);
    for (uint32_t d = 0; d < be(ym6, 20, 2); ++d) at += 4 + be(ym6, at, 4);
    for (int text = 0; text < 3; ++text)
        while (ym6[at++] != 0) {
        }
    std::vector<Bytes> rows;
    for (uint32_t f = 0; f < be(ym6, 12, 4); ++f, at += 16)
        rows.emplace_back(ym6.begin() + static_cast<std::ptrdiff_t>(at),
                          ym6.begin() + static_cast<std::ptrdiff_t>(at + 16));
    return rows;
}

// The converter's rate: at the song's own it writes the song's own frames;
// above it each tick holds the registers at its end, so that the timer's
// 3,072 toggles a second of register 8 are each a frame's at 4 kHz, and at
// 1 kHz two of every three are merged; auto takes the lowest rate that
// merges at most 1%.
TEST(Sndh, TheConverterWritesATuneAtTheRateAskedFor) {
    for (const char* name : {"vbl.sndh", "effect.sndh", "several.sndh", "timer-b.sndh"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readSndh(name);
        const Bytes own = convertedYm6(bytes, 0, false);
        const Bytes asked = convertedYm6(bytes, static_cast<int32_t>(be(own, 26, 2)));
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(framesOf(asked), framesOf(own));
    }
    const Bytes effect = readSndh("effect.sndh");
    struct Case {
        int32_t rate;
        uint32_t hz, frames;
        int32_t changes;  // of register 8, from frame to frame: at least
    };
    for (const Case c : {Case{4000, 4000, 4000, 3060}, Case{1000, 1000, 1000, 0},
                         Case{CONVERT_RATE_AUTO, 4000, 4000, 3060}}) {
        SCOPED_TRACE(c.rate);
        StdoutCapture out;
        const Bytes ym6 = convertedYm6(effect, c.rate);
        const std::string said = out.text();
        ASSERT_FALSE(ym6.empty());
        EXPECT_EQ(be(ym6, 26, 2), c.hz);
        const std::vector<Bytes> rows = framesOf(ym6);
        ASSERT_EQ(rows.size(), c.frames);
        int32_t changes = 0;
        for (size_t f = 1; f < rows.size(); ++f) changes += rows[f][8] != rows[f - 1][8];
        EXPECT_GE(changes, c.changes);
        EXPECT_LE(changes, 3073);
        const bool merges = c.hz == 1000;
        EXPECT_EQ(said.find("are merged") != std::string::npos, merges) << said;
        EXPECT_EQ(said.find("Player rate: 4000 Hz, the lowest") != std::string::npos,
                  c.rate == CONVERT_RATE_AUTO)
            << said;
    }
    // The frames hold the bits the YM keeps, at every rate: the others would
    // be a YM6's effect bits.
    for (const int32_t rate : {0, 1000}) {
        const std::vector<Bytes> rows = framesOf(convertedYm6(readSndh("highbits.sndh"), rate));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()[1], 0x01) << rate;
        EXPECT_EQ(rows.back()[8], 0x0F) << rate;
    }
    SongPtr song(songCreate());
    for (const int32_t wrong : {-2, 65536}) EXPECT_EQ(songConvertRate(song.get(), wrong), 0);
    // More frames than a YM6 may hold here: refused with that reason.
    EXPECT_TRUE(convertedYm6(readSndh("long.sndh"), 65535).empty());
    const Bytes longTune = readSndh("long.sndh");
    songConvertRate(song.get(), 65535);
    EXPECT_EQ(
        songLoadMemory(song.get(), longTune.data(), static_cast<int32_t>(longTune.size()), nullptr),
        0);
    EXPECT_STREQ(songLastError(song.get()),
                 "the song is too long for a YM6 at that player rate (more than 134,217,728 "
                 "frames)");
}

// The drum the fixtures' start routines make: a 16-bit LFSR's low 4 bits,
// scaled down as the countdown from 1999 runs out.
Bytes fixtureDrum() {
    Bytes levels;
    uint16_t lfsr = 0xACE1;
    for (int32_t left = 1999; left >= 0; --left) {
        const bool carry = lfsr & 1;
        lfsr = static_cast<uint16_t>(lfsr >> 1);
        if (carry) lfsr ^= 0xB400;
        levels.push_back(static_cast<uint8_t>((lfsr & 15) * left / 2000));
    }
    return levels;
}

// The RMS level of each block of 2,048 samples, in dB of a 16-bit sample,
// 30 at the least (-60 dBFS): what a render's loudness does over time,
// whatever the phases of its voices.
std::vector<double> blockLevels(YmSong* song, int32_t seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(44100 * seconds));
    songSetQuality(song, QUALITY_EXACT);
    EXPECT_EQ(songRead(song, pcm.data(), static_cast<int32_t>(pcm.size())),
              static_cast<int32_t>(pcm.size()));
    std::vector<double> levels;
    for (size_t at = 0; at + 2048 <= pcm.size(); at += 2048) {
        double sum = 0;
        for (size_t i = at; i < at + 2048; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
        levels.push_back(std::max(10 * std::log10(sum / 2048 + 1), 30.0));
    }
    return levels;
}

// The mean difference of two renders' block levels, in dB.
double levelDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) sum += std::fabs(a[i] - b[i]);
    return n != 0 ? sum / static_cast<double>(n) : 1e9;
}

// Each timer effect of the fixtures is written as that YM6 effect: its
// slot's code (the effect and its voice), the timer's prescaler and count
// as the MFP's registers give them, its level (a SID's, a drum's number, a
// buzzer's shape in the voice's volume); the drum's levels once in the drum
// table, 4-bit. Each plays as the tune does (its loudness, block by block,
// within 0.5 dB; the frames without effects are not).
TEST(Sndh, TimerEffectsAreWrittenAsYm6Effects) {
    struct Slot {
        size_t code, selector, count;  // bytes of the frame
    };
    const Slot slots[2] = {{1, 6, 14}, {3, 8, 15}};
    struct Case {
        const char* name;
        int32_t slot;
        uint8_t code;       // bits 4-7 of the code byte
        uint8_t prescaler;  // bits 5-7 of the selector byte
        uint8_t count;
        size_t levelAt;  // the voice's volume byte
        uint8_t level;   // its low bits
        int32_t every;   // the effect is in every frame, or each `every`
        uint32_t drums;
    };
    const Case cases[] = {
        {"sid.sndh", 0, 0x10, 1, 154, 8, 15, 1, 0},
        {"drum.sndh", 0, 0x60, 1, 77, 9, 0, 25, 1},
        {"buzzer.sndh", 0, 0xF0, 2, 246, 10, 12, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = readSndh(c.name);
        const Bytes ym6 = convertedYm6(bytes);
        ASSERT_GE(ym6.size(), 34u);
        EXPECT_EQ(be(ym6, 16, 4), ATTR_DRUM_4BIT);
        ASSERT_EQ(be(ym6, 20, 2), c.drums);
        if (c.drums != 0) {
            ASSERT_EQ(be(ym6, 34, 4), 2000u);
            EXPECT_EQ(Bytes(ym6.begin() + 38, ym6.begin() + 38 + 2000), fixtureDrum());
        }
        const std::vector<Bytes> rows = framesOf(ym6);
        ASSERT_EQ(rows.size(), 1500u);
        const Slot& s = slots[c.slot];
        for (size_t f = 0; f < rows.size(); ++f) {
            const Bytes& row = rows[f];
            const bool carries = f % static_cast<size_t>(c.every) == 0;
            ASSERT_EQ(row[s.code] & 0xF0, carries ? c.code : 0) << "frame " << f;
            if (!carries) continue;
            ASSERT_EQ(row[s.selector] >> 5, c.prescaler) << "frame " << f;
            ASSERT_EQ(row[s.count], c.count) << "frame " << f;
            ASSERT_EQ(row[c.levelAt] & 0x0F, c.level) << "frame " << f;
        }
        const SongPtr live = openSong(bytes), effects = openSong(ym6),
                      plain = openSong(convertedYm6(bytes, 0, false));
        const std::vector<double> heard = blockLevels(live.get(), 5);
        EXPECT_LT(levelDifference(blockLevels(effects.get(), 5), heard), 0.5);
        EXPECT_GT(levelDifference(blockLevels(plain.get(), 5), heard), 0.5);
    }
}

// All three at once, with plain writes at 50 Hz: the frames that start the
// drum keep the drum and the SID (which cover the most writes) and leave
// the buzzer's writes as the registers at the frame's end, as the
// converter says; the others carry the SID and the buzzer.
TEST(Sndh, AFrameKeepsTheTwoEffectsThatCoverTheMostWrites) {
    StdoutCapture out;
    const Bytes ym6 = convertedYm6(readSndh("mixall.sndh"));
    const std::string said = out.text();
    ASSERT_FALSE(ym6.empty());
    EXPECT_EQ(be(ym6, 20, 2), 1u);
    const std::vector<Bytes> rows = framesOf(ym6);
    ASSERT_EQ(rows.size(), 1500u);
    for (size_t f = 0; f < rows.size(); ++f) {
        const Bytes& row = rows[f];
        const bool drum = f % 25 == 0;
        ASSERT_EQ(row[1] & 0xF0, drum ? 0x60 : 0x10) << "frame " << f;  // slot 1
        ASSERT_EQ(row[3] & 0xF0, drum ? 0x10 : 0xF0) << "frame " << f;  // slot 2
        // The buzzer left: its shape is in register 13 at the frame's end.
        ASSERT_EQ(row[13], drum ? 12 : 0xFF) << "frame " << f;
    }
    EXPECT_NE(said.find("Effects: SID voices in 1,500 frames, 1 digidrum started 60 times, the "
                        "sync-buzzer in 1,440 frames.\r\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Warning: timer effects: 40 writes a second between frames fit no YM6 "
                        "effect and are not in a YM6 at 50 Hz.\r\n"),
              std::string::npos)
        << said;
    // Off, none is written.
    const Bytes plain = convertedYm6(readSndh("mixall.sndh"), 0, false);
    EXPECT_EQ(be(plain, 16, 4), 0u);
    EXPECT_EQ(be(plain, 20, 2), 0u);
}

}  // namespace
