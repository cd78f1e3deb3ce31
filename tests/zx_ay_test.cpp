// ZX Spectrum AY files: the fixtures of tests/ay (Z80 source assembled by
// pasmo, wrapped by make_ay_fixtures.py), each played, its frames against
// what the format's rules give for its program, worked out here; the
// refusals; header lies and cuts; and the converter's YM6 against what the
// play loader plays.

#include "song/zx_ay.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "song/song_texts.h"
#include "tarvonel.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes readAy(const std::string& name) {
    return readFile(std::string(TARVONEL_AY_FIXTURES) + "/" + name);
}

struct SongDeleter {
    void operator()(YmSong* s) const { songDestroy(s); }
};
using SongPtr = std::unique_ptr<YmSong, SongDeleter>;

SongPtr openSong(const Bytes& bytes) {
    SongPtr song(songCreate());
    songOpenMemory(song.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return song;
}

std::vector<Bytes> framesOf(YmSong* song) {
    std::vector<Bytes> frames;
    for (int32_t f = 0; f < songGetFrameCount(song); ++f) {
        Bytes row(16);
        songGetFrame(song, f, row.data());
        frames.push_back(row);
    }
    return frames;
}

// counter_im1.asm: INIT writes registers 0 to 13 from its table (frame 0,
// register 13 written); INTERRUPT then writes frame k's number k into
// register 0, and nothing writes register 13 again.
Bytes counterFrame(int32_t k) {
    Bytes row = {0x00, 0x01, 0x22, 0x02, 0x33, 0x03, 0x04, 0x3e,
                 0x0f, 0x0a, 0x05, 0x10, 0x00, 0x08, 0x00, 0x00};
    row[0] = static_cast<uint8_t>(k);
    if (k > 0) row[13] = 0xFF;
    return row;
}

// vector_im2.asm: INIT writes nothing; its handler, the first time in
// frame 1, writes register 8 with 15, then 14, ... (held to 4 bits).
Bytes vectorFrame(int32_t k) {
    Bytes row(16, 0);
    row[13] = 0xFF;
    row[8] = static_cast<uint8_t>((16 - k) & 15);
    return row;
}

// beeper.asm with its flag set: register 0 takes the beeper's state,
// 0x10 in odd frames and 0 in even ones.
Bytes mixedFrame(int32_t k) {
    Bytes row(16, 0);
    row[13] = 0xFF;
    row[0] = (k & 1) ? 0x10 : 0x00;
    return row;
}

// busy.asm: register 0 written 1, 2, 3 in each frame after the first.
Bytes busyFrame(int32_t k) {
    Bytes row(16, 0);
    row[13] = 0xFF;
    row[0] = k > 0 ? 3 : 0;
    return row;
}

// The copies among the committed fixtures (the format table's, the page's)
// are what the script makes.
TEST(ZxAy, TheCommittedCopyIsTheFixture) {
    EXPECT_EQ(readFile(TARVONEL_FIXTURES "/ay-counter.ay"), readAy("counter-im1.ay"));
    EXPECT_EQ(readFile(TARVONEL_FIXTURES "/ay-several.ay"), readAy("several.ay"));
}

// wrap.asm: register 1 holds 0xC9's low 4 bits, from frame 0 on; the block
// past 0xFFFF did not reach 0x0018.
Bytes wrapFrame(int32_t k) {
    Bytes row(16, 0);
    row[13] = 0xFF;
    row[1] = 0x09;
    static_cast<void>(k);
    return row;
}

TEST(ZxAy, EachFixturePlaysTheFramesItsProgramWrites) {
    struct Case {
        const char* file;
        const char* name;
        int32_t frames;
        Bytes (*frame)(int32_t);
    };
    // Each plays its length and then its fade (the program runs on through
    // it): counter_im1 states 100 frames and a fade of 50.
    const Case cases[] = {
        {"counter-im1.ay", "Counter", 100 + 50, counterFrame},
        {"init-zero.ay", "Init zero", 100 + 50, counterFrame},
        {"cut.ay", "Cut", 100 + 50, counterFrame},
        {"no-length.ay", "No length", 9000 + 500, counterFrame},
        {"vector-im2.ay", "Vector", 50, vectorFrame},
        {"mixed.ay", "Mixed", 20, mixedFrame},
        {"busy.ay", "Busy", 50, busyFrame},
        {"wrap.ay", "Wrap", 5, wrapFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const SongPtr song = openSong(readAy(c.file));
        ASSERT_STREQ(songLastError(song.get()), "");
        EXPECT_EQ(songGetType(song.get()), SONG_AY);
        SongInfo info{};
        songGetInfo(song.get(), &info);
        EXPECT_STREQ(info.songName, c.name);
        EXPECT_STREQ(info.songAuthor, "Tarvonel tests");
        EXPECT_STREQ(info.songComment, "made by the tests");
        SongDetails details{};
        songGetSongDetails(song.get(), &details);
        EXPECT_EQ(details.chipModel, CHIP_AY8910);
        EXPECT_EQ(details.stereoLayout, STEREO_MONO);
        EXPECT_EQ(songGetChipClock(song.get()), kZxAyClock);
        EXPECT_EQ(songGetPlayerRate(song.get()), 50);
        const std::vector<Bytes> frames = framesOf(song.get());
        ASSERT_EQ(static_cast<int32_t>(frames.size()), c.frames);
        for (int32_t k = 0; k < c.frames; ++k) ASSERT_EQ(frames[k], c.frame(k)) << "frame " << k;
    }
}

// What a run finds beyond the frames: writes that a later one replaced in
// its frame, and the beeper beside the AY.
TEST(ZxAy, TheRunCountsWhatFramesCannotHold) {
    struct Case {
        const char* file;
        uint64_t dropped;
        bool beeper;
    };
    const Case cases[] = {
        {"counter-im1.ay", 0, false},
        {"busy.ay", 2 * 49, false},
        {"mixed.ay", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = readAy(c.file);
        ZxAyHeader header;
        ZxAySong entry;
        ASSERT_TRUE(readZxAyHeader(bytes.data(), bytes.size(), &header));
        ASSERT_TRUE(readZxAySong(bytes.data(), bytes.size(), header, header.firstSong, &entry));
        std::vector<uint8_t> rows(16 * static_cast<size_t>(zxAyFrames(entry)));
        ZxAyRun run;
        ASSERT_TRUE(
            runZxAy(bytes.data(), bytes.size(), entry, zxAyFrames(entry), rows.data(), &run));
        EXPECT_TRUE(run.initReturned);
        EXPECT_TRUE(run.wroteAy);
        EXPECT_EQ(run.droppedWrites, c.dropped);
        EXPECT_EQ(run.toggledBeeper, c.beeper);
    }
}

TEST(ZxAy, RefusesWhatAYm6CannotHold) {
    struct Case {
        const char* file;
        const char* player;
    };
    const Case cases[] = {
        {"beeper-only.ay", kPlayZxAyBeeperOnly},
        {"init-stuck.ay", kPlayZxAyInitNeverReturns},
        {"special.ay", kPlayZxAySpecialPlayer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const SongPtr song = openSong(readAy(c.file));
        EXPECT_STREQ(songLastError(song.get()), c.player);
        EXPECT_EQ(songGetFrameCount(song.get()), 0);
    }
}

// Every cut of a file, and every byte of its header and tables changed to
// each of a few lies, is refused as damaged or plays within its frames:
// nothing reads outside the file (the sanitizers watch) and no run is
// longer than its length.
TEST(ZxAy, CutsAndLiesAreRefusedOrPlayWithinBounds) {
    const Bytes whole = readAy("counter-im1.ay");
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const SongPtr song = openSong(part);
        const std::string error = songLastError(song.get());
        // A cut inside the player's code leaves a program that may never
        // start, or never reach the AY: refused with those reasons.
        EXPECT_TRUE(error == kPlayCorrupted || error == kPlayUnknown || error == "" ||
                    error == kPlayZxAyInitNeverReturns || error == kPlayZxAyBeeperOnly)
            << cut << ": " << error;
        EXPECT_LE(songGetFrameCount(song.get()), 150);
    }
    int32_t played = 0;
    for (size_t at = 8; at < 0x58; ++at) {
        for (const uint8_t lie : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
            Bytes bytes = whole;
            bytes[at] = lie;
            const SongPtr song = openSong(bytes);
            // A length and a fade of up to 0xFFFF frames each are honest
            // work; the rest of the lies are refused or play as many frames
            // as they say.
            EXPECT_LE(songGetFrameCount(song.get()), 2 * 65535) << at;
            played += songGetFrameCount(song.get()) > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(played, 0);
}

// A program that never halts again is stopped at each frame's end and goes
// on, as the machine would: every frame a new count, at the frames' times.
TEST(ZxAy, AProgramThatNeverHaltsGoesOnFromFrameToFrame) {
    const SongPtr song = openSong(readAy("nohalt.ay"));
    ASSERT_STREQ(songLastError(song.get()), "");
    const std::vector<Bytes> frames = framesOf(song.get());
    ASSERT_EQ(frames.size(), 20u);
    for (size_t k = 2; k < frames.size(); ++k)
        EXPECT_NE(frames[k][0], frames[k - 1][0]) << "frame " << k << " counts on";
}

// A file of several songs: each a song of its own, from its start, and
// what the file says of each; a register dump is a file of one.
TEST(ZxAy, EachSongOfAFileIsASongOfItsOwn) {
    const SongPtr song = openSong(readAy("several.ay"));
    ASSERT_STREQ(songLastError(song.get()), "");
    EXPECT_EQ(songGetSubsongCount(song.get()), 4);
    EXPECT_EQ(songGetSubsong(song.get()), 1) << "the file's own first song";
    struct Step {
        int32_t index;
        int32_t frames;
        Bytes (*frame)(int32_t);
    };
    const Step steps[] = {
        {0, 100 + 50, counterFrame}, {2, 9000 + 500, counterFrame}, {1, 50 + 25, vectorFrame}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        std::vector<int16_t> some(1000);
        songRead(song.get(), some.data(), 1000);
        ASSERT_EQ(songSetSubsong(song.get(), s.index), 1) << songLastError(song.get());
        EXPECT_EQ(songGetSubsong(song.get()), s.index);
        EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
        const std::vector<Bytes> frames = framesOf(song.get());
        ASSERT_EQ(static_cast<int32_t>(frames.size()), s.frames);
        for (int32_t k = 0; k < s.frames; ++k) ASSERT_EQ(frames[k], s.frame(k)) << "frame " << k;
    }
    // A song of the file that cannot play, and one it does not have, leave
    // the song held as it was.
    EXPECT_EQ(songSetSubsong(song.get(), 3), 0);
    EXPECT_STREQ(songLastError(song.get()), kPlayZxAyInitNeverReturns);
    for (const int32_t wrong : {-1, 4}) {
        EXPECT_EQ(songSetSubsong(song.get(), wrong), 0);
        EXPECT_STREQ(songLastError(song.get()), kErrorSubsong);
    }
    EXPECT_EQ(songGetSubsong(song.get()), 1);
    EXPECT_EQ(songGetFrameCount(song.get()), 75);

    struct Facts {
        const char* name;
        uint32_t lengthMs, fadeMs;
        int32_t known;
    };
    const Facts facts[] = {{"One", 2000, 1000, 1},
                           {"Two", 1000, 500, 1},
                           {"Three", 180000, 10000, 0},
                           {"Four", 200, 0, 1}};
    for (int32_t i = 0; i < 4; ++i) {
        SubsongInfo info{};
        info.size = sizeof info;
        ASSERT_EQ(songGetSubsongInfo(song.get(), i, &info), 1);
        EXPECT_STREQ(info.name, facts[i].name);
        EXPECT_EQ(info.lengthMs, facts[i].lengthMs) << i;
        EXPECT_EQ(info.fadeMs, facts[i].fadeMs) << i;
        EXPECT_EQ(info.lengthKnown, facts[i].known) << i;
    }
    SubsongInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(songGetSubsongInfo(song.get(), 4, &info), 0);
    // An older, smaller structure gets its own fields only.
    struct Older {
        uint32_t size;
        const char* name;
    } older{sizeof(Older), nullptr};
    SubsongInfo* asInfo = reinterpret_cast<SubsongInfo*>(&older);
    EXPECT_EQ(songGetSubsongInfo(song.get(), 0, asInfo), 1);
    EXPECT_STREQ(older.name, "One");
    info.size = 4;
    EXPECT_EQ(songGetSubsongInfo(song.get(), 0, &info), 0);
    info.size = sizeof info;

    const SongPtr dump = openSong(readFile(TARVONEL_FIXTURES "/ym3_8193.ym"));
    EXPECT_EQ(songGetSubsongCount(dump.get()), 1);
    EXPECT_EQ(songGetSubsong(dump.get()), 0);
    SongInfo title{};
    songGetInfo(dump.get(), &title);
    ASSERT_EQ(songGetSubsongInfo(dump.get(), 0, &info), 1);
    EXPECT_STREQ(info.name, title.songName);
    EXPECT_EQ(info.lengthMs, songGetLength(dump.get()));
    EXPECT_EQ(songSetSubsong(dump.get(), 0), 1) << "its start again";
    SongPtr nothing(songCreate());
    EXPECT_EQ(songGetSubsongCount(nothing.get()), 0);
    EXPECT_EQ(songGetSubsong(nothing.get()), -1);
    EXPECT_EQ(songSetSubsong(nothing.get(), 0), 0);
}

// The converter writes the AY song's frames as a YM6 that plays as the AY
// file plays, sample for sample, on the chip the AY file names (a YM6 has
// no field for it).
// The YM6 the converter's load writes at a player rate (0: the song's own),
// empty when it refuses the song.
Bytes convertedYm6(const Bytes& bytes, int32_t rate = 0) {
    char path[] = "/tmp/tarvonel-ay-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* out = fdopen(fd, "wb");
    SongPtr converter(songCreate());
    songConvertRate(converter.get(), rate);
    const int made =
        songLoadMemory(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), out);
    std::fclose(out);
    std::ifstream in(path, std::ios::binary);
    const Bytes ym6(std::istreambuf_iterator<char>(in), {});
    std::remove(path);
    return made ? ym6 : Bytes{};
}

TEST(ZxAy, TheConvertedYm6PlaysAsTheAyFile) {
    for (const char* name : {"counter-im1.ay", "vector-im2.ay", "init-zero.ay", "cut.ay",
                             "mixed.ay", "busy.ay", "nohalt.ay", "wrap.ay", "several.ay"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readAy(name);
        const Bytes ym6 = convertedYm6(bytes);
        ASSERT_GE(ym6.size(), 4u);
        ASSERT_EQ(std::string(ym6.begin(), ym6.begin() + 4), "YM6!");

        const SongPtr ay = openSong(bytes), converted = openSong(ym6);
        ASSERT_STREQ(songLastError(converted.get()), "");
        songSetChipModel(converted.get(), CHIP_AY8910);
        // The YM6 holds the song's frames before its fade.
        std::vector<Bytes> played = framesOf(ay.get());
        SubsongInfo info{};
        info.size = sizeof info;
        ASSERT_EQ(songGetSubsongInfo(ay.get(), songGetSubsong(ay.get()), &info), 1);
        played.resize(info.lengthMs / 20);
        EXPECT_EQ(played, framesOf(converted.get()));
        // A second of both, or the converted song's whole length when shorter.
        const int32_t n = std::min(44100, songGetFrameCount(converted.get()) * 882);
        std::vector<int16_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        ASSERT_EQ(songRead(ay.get(), a.data(), n), n);
        ASSERT_EQ(songRead(converted.get(), b.data(), n), n);
        EXPECT_EQ(a, b);
    }
}

// The converter's rate: 50 Hz, the songs' own, gives their own frames; 1 kHz
// twenty ticks for each frame, each frame's registers standing from the
// tick where they were written to the last tick of that frame; busy.ay's
// two writes a frame to a register merge at 50 Hz and auto takes a rate
// that parts them.
TEST(ZxAy, TheConverterWritesASongAtTheRateAskedFor) {
    for (const char* name : {"counter-im1.ay", "vector-im2.ay", "mixed.ay", "busy.ay"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readAy(name);
        const SongPtr own = openSong(convertedYm6(bytes)), at50 = openSong(convertedYm6(bytes, 50));
        ASSERT_EQ(songGetFrameCount(at50.get()), songGetFrameCount(own.get()));
        EXPECT_EQ(framesOf(at50.get()), framesOf(own.get()));
        const SongPtr at1000 = openSong(convertedYm6(bytes, 1000));
        ASSERT_EQ(songGetPlayerRate(at1000.get()), 1000);
        ASSERT_EQ(songGetFrameCount(at1000.get()), 20 * songGetFrameCount(own.get()));
        const std::vector<Bytes> fine = framesOf(at1000.get()), coarse = framesOf(own.get());
        for (size_t k = 0; k < coarse.size(); ++k) {
            // A frame's end is a tick's end: the same registers, 13 apart
            // (the tick need not be the one that wrote it).
            Bytes a = fine[20 * k + 19], b = coarse[k];
            a[13] = b[13] = 0;
            ASSERT_EQ(a, b) << "frame " << k;
        }
    }
    const SongPtr busy = openSong(convertedYm6(readAy("busy.ay"), CONVERT_RATE_AUTO));
    EXPECT_GT(songGetPlayerRate(busy.get()), 50);
    const SongPtr counter = openSong(convertedYm6(readAy("counter-im1.ay"), CONVERT_RATE_AUTO));
    EXPECT_EQ(songGetPlayerRate(counter.get()), 50);
}

// A song that states a fade plays its length, then fades over the fade's
// frames to silence and ends; a play length set by the host replaces it.
TEST(ZxAy, ASongEndsWithItsOwnFade) {
    const Bytes bytes = readAy("counter-im1.ay");
    for (const int32_t rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        const SongPtr song = openSong(bytes);
        ASSERT_EQ(songSetOutput(song.get(), rate, 1), 1);
        const int32_t length = 2 * rate, fade = rate;  // 100 and 50 frames
        std::vector<int16_t> all(static_cast<size_t>(length + fade + 1000), 1);
        ASSERT_EQ(songRead(song.get(), all.data(), length + fade + 1000), length + fade);
        EXPECT_EQ(songRead(song.get(), all.data(), 1000), 0) << "ended";
        int32_t loudBefore = 0, loudAfter = 0;
        for (int32_t i = length - rate / 2; i < length; ++i)
            loudBefore = std::max(loudBefore, std::abs(all[i]));
        for (int32_t i = length + fade - rate / 10; i < length + fade; ++i)
            loudAfter = std::max(loudAfter, std::abs(all[i]));
        EXPECT_GT(loudBefore, 1000);
        EXPECT_LT(loudAfter, loudBefore / 8) << "faded";
    }
    const SongPtr song = openSong(bytes);
    songSetPlayLength(song.get(), 10000, 0);
    std::vector<int16_t> some(20000);
    EXPECT_EQ(songRead(song.get(), some.data(), 20000), 10000);
}

// The programs with a file of several songs: the converter makes one YM6
// for each song that plays (STEM_N_vexa.ym), or song N alone with
// --subsong N; tarvonel-wav plays the song --subsong names.
TEST(ZxAy, TheProgramsTakeEachSongOfAFile) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tarvonel-ay-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(std::string(TARVONEL_AY_FIXTURES) + "/several.ay", folder / "several.ay");
    const auto run = [&folder](const std::string& command) {
        const std::string line = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string converter = TARVONEL_BIN, wav = TARVONEL_WAV_BIN;
    EXPECT_EQ(run(converter + " several.ay"), 1) << "song 4 cannot play";
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const fs::path each = folder / ("several_" + std::to_string(n) + "_vexa.ym");
        ASSERT_TRUE(fs::exists(each));
        EXPECT_EQ(run(converter + " --subsong " + std::to_string(n) + " several.ay"), 0);
        EXPECT_EQ(readFile(each.string()), readFile((folder / "several_vexa.ym").string()));
    }
    EXPECT_FALSE(fs::exists(folder / "several_4_vexa.ym"));
    fs::remove(folder / "several_vexa.ym");
    EXPECT_EQ(run(converter + " --subsong 5 several.ay"), 1);
    EXPECT_FALSE(fs::exists(folder / "several_vexa.ym"));
    EXPECT_EQ(run(converter + " --subsong 0 several.ay"), 255);

    EXPECT_EQ(run(wav + " --subsong 1 several.ay -o one.wav"), 0);
    EXPECT_EQ(run(wav + " --subsong 4 several.ay -o four.wav"), 1);
    EXPECT_EQ(run(wav + " --subsong 5 several.ay -o five.wav"), 1);
    const SongPtr song = openSong(readAy("several.ay"));
    ASSERT_EQ(songSetSubsong(song.get(), 0), 1);
    // Its length and its fade, faded as the library fades it.
    std::vector<int16_t> samples(3 * 44100);
    ASSERT_EQ(songRead(song.get(), samples.data(), 3 * 44100), 3 * 44100);
    const Bytes one = readFile((folder / "one.wav").string());
    ASSERT_EQ(one.size(), 44 + 2 * samples.size());
    EXPECT_EQ(std::memcmp(one.data() + 44, samples.data(), 2 * samples.size()), 0);
    fs::remove_all(folder);
}

}  // namespace
