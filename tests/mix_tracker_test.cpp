// The sample-mix and tracker renderers, on songs set up in memory.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "song/tarvonel.h"
#include "song/ym_song.h"
#include "tests/support/song_builder.h"

namespace {

struct SongDeleter {
    void operator()(YmSong* song) const { songDestroy(song); }
};
using SongPtr = std::unique_ptr<YmSong, SongDeleter>;

std::vector<int32_t> render(YmSong* song, int32_t count, int* result = nullptr) {
    std::vector<Sample> out(static_cast<size_t>(count), Sample{0x2222});
    const int r = songRender(song, out.data(), count);
    if (result != nullptr) *result = r;
    return std::vector<int32_t>(out.begin(), out.end());
}

SongPtr mixSong(const std::vector<uint8_t>& samples, const std::vector<MixBlock>& blocks) {
    SongPtr song(songCreate());
    EXPECT_EQ(
        songSetupMix(song.get(), SONG_MIX1, samples.data(), static_cast<uint32_t>(samples.size()),
                     blocks.data(), static_cast<int32_t>(blocks.size())),
        1)
        << songLastError(song.get());
    return song;
}

TEST(SampleMix, BlocksPlayAtTheirRates) {
    const std::vector<uint8_t> bytes = {0x10, 0x20, 0x30, 0x40};
    struct Case {
        const char* name;
        uint16_t rate;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"44100 Hz: one byte a sample", 44100, {4096, 8192, 12288, 16384}},
        {"22050 Hz: every second sample halfway",
         22050,
         {4096, 6144, 8192, 10240, 12288, 14336, 16384, 16384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = mixSong(bytes, {{0, 4, 0, c.rate}});
        songSetLoop(song.get(), 1);
        EXPECT_EQ(render(song.get(), static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST(SampleMix, InterpolationAndSignedBytes) {
    auto song = mixSong({0x00, 0x40}, {{0, 2, 0, 22050}});
    songSetLoop(song.get(), 1);
    EXPECT_EQ(render(song.get(), 4), (std::vector<int32_t>{0, 8192, 16384, 16384}));
    auto signs = mixSong({0x80, 0x7F, 0xFF}, {{0, 3, 0, 44100}});
    songSetLoop(signs.get(), 1);
    EXPECT_EQ(render(signs.get(), 3), (std::vector<int32_t>{-32768, 32512, -256}));
}

TEST(SampleMix, RepeatCounts) {
    for (uint16_t repeats : {uint16_t{0}, uint16_t{1}, uint16_t{3}}) {
        SCOPED_TRACE(repeats);
        // Block 0 repeats, block 1 (a single byte 0x7F) follows once.
        auto song = mixSong({0x01, 0x02, 0x7F}, {{0, 2, repeats, 44100}, {2, 1, 1, 44100}});
        int result = 0;
        const std::vector<int32_t> out = render(song.get(), 20, &result);
        const int plays = repeats == 0 ? 1 : repeats;
        std::vector<int32_t> expected;
        for (int i = 0; i < plays; ++i) expected.insert(expected.end(), {256, 512});
        expected.push_back(32512);
        expected.resize(20, 0);  // the song ends inside the call: silence
        EXPECT_EQ(out, expected);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(render(song.get(), 5, &result), std::vector<int32_t>(5, 0));
        EXPECT_EQ(result, 0) << "later calls give 0";
    }
}

TEST(SampleMix, TwoBlockSongLoops) {
    auto song = mixSong({0x01, 0x02, 0x03}, {{0, 1, 1, 44100}, {1, 2, 1, 44100}});
    songSetLoop(song.get(), 1);
    EXPECT_EQ(render(song.get(), 7), (std::vector<int32_t>{256, 512, 768, 256, 512, 768, 256}));
    EXPECT_EQ(song->endReached, 0);
}

TEST(SampleMix, SlowRatesHoldTheByte) {
    auto song = mixSong({0x05, 0x06}, {{0, 2, 0, 10}});
    int result = 0;
    EXPECT_EQ(render(song.get(), 1000, &result), std::vector<int32_t>(1000, 0x05 * 256));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(song->mixStep, 0);
}

TEST(SampleMix, StopAndPlayRestartAtTheFirstBlock) {
    auto song = mixSong({0x01, 0x02, 0x03, 0x04}, {{0, 2, 0, 44100}, {2, 2, 0, 44100}});
    songSetLoop(song.get(), 1);
    render(song.get(), 3);
    songStop(song.get());
    songPlay(song.get());
    EXPECT_EQ(render(song.get(), 2), (std::vector<int32_t>{256, 512}));
    EXPECT_EQ(songSeek(song.get(), 100), 0u) << "sample-mix songs do not seek";
}

TEST(SampleMix, RefusedSetUps) {
    const std::vector<uint8_t> bytes(16, 1);
    struct Case {
        const char* name;
        std::vector<MixBlock> blocks;
        const char* error;
    };
    const Case cases[] = {
        {"no blocks", {}, "Sample-mix song has no blocks"},
        {"empty block", {{0, 0, 1, 44100}}, "Sample-mix block length must be 1 to 1048575 bytes"},
        {"block of 1048576 bytes",
         {{0, 1048576, 1, 44100}},
         "Sample-mix block length must be 1 to 1048575 bytes"},
        {"block past the end",
         {{10, 7, 1, 44100}},
         "Sample-mix block lies outside its sample data"},
        {"start past the end",
         {{0, 4, 1, 44100}, {17, 1, 1, 44100}},
         "Sample-mix block lies outside its sample data"},
        {"start wrapping",
         {{0xFFFFFFFFu, 2, 1, 44100}},
         "Sample-mix block lies outside its sample data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song(songCreate());
        EXPECT_EQ(songSetupMix(song.get(), SONG_MIX2, bytes.data(), 16, c.blocks.data(),
                               static_cast<int32_t>(c.blocks.size())),
                  0);
        EXPECT_STREQ(songLastError(song.get()), c.error);
        EXPECT_EQ(song->loaded, 0);
    }
}

// Tracker songs: lines of voiceCount x 4 bytes: instrument, volume and loop
// flag, frequency high and low byte.
struct Line {
    std::vector<std::array<uint8_t, 4>> voices;
};

std::vector<uint8_t> lineBytes(const std::vector<Line>& lines) {
    std::vector<uint8_t> out;
    for (const Line& l : lines) {
        for (const auto& v : l.voices) out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

std::array<uint8_t, 4> voice(uint8_t instrument, uint8_t volume, uint16_t frequency,
                             bool loop = false) {
    return {instrument, static_cast<uint8_t>(volume | (loop ? 0x40 : 0)),
            static_cast<uint8_t>(frequency >> 8), static_cast<uint8_t>(frequency & 0xFF)};
}

SongPtr trackerSong(int32_t voices, const std::vector<Line>& lines,
                    std::vector<DrumSample> instruments, bool interleaved = false) {
    SongPtr song(songCreate());
    std::vector<uint8_t> bytes = lineBytes(lines);
    if (interleaved) {
        const size_t width = static_cast<size_t>(voices) * 4;
        std::vector<uint8_t> columns(bytes.size());
        for (size_t l = 0; l < lines.size(); ++l) {
            for (size_t c = 0; c < width; ++c) columns[c * lines.size() + l] = bytes[l * width + c];
        }
        bytes = columns;
    }
    StdoutCapture quiet;
    EXPECT_EQ(songSetupTracker(song.get(), SONG_TRACKER1, voices, bytes.data(),
                               static_cast<int32_t>(lines.size()), interleaved, instruments.data(),
                               static_cast<int32_t>(instruments.size())),
              1)
        << songLastError(song.get());
    return song;
}

uint8_t kTwoBytes[] = {0x80, 0xC0};

TEST(Tracker, TwoByteInstrumentAtHalfRate) {
    auto song = trackerSong(1, {{{voice(0, 63, 22050)}}}, {{2, kTwoBytes, 0}});
    songSetLoop(song.get(), 1);
    const std::vector<int32_t> out = render(song.get(), 10);
    std::vector<int32_t> expected = {0, 8064, 16128, 16128};
    expected.resize(10, 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(song->trackerVoices[0].running, 0);
}

TEST(Tracker, VolumeTable) {
    SongPtr song(songCreate());
    song->trackerVoiceCount = 4;
    StdoutCapture capture;
    song->trackerInit(100);
    EXPECT_EQ(capture.text(), "This kind of Interleaved ouput file has not been implemented!!!\r\n")
        << "printed even when the lines are line-major";
    EXPECT_EQ(song->trackerVolumeTable[63][0x00], -8064);
    EXPECT_EQ(song->trackerVolumeTable[63][0x80], 0);
    EXPECT_EQ(song->trackerVolumeTable[63][0xFF], 8001);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(song->trackerVolumeTable[0][k], 0);
}

TEST(Tracker, ColumnMajorLinesAreReordered) {
    std::vector<Line> lines;
    for (uint8_t l = 0; l < 3; ++l) {
        lines.push_back(
            {{voice(0, static_cast<uint8_t>(10 + l), static_cast<uint16_t>(1000 + l)),
              voice(0, static_cast<uint8_t>(20 + l), static_cast<uint16_t>(2000 + 300 * l))}});
    }
    uint8_t one[] = {0x90};
    auto song = trackerSong(2, lines, {{1, one, 1}}, true);
    EXPECT_EQ(Bytes(song->frameData, song->frameData + 24), lineBytes(lines));
    EXPECT_EQ(song->attributes & ATTR_INTERLEAVED, 0u);
    // Line-major position 14 (line 1, voice 1, byte 2) came from column 6,
    // line 1: stored position 6 x 3 + 1 = 19.
    EXPECT_EQ(song->frameData[14], static_cast<uint8_t>((2000 + 300) >> 8));
}

TEST(Tracker, InstrumentFFKeepsTheVoiceAndFrequencyZeroSilencesIt) {
    uint8_t ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
    auto song = trackerSong(1,
                            {{{voice(0, 63, 44100, true)}},     // starts the ramp
                             {{voice(0xFF, 63, 22050, true)}},  // new pitch, same position
                             {{voice(0xFF, 63, 0)}},            // silence
                             {{voice(0xFF, 63, 44100)}}},       // 0xff does not restart
                            {{256, ramp, 256}});
    songSetLoop(song.get(), 1);
    render(song.get(), 882);
    EXPECT_EQ(song->trackerVoices[0].samplePos, (882u % 256) << 16);
    render(song.get(), 100);
    EXPECT_EQ(song->trackerVoices[0].samplePos, ((882u % 256) << 16) + 100 * 32768u)
        << "not restarted";
    render(song.get(), 782);
    EXPECT_EQ(render(song.get(), 882), std::vector<int32_t>(882, 0));
    EXPECT_EQ(song->trackerVoices[0].running, 0);
    EXPECT_EQ(render(song.get(), 882), std::vector<int32_t>(882, 0)) << "0xff does not restart it";
}

TEST(Tracker, RequestOfNothingAtALineBoundaryReadsTheLine) {
    auto song =
        trackerSong(1, {{{voice(0, 63, 1000)}}, {{voice(0, 63, 2000)}}}, {{2, kTwoBytes, 0}});
    songSetLoop(song.get(), 1);
    Sample none = 7;
    EXPECT_EQ(songRender(song.get(), &none, 0), 1);
    EXPECT_EQ(none, 7);
    EXPECT_EQ(song->currentFrame, 1);
}

TEST(Tracker, OneLineSongWithoutLoopingIsSilent) {
    auto song = trackerSong(1, {{{voice(0, 63, 22050)}}}, {{2, kTwoBytes, 0}});
    int result = 0;
    EXPECT_EQ(render(song.get(), 500, &result), std::vector<int32_t>(500, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(song->endReached, 1);
    render(song.get(), 10, &result);
    EXPECT_EQ(result, 0);
}

TEST(Tracker, RefusedSetUps) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int32_t voices;
        std::vector<Line> lines;
        std::vector<DrumSample> instruments;
        const char* error;
    };
    const std::vector<Line> oneLine = {{{voice(0, 63, 1000)}}};
    const Case cases[] = {
        {"no voice", 0, {}, {}, "Tracker song needs 1 to 8 voices"},
        {"nine voices", 9, oneLine, {{4, bytes, 0}}, "Tracker song needs 1 to 8 voices"},
        {"no lines", 1, {}, {{4, bytes, 0}}, "Tracker song has no lines"},
        {"instrument past the table",
         1,
         {{{voice(1, 63, 1000)}}},
         {{4, bytes, 0}},
         "Tracker line names an instrument it does not have"},
        {"empty instrument",
         1,
         oneLine,
         {{0, bytes, 0}},
         "Tracker instrument size must be 1 to 65535 bytes"},
        {"instrument of 65536 bytes",
         1,
         oneLine,
         {{65536, bytes, 0}},
         "Tracker instrument size must be 1 to 65535 bytes"},
        {"looping without a repeat",
         1,
         {{{voice(0, 63, 1000, true)}}},
         {{4, bytes, 0}},
         "Tracker instrument repeat length must be 1 to its size and at least one step"},
        {"repeat longer than the instrument",
         1,
         {{{voice(0, 63, 1000, true)}}},
         {{4, bytes, 5}},
         "Tracker instrument repeat length must be 1 to its size and at least one step"},
        {"repeat shorter than a step",
         1,
         {{{voice(0, 63, 65535, true)}}},
         {{4, bytes, 1}},
         "Tracker instrument repeat length must be 1 to its size and at least one step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song(songCreate());
        const std::vector<uint8_t> lines = lineBytes(c.lines);
        EXPECT_EQ(songSetupTracker(song.get(), SONG_TRACKER2, c.voices,
                                   lines.empty() ? nullptr : lines.data(),
                                   static_cast<int32_t>(c.lines.size()), 0, c.instruments.data(),
                                   static_cast<int32_t>(c.instruments.size())),
                  0);
        EXPECT_STREQ(songLastError(song.get()), c.error);
        EXPECT_EQ(song->loaded, 0);
    }
}

}  // namespace
