// Playing songs: the render loop's frame timing and end, the YM2 frames, the
// YM5/YM6 frame effects, and the transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "song/ym2_drums.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

using Frame = std::array<uint8_t, 16>;

// A plain frame: register 0 tells which frame it is, the envelope shape is
// left alone.
Frame plainFrame(int index) {
    // The braces zero all sixteen bytes, so bytes 1 and 3, which code the effect slots, stay 0 and
    // a plain frame starts no effect.
    Frame f{};
    // Counting from 1 keeps frame 0 apart from a chip that has played nothing, whose register 0
    // reads 0. The cast wraps: index 255 gives 0 again, so tests that read register 0 use short
    // songs.
    f[0] = static_cast<uint8_t>(index + 1);
    // Bit 0 clear turns on voice A's tone; the other tone and noise bits are set, which turns
    // those off.
    f[7] = 0x3E;
    f[8] = 12;
    f[13] = 0xFF;
    return f;
}

// A loaded song of the given frames, kind and player rate.
SongPtr songOf(const std::vector<Frame>& frames, const char* magic = "YM6!", uint16_t rate = 50,
               uint32_t loop = 0) {
    Ym5Song s;
    s.magic = magic;
    s.frames = static_cast<uint32_t>(frames.size());
    s.rate = rate;
    s.loop = loop;
    s.streamGiven = true;
    // The stream is laid out register by register: byte 0 of each frame first, then byte 1 of each
    // frame, up to byte 15. Swapping the two loops would scramble the registers of a song with
    // more than one frame.
    for (size_t r = 0; r < 16; ++r) {
        for (const Frame& f : frames) s.stream.push_back(f[r]);
    }
    const Bytes data = s.bytes();
    SongPtr song(songCreate());
    // Takes what the load prints, until the function returns.
    StdoutCapture quiet;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value. A failed load is therefore reported and the song is still handed back.
    EXPECT_EQ(songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), nullptr),
              1);
    return song;
}

std::vector<Frame> plainFrames(int count) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(plainFrame(i));
    return frames;
}

// Fills the buffer with 0x5555 before the call, so that a test which expects zeros proves that
// silence was written and not merely left there. The count is cast to an unsigned size and must
// not be negative.
int renderInto(YmSong* song, std::vector<Sample>& out, int32_t count) {
    out.assign(static_cast<size_t>(count), Sample{0x5555});
    return songRender(song, out.data(), count);
}

// At 44,100 samples a second and 50 frames a second a period is 882 samples. After call i register
// 0 holds i + 1, the mark of frame i, while the current frame is already the next one to play.
TEST(RenderLoop, RequestsOfOneFramePeriodPlayOneFrameEach) {
    auto song = songOf(plainFrames(5));
    std::vector<Sample> out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(renderInto(song.get(), out, 882), 1);
        EXPECT_EQ(songGetRegister(song.get(), 0), i + 1) << "frame " << i << " at the call's start";
        EXPECT_EQ(songGetCurrentFrame(song.get()), i + 1);
    }
}

TEST(RenderLoop, ShortRequestsMeetTheFrameBoundary) {
    auto song = songOf(plainFrames(5));
    std::vector<Sample> out;
    // The total asked for is 100 x request: it first passes 882 at request 9 (900 samples) and
    // 1,764 at request 18 (1,800), so the count has to carry over from call to call.
    for (int request = 1; request <= 18; ++request) {
        renderInto(song.get(), out, 100);
        const int played = request < 9 ? 0 : request < 18 ? 1 : 2;
        EXPECT_EQ(songGetCurrentFrame(song.get()), played) << "after request " << request;
    }
}

// A count of 0 still returns 1, the answer of a song that has not ended. Register 0 stays 0, where
// playing frame 0 would have made it 1.
TEST(RenderLoop, RequestOfNothingPlaysNothing) {
    auto song = songOf(plainFrames(3));
    Sample untouched = 77;
    EXPECT_EQ(songRender(song.get(), &untouched, 0), 1);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
    EXPECT_EQ(songGetRegister(song.get(), 0), 0);
}

TEST(RenderLoop, PausedAndUnloadedSongsGiveSilence) {
    auto song = songOf(plainFrames(3));
    std::vector<Sample> out;
    songPause(song.get());
    EXPECT_EQ(renderInto(song.get(), out, 500), 1);
    EXPECT_EQ(out, std::vector<Sample>(500, 0));
    EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
    songPlay(song.get());
    EXPECT_EQ(renderInto(song.get(), out, 882), 1);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 1);

    // A song with nothing loaded also returns 1 and writes zeros, so a caller can't tell it from a
    // paused one by the result.
    SongPtr empty(songCreate());
    EXPECT_EQ(renderInto(empty.get(), out, 300), 1);
    EXPECT_EQ(out, std::vector<Sample>(300, 0));
}

TEST(RenderLoop, EndWithoutLooping) {
    auto song = songOf(plainFrames(10));
    std::vector<Sample> out;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(renderInto(song.get(), out, 882), 1);
    // The position now equals the frame count, but the end is noticed by the next frame step, not
    // by playing the last frame.
    EXPECT_EQ(songHasEnded(song.get()), 0);
    // The 11th frame step finds the end: the chip is reset, the call still
    // gives 1 and its samples come from the reset chip.
    EXPECT_EQ(renderInto(song.get(), out, 882), 1);
    EXPECT_EQ(songHasEnded(song.get()), 1);
    // Frame 9 had left 10 here, so 0 shows that the reset took place.
    EXPECT_EQ(songGetRegister(song.get(), 0), 0);
    EXPECT_EQ(songGetRegister(song.get(), 7), 255);
    EXPECT_NE(out, std::vector<Sample>(882, 0)) << "the reset chip's small level fades out";
    for (int i = 0; i < 3; ++i) {
        // From here the result is 0, yet the buffer is still overwritten with zeros, so a caller
        // that ignores the result plays silence and not stale samples.
        EXPECT_EQ(renderInto(song.get(), out, 882), 0);
        EXPECT_EQ(out, std::vector<Sample>(882, 0));
    }
    // Stopping and playing again does not bring an ended song back.
    songStop(song.get());
    songPlay(song.get());
    EXPECT_EQ(renderInto(song.get(), out, 882), 0);
}

// A loop frame inside the song is used as it is; one at 99 in a song of 10 frames falls back to
// frame 0. Register 0 tells which frame was played: 5 for frame 4, 1 for frame 0.
TEST(RenderLoop, LoopingGoesBackToTheLoopFrame) {
    struct Case {
        const char* name;
        uint32_t loopFrame;
        int expectedAfterLast;
    };
    for (const Case c : {Case{"loop frame 4", 4, 4}, Case{"loop frame past the end", 99, 0}}) {
        SCOPED_TRACE(c.name);
        auto song = songOf(plainFrames(10), "YM6!", 50, c.loopFrame);
        // The loop setting is a flag: 2 turns it on as any nonzero value is meant to, and does not
        // count repeats.
        songSetLoop(song.get(), 2);
        std::vector<Sample> out;
        for (int i = 0; i < 10; ++i) renderInto(song.get(), out, 882);
        // The eleventh step wraps here, where a song that does not loop would end.
        renderInto(song.get(), out, 882);
        EXPECT_EQ(songGetRegister(song.get(), 0), c.expectedAfterLast + 1);
        EXPECT_EQ(songHasEnded(song.get()), 0);
    }
}

// A frame lasts 44,100 / rate whole samples. Rate 0 has no such quotient, and 44,101 and 60,000
// both give 0, so no frame could ever be filled. The render must give silence and return, neither
// dividing by zero nor looping without progress.
TEST(RenderLoop, PlayerRatesWithoutAWholeSamplePlayNothing) {
    for (uint16_t rate : {uint16_t{0}, uint16_t{44101}, uint16_t{60000}}) {
        SCOPED_TRACE(rate);
        auto song = songOf(plainFrames(3), "YM6!", rate);
        std::vector<Sample> out;
        EXPECT_EQ(renderInto(song.get(), out, 2000), 1);
        EXPECT_EQ(out, std::vector<Sample>(2000, 0));
        EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
    }
}

TEST(RenderLoop, ShorterFramesAfterLongerOnesStayInsideTheBuffer) {
    // The period count kept from a 25 Hz song is past the end of a 60 Hz
    // frame; the next render must still write exactly what was asked.
    SongPtr song(songCreate());
    std::vector<Sample> out;
    {
        Ym5Song s;
        s.rate = 25;
        const Bytes data = s.bytes();
        StdoutCapture quiet;
        songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), nullptr);
    }
    // The 64 samples past the largest request are a guard zone, checked at the end.
    std::vector<Sample> big(1800 + 64, 0x1234);
    // A 25 Hz frame is 1,764 samples, so this stops 64 short of its boundary. A 60 Hz frame is 735
    // samples, and 735 - 1,700 would be a negative remainder if the old count were used as it
    // stands.
    songRender(song.get(), big.data(), 1700);
    Ym5Song fast;
    fast.rate = 60;
    const Bytes data = fast.bytes();
    {
        StdoutCapture quiet;
        ASSERT_EQ(
            songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), nullptr), 1);
    }
    // Refilled so that the guard zone tells about the second render alone.
    std::fill(big.begin(), big.end(), Sample{0x1234});
    EXPECT_EQ(songRender(song.get(), big.data(), 1800), 1);
    for (size_t i = 1800; i < big.size(); ++i)
        ASSERT_EQ(big[i], 0x1234) << "written past the request";
}

// Frame 0 sets a short envelope period and shape 12; the frames after it carry 0xFF in byte 13.
// That value means no write at all: register 13 must still read 12, not a masked 0xFF.
TEST(RenderLoop, EnvelopeShapeFFLeavesTheEnvelopeRunning) {
    std::vector<Frame> frames = plainFrames(3);
    frames[0][11] = 3;
    frames[0][13] = 12;
    auto song = songOf(frames);
    std::vector<Sample> out;
    renderInto(song.get(), out, 882);
    const uint32_t counter = song->chip.envelopeCounter;
    EXPECT_NE(counter, 0u);
    renderInto(song.get(), out, 882);  // frame 1: byte 13 is 0xff
    EXPECT_EQ(songGetRegister(song.get(), 13), 12);
    EXPECT_NE(song->chip.envelopeCounter, 0u) << "not restarted";
}

// A YM2 song of the given frames, opened by the play loader (the converter
// refuses the kind).
struct Ym2Song {
    // Initialized before the constructor's body, which loads into it.
    SongPtr song{songCreate()};
    explicit Ym2Song(const std::vector<Frame>& frames) {
        Bytes data;
        // The data is the four-byte magic and then 14 bytes a frame, with no count stored, so the
        // number of frames can only come from the size: one frame makes 18 bytes.
        appendText(data, "YM2!");
        for (size_t r = 0; r < 14; ++r) {
            for (const Frame& f : frames) data.push_back(f[r]);
        }
        EXPECT_EQ(songOpenMemory(song.get(), data.data(), static_cast<int32_t>(data.size())), 1);
    }
};

TEST(Ym2Frames, EnvelopeAndBuiltInDrums) {
    struct Case {
        const char* name;
        // Bit 7 of byte 10 is the drum flag and its low 7 bits the drum's number; without the flag
        // the byte is a plain volume. Byte 12 is the timer count of the drum's rate.
        uint8_t byte10, byte12;
        bool drum;
    };
    // The table has 40 drums, 0 to 39, so 40 is the first number past it and 127 the largest the 7
    // bits can hold. Neither may index the table, though the flag still acts on the mixer.
    const Case cases[] = {
        {"drum 3 at 2457600 / 40 Hz", 0x80 | 3, 40, true},
        {"drum flag with a timer count of 0: mixer only", 0x80 | 3, 0, false},
        {"drum number 40: no drum", 0x80 | 40, 40, false},
        {"drum number 127: no drum", 0xFF, 40, false},
        {"no drum flag", 0x0C, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f = plainFrame(0);
        f[7] = 0x08;
        f[10] = c.byte10;
        f[11] = 0x33;
        f[12] = c.byte12;
        f[13] = 0x05;  // any value but 0xff restarts the envelope with shape 10
        Ym2Song ym2({f});
        std::vector<Sample> out;
        renderInto(ym2.song.get(), out, 882);
        const Ym2149Chip& chip = ym2.song->chip;
        EXPECT_EQ(chip.getRegister(11), 0x33);
        // Byte 12 is the drum's timer count in this format, so it must not reach the envelope
        // period's high byte.
        EXPECT_EQ(chip.getRegister(12), 0);
        EXPECT_EQ(chip.getRegister(13), 10);
        const bool flag = c.byte10 & 0x80;
        // The flag sets bits 2 and 5, which turn off voice C's tone and noise: 0x08 | 0x24 = 0x2C.
        // This happens even where no drum starts.
        EXPECT_EQ(chip.getRegister(7), flag ? 0x2C : 0x08);
        EXPECT_EQ(chip.voices[2].drumSamples != nullptr, c.drum);
        if (c.drum) {
            EXPECT_EQ(chip.voices[2].drumSamples, ym2Drums[3].data);
            EXPECT_EQ(chip.voices[2].drumLength, ym2Drums[3].size);
            // A fixed-point step where 32,768 is one drum sample per output sample: 61,440 Hz
            // gives 61,440 x 32,768 / 44,100 = 45,652, about 1.39. The product, 2,013,265,920,
            // still fits 32 signed bits.
            EXPECT_EQ(chip.voices[2].drumIncrement, (2457600 / 40) * 32768 / 44100);
        }
    }
}

TEST(Ym2Frames, BuiltInDrumsHaveTheirSizes) {
    // Literal sizes, so that a drum cut short, dropped or lengthened is caught here and not only
    // heard.
    const uint32_t sizes[40] = {631, 631,  490, 490, 699, 505,  727, 480, 2108, 4231,
                                378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
                                139, 85,   150, 507, 230, 120,  271, 293, 391,  391,
                                391, 407,  407, 407, 317, 407,  311, 459, 329,  656};
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(ym2Drums[i].size, sizes[i]) << i;
        EXPECT_NE(ym2Drums[i].data, nullptr);
    }
}

// Frame effects, observed in the chip's special voices.
TEST(FrameEffects, SlotsStartTheirVoices) {
    // Truncates toward zero to -48,695. The chip's increments are expected to carry this rounding,
    // so computing them from hz / 44,100 directly would give other values.
    constexpr int32_t factor = INT32_MIN / 44100;
    // Multiplies unsigned because 614,400 x 48,695 is far past 32 bits: unsigned wrapping is
    // defined, where signed overflow is not. At 48 Hz nothing is lost and the increment is
    // -2,337,360.
    auto sidIncrement = [](int32_t hz) {
        return static_cast<int32_t>(static_cast<uint32_t>(hz) * static_cast<uint32_t>(factor));
    };
    struct Case {
        const char* name;
        const char* magic;
        std::vector<std::pair<int, uint8_t>> bytes;  // frame bytes to set
        int sidVoice;                                // -1: no SID
        int32_t sidHz;
        int32_t sidLevel;
        int32_t buzzerHz;  // 0: no sync-buzzer
        int32_t buzzerShape;
    };
    // Slot 1 uses bytes 1, 6 and 14, slot 2 bytes 3, 8 and 15: code, prescaler, count. In the
    // code, bits 4-5 name the voice from 1 (0 is an empty slot) and bits 6-7 the kind: 0 SID, 1
    // digidrum, 2 sinus-SID, 3 sync-buzzer. The prescaler selector is the top three bits of its
    // byte. Thus 0x60 in byte 8 selects 16, and with a count of 10 the rate is 2,457,600 / 160 =
    // 15,360 Hz; 0xE0 selects 200, and 2,457,600 / 200 / 255 gives 48. The level or shape is the
    // low four bits of the voice's volume byte.
    const Case cases[] = {
        {"YM5 slot 1 is a SID whatever its kind bits",
         "YM5!",
         {{1, 0xD5}, {6, 0x20}, {14, 1}, {8, 0x0B}},
         0,
         614400,
         11,
         0,
         0},
        {"YM6 SID on voice A at 614400 Hz",
         "YM6!",
         {{1, 0x10}, {6, 0x20}, {14, 1}, {8, 0x09}},
         0,
         614400,
         9,
         0,
         0},
        {"YM6 sync-buzzer at 48 Hz, shape from voice C",
         "YM6!",
         {{3, 0xF0}, {8, 0xE0}, {15, 255}, {10, 0x1C}},
         -1,
         0,
         0,
         48,
         12},
        {"YM6 SID on voice B in slot 2",
         "YM6!",
         {{3, 0x20}, {8, 0x60}, {15, 10}, {9, 0x07}},
         1,
         2457600 / 160,
         7,
         0,
         0},
        {"empty slot", "YM6!", {{1, 0xC0}, {6, 0x20}, {14, 1}}, -1, 0, 0, 0, 0},
        {"prescaler 0", "YM6!", {{1, 0x10}, {6, 0x00}, {14, 1}}, -1, 0, 0, 0, 0},
        {"count 0", "YM6!", {{1, 0x10}, {6, 0x20}, {14, 0}}, -1, 0, 0, 0, 0},
        {"sinus-SID has no sound", "YM6!", {{1, 0x90}, {6, 0x20}, {14, 1}}, -1, 0, 0, 0, 0},
        {"digidrum with no drums", "YM6!", {{1, 0x50}, {6, 0x20}, {14, 1}, {8, 0}}, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f = plainFrame(0);
        // Laid over the plain frame, so a case that leaves byte 8 alone keeps volume 12.
        for (const auto& [at, value] : c.bytes) f[static_cast<size_t>(at)] = value;
        auto song = songOf({f, plainFrame(1)}, c.magic);
        std::vector<Sample> out;
        // Exactly one period: a second one would play the plain frame and clear the effect before
        // it is checked.
        renderInto(song.get(), out, 882);  // plays frame 0
        const Ym2149Chip& chip = song->chip;
        // Checks all three voices, so an effect that lands on the wrong voice fails as well as one
        // that is missing.
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(chip.voices[v].sidActive, v == c.sidVoice ? 1 : 0) << "voice " << v;
            EXPECT_EQ(chip.voices[v].drumActive, 0);
        }
        if (c.sidVoice >= 0) {
            EXPECT_EQ(chip.voices[c.sidVoice].sidIncrement, sidIncrement(c.sidHz));
            EXPECT_EQ(chip.voices[c.sidVoice].sidLevel, c.sidLevel);
        }
        EXPECT_EQ(chip.buzzerActive, c.buzzerHz != 0 ? 1 : 0);
        // The SID flags of voices A, B and C are consecutive bits, so shifting by the voice number
        // picks the right one.
        const int32_t special = (c.sidVoice >= 0 ? SPECIAL_SID_A << c.sidVoice : 0) |
                                (c.buzzerHz != 0 ? SPECIAL_SYNC_BUZZER : 0);
        EXPECT_EQ(songGetSpecialVoices(song.get()), special) << "what the picture shows";
        if (c.buzzerHz != 0) {
            EXPECT_EQ(chip.buzzerIncrement, sidIncrement(c.buzzerHz));
            EXPECT_EQ(chip.envelopeShape, c.buzzerShape);
        }
    }
}

// A slot has to be coded again in each frame that wants its effect: frame 1 has an empty slot 1,
// and its step switches off the SID that frame 0 started.
TEST(FrameEffects, EffectsLastOneFrame) {
    Frame sid = plainFrame(0);
    sid[1] = 0x10;
    sid[6] = 0x20;
    sid[14] = 1;
    auto song = songOf({sid, plainFrame(1)});
    std::vector<Sample> out;
    renderInto(song.get(), out, 882);
    EXPECT_EQ(song->chip.voices[0].sidActive, 1);
    renderInto(song.get(), out, 882);
    EXPECT_EQ(song->chip.voices[0].sidActive, 0);
}

// A YM6 song of the given frames and 4-byte digidrums, opened by the play
// loader (the converter refuses digidrums).
SongPtr songWithDrums(const std::vector<Frame>& frames,
                      const std::vector<std::array<uint8_t, 4>>& drums) {
    Ym5Song s;
    s.frames = static_cast<uint32_t>(frames.size());
    s.drums = static_cast<uint16_t>(drums.size());
    // Each drum goes into the file as its length, a big-endian 32-bit 4, followed by its four
    // bytes.
    for (const auto& drum : drums) {
        appendBE(s.drumBytes, 4, 4);
        s.drumBytes.insert(s.drumBytes.end(), drum.begin(), drum.end());
    }
    s.streamGiven = true;
    for (size_t r = 0; r < 16; ++r) {
        for (const Frame& f : frames) s.stream.push_back(f[r]);
    }
    const Bytes data = s.bytes();
    SongPtr song(songCreate());
    EXPECT_EQ(songOpenMemory(song.get(), data.data(), static_cast<int32_t>(data.size())), 1)
        << songLastError(song.get());
    return song;
}

TEST(FrameEffects, DigidrumsPlayFromTheSongsTable) {
    Frame f = plainFrame(0);
    f[3] = 0x60;  // slot 2: digidrum on voice B
    f[8] = 0x40;  // selector 2 (prescaler 10)
    f[15] = 48;   // 2457600 / 480 = 5120 Hz
    f[9] = 0x01;  // drum 1
    auto song = songWithDrums({f}, {{1, 2, 3, 4}, {200, 100, 50, 25}});
    std::vector<Sample> out;
    // The frame is played where its period ends: 8 samples into the drum.
    renderInto(song.get(), out, 882 - 8);
    // At 5,120 Hz a drum byte lasts about 8.6 output samples and the whole drum about 34, so after
    // these 8 it is still sounding.
    renderInto(song.get(), out, 8);
    EXPECT_EQ(songGetSpecialVoices(song.get()), SPECIAL_DRUM_A << 1) << "while the drum plays";
    // Runs well past the drum's end but stops 8 samples short of the next frame step. The song has
    // a single frame, so that step would find the end and reset the chip before the checks below.
    renderInto(song.get(), out, 882 - 8);
    EXPECT_EQ(songGetSpecialVoices(song.get()), 0) << "once its 4 bytes are played";
    // The pointer outlives the playing, so it still tells which drum was started; in the second
    // song a null pointer means that none ever was.
    ASSERT_NE(song->chip.voices[1].drumSamples, nullptr);
    EXPECT_EQ(song->chip.voices[1].drumSamples[0], 200);
    EXPECT_EQ(song->chip.voices[1].drumIncrement, 5120 * 32768 / 44100);

    auto oneDrum = songWithDrums({f}, {{1, 2, 3, 4}});  // drum 1 is past the table
    renderInto(oneDrum.get(), out, 882);
    EXPECT_EQ(oneDrum->chip.voices[1].drumSamples, nullptr) << "no drum started";
}

// At 50 Hz a frame is 20 ms: 3,000 frames last 60,000 ms, frame 100 is at 2,000 ms and a seek to
// 1,000 ms lands on frame 50.
TEST(Transport, PositionLengthSeekAndInfo) {
    auto song = songOf(plainFrames(3000));
    SongInfo info{};
    songGetInfo(song.get(), &info);
    EXPECT_EQ(info.durationMs, 60000);
    EXPECT_EQ(info.durationSeconds, 60);
    EXPECT_STREQ(info.songName, "Name");
    EXPECT_STREQ(info.songAuthor, "Author");
    EXPECT_STREQ(info.songComment, "Comment");
    EXPECT_STREQ(info.typeText, "YM 6");
    EXPECT_STREQ(info.playerText, "YM-Chip driver.");
    // A null info is accepted and must not crash.
    songGetInfo(song.get(), nullptr);

    song->framePlayer->moveTo(100);
    EXPECT_EQ(songGetPosition(song.get()), 2000u);
    EXPECT_EQ(songSeek(song.get(), 1000), 1000u);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 50);
    // 60,000 ms would be frame 3,000, one past the last. A seek to the end or beyond goes to the
    // start and returns 0; it is not clamped to the last frame.
    EXPECT_EQ(songSeek(song.get(), 60000), 0u);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
    EXPECT_EQ(songSeek(song.get(), 999999), 0u);
    EXPECT_EQ(songIsSeekable(song.get()), 1);

    // Without this attribute position and seek both answer 0, and the refused seek must leave the
    // frame at 100, so a returned 0 does not by itself mean the song was rewound.
    song->attributes &= ~ATTR_TIME_CONTROL;
    song->framePlayer->moveTo(100);
    EXPECT_EQ(songIsSeekable(song.get()), 0);
    EXPECT_EQ(songGetPosition(song.get()), 0u);
    EXPECT_EQ(songSeek(song.get(), 1000), 0u);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 100);
}

TEST(Transport, InfoAndSeekByKind) {
    auto odd = songOf(plainFrames(3001));
    SongInfo info{};
    songGetInfo(odd.get(), &info);
    // 3,001 x 20 ms; the seconds are truncated, not rounded up.
    EXPECT_EQ(info.durationMs, 60020);
    EXPECT_EQ(info.durationSeconds, 60);

    // A rate of 0 has no length to compute, so the durations are 0 and not a division by zero,
    // while the texts are still filled in.
    auto noRate = songOf(plainFrames(10), "YM6!", 0);
    songGetInfo(noRate.get(), &info);
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(info.durationSeconds, 0);
    EXPECT_STREQ(info.songName, "Name");

    // Sample-mix songs keep no position; tracker songs seek by lines.
    SongPtr mix(songCreate());
    const uint8_t samples[64] = {};
    const MixBlock block = {0, 64, 0, 8000};
    ASSERT_EQ(songSetupMix(mix.get(), SONG_MIX1, samples, sizeof samples, &block, 1), 1);
    EXPECT_EQ(songSeek(mix.get(), 1000), 0u);
    EXPECT_EQ(songGetCurrentFrame(mix.get()), 0);
    SongPtr tracker(songCreate());
    const std::vector<uint8_t> lines(100 * 4, 0);
    const uint8_t instrument[4] = {128, 128, 128, 128};
    const DrumSample drum = {4, const_cast<uint8_t*>(instrument), 0};
    ASSERT_EQ(songSetupTracker(tracker.get(), SONG_TRACKER2, 1, lines.data(), 100, 0, &drum, 1), 1)
        << songLastError(tracker.get());
    EXPECT_EQ(songSeek(tracker.get(), 1000), 1000u);
    EXPECT_EQ(songGetCurrentFrame(tracker.get()), 50);
}

// Lengths and positions past 32 bits of milliseconds are computed in 64
// bits and clamped to their field; none is ever negative.
TEST(Transport, LongSongsKeepTheirLength) {
    struct Case {
        const char* name;
        int32_t frames, rate;
        int32_t durationMs;  // what songGetInfo gives
    };
    const Case cases[] = {
        {"27.8 hours at 50 Hz", 5004000, 50, 100080000},
        {"2147484 frames at 1 Hz: past INT32_MAX ms", 2147484, 1, INT32_MAX},
        {"the most frames at 1 Hz", INT32_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = songOf(plainFrames(2));
        // Changing the fields after a two-frame load tests the arithmetic without gigabytes of
        // stream. Nothing may be rendered from such a song, as its frames do not exist.
        song->song.frameCount = c.frames;  // the fields a long song would have
        song->song.playerRate = c.rate;
        SongInfo info{};
        songGetInfo(song.get(), &info);
        EXPECT_EQ(info.durationMs, c.durationMs);
        // The seconds follow from the clamped milliseconds: at INT32_MAX they stop at 2,147,483.
        EXPECT_EQ(info.durationSeconds, c.durationMs / 1000);
        EXPECT_EQ(song->lengthMs(), uint64_t(c.frames) * 1000 / uint64_t(c.rate));
        // This length is unsigned and clamps later than the info's: 2,147,484,000 ms passes whole
        // here, while INT32_MAX frames at 1 Hz end at UINT32_MAX.
        EXPECT_EQ(songGetLength(song.get()),
                  std::min<uint64_t>(uint64_t(c.frames) * 1000 / uint64_t(c.rate), UINT32_MAX));
        song->framePlayer->moveTo(c.frames - 1);
        EXPECT_EQ(songGetPosition(song.get()),
                  std::min<uint64_t>(uint64_t(c.frames - 1) * 1000 / uint64_t(c.rate), UINT32_MAX));
    }
    auto song = songOf(plainFrames(2));
    song->song.frameCount = 5004000;
    // 100,000,000 x 50 is 5,000,000,000, past 4,294,967,296; divided by 1,000 it is frame
    // 5,000,000, still short of the 5,004,000 set above.
    EXPECT_EQ(songSeek(song.get(), 100000000), 100000000u) << "ms x rate passes 2^32";
    EXPECT_EQ(songGetCurrentFrame(song.get()), 5000000);
}

TEST(Transport, ARefusedLoadHasNoNegativeLength) {
    Ym5Song s;
    // Read as a signed 32-bit number this is -16, so a count kept from the refused header would
    // turn into a negative length.
    s.frames = 0xFFFFFFF0u;  // far more than the song holds: refused
    s.rate = 1;
    s.streamGiven = true;
    const Bytes data = s.bytes();
    SongPtr song(songCreate());
    StdoutCapture quiet;
    ASSERT_EQ(songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), nullptr),
              0);
    SongInfo info{};
    songGetInfo(song.get(), &info);
    EXPECT_GE(info.durationMs, 0);
    EXPECT_GE(info.durationSeconds, 0);
}

TEST(Transport, PlayPauseStopLoopAndRegisters) {
    auto song = songOf(plainFrames(10));
    std::vector<Sample> out;
    // One request may span several frames: each of the three periods steps its own.
    renderInto(song.get(), out, 882 * 3);
    songPause(song.get());
    EXPECT_EQ(songIsPaused(song.get()), 1);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 3) << "pause keeps the position";
    songPlay(song.get());
    EXPECT_EQ(songIsPaused(song.get()), 0);
    // Stop is a pause that also goes back to frame 0.
    songStop(song.get());
    EXPECT_EQ(songIsPaused(song.get()), 1);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
    songSetLoop(song.get(), 2);
    EXPECT_TRUE(song->control.loop);
    // Registers 0 to 13 can be read; the numbers on either side give -1, which no register byte
    // can be.
    EXPECT_EQ(songGetRegister(song.get(), 14), -1);
    EXPECT_EQ(songGetRegister(song.get(), -1), -1);
    // Stop moves the position but does not reset the chip: register 0 still holds the mark of
    // frame 2, the last one played.
    EXPECT_EQ(songGetRegister(song.get(), 0), 3);
}

// The flat getters a player reads instead of the song's fields.
TEST(Transport, GettersReadTheSongsFields) {
    SongPtr fresh(songCreate());
    EXPECT_EQ(songIsPaused(fresh.get()), 1) << "nothing loaded";
    EXPECT_EQ(songHasEnded(fresh.get()), 0);
    EXPECT_EQ(songGetFrameCount(fresh.get()), 0);
    EXPECT_EQ(songGetLength(fresh.get()), 0u);
    EXPECT_STREQ(songLibraryVersion(), TARVONEL_VERSION_STRING);

    // At 100 Hz a frame is 441 samples or 10 ms, so the ten frames last 100 ms.
    auto song = songOf(plainFrames(10), "YM6!", 100, 4);
    EXPECT_EQ(songGetPlayerRate(song.get()), 100);
    EXPECT_EQ(songGetFrameCount(song.get()), 10);
    EXPECT_EQ(songGetLoopFrame(song.get()), 4);
    EXPECT_EQ(songGetLength(song.get()), 100u);
    // A load leaves the song ready to play, where one with nothing loaded reads as paused.
    EXPECT_EQ(songIsPaused(song.get()), 0);
    std::vector<Sample> out;
    renderInto(song.get(), out, 441 * 3);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 3);
    songPause(song.get());
    EXPECT_EQ(songIsPaused(song.get()), 1);
    songPlay(song.get());
    // Three frames were played, so these 8 periods bring the steps to 11, and the eleventh is the
    // one that finds the end.
    renderInto(song.get(), out, 441 * 8);
    EXPECT_EQ(songHasEnded(song.get()), 1);
}

}  // namespace
