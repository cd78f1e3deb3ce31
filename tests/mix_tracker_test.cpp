// The sample-mix and tracker renderers, on songs set up in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "song/mix_player.h"
#include "song/tracker_player.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

// The cast is unchecked, so call this only on a song whose last set-up was a tracker one. The
// reference is good only until the song is released or set up again.
const TrackerPlayer& trackerOf(const SongPtr& song) {
    return *static_cast<const TrackerPlayer*>(song->player.get());
}

// Fills the buffer with 0x2222 first, so a sample the renderer leaves unwritten shows up as a
// mismatch instead of passing for silence. The values are widened to int32_t so they compare
// directly with plain integer lists.
std::vector<int32_t> render(YmSong* song, int32_t count, int* result = nullptr) {
    std::vector<Sample> out(static_cast<size_t>(count), Sample{0x2222});
    const int r = songRender(song, out.data(), count);
    if (result != nullptr) *result = r;
    return std::vector<int32_t>(out.begin(), out.end());
}

// Callers often pass temporaries that are gone before the first render, so the tests count on the
// set-up keeping its own copy of the bytes and blocks. A failed set-up is reported but not fatal:
// the song is returned either way.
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
    // A byte comes out as its signed value x 256, so 0x10 gives 4096. At 22050 Hz the position
    // moves half a byte per sample, and the odd samples are the mean of two neighbours: (4096 +
    // 8192) / 2 = 6144. The last byte has no neighbour and is held, hence 16384 twice.
    const Case cases[] = {
        {"44100 Hz: one byte a sample", 44100, {4096, 8192, 12288, 16384}},
        {"22050 Hz: every second sample halfway",
         22050,
         {4096, 6144, 8192, 10240, 12288, 14336, 16384, 16384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = mixSong(bytes, {{0, 4, 0, c.rate}});
        // Even with looping on, the last byte of the pass is held and not blended towards the
        // first byte of the next one.
        songSetLoop(song.get(), 1);
        EXPECT_EQ(render(song.get(), static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST(SampleMix, InterpolationAndSignedBytes) {
    auto song = mixSong({0x00, 0x40}, {{0, 2, 0, 22050}});
    songSetLoop(song.get(), 1);
    EXPECT_EQ(render(song.get(), 4), (std::vector<int32_t>{0, 8192, 16384, 16384}));
    // Bytes are signed here: 0x80 is -128 x 256 = -32768, 0x7F is 127 x 256 = 32512 and 0xFF is -1
    // x 256 = -256. Tracker instruments differ: there 0x80 is the zero level.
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
        // The longest case plays 3 x 2 + 1 = 7 samples, so a call for 20 runs past the end for
        // each repeat count.
        const std::vector<int32_t> out = render(song.get(), 20, &result);
        // A repeat count of 0 plays the block once, the same as a count of 1.
        const int plays = repeats == 0 ? 1 : repeats;
        std::vector<int32_t> expected;
        for (int i = 0; i < plays; ++i) expected.insert(expected.end(), {256, 512});
        expected.push_back(32512);
        expected.resize(20, 0);  // the song ends inside the call: silence
        EXPECT_EQ(out, expected);
        // The call in which the song ends still gives 1; the 0 comes from the next call on. A
        // caller that stops at 0 therefore loses no sound.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(render(song.get(), 5, &result), std::vector<int32_t>(5, 0));
        EXPECT_EQ(result, 0) << "later calls give 0";
    }
}

TEST(SampleMix, TwoBlockSongLoops) {
    auto song = mixSong({0x01, 0x02, 0x03}, {{0, 1, 1, 44100}, {1, 2, 1, 44100}});
    songSetLoop(song.get(), 1);
    // Seven samples are two passes of three and one more. The wrap must go back to block 0, since
    // restarting the last block would give 512 after the first 768.
    EXPECT_EQ(render(song.get(), 7), (std::vector<int32_t>{256, 512, 768, 256, 512, 768, 256}));
    EXPECT_EQ(songHasEnded(song.get()), 0);
}

TEST(SampleMix, SlowRatesHoldTheByte) {
    // The step is in 20.12 fixed point: 10 x 4096 / 44100 is below 1 and truncates to 0. The
    // position never leaves the first byte, so the song does not end and the result stays 1.
    auto song = mixSong({0x05, 0x06}, {{0, 2, 0, 10}});
    int result = 0;
    EXPECT_EQ(render(song.get(), 1000, &result), std::vector<int32_t>(1000, 0x05 * 256));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(static_cast<const MixPlayer*>(song->player.get())->step(), 0);
}

TEST(SampleMix, StopAndPlayRestartAtTheFirstBlock) {
    auto song = mixSong({0x01, 0x02, 0x03, 0x04}, {{0, 2, 0, 44100}, {2, 2, 0, 44100}});
    songSetLoop(song.get(), 1);
    // Three samples put the position inside the second block, so the 256 and 512 expected below
    // can come only from a restart at block 0, not from a restart of the current block.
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
    // Lengths are checked before bounds: the block of 1048576 bytes also lies outside the 16 bytes
    // given, yet the length error is the one reported. The "start past the end" case has a good
    // first block, so the check must go through the later blocks too. In "start wrapping",
    // 0xFFFFFFFF + 2 is 1 in 32 bits, which a plain 32-bit end check would let through.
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
        // A refused set-up leaves the object empty, not half filled.
        EXPECT_FALSE(song->holdsSong());
    }
}

// Tracker songs: lines of voiceCount x 4 bytes: instrument, volume and loop
// flag, frequency high and low byte.
struct Line {
    // One entry per voice. The number of entries must match the voice count given to the set-up;
    // nothing here checks it.
    std::vector<std::array<uint8_t, 4>> voices;
};

// Writes line after line, and voice after voice within a line, so byte b of voice v in line l
// lands at (l x voices + v) x 4 + b.
std::vector<uint8_t> lineBytes(const std::vector<Line>& lines) {
    std::vector<uint8_t> out;
    for (const Line& l : lines) {
        for (const auto& v : l.voices) out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

// Packs one voice's four bytes. The volume takes the low six bits, 0 to 63, and the loop flag is
// 0x40, so a looping full volume is 0x7F. The frequency goes high byte first: 22050 is 0x56, 0x22.
std::array<uint8_t, 4> voice(uint8_t instrument, uint8_t volume, uint16_t frequency,
                             bool loop = false) {
    return {instrument, static_cast<uint8_t>(volume | (loop ? 0x40 : 0)),
            static_cast<uint8_t>(frequency >> 8), static_cast<uint8_t>(frequency & 0xFF)};
}

// Lines are given line by line in each case; with interleaved set they are transposed first, so
// tests can state the same song for both layouts. The line bytes die on return, but instrument
// entries hold pointers to the caller's sample bytes, which each test keeps alive longer than the
// song.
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
    // The set-up prints a message, which VolumeTable checks; capturing it here keeps it out of the
    // test log.
    StdoutCapture quiet;
    EXPECT_EQ(songSetupTracker(song.get(), SONG_TRACKER1, voices, bytes.data(),
                               static_cast<int32_t>(lines.size()), interleaved, instruments.data(),
                               static_cast<int32_t>(instruments.size())),
              1)
        << songLastError(song.get());
    return song;
}

// Instrument bytes are centred on 0x80, so these are the zero level and 64 above it.
uint8_t kTwoBytes[] = {0x80, 0xC0};

TEST(Tracker, TwoByteInstrumentAtHalfRate) {
    auto song = trackerSong(1, {{{voice(0, 63, 22050)}}}, {{2, kTwoBytes, 0}});
    // Needed for any sound: a song of one line that does not loop renders silence, as
    // OneLineSongWithoutLoopingIsSilent shows.
    songSetLoop(song.get(), 1);
    const std::vector<int32_t> out = render(song.get(), 10);
    // 0xC0 at volume 63 comes out as 64 x 63 x 4 = 16128 with a single voice. At half a byte per
    // sample that gives 0, the midpoint 8064, then the last byte held once. The voice has no loop
    // flag, so it then stops although the song itself loops.
    std::vector<int32_t> expected = {0, 8064, 16128, 16128};
    expected.resize(10, 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(trackerOf(song).voice(0).running, 0);
}

TEST(Tracker, VolumeTable) {
    SongPtr song(songCreate());
    const std::vector<uint8_t> lines(4 * 4, 0);
    // The set-up is called directly, because trackerSong would swallow the text checked below.
    StdoutCapture capture;
    ASSERT_EQ(songSetupTracker(song.get(), SONG_TRACKER1, 4, lines.data(), 1, 0,
                               std::vector<DrumSample>{{2, kTwoBytes, 0}}.data(), 1),
              1);
    EXPECT_EQ(capture.text(), "This kind of Interleaved ouput file has not been implemented!!!\r\n")
        << "printed even when the lines are line-major";
    const TrackerPlayer& player = trackerOf(song);
    // With four voices an entry at volume 63 is (byte - 128) x 63: -128 x 63 = -8064 and 127 x 63
    // = 8001. The one-voice song above comes out four times as loud.
    EXPECT_EQ(player.volumeTable(63, 0x00), -8064);
    EXPECT_EQ(player.volumeTable(63, 0x80), 0);
    EXPECT_EQ(player.volumeTable(63, 0xFF), 8001);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(player.volumeTable(0, k), 0);
}

TEST(Tracker, ColumnMajorLinesAreReordered) {
    std::vector<Line> lines;
    for (uint8_t l = 0; l < 3; ++l) {
        // Volumes and frequencies differ by line and by voice, so a byte put in the wrong place
        // changes the comparison.
        lines.push_back(
            {{voice(0, static_cast<uint8_t>(10 + l), static_cast<uint16_t>(1000 + l)),
              voice(0, static_cast<uint8_t>(20 + l), static_cast<uint16_t>(2000 + 300 * l))}});
    }
    uint8_t one[] = {0x90};
    auto song = trackerSong(2, lines, {{1, one, 1}}, true);
    const uint8_t* held = trackerOf(song).lines();
    // 3 lines x 2 voices x 4 bytes = 24.
    EXPECT_EQ(Bytes(held, held + 24), lineBytes(lines));
    // The attribute must be gone once the lines are stored line by line, or they would be
    // described as still being in columns.
    EXPECT_EQ(song->attributes & ATTR_INTERLEAVED, 0u);
    // Line-major position 14 (line 1, voice 1, byte 2) came from column 6,
    // line 1: stored position 6 x 3 + 1 = 19.
    EXPECT_EQ(held[14], static_cast<uint8_t>((2000 + 300) >> 8));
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
    // A line lasts 882 samples, and at 44100 Hz the 16.16 position moves one byte per sample. The
    // repeat length of 256 is taken off at each wrap: 882 - 3 x 256 = 114.
    EXPECT_EQ(trackerOf(song).voice(0).samplePos, (882u % 256) << 16);
    render(song.get(), 100);
    // Half a byte per sample for 100 samples adds 50 bytes: 114 + 50 = 164, still below 256, so no
    // wrap enters the sum. A restarted voice would be at 50.
    EXPECT_EQ(trackerOf(song).voice(0).samplePos, ((882u % 256) << 16) + 100 * 32768u)
        << "not restarted";
    // Plays out the second line's remaining 882 - 100 samples, so that the next call starts
    // exactly on the silencing line.
    render(song.get(), 782);
    EXPECT_EQ(render(song.get(), 882), std::vector<int32_t>(882, 0));
    EXPECT_EQ(trackerOf(song).voice(0).running, 0);
    EXPECT_EQ(render(song.get(), 882), std::vector<int32_t>(882, 0)) << "0xff does not restart it";
}

TEST(Tracker, RequestOfNothingAtALineBoundaryReadsTheLine) {
    auto song =
        trackerSong(1, {{{voice(0, 63, 1000)}}, {{voice(0, 63, 2000)}}}, {{2, kTwoBytes, 0}});
    songSetLoop(song.get(), 1);
    Sample none = 7;
    EXPECT_EQ(songRender(song.get(), &none, 0), 1);
    EXPECT_EQ(none, 7);
    // The line is read before any sample is asked for, so even an empty request moves the frame
    // counter on from 0.
    EXPECT_EQ(songGetCurrentFrame(song.get()), 1);
}

TEST(Tracker, OneLineSongWithoutLoopingIsSilent) {
    auto song = trackerSong(1, {{{voice(0, 63, 22050)}}}, {{2, kTwoBytes, 0}});
    int result = 0;
    EXPECT_EQ(render(song.get(), 500, &result), std::vector<int32_t>(500, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(songHasEnded(song.get()), 1);
    render(song.get(), 10, &result);
    EXPECT_EQ(result, 0);
}

TEST(Tracker, RefusedSetUps) {
    // The case of 65536 bytes points at these four, so the refusal has to come from the stated
    // size, before any sample is read.
    uint8_t bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int32_t voices;
        std::vector<Line> lines;
        std::vector<DrumSample> instruments;
        const char* error;
    };
    const std::vector<Line> oneLine = {{{voice(0, 63, 1000)}}};
    // The first case breaks several rules at once and pins the order: the voice count is checked
    // first. The repeat length matters only when a line sets the loop flag, which is why oneLine
    // works with a repeat of 0. In the last case 65535 Hz moves 65535 / 44100, about 1.49 bytes
    // per sample, more than the one-byte repeat could take back at a wrap.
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
        EXPECT_FALSE(song->holdsSong());
    }
}

// A loaded YM song in the object that a set-up then takes over.
void loadYmSong(YmSong* song) {
    Ym5Song ym;
    ym.frames = 500;
    ym.loop = 0;
    const Bytes data = ym.bytes();
    StdoutCapture quiet;
    // A fatal failure here returns from this helper only; the calling test carries on. The file
    // bytes are local, so later renders depend on the load having kept what it needs.
    ASSERT_EQ(songLoadMemory(song, data.data(), static_cast<int32_t>(data.size()), nullptr), 1);
}

TEST(SetUps, KindsASetUpDoesNotMakeAreRefused) {
    const std::vector<uint8_t> bytes(16, 1);
    const MixBlock block{0, 16, 1, 44100};
    const std::vector<uint8_t> line = {0, 63, 0x03, 0xE8};
    // The cast only satisfies the type of the sample pointer field.
    const DrumSample instrument{4, const_cast<uint8_t*>(bytes.data()), 0};
    for (const bool afterALoad : {false, true}) {
        // SONG_MIX2 and SONG_TRACKER1 are each valid for one of the two set-ups and skipped there,
        // so each is tried only on the wrong one. The other kinds go through both set-ups in turn
        // on the same object.
        for (const SongType type :
             {SONG_YM2, SONG_YM3, SONG_YM6, SONG_TRACKER1, SONG_MIX2, static_cast<SongType>(7)}) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << type << (afterALoad ? ", after a load" : ""));
            SongPtr song(songCreate());
            if (afterALoad) loadYmSong(song.get());
            if (type != SONG_MIX2) {
                EXPECT_EQ(songSetupMix(song.get(), type, bytes.data(), 16, &block, 1), 0);
                EXPECT_STREQ(songLastError(song.get()),
                             "Sample-mix set-up needs SONG_MIX1 or SONG_MIX2");
                EXPECT_FALSE(song->holdsSong());
                // What the object held is released; rendering reads none of it.
                EXPECT_EQ(render(song.get(), 2000), std::vector<int32_t>(2000, 0));
            }
            if (type != SONG_TRACKER1) {
                StdoutCapture quiet;
                EXPECT_EQ(songSetupTracker(song.get(), type, 1, line.data(), 1, 0, &instrument, 1),
                          0);
                EXPECT_STREQ(songLastError(song.get()),
                             "Tracker set-up needs SONG_TRACKER1 or SONG_TRACKER2");
                EXPECT_FALSE(song->holdsSong());
                // 2000 samples span more than two frames of 882, so a renderer still holding the
                // loaded song would have to go on to further frames.
                EXPECT_EQ(render(song.get(), 2000), std::vector<int32_t>(2000, 0));
            }
        }
    }
}

// Nothing a released song leaves may be read: after every way of letting go
// of a song, no pointer into its blocks stays.
TEST(SetUps, ReleaseKeepsNoPointerIntoReleasedBlocks) {
    static const uint8_t drum[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SongPtr song(songCreate());
    loadYmSong(song.get());
    render(song.get(), 882);
    // Started on the chip directly, with bytes the song does not own. Releasing the song must
    // therefore clear the chip's voices as well as the song's own blocks.
    song->chip.startDrum(1, drum, sizeof drum, 8000);
    song->release();
    EXPECT_EQ(song->song.frameData, nullptr);
    EXPECT_EQ(song->frames(), nullptr);
    EXPECT_EQ(song->chip.voices[1].drumSamples, nullptr);
    EXPECT_EQ(song->chip.voices[1].drumActive, 0);

    auto mix = mixSong({1, 2, 3}, {{0, 3, 0, 44100}});
    render(mix.get(), 2);
    mix->release();
    EXPECT_EQ(mix->player, nullptr);

    auto tracker = trackerSong(1, {{{voice(0, 63, 1000)}}}, {{2, kTwoBytes, 0}});
    songSetLoop(tracker.get(), 1);
    render(tracker.get(), 10);
    // Makes sure the voice really held a pointer before the release; otherwise the checks after it
    // would prove nothing.
    ASSERT_NE(trackerOf(tracker).voice(0).sampleData, nullptr);
    tracker->release();
    EXPECT_EQ(tracker->player, nullptr);
    // Playing again after the release rules out that the silence comes merely from a paused song.
    songPlay(tracker.get());
    EXPECT_EQ(render(tracker.get(), 100), std::vector<int32_t>(100, 0));
}

// However its fields are set, a song object that holds no player renders
// silence.
TEST(SetUps, ASongHoldingNothingRendersSilence) {
    for (const SongType type : {SONG_YM2, SONG_YM3, SONG_YM5, SONG_YM6, SONG_TRACKER1, SONG_MIX1}) {
        SCOPED_TRACE(type);
        SongPtr song(songCreate());
        song->song.type = type;
        // A paused song is silent anyway, so the flag is cleared to make the rendering go past
        // that test.
        song->paused = false;
        song->song.frameCount = 100;
        song->song.registersPerFrame = 16;
        song->song.playerRate = 50;
        song->song.dataSize = 1000;
        int result = 0;
        EXPECT_EQ(render(song.get(), 3000, &result), std::vector<int32_t>(3000, 0));
        EXPECT_EQ(result, 1);
    }
}

TEST(SetUps, ASetUpSongGivesItsOwnLength) {
    SongPtr song(songCreate());
    // Leaves a different length behind, so a value kept from the earlier song would show in the
    // checks below.
    loadYmSong(song.get());  // 500 frames at 50 Hz: 10 s
    const std::vector<uint8_t> bytes(44100, 0x10);
    // 44100 bytes at 44100 Hz last a second and play three times; 22050 bytes at 22050 Hz last a
    // second too, and their count of 0 means once.
    const MixBlock blocks[] = {{0, 44100, 3, 44100}, {0, 22050, 0, 22050}};
    ASSERT_EQ(songSetupMix(song.get(), SONG_MIX1, bytes.data(), 44100, blocks, 2), 1);
    SongInfo info{};
    songGetInfo(song.get(), &info);
    EXPECT_EQ(info.durationMs, 4000) << "three plays of a second, one of a second at half rate";
    EXPECT_EQ(info.durationSeconds, 4);
    EXPECT_EQ(songGetPosition(song.get()), 0u);
    EXPECT_EQ(songSeek(song.get(), 3000), 0u);

    const MixBlock still{0, 4, 0, 10};  // a rate that never moves
    ASSERT_EQ(songSetupMix(song.get(), SONG_MIX2, bytes.data(), 44100, &still, 1), 1);
    songGetInfo(song.get(), &info);
    EXPECT_EQ(info.durationMs, INT32_MAX) << "held for ever: the longest length there is";

    std::vector<Line> lines(150, Line{{voice(0, 63, 1000)}});
    auto tracker = trackerSong(1, lines, {{2, kTwoBytes, 0}});
    loadYmSong(tracker.get());
    StdoutCapture quiet;
    const std::vector<uint8_t> lineData = lineBytes(lines);
    const DrumSample instrument{2, kTwoBytes, 0};
    ASSERT_EQ(
        songSetupTracker(tracker.get(), SONG_TRACKER2, 1, lineData.data(), 150, 0, &instrument, 1),
        1);
    songGetInfo(tracker.get(), &info);
    EXPECT_EQ(info.durationMs, 3000) << "150 lines of 882 samples";
    EXPECT_EQ(songSeek(tracker.get(), 1000), 1000u);
    EXPECT_EQ(songGetCurrentFrame(tracker.get()), 50);
}

// Positions near the top of their fixed-point range must still reach the
// end: a 20.12 sample-mix position past 2^32, a 16.16 tracker one too.
TEST(Positions, LongBlocksAtFastRatesStillEnd) {
    // 1048575 bytes at 45339 Hz: a step of 4211, so the block ends after
    // ceil(1048575 x 4096 / 4211) samples and the song with it. The last
    // position below the end is within one step of 2^32.
    const std::vector<uint8_t> bytes(1048575, 0x40);
    // A byte of 0x40 renders as a non-zero sample, so counting non-zero samples measures how long
    // the block played.
    auto mix = mixSong(bytes, {{0, 1048575, 0, 45339}});
    // Adding 4210 rounds the division up, to 1019940 samples. The last position is 1019939 x 4211
    // = 4294963129, just below the end at 4294963200. The next is 4294967340, which in 32 bits
    // wraps to 44: a position kept that way would look like the block's start and the song would
    // not end.
    const int64_t mixSamples = (int64_t{1048575} * 4096 + 4210) / 4211;
    // The 1000 extra samples must come out as silence; the 0x2222 fill is non-zero, so any left
    // unwritten would be counted as heard.
    std::vector<Sample> out(static_cast<size_t>(mixSamples) + 1000, Sample{0x2222});
    EXPECT_EQ(songRender(mix.get(), out.data(), static_cast<int32_t>(out.size())), 1);
    const auto heard = std::count_if(out.begin(), out.end(), [](Sample v) { return v != 0; });
    EXPECT_EQ(heard, mixSamples);
    EXPECT_EQ(songHasEnded(mix.get()), 1);

    // An instrument of 65535 bytes at 44446 Hz without loop: a step of
    // 66050, so it falls silent after ceil(65535 x 65536 / 66050) samples.
    static std::vector<uint8_t> instrument(65535, 0xC0);
    std::vector<Line> lines = {Line{{voice(0, 63, 44446)}}};
    // Instrument 0xFF keeps the voice running across lines. Naming instrument 0 in each line would
    // restart it every 882 samples and it would never come near its end.
    lines.resize(100, Line{{voice(0xFF, 63, 44446)}});
    auto tracker = trackerSong(1, lines, {{65535, instrument.data(), 0}});
    std::vector<Sample> lineOut(882 * 99);
    songRender(tracker.get(), lineOut.data(), static_cast<int32_t>(lineOut.size()));
    const auto sounding =
        std::count_if(lineOut.begin(), lineOut.end(), [](Sample v) { return v != 0; });
    // This rounds up to 65026 samples, about 74 lines, so the 99 rendered are enough. The last
    // position is 65025 x 66050 = 4294901250, below the end at 4294901760; the next is 4294967300,
    // which would wrap to 4 in 32 bits and start the instrument over.
    EXPECT_EQ(sounding, (int64_t{65535} * 65536 + 66049) / 66050);
}

}  // namespace
