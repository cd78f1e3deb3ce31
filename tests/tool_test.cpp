// The programs' shared pieces: numbers as the command lines take them, times
// as the programs show them, and the walk through a list of songs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/frame_schedule.h"
#include "tool/numbers.h"
#include "tool/playlist.h"
#include "tool/song_folders.h"
#include "tool/song_list.h"
#include "tool/song_queue.h"
#include "tool/time_text.h"

namespace {

TEST(Numbers, SecondsAreDigitsWithAnOptionalFraction) {
    struct Case {
        const char* text;
        bool taken;
        uint64_t samples;  // at 44100 Hz
    };
    const Case cases[] = {
        {"2", true, 88200},
        {"2.5", true, 110250},
        {"0.7", true, 30870},  // a double would give 30869.999...
        {" 2\t", true, 88200},
        {"0.000000000000000001", true, 0},
        {"00010", true, 441000},
        {"18446744073709551615", true, UINT64_MAX},  // saturates, no wrap
        {"18446744073709551616", false, 0},
        {"0.1234567890123456789", false, 0},  // 19 fraction digits
        {"", false, 0},
        {"  ", false, 0},
        {"2.", false, 0},
        {".5", false, 0},
        {"+2", false, 0},
        {"-2", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"2 s", false, 0},
        {"2,5", false, 0},
        {"inf", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Seconds s;
        EXPECT_EQ(parseSeconds(c.text, s), c.taken);
        if (c.taken) {
            EXPECT_EQ(s.samplesAt(44100), c.samples);
        }
    }
}

TEST(Numbers, CountsAreDigitsUpToTheirLimit) {
    struct Case {
        const char* text;
        uint64_t most;
        bool taken;
        uint64_t value;
    };
    const Case cases[] = {
        {"40", 100, true, 40},
        {" 40 ", 100, true, 40},
        {"100", 100, true, 100},
        {"101", 100, false, 0},
        {"4.0", 100, false, 0},
        {"0x10", UINT32_MAX, false, 0},
        {"-1", UINT32_MAX, false, 0},
        {"+1", UINT32_MAX, false, 0},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"99999999999999999999", UINT64_MAX, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 0;
        EXPECT_EQ(parseCount(c.text, c.most, value), c.taken);
        if (c.taken) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Numbers, TimeLimitsAreAboveZeroAndAtMostABillionSeconds) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false},         {"0.000", false},          {"0.001", true},
        {"1000000000", true}, {"1000000000.001", false}, {"2.5", true},
        {"-1", false},
    };
    for (const auto& [text, taken] : cases) {
        SCOPED_TRACE(text);
        Seconds s;
        EXPECT_EQ(parseTimeLimit(text, s), taken);
    }
}

TEST(TimeText, HoursFromAnHourOn) {
    EXPECT_EQ(clockText(0), "00:00");
    EXPECT_EQ(clockText(83999), "01:23");
    EXPECT_EQ(clockText(3599999), "59:59");
    EXPECT_EQ(clockText(3600000), "1:00:00");
    EXPECT_EQ(clockText(48695000), "13:31:35");
    EXPECT_EQ(lengthText(80), "0:00.080");
    EXPECT_EQ(lengthText(3599999), "59:59.999");
    EXPECT_EQ(lengthText(3723004), "1:02:03.004");
}

// Walks through a list whose entries marked 'x' are refused: which entry
// opens from `at`, going by `step`, or -1 for the end; the refused stay in
// the list, so the numbers never move.
TEST(SongList, RefusedSongsAreSteppedOverAndKeepTheirPlace) {
    struct Case {
        const char* name;
        std::string songs;  // 'o' opens, 'x' is refused
        size_t at;
        int step;
        bool wrap;
        int64_t opened;
    };
    const Case cases[] = {
        {"the first", "ooo", 0, 1, false, 0},
        {"forward over refused ones", "oxxo", 1, 1, false, 3},
        {"back over refused ones", "oxxo", 2, -1, false, 0},
        {"back past the first goes forward", "xxo", 1, -1, false, 2},
        {"past the end: the list has ended", "oox", 2, 1, false, -1},
        {"past the end with wrap: from the start", "oxx", 1, 1, true, 0},
        {"all refused, with wrap", "xxx", 0, 1, true, -1},
        {"an empty list", "", 0, 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> refused(c.songs.size(), false);
        std::vector<int> tries(c.songs.size(), 0);
        size_t opened = 99;
        const bool found = openFirstFrom(
            refused, c.at, c.step, c.wrap,
            [&](size_t i) {
                ++tries[i];
                return c.songs[i] == 'o';
            },
            opened);
        EXPECT_EQ(found ? static_cast<int64_t>(opened) : -1, c.opened);
        for (size_t i = 0; i < c.songs.size(); ++i) {
            EXPECT_LE(tries[i], 1) << "entry " << i << " tried twice";
            if (tries[i] > 0) {
                EXPECT_EQ(refused[i], c.songs[i] == 'x') << "entry " << i;
            }
        }
        // A second walk never tries a refused song again.
        std::fill(tries.begin(), tries.end(), 0);
        openFirstFrom(
            refused, c.at, c.step, c.wrap,
            [&](size_t i) {
                ++tries[i];
                return c.songs[i] == 'o';
            },
            opened);
        for (size_t i = 0; i < c.songs.size(); ++i) {
            if (refused[i]) {
                EXPECT_EQ(tries[i], 0) << "entry " << i;
            }
        }
    }
}

// The stream's timing on a clock the test gives: frames on time go out one
// by one at their deadlines; a stall skips to the frame due when it ends, in
// one gap, and the pace goes on from there without drifting.
// A file of several songs (the AY fixture kept in the fuzz corpus: songs 1
// to 4, its own first being 2, song 4 refused) is walked song by song
// before the list moves on, and back; the title counts the file's songs.
// A playlist gives its entries in order, relative to its own folder unless
// absolute, each with the title of the #EXTINF before it; a byte-order
// mark, \r\n, blank lines and comments are taken; a URL, a playlist that
// cannot be read and one too deep are left out and said; a playlist within
// gives its entries in its place.
// The queue's open: the song at path by the play loader, or null.
YmSong* openOrNull(const std::string& path) {
    YmSong* song = songCreate();
    if (songOpenFile(song, path.c_str())) return song;
    songDestroy(song);
    return nullptr;
}

TEST(Playlist, EntriesComeInOrderWithTheirTitles) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("tarvonel-playlist-" + std::to_string(getpid()));
    fs::create_directories(root / "sub");
    const auto write = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    write(root / "sub" / "inner.m3u", "#EXTM3U\nc.ym\n");
    write(root / "self.m3u", "self.m3u\n");
    write(root / "list.m3u8",
          "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,First - Someone\r\na.ym\r\n\r\n"
          "# a comment\n/abs/b.ym\nhttp://example.org/x.ym\nsub/inner.m3u\n"
          "#EXTINF:-1,Missing list\nnone.m3u\nself.m3u\nlast.ym\n");
    std::vector<std::string> unread;
    const std::vector<ListEntry> got = songList({(root / "list.m3u8").string()}, unread);
    const std::vector<std::pair<std::string, std::string>> want = {
        {(root / "a.ym").string(), "First - Someone"},
        {"/abs/b.ym", ""},
        {(root / "sub" / "c.ym").string(), ""},
        {(root / "last.ym").string(), ""},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path, want[i].first) << i;
        EXPECT_EQ(got[i].title, want[i].second) << i;
    }
    const std::string list = (root / "list.m3u8").string();
    ASSERT_EQ(unread.size(), 3u);
    EXPECT_EQ(unread[0], list + ": line 7: left out: a URL, not a file");
    EXPECT_EQ(unread[1], (root / "none.m3u").string() + ": the playlist cannot be read");
    EXPECT_EQ(unread[2], (root / "self.m3u").string() +
                             ": left out: playlists within playlists more than 8 deep");
    EXPECT_TRUE(isPlaylist("X.M3U8") && isPlaylist("a.m3u") && !isPlaylist("a.m3u.ym"));
    // The queue shows a playlist's title in place of the song's own.
    SongQueue queue;
    queue.setList(
        std::vector<ListEntry>{{TARVONEL_FUZZ_CORPUS "/zxay/counter-im1.ay", "From the list"}},
        false);
    queue.setOpen(openOrNull);
    ASSERT_TRUE(queue.startFrom(0, 1));
    EXPECT_EQ(queue.title(), "From the list");
    fs::remove_all(root);
}

TEST(SongQueue, AFileOfSeveralSongsIsWalkedSongBySong) {
    const std::string several = TARVONEL_FUZZ_CORPUS "/zxay/several.ay";
    const std::string counter = TARVONEL_FUZZ_CORPUS "/zxay/counter-im1.ay";
    SongQueue queue;
    queue.setList({several, counter}, false);
    queue.setOpen(openOrNull);
    ASSERT_TRUE(queue.startFrom(0, 1));
    const auto where = [&queue] {
        return std::to_string(queue.index()) + ":" + std::to_string(songGetSubsong(queue.song()));
    };
    EXPECT_EQ(where(), "0:1");
    EXPECT_NE(queue.title().find("  (song 2/4)"), std::string::npos) << queue.title();
    EXPECT_EQ(queue.title().substr(0, 5), "1/2  ");
    const char* const forward[] = {"0:2", "1:0"};  // song 4 does not play
    for (const char* expected : forward) {
        ASSERT_TRUE(queue.next());
        EXPECT_EQ(where(), expected);
    }
    EXPECT_EQ(queue.title().find("(song"), std::string::npos) << "a file of one song";
    const char* const back[] = {"0:1", "0:0", "0:0"};  // the file's default, then before it
    uint32_t started = queue.started();
    for (const char* expected : back) {
        ASSERT_TRUE(queue.previous());
        EXPECT_EQ(where(), expected);
        EXPECT_GT(queue.started(), started) << "each a song to show";
        started = queue.started();
    }
}

TEST(FrameSchedule, AStallIsOneGapAndThePaceHolds) {
    const int64_t ms = 1000000;
    FrameSchedule s;
    const int64_t t0 = 5000 * ms;
    s.start(t0, 100);
    std::vector<uint64_t> sentFrames;  // the run's frames, as sent
    uint64_t frame = 0;
    const auto sendAt = [&](int64_t now) {
        frame += s.skipTo(now);
        sentFrames.push_back(frame++);
        s.sent();
    };
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(s.deadline(), t0 + k * 10 * ms);
        sendAt(s.deadline() + ms / 2);  // woken half a millisecond late
    }
    // Woken 300 ms late: the 30 frames whose time has gone are skipped.
    EXPECT_EQ(s.skipTo(s.deadline() + 300 * ms), 30u);
    EXPECT_EQ(s.deadline(), t0 + 500 * ms);
    frame += 30;
    sendAt(s.deadline());
    // A frame late by less than a period is sent, late; one by more skips one.
    EXPECT_EQ(s.skipTo(s.deadline() + 10 * ms), 0u);
    sendAt(s.deadline() + 10 * ms);
    EXPECT_EQ(s.skipTo(s.deadline() + 15 * ms), 1u);
    frame += 1;
    sendAt(s.deadline());
    size_t gaps = 0;
    for (size_t i = 1; i < sentFrames.size(); ++i) gaps += sentFrames[i] != sentFrames[i - 1] + 1;
    EXPECT_EQ(gaps, 2u) << "the stall, and the frame late by a period and a half";
    EXPECT_EQ(sentFrames[20], 50u);

    // Rates that do not divide a second keep exact time: frame 3k of a run
    // at 3 Hz is due k seconds in, after any number of frames.
    s.start(0, 3);
    for (int k = 0; k < 3 * 3600; ++k) s.sent();
    EXPECT_EQ(s.deadline(), 3600 * FrameSchedule::kSecond);
    // A run that follows starts when the next frame of the one before was
    // due, never before now.
    s.follow(3600 * FrameSchedule::kSecond - 7, 50);
    EXPECT_EQ(s.deadline(), 3600 * FrameSchedule::kSecond);
    s.follow(3601 * FrameSchedule::kSecond, 50);
    EXPECT_EQ(s.deadline(), 3601 * FrameSchedule::kSecond);

    EXPECT_EQ(skippedText(1), "1 frame skipped, its deadline missed");
    EXPECT_EQ(skippedText(30), "30 frames skipped, their deadlines missed");
}

}  // namespace
