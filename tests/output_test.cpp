// The song's output: rates, channels, layouts, voice masks and chip models
// on every render path; songRead however its calls are sized; the play
// length and its fade; exact seeks; the frames; the probe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "chip/ym2149.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/lh5_writer.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

SongPtr open(const Bytes& song) {
    SongPtr s(songCreate());
    EXPECT_EQ(songOpenMemory(s.get(), song.data(), static_cast<int32_t>(song.size())), 1)
        << songLastError(s.get());
    return s;
}

// The songs of these tests: every effect, and every kind that names a chip
// or a layout.
const char* const kSongs[] = {"play/ym5-drums.ym", "play/ym6-drums-signed.ym", "play/ym2-drum.ym",
                              "play/vtx-ay.vtx",   "play/psg-cut.psg",         "blocks.ym.lzh"};

// What songRead gives in calls of the sizes `sizes` gives, up to `frames`
// sample frames (fewer at the song's end).
std::vector<int16_t> readAll(YmSong* song, int32_t frames,
                             const std::function<int32_t(int32_t)>& sizes) {
    const int32_t channels = songGetOutputChannels(song);
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    int32_t done = 0;
    for (int32_t call = 0; done < frames; ++call) {
        const int32_t n = std::min(sizes(call), frames - done);
        const int32_t got = songRead(song, out.data() + done * channels, n);
        done += got;
        if (got < n) break;
    }
    out.resize(static_cast<size_t>(done * channels));
    return out;
}

// The same by songRender, one whole period per call, the last one cut:
// period k runs from sample floor(k x rate / player rate) to the next's.
std::vector<int16_t> renderByPeriods(YmSong* song, int32_t frames) {
    const int32_t channels = songGetOutputChannels(song);
    const int64_t rate = songGetOutputRate(song), player = songGetPlayerRate(song);
    const int32_t longest = static_cast<int32_t>((rate + player - 1) / player);
    std::vector<int16_t> out(static_cast<size_t>((frames + longest) * channels));
    for (int64_t k = 0, done = 0; done < frames; ++k) {
        const int32_t period = static_cast<int32_t>((k + 1) * rate / player - k * rate / player);
        songRender(song, out.data() + done * channels, period);
        done += period;
    }
    out.resize(static_cast<size_t>(frames * channels));
    return out;
}

// Rates, layouts, masks and models on a song, on every path the chip runs
// here against its per-sample sequence, and songRead against songRender a
// period at a time.
TEST(Output, EveryFormatOnEveryPathIsThePerSampleSequence) {
    const Ym2149Chip::RenderPath best = Ym2149Chip::renderPath();
    struct Format {
        int32_t rate, channels, layout, separation;
        uint32_t mask;
        int32_t model;
    };
    const Format formats[] = {
        {44100, 1, STEREO_AUTO, 80, 7, CHIP_AUTO},   {48000, 2, STEREO_ABC, 80, 7, CHIP_AUTO},
        {8000, 2, STEREO_ACB, 100, 5, CHIP_AY8910},  {11025, 1, STEREO_AUTO, 80, 3, CHIP_YM2149},
        {22050, 2, STEREO_MONO, 80, 7, CHIP_AY8910}, {96000, 2, STEREO_CBA, 0, 6, CHIP_YM2149},
        {192000, 2, STEREO_BCA, 35, 1, CHIP_AUTO},   {44100, 2, STEREO_AUTO, 80, 7, CHIP_AUTO},
        {32000, 2, STEREO_CAB, 60, 0, CHIP_AY8910},  {44100, 2, STEREO_BAC, 80, 4, CHIP_YM2149},
    };
    for (const char* name : kSongs) {
        const Bytes file = readFixture(name);
        for (const Format& f : formats) {
            SCOPED_TRACE(testing::Message()
                         << name << " at " << f.rate << " Hz, " << f.channels
                         << " channels, layout " << f.layout << " (" << f.separation << "), mask "
                         << f.mask << ", model " << f.model);
            std::vector<std::vector<int16_t>> outputs;
            for (const auto path :
                 {Ym2149Chip::RenderPath::perSample, Ym2149Chip::RenderPath::scalar,
                  Ym2149Chip::RenderPath::sse2, Ym2149Chip::RenderPath::avx2}) {
                if (!Ym2149Chip::useRenderPath(path)) continue;
                for (const bool byRead : {true, false}) {
                    SongPtr s = open(file);
                    ASSERT_EQ(songSetOutput(s.get(), f.rate, f.channels), 1);
                    ASSERT_EQ(songSetStereo(s.get(), f.layout, f.separation), 1);
                    ASSERT_EQ(songSetVoiceMask(s.get(), f.mask), 1);
                    ASSERT_EQ(songSetChipModel(s.get(), f.model), 1);
                    songSetLoop(s.get(), 1);
                    const int32_t frames = f.rate * 3 / 2;
                    outputs.push_back(byRead
                                          ? readAll(s.get(), frames, [](int32_t) { return 1000; })
                                          : renderByPeriods(s.get(), frames));
                }
            }
            Ym2149Chip::useRenderPath(best);
            for (size_t i = 1; i < outputs.size(); ++i)
                ASSERT_EQ(outputs[i], outputs[0]) << "output " << i;
        }
    }
}

// The output is the same however the calls are sized.
TEST(Output, ReadIsTheSameForEveryCallSize) {
    std::mt19937 random(2026);
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        const Bytes file = readFixture(name);
        for (const int32_t channels : {1, 2}) {
            std::vector<int16_t> first;
            const int32_t period = 48000 / songGetPlayerRate(open(file).get());
            const std::function<int32_t(int32_t)> sizes[] = {
                [](int32_t) { return 1; },
                [](int32_t) { return 7; },
                [](int32_t) { return 1024; },
                [period](int32_t) { return period; },
                [&random](int32_t) { return static_cast<int32_t>(1 + random() % 5000); },
            };
            for (const auto& size : sizes) {
                SongPtr s = open(file);
                songSetOutput(s.get(), 48000, channels);
                songSetLoop(s.get(), 1);
                const std::vector<int16_t> got = readAll(s.get(), 48000 * 2, size);
                if (first.empty()) {
                    first = got;
                    EXPECT_EQ(got.size(), static_cast<size_t>(48000 * 2 * channels));
                } else {
                    ASSERT_EQ(got, first);
                }
            }
        }
    }
}

// songReadFloat gives the 16-bit values / 32768 exactly; a song read to its
// end gives what is before the end and then 0; silence for a paused song.
TEST(Output, FloatsEndsAndSilence) {
    const Bytes file = readFixture("play/ym5-drums.ym");
    SongPtr ints = open(file);
    SongPtr floats = open(file);
    songSetOutput(ints.get(), 22050, 2);
    songSetOutput(floats.get(), 22050, 2);
    std::vector<int16_t> i(30000 * 2);
    std::vector<float> f(30000 * 2, -9.0f);
    const int32_t got = songRead(ints.get(), i.data(), 30000);
    EXPECT_EQ(songReadFloat(floats.get(), f.data(), 30000), got);
    const int32_t frames = songGetFrameCount(ints.get()) * (22050 / 50);
    EXPECT_EQ(got, frames) << "once through: the frames before the end";
    for (int32_t k = 0; k < 2 * got; ++k)
        ASSERT_EQ(f[static_cast<size_t>(k)], i[static_cast<size_t>(k)] / 32768.0f);
    EXPECT_EQ(f[static_cast<size_t>(2 * got)], -9.0f) << "the rest is left as it was";
    EXPECT_EQ(songRead(ints.get(), i.data(), 100), 0) << "and later calls give 0";
    songPause(floats.get());
    std::vector<int16_t> quiet(200, 7);
    EXPECT_EQ(songRead(floats.get(), quiet.data(), 100), 100);
    EXPECT_EQ(quiet, std::vector<int16_t>(200, 0));
    SongPtr empty(songCreate());
    EXPECT_EQ(songRead(empty.get(), quiet.data(), 100), 100) << "an empty song: silence";
    // A player rate with no whole sample per frame: 0 and a reason.
    Ym5Song fast;
    fast.frames = 4;
    fast.rate = 10000;
    SongPtr s = open(fast.bytes());
    songSetOutput(s.get(), 8000, 1);
    EXPECT_EQ(songRead(s.get(), quiet.data(), 100), 0);
    EXPECT_STRNE(songLastError(s.get()), "");
}

// A song of N frames lasts N / player rate seconds at every rate: frame k
// starts at sample floor(k x rate / player rate), whether or not the player
// rate divides the output rate (where it did not, the periods were once
// truncated: a 10 s song played 9.977 s at 1 kHz, 9.524 s at 3 kHz, 9.070 s
// at 8 kHz and 200 Hz songs 0.23% fast at 44.1 kHz). A seek starts at its
// frame's own sample. Rates of 0 or above the output rate play nothing.
TEST(Output, EveryPlayerRateKeepsItsTime) {
    struct Case {
        uint16_t rate;
        int32_t output;
    };
    const Case cases[] = {{50, 44100},   {60, 48000},   {200, 44100}, {1000, 44100}, {3000, 44100},
                          {8000, 44100}, {8000, 48000}, {7, 22050},   {44100, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.output << " Hz");
        Ym5Song ym;
        ym.rate = c.rate;
        ym.frames = 10u * c.rate;
        ym.loop = 0;
        const Bytes file = ym.bytes();
        const uint64_t whole = 10u * static_cast<uint64_t>(c.output);
        SongPtr s = open(file);
        ASSERT_EQ(songSetOutput(s.get(), c.output, 1), 1);
        EXPECT_EQ(songGetLength(s.get()), 10000u);
        EXPECT_EQ(songGetPassLength(s.get(), 1), whole);
        EXPECT_EQ(songGetPassLength(s.get(), 3), 3 * whole);
        const std::vector<int16_t> all =
            readAll(s.get(), static_cast<int32_t>(whole + 5000), [](int32_t) { return 4096; });
        EXPECT_EQ(all.size(), whole);
        // From 2.5 s: the rest, from frame 2.5 x rate's own sample.
        songSeekExact(s.get(), 2500);
        const uint64_t frame = 2500u * c.rate / 1000;
        const uint64_t start = frame * static_cast<uint64_t>(c.output) / c.rate;
        const std::vector<int16_t> rest =
            readAll(s.get(), static_cast<int32_t>(whole), [](int32_t) { return 999; });
        EXPECT_EQ(rest.size(), whole - start);
    }
    for (const uint16_t rate : {uint16_t{0}, uint16_t{44101}}) {
        Ym5Song ym;
        ym.rate = rate;
        SongPtr s = open(ym.bytes());
        int16_t out[64];
        EXPECT_EQ(songRead(s.get(), out, 64), 0) << rate;
        EXPECT_EQ(songGetPassLength(s.get(), 1), 0u) << rate;
    }
}

// The play length: n passes as songGetPassLength gives them, and the fade
// of the last frames, as tarvonel-wav has always rendered --loops and --fade:
// whole periods, then value x (fade - 1 - j) / (fade - 1).
TEST(Output, PlayLengthAndFade) {
    for (const char* name : {"play/ym5-drums.ym", "play/vtx-ay.vtx", "play/ym3b-loop.ym"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFixture(name);
        SongPtr s = open(file);
        const int32_t period = 44100 / songGetPlayerRate(s.get());
        const int64_t frames = songGetFrameCount(s.get());
        const int64_t loop = songGetLoopFrame(s.get()) < frames ? songGetLoopFrame(s.get()) : 0;
        const uint64_t three = songGetPassLength(s.get(), 3);
        EXPECT_EQ(three, static_cast<uint64_t>((frames + 2 * (frames - loop)) * period));
        const uint64_t fade = 3000;
        songSetPlayLength(s.get(), three, fade);
        songSetLoop(s.get(), 0);  // the play length loops whatever the flag says
        const std::vector<int16_t> got =
            readAll(s.get(), static_cast<int32_t>(three + 5000), [](int32_t) { return 777; });
        ASSERT_EQ(got.size(), three);
        SongPtr reference = open(file);
        songSetLoop(reference.get(), 1);
        std::vector<int16_t> want = renderByPeriods(reference.get(), static_cast<int32_t>(three));
        const uint64_t start = three - fade;
        for (uint64_t j = 0; j < fade; ++j) {
            int16_t& v = want[static_cast<size_t>(start + j)];
            v = static_cast<int16_t>(v * static_cast<int64_t>(fade - 1 - j) /
                                     static_cast<int64_t>(fade - 1));
        }
        EXPECT_EQ(got, want);
    }
}

// songSeekExact: the chip reset, so what follows is the song freshly opened
// and sought; through the passes of a play length.
TEST(Output, ExactSeeks) {
    const Bytes file = readFixture("play/ym6-drums-signed.ym");
    SongPtr played = open(file);
    std::vector<int16_t> skip(5000);
    songRead(played.get(), skip.data(), 5000);
    EXPECT_EQ(songSeekExact(played.get(), 60), 60u);
    SongPtr fresh = open(file);
    songSeek(fresh.get(), 60);
    EXPECT_EQ(readAll(played.get(), 4000, [](int32_t) { return 500; }),
              renderByPeriods(fresh.get(), 4000));
    // Through the passes: the second pass's frame 1 is loop frame + 1.
    SongPtr passes = open(file);
    songSetPlayLength(passes.get(), songGetPassLength(passes.get(), 3), 0);
    const int32_t frames = songGetFrameCount(passes.get());
    const int32_t loop = songGetLoopFrame(passes.get());
    const uint32_t ms = static_cast<uint32_t>((frames + 1) * 1000 / 50);
    EXPECT_EQ(songSeekExact(passes.get(), ms), ms);
    EXPECT_EQ(songGetCurrentFrame(passes.get()), loop + 1);
    SongPtr atLoop = open(file);
    songSeek(atLoop.get(), static_cast<uint32_t>((loop + 1) * 20));
    songSetLoop(atLoop.get(), 1);
    EXPECT_EQ(readAll(passes.get(), 3000, [](int32_t) { return 999; }),
              renderByPeriods(atLoop.get(), 3000));
}

// The layouts' gains, as the header defines them.
TEST(Output, StereoGains) {
    struct Case {
        int32_t layout, separation;
        int32_t left[3], right[3];
    };
    const Case cases[] = {
        {STEREO_ABC, 80, {253, 181, 40}, {40, 181, 253}},
        {STEREO_ABC, 100, {256, 181, 0}, {0, 181, 256}},
        {STEREO_ABC, 0, {181, 181, 181}, {181, 181, 181}},
        {STEREO_CBA, 80, {40, 181, 253}, {253, 181, 40}},
        {STEREO_ACB, 50, {237, 98, 181}, {98, 237, 181}},
        {STEREO_BCA, 80, {40, 253, 181}, {253, 40, 181}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " at " << c.separation);
        SongPtr s = open(readFixture("play/ym5-drums.ym"));
        songSetOutput(s.get(), 44100, 2);
        ASSERT_EQ(songSetStereo(s.get(), c.layout, c.separation), 1);
        ASSERT_TRUE(s->chip.weighted);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(s->chip.gainLeft[v], c.left[v]) << v;
            EXPECT_EQ(s->chip.gainRight[v], c.right[v]) << v;
        }
    }
    // The song's own: ABC for a PSG song, mono for a YM song.
    SongPtr psg = open(readFixture("play/psg-cut.psg"));
    songSetOutput(psg.get(), 44100, 2);
    EXPECT_TRUE(psg->chip.weighted);
    EXPECT_EQ(psg->chip.gainLeft[0], 253);
    SongPtr ym = open(readFixture("play/ym5-drums.ym"));
    songSetOutput(ym.get(), 44100, 2);
    EXPECT_FALSE(ym->chip.weighted);
}

TEST(Output, RefusalsLeaveTheOutputAsItWas) {
    SongPtr s = open(readFixture("play/ym5-drums.ym"));
    EXPECT_EQ(songSetOutput(s.get(), 7999, 1), 0);
    EXPECT_EQ(songSetOutput(s.get(), 192001, 1), 0);
    EXPECT_EQ(songSetOutput(s.get(), 44100, 3), 0);
    EXPECT_STREQ(songLastError(s.get()), "Output must be 8000 to 192000 Hz and 1 or 2 channels");
    EXPECT_EQ(songGetOutputRate(s.get()), 44100);
    EXPECT_EQ(songGetOutputChannels(s.get()), 1);
    EXPECT_EQ(songSetStereo(s.get(), 8, 50), 0);
    EXPECT_EQ(songSetStereo(s.get(), STEREO_ABC, 101), 0);
    EXPECT_EQ(songSetVoiceMask(s.get(), 8), 0);
    EXPECT_EQ(songSetChipModel(s.get(), 3), 0);
    EXPECT_EQ(s->output.voiceMask, 7u);
}

// songGetFrame gives the frames the converter writes into its YM6 file.
TEST(Output, FramesAreTheConvertersRows) {
    for (const char* name :
         {"play/vtx-ay.vtx", "play/psg-all.psg", "blocks.ym.lzh", "ym3_8193.ym.lzh"}) {
        SCOPED_TRACE(name);
        const Bytes file = readFixture(name);
        SongPtr s(songCreate());
        MemoryStream out;
        StdoutCapture quiet;
        ASSERT_EQ(
            songLoadMemory(s.get(), file.data(), static_cast<int32_t>(file.size()), out.get()), 1);
        quiet.text();
        const Bytes converted = out.bytes();
        const int32_t frames = songGetFrameCount(s.get());
        const size_t rowsAt = converted.size() - 4 - 16 * static_cast<size_t>(frames);
        SongPtr played = open(file);
        uint8_t row[16];
        for (int32_t f = 0; f < frames; ++f) {
            ASSERT_EQ(songGetFrame(played.get(), f, row), 1);
            ASSERT_EQ(Bytes(row, row + 16),
                      Bytes(converted.begin() + static_cast<long>(rowsAt + 16 * f),
                            converted.begin() + static_cast<long>(rowsAt + 16 * f + 16)))
                << "frame " << f;
        }
        EXPECT_EQ(songGetFrame(played.get(), frames, row), 0);
        EXPECT_EQ(songGetFrame(played.get(), -1, row), 0);
    }
}

// songProbe names every kind the play loader takes, plain and packed, from
// the first bytes, and -1 for what it refuses.
TEST(Output, ProbeNamesEveryKind) {
    struct Case {
        const char* name;
        int32_t kind;
    };
    const Case cases[] = {
        {"play/ym2-drum.ym", SONG_YM2},    {"play/ym3b-loop.ym", SONG_YM3},
        {"play/ym5-drums.ym", SONG_YM5},   {"play/ym6-frame-major.ym", SONG_YM6},
        {"play/vtx-ay.vtx", SONG_VTX},     {"play/vtx-ym-old.vtx", SONG_VTX},
        {"play/psg-all.psg", SONG_PSG},    {"ym3_8193.ym", SONG_YM3},
        {"ym3_8193.ym.lzh", SONG_YM3},     {"ym3_8193.ym.level2.lzh", SONG_YM3},
        {"ym3_8193.ym.lh0.lzh", SONG_YM3}, {"blocks.ym.lzh", SONG_YM6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = readFixture(c.name);
        EXPECT_EQ(songProbe(file.data(), static_cast<int32_t>(file.size())), c.kind);
        // The first bytes are enough (of an archive, its header and the
        // code tables of its first block), and a packed copy too.
        const size_t first = std::string(c.name).find(".lzh") != std::string::npos ? 4096 : 64;
        EXPECT_EQ(
            songProbe(file.data(), static_cast<int32_t>(std::min<size_t>(first, file.size()))),
            c.kind);
        if (c.name[0] == 'p') {
            const Bytes packed = literalArchive(file);
            EXPECT_EQ(songProbe(packed.data(), static_cast<int32_t>(packed.size())), c.kind);
        }
    }
    Bytes implausible = readFixture("play/vtx-ay.vtx");
    implausible[5] = implausible[6] = implausible[7] = implausible[8] = 0;  // a clock of 0
    for (const Bytes& refused : {Bytes{'Y', 'M', '4', '!', 0, 0}, Bytes{'M', 'I', 'X', '1'},
                                 Bytes{'h', 'e', 'l', 'l', 'o'}, implausible, Bytes{}}) {
        EXPECT_EQ(songProbe(refused.data(), static_cast<int32_t>(refused.size())), -1);
    }
}

// songGetFrameWrites tells what the player does with each frame: played one
// frame at a time, the chip holds the registers the call says the frame
// writes (with the bits the chip keeps), and runs the SIDs and the
// sync-buzzer it says the frame starts; the drums it says start are playing.
TEST(Output, FrameWritesAreWhatThePlayerPlays) {
    constexpr uint8_t kKept[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                   0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    constexpr int32_t kDrums = 7 * SPECIAL_DRUM_A;
    uint32_t everyEffect = 0;
    for (const char* name : {"play/ym5-drums.ym", "play/ym6-drums-signed.ym",
                             "play/ym6-drums-4bit.ym", "play/ym2-drum.ym", "play/vtx-ay.vtx",
                             "play/psg-all.psg", "play/ym3b-loop.ym", "blocks.ym.lzh"}) {
        SCOPED_TRACE(name);
        SongPtr s = open(readFixture(name));
        const int32_t period = REPLAY_RATE / songGetPlayerRate(s.get());
        std::vector<Sample> out(static_cast<size_t>(period));
        uint8_t held[14] = {};
        for (int32_t f = 0; f < songGetFrameCount(s.get()); ++f) {
            SCOPED_TRACE(f);
            uint8_t values[14];
            uint32_t written = 0;
            uint32_t effects = 0;
            ASSERT_EQ(songGetFrameWrites(s.get(), f, values, &written, &effects), 1);
            everyEffect |= effects;
            // The frame is played at the start of the chunk that ends its
            // period: the chip is looked at one sample after it.
            songRender(s.get(), out.data(), period - 1);
            songRender(s.get(), out.data(), 1);
            const int32_t playing = songGetSpecialVoices(s.get());
            for (int32_t r = 0; r < 14; ++r) {
                if (written & (1u << r)) held[r] = values[r] & kKept[r];
                // A SID or a drum plays through its voice's volume, the
                // sync-buzzer through the envelope.
                const bool driven =
                    (r >= 8 && r <= 10 &&
                     (playing & ((SPECIAL_SID_A | SPECIAL_DRUM_A) << (r - 8))) != 0) ||
                    (r == 13 && (playing & SPECIAL_SYNC_BUZZER) != 0);
                if (!driven && (r < 13 || (written & (1u << 13)))) {
                    EXPECT_EQ(songGetRegister(s.get(), r), held[r]) << "register " << r;
                }
            }
            int32_t started =
                static_cast<int32_t>(effects) & (7 * SPECIAL_SID_A | SPECIAL_SYNC_BUZZER | kDrums);
            if (effects & SPECIAL_BUILT_IN_DRUM) started |= SPECIAL_DRUM_A << 2;
            EXPECT_EQ(playing & ~kDrums, started & ~kDrums) << "the SIDs and the sync-buzzer";
            EXPECT_EQ(playing & started & kDrums, started & kDrums) << "the drums started";
        }
        EXPECT_EQ(
            songGetFrameWrites(s.get(), songGetFrameCount(s.get()), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(songGetFrameWrites(s.get(), -1, nullptr, nullptr, nullptr), 0);
    }
    // The songs start every kind of effect the call tells of.
    EXPECT_NE(everyEffect & 7 * SPECIAL_SID_A, 0u);
    EXPECT_NE(everyEffect & kDrums, 0u);
    EXPECT_NE(everyEffect & SPECIAL_BUILT_IN_DRUM, 0u);
}

// The format table that songFormatAt gives: a row per kind the loaders know
// and the archive; a kind a load plays is what songProbe and songGetType
// give for its songs; the programs' texts are made from it.
TEST(Output, FormatTableDescribesEveryKind) {
    struct Case {
        const char* name;
        const char* fixture;  // a song of the kind, or null for kinds no load plays
        int32_t flags;
    };
    const Case cases[] = {
        {"YM2", "play/ym2-drum.ym", SONG_FORMAT_PLAYED | SONG_FORMAT_NAMES_PLAYER},
        {"YM3", "ym3_8193.ym",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_NAMES_PLAYER},
        {"YM3b", "play/ym3b-loop.ym", SONG_FORMAT_PLAYED | SONG_FORMAT_NAMES_PLAYER},
        {"YM4", nullptr, 0},
        {"YM5", "play/ym5-drums.ym",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_NAMES_PLAYER |
             SONG_FORMAT_CHECK_STRING},
        {"YM6", "play/ym6-frame-major.ym",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_NAMES_PLAYER |
             SONG_FORMAT_CHECK_STRING},
        {"MIX1", nullptr, 0},
        {"YMT1", nullptr, 0},
        {"YMT2", nullptr, 0},
        {"VTX", "play/vtx-ay.vtx",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_LOOSE_MAGIC},
        {"PSG", "play/psg-all.psg", SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED},
        {"VGM", "vgm-ay.vgm", SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED},
        // A copy of what tests/ay/make_ay_fixtures.py makes as counter-im1.ay.
        {"AY", "ay-counter.ay", SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_SUBSONGS},
        // A copy of what tests/sndh/make_sndh_fixtures.py makes as several.sndh.
        {"SNDH", "sndh-several.sndh",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_SUBSONGS},
        {"LHA", "ym3_8193.ym.lzh",
         SONG_FORMAT_PLAYED | SONG_FORMAT_CONVERTED | SONG_FORMAT_CONTAINER},
    };
    ASSERT_EQ(songFormatCount(), static_cast<int32_t>(std::size(cases)));
    EXPECT_EQ(songFormatAt(-1), nullptr);
    EXPECT_EQ(songFormatAt(songFormatCount()), nullptr);
    for (int32_t i = 0; i < songFormatCount(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const SongFormatInfo* f = songFormatAt(i);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->name, c.name);
        EXPECT_EQ(f->flags, c.flags);
        const std::string name = c.name;
        EXPECT_STREQ(f->mimeType, name == "AY"     ? "audio/x-zxay"
                                  : name == "SNDH" ? "audio/x-sndh"
                                  : name == "VGM"  ? "audio/x-vgm"
                                                   : "audio/x-ym");
        EXPECT_GT(std::strlen(f->description), 10u);
        EXPECT_EQ(f->convertTerms != nullptr,
                  std::string(c.name) == "YM5" || std::string(c.name) == "YM6");
        if (c.fixture == nullptr) {
            EXPECT_EQ(f->kind, -1);
            EXPECT_STREQ(f->extensions, "");
            continue;
        }
        const Bytes file = readFixture(c.fixture);
        const std::string fixture = c.fixture;
        const std::string extension = fixture.substr(fixture.find_last_of('.') + 1);
        EXPECT_NE((std::string(" ") + f->extensions + " ").find(" " + extension + " "),
                  std::string::npos)
            << "the fixture's own extension";
        if ((f->flags & SONG_FORMAT_CONTAINER) != 0) {
            EXPECT_EQ(f->kind, -1);
            continue;
        }
        EXPECT_EQ(songProbe(file.data(), static_cast<int32_t>(file.size())), f->kind);
        SongPtr s = open(file);
        EXPECT_EQ(songGetType(s.get()), f->kind);
    }
}

}  // namespace
