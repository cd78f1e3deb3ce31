// tarvonel-play as a user runs it, without a terminal (so with its keys off):
// what it plays on a real ALSA device, its refusals and exit statuses.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/sound_output.h"
#include "tarvonel.h"
#include "tests/support/program_test.h"
#include "tests/support/terminal.h"

namespace {

class PlayTest : public ProgramTest {
  protected:
    PlayTest() : ProgramTest(TARVONEL_PLAY_BIN) {}
};

Bytes exampleSong() {
    std::ifstream in(TARVONEL_EXAMPLE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ALSA's "file" PCM over its "null" PCM records what is played, with no
// sound card; the configuration replaces the system's for the program.
TEST_F(PlayTest, PlaysOnAlsaWhatTheWavRendererWrites) {
    if (!soundOutputAvailable())
        GTEST_SKIP() << "the ALSA library (libasound.so.2) is not installed";
    writeFile("song.lha", exampleSong());
    const std::string capture = (root_ / "capture.raw").string();
    writeFile("alsa.conf", [&] {
        const std::string conf =
            "pcm.capture {\n    type file\n    slave.pcm { type null }\n    file \"" + capture +
            "\"\n    format \"raw\"\n}\n";
        return Bytes(conf.begin(), conf.end());
    }());
    RunOptions options;
    options.environment = {"ALSA_CONFIG_PATH=" + (root_ / "alsa.conf").string()};
    struct Case {
        std::vector<std::string> length;  // the same for both programs
        std::vector<std::string> output;  // likewise
    };
    const Case cases[] = {
        {{"--seconds", "1.5"}, {}},
        {{"--seconds", "20"}, {}},
        {{"--seconds", "0.31"}, {}},
        {{"--seconds", "2"}, {"--rate", "48000", "--stereo", "acb", "--separation", "60"}},
        {{"--seconds", "1.2"}, {"--rate", "22050", "--mute", "b", "--chip", "ay"}},
        {{"--seconds", "1"}, {"--stereo", "mono", "--solo", "c"}},
        // A listening slot: whole passes of the 15 s song past 20 s, faded.
        {{"--min-seconds", "20", "--fade", "2"}, {}},
        {{"--min-seconds", "3"}, {"--rate", "48000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.length) + " " + testing::PrintToString(c.output));
        std::filesystem::remove(capture);
        std::vector<std::string> args = {"--quality", "exact", "--device", "capture"};
        args.insert(args.end(), c.length.begin(), c.length.end());
        if (c.length[0] == "--seconds") args.push_back("--loop");
        args.insert(args.end(), c.output.begin(), c.output.end());
        args.push_back("song.lha");
        const RunResult played = run(args, ".", options);
        ASSERT_EQ(played.status, 0) << played.err;
        // tarvonel-wav renders the same song, looped, for the same time.
        std::vector<std::string> wavArgs = c.length;
        wavArgs.insert(wavArgs.end(), {"-o", "-", "song.lha"});
        wavArgs.insert(wavArgs.end(), c.output.begin(), c.output.end());
        const RunResult wav = runProgram(TARVONEL_WAV_BIN, wavArgs);
        ASSERT_EQ(wav.status, 0);
        EXPECT_EQ(readFile("capture.raw"), Bytes(wav.out.begin() + 44, wav.out.end()))
            << "the samples, and nothing after them";
    }
}

// The samples a WAV holds, without its header.
std::vector<int16_t> samplesOf(const Bytes& bytes, size_t from = 0) {
    std::vector<int16_t> out;
    for (size_t i = from; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return out;
}

// A song of `frames` frames at 50 Hz whose voice A plays a tone that moves
// every frame, at `volume`; songs of other periods and volumes differ from
// their first sample on.
Bytes toneSong(uint32_t frames, uint8_t period, uint8_t volume, const std::string& name) {
    Ym5Song s;
    s.frames = frames;
    s.loop = 0;
    s.name = name;
    s.streamGiven = true;
    for (uint32_t r = 0; r < 16; ++r) {
        for (uint32_t f = 0; f < frames; ++f) {
            const uint8_t values[16] = {static_cast<uint8_t>(period + f % 9),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0x3E,
                                        volume,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0xFF,
                                        0,
                                        0};
            s.stream.push_back(values[r]);
        }
    }
    return s.bytes();
}

// What the player plays of a song, sample after sample: one frame period per
// render call, from its start, looping or not.
class Reference {
  public:
    Reference(const Bytes& song, bool loop) : song_(songCreate()) {
        songOpenMemory(song_, song.data(), static_cast<int32_t>(song.size()));
        songSetLoop(song_, loop ? 1 : 0);
        period_.resize(static_cast<size_t>(REPLAY_RATE / songGetPlayerRate(song_)));
        used_ = period_.size();
    }
    ~Reference() { songDestroy(song_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The next sample; false at the song's end.
    bool next(int16_t& sample) {
        if (used_ == period_.size()) {
            songRender(song_, period_.data(), static_cast<int32_t>(period_.size()));
            if (songHasEnded(song_)) return false;
            used_ = 0;
        }
        sample = period_[used_++];
        return true;
    }

  private:
    YmSong* song_;
    std::vector<int16_t> period_;
    size_t used_;
};

// How the samples a device recorded split into the songs played: each song
// in `order` from its start for some samples, and nothing else. Gives the
// length of each part, or nothing when the recording is not made so. A part
// may end where the next song's samples happen to go on: a few samples less
// are tried too.
bool splitInto(const std::vector<int16_t>& recorded, const std::vector<const Bytes*>& order,
               bool loop, size_t at, size_t k, std::vector<size_t>& lengths) {
    if (k == order.size()) return at == recorded.size();
    Reference reference(*order[k], loop);
    size_t n = 0;
    int16_t sample;
    while (at + n < recorded.size() && reference.next(sample) && sample == recorded[at + n]) ++n;
    for (size_t back = 0; back <= std::min<size_t>(n, 8); ++back) {
        lengths.resize(k);
        lengths.push_back(n - back);
        if (splitInto(recorded, order, loop, at + n - back, k + 1, lengths)) return true;
    }
    return false;
}

std::vector<size_t> partsOf(const std::vector<int16_t>& recorded,
                            const std::vector<const Bytes*>& order, bool loop) {
    std::vector<size_t> lengths;
    if (!splitInto(recorded, order, loop, 0, 0, lengths)) lengths.clear();
    return lengths;
}

// The ALSA device that writes what is played into a file (or FIFO) of the
// test's folder, as raw samples.
std::string fileDevice(const fs::path& file) { return "file:'" + file.string() + "',raw"; }

// A device that is not paced in real time takes the sound as fast as the
// player makes it. On a terminal too, the player ends exactly at the end of
// what it was asked to play: --seconds, or the song's own end.
TEST_F(PlayTest, StopsAtTheEndOnADeviceNotPacedInRealTime) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    writeFile("song.lha", exampleSong());
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"--seconds 5", {"--seconds", "5"}}, {"the song's end", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "capture.raw");
        Terminal t(root_);
        t.waitFor("$");
        std::string command = std::string(TARVONEL_PLAY_BIN) + " --quality exact --device " +
                              fileDevice(root_ / "capture.raw");
        for (const std::string& o : c.options) command += " " + o;
        t.run(command + " song.lha; echo status=$?");
        t.waitFor("status=0");
        std::vector<std::string> wavArgs = c.options;
        wavArgs.insert(wavArgs.end(), {"-o", "-", "song.lha"});
        const RunResult wav = runProgram(TARVONEL_WAV_BIN, wavArgs);
        ASSERT_EQ(wav.status, 0);
        const Bytes recorded = readFile("capture.raw");
        EXPECT_EQ(recorded.size(), wav.out.size() - 44);
        EXPECT_EQ(recorded, Bytes(wav.out.begin() + 44, wav.out.end()));
    }
}

// Songs and folders play in order, a song that cannot be played is reported
// and skipped, and the list ends after its last song.
TEST_F(PlayTest, PlaysTheListInOrderAndSkipsWhatItCannotPlay) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    const Bytes a = toneSong(40, 30, 15, "A"), b = toneSong(30, 60, 12, "B"),
                c = toneSong(20, 90, 9, "C"), d = toneSong(25, 120, 6, "D");
    writeFile("a.ym", a);
    writeFile("bad.ym", {'h', 'e', 'l', 'l', 'o'});
    // A folder: its songs by the byte order of their names, below it too,
    // taken by their extension in any case; other files are left.
    writeFile("folder/b-song.YM", b);
    writeFile("folder/b/c.ym", c);
    writeFile("folder/notes.txt", {'n', 'o'});
    writeFile("folder/z.lha", [&] {
        std::ifstream in(std::string(TARVONEL_FIXTURES_PLAY) + "/../blocks.ym.lzh",
                         std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }());
    writeFile("d.bin", d);
    const fs::path capture = root_ / "capture.raw";
    const RunResult r = run({"--quality", "exact", "--device", fileDevice(capture), "a.ym",
                             "bad.ym", "folder", "d.bin"});
    EXPECT_EQ(r.status, 1) << "a song was refused";
    EXPECT_EQ(r.err, "tarvonel-play: bad.ym: this is not a song of a kind Tarvonel plays\n");
    std::ifstream in(std::string(TARVONEL_FIXTURES_PLAY) + "/../blocks.ym.lzh", std::ios::binary);
    const Bytes blocks{std::istreambuf_iterator<char>(in), {}};
    // "b" comes before "b-song.YM": '/' is not compared, the names are.
    const std::vector<size_t> parts =
        partsOf(samplesOf(readFile("capture.raw")), {&a, &c, &b, &blocks, &d}, false);
    ASSERT_EQ(parts.size(), 5u) << "not the songs in order";
    EXPECT_EQ(parts[0], 40u * 882);
    EXPECT_EQ(parts[1], 20u * 882);
    EXPECT_EQ(parts[2], 30u * 882);
    EXPECT_EQ(parts[4], 25u * 882);
}

// --start and --seconds apply to each song; --shuffle plays each song once,
// in some order.
TEST_F(PlayTest, OptionsApplyToEachSongAndShufflePlaysEachOnce) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    const Bytes a = toneSong(40, 30, 15, "A"), b = toneSong(30, 60, 12, "B"),
                c = toneSong(20, 90, 9, "C");
    writeFile("a.ym", a);
    writeFile("b.ym", b);
    writeFile("c.ym", c);
    const fs::path capture = root_ / "capture.raw";
    ASSERT_EQ(run({"--quality", "exact", "--device", fileDevice(capture), "--start", "100",
                   "--seconds", "0.3", "a.ym", "b.ym"})
                  .status,
              0);
    Bytes expected;
    for (const char* song : {"a.ym", "b.ym"}) {
        const RunResult wav =
            runProgram(TARVONEL_WAV_BIN, {"--start", "100", "--seconds", "0.3", "-o", "-", song});
        ASSERT_EQ(wav.status, 0);
        expected.insert(expected.end(), wav.out.begin() + 44, wav.out.end());
    }
    EXPECT_EQ(readFile("capture.raw"), expected);

    ASSERT_EQ(run({"--quality", "exact", "--device", fileDevice(capture), "--shuffle", "a.ym",
                   "b.ym", "c.ym"})
                  .status,
              0);
    const std::vector<int16_t> recorded = samplesOf(readFile("capture.raw"));
    std::vector<const Bytes*> order = {&a, &b, &c};
    std::sort(order.begin(), order.end());
    bool found = false;
    do {
        found = partsOf(recorded, order, false).size() == 3;
    } while (!found && std::next_permutation(order.begin(), order.end()));
    EXPECT_TRUE(found) << "not the three songs, each once";
}

// --repeat starts the list again after its last song.
TEST_F(PlayTest, RepeatPlaysTheListAgain) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    const Bytes a = toneSong(100, 30, 15, "Alpha"), b = toneSong(100, 60, 12, "Beta");
    writeFile("a.ym", a);
    writeFile("b.ym", b);
    FifoEnd reader(root_ / "capture.fifo", true, {}, 20 * 88200);
    Terminal t(root_);
    t.waitFor("$");
    t.run(std::string(TARVONEL_PLAY_BIN) + " --quality exact --repeat --device " +
          fileDevice(root_ / "capture.fifo") + " a.ym b.ym; echo status=$?");
    t.waitFor("2/2  Beta - Author");
    // Two seconds a song at 20 times real time: Alpha again within a second.
    std::string screen;
    for (int i = 0;
         i < 250 && screen.find("1/2  Alpha", screen.find("2/2  Beta")) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        screen = t.screen();
    }
    t.keys("q");
    t.waitFor("status=0");
    // The player opens each song ahead of what the device has played: when q
    // comes, the list may have gone round once more.
    const std::vector<int16_t> recorded = samplesOf(reader.finish());
    std::vector<size_t> parts;
    for (size_t n = 3; n <= 8 && parts.empty(); ++n) {
        std::vector<const Bytes*> order;
        for (size_t k = 0; k < n; ++k) order.push_back(k % 2 == 0 ? &a : &b);
        parts = partsOf(recorded, order, false);
    }
    ASSERT_GE(parts.size(), 3u) << "not Alpha, Beta and Alpha again\n" << screen;
    EXPECT_EQ(parts[0], 100u * 882);
    EXPECT_EQ(parts[1], 100u * 882);
}

// On a terminal: n and p go to the next and previous song, + and - change
// the volume by 1 dB, as the progress line shows, and Ctrl-C leaves the
// shell's prompt on a line of its own. The device is a FIFO that the test
// reads at 20 times real time, so that the keys come while the songs play.
TEST_F(PlayTest, ListKeysOnATerminal) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    const Bytes a = toneSong(3000, 30, 15, "Alpha"), b = toneSong(3000, 60, 12, "Beta"),
                c = toneSong(3000, 90, 9, "Gamma");
    writeFile("a.ym", a);
    writeFile("b.ym", b);
    writeFile("c.ym", c);
    const size_t pace = 20 * 88200;
    const std::string play = std::string(TARVONEL_PLAY_BIN) + " --quality exact --loop --device " +
                             fileDevice(root_ / "capture.fifo");
    {
        FifoEnd reader(root_ / "capture.fifo", true, {}, pace);
        Terminal t(root_);
        t.waitFor("$");
        t.run(play + " a.ym b.ym c.ym; echo status=$?");
        t.waitFor("1/3  Alpha - Author");
        t.keys("n");
        t.waitFor("2/3  Beta - Author");
        t.keys("n");
        t.waitFor("3/3  Gamma - Author");
        t.keys("p");
        std::string screen;
        for (int i = 0; i < 100 && screen.find("Beta", screen.find("Gamma")) == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            screen = t.screen();
        }
        EXPECT_NE(screen.find("2/3  Beta", screen.find("Gamma")), std::string::npos) << screen;
        t.keys("q");
        t.waitFor("status=0");
        const std::vector<size_t> parts =
            partsOf(samplesOf(reader.finish()), {&a, &b, &c, &b}, true);
        EXPECT_EQ(parts.size(), 4u) << "not Alpha, Beta, Gamma and Beta again";
    }
    {
        FifoEnd reader(root_ / "capture.fifo", true, {}, pace);
        Terminal t(root_);
        t.waitFor("$");
        t.run(play + " a.ym");
        t.waitFor(" / 01:00  YM 6  loop");
        t.keys("+");  // already full: never louder
        t.keys("-");
        t.waitFor("loop  -1 dB");
        t.keys("-");
        t.waitFor("loop  -2 dB");
        t.keys("-");
        t.waitFor("loop  -3 dB");
        // Long enough for the samples at -3 dB to reach the FIFO.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t.keys("C-c");
        t.waitFor("-3 dB");
        const std::string shown = t.screen();
        EXPECT_EQ(shown.find("-3 dB$"), std::string::npos) << "the prompt on its own line";
        // The samples: Alpha at full volume, then at -1, -2 and -3 dB.
        const std::vector<int16_t> recorded = samplesOf(reader.finish());
        Reference reference(a, true);
        int volume = 0;
        size_t changes[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < recorded.size(); ++i) {
            int16_t sample;
            ASSERT_TRUE(reference.next(sample));
            auto scaled = [&](int db) { return sample * std::pow(10.0, db / 20.0); };
            while (volume < 4 && std::abs(recorded[i] - scaled(-volume)) > 1) {
                ++volume;
                if (volume < 4) changes[volume] = i;
            }
            ASSERT_LT(volume, 4) << "sample " << i << " is " << recorded[i] << " for " << sample;
        }
        EXPECT_EQ(volume, 3) << "it ends at -3 dB";
        EXPECT_LT(changes[1], changes[2]);
        EXPECT_LT(changes[2], changes[3]);
    }
}

// A signal that ends the player ends its progress line first, so that what
// the shell says next starts a line of its own.
TEST_F(PlayTest, ASignalEndsTheProgressLine) {
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    writeFile("song.lha", exampleSong());
    Terminal t(root_);
    t.waitFor("$");
    // The song's full path names this test's player alone among those running.
    const std::string command =
        std::string(TARVONEL_PLAY_BIN) + " --device null --loop " + (root_ / "song.lha").string();
    t.run(command);
    t.waitFor(" / 00:15  YM 6  loop");
    const std::string kill = "pkill -TERM -f '^" + command + "$'";
    ASSERT_EQ(std::system(kill.c_str()), 0);
    const std::string line = t.waitFor("Terminated");
    EXPECT_EQ(line.rfind("Terminated", 0), 0u) << line;
}

// Without a sound card ALSA's own errors stay quiet: one line says what
// failed and what may help.
TEST_F(PlayTest, NoSoundCardIsOneLine) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    writeFile("song.lha", exampleSong());
    writeFile("alsa.conf", {'#', '\n'});
    RunOptions options;
    options.environment = {"ALSA_CONFIG_PATH=" + (root_ / "alsa.conf").string()};
    const RunResult r = run({"song.lha"}, ".", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tarvonel-play: cannot open the sound device \"default\": ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("--device null"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--list-devices"), std::string::npos) << r.err;
}

TEST_F(PlayTest, ListsTheDevices) {
    if (!soundOutputAvailable()) GTEST_SKIP() << "the ALSA library is not installed";
    writeFile("alsa.conf", [] {
        const std::string conf =
            "pcm.quiet {\n    type null\n    hint.description \"Nothing heard\"\n}\n";
        return Bytes(conf.begin(), conf.end());
    }());
    RunOptions options;
    options.environment = {"ALSA_CONFIG_PATH=" + (root_ / "alsa.conf").string()};
    const RunResult r = run({"--list-devices"}, ".", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "quiet\n    Nothing heard\n");
}

// A refused song keeps its place in the list's count, a song without a title
// of its own shows its file's name, the status line names the kind and a
// layout that is not mono, and h and ? show the keys.
TEST_F(PlayTest, TheScreenCountsTheListAndNamesEverySong) {
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    writeFile("a.ym", toneSong(3000, 30, 15, "Alpha"));
    writeFile("bad.ym", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'});
    writeFile("c.ym", toneSong(3000, 60, 12, "Gamma"));
    Bytes ym3 = {'Y', 'M', '3', '!'};
    ym3.resize(4 + 14 * 3000, 0);
    writeFile("tune.ym", ym3);
    Terminal t(root_);
    t.waitFor("$");
    t.run(std::string(TARVONEL_PLAY_BIN) +
          " --device null --stereo abc --loop a.ym bad.ym c.ym tune.ym; echo status=$?");
    t.waitFor("1/4  Alpha - Author");
    t.waitFor(" / 01:00  YM 6  loop  ABC");
    t.keys("n");
    const std::string gamma = t.waitFor("3/4  Gamma - Author");
    EXPECT_EQ(gamma.rfind("3/4", 0), 0u) << "the refused song is counted: " << gamma;
    t.waitFor("bad.ym: this is not a song of a kind Tarvonel plays");
    t.keys("n");
    const std::string tune = t.waitFor("4/4  tune.ym");
    EXPECT_EQ(tune.find("Unknown"), std::string::npos) << tune;
    t.waitFor(" / 01:00  YM 3  loop  ABC");
    t.keys("p");
    t.waitFor("3/4  Gamma - Author");
    t.keys("h");
    t.waitFor("space  pause and resume");
    t.waitFor("h, ?   these keys");
    t.keys("q");
    t.waitFor("status=1");  // a song was refused
}

// A folder of the list that cannot be read is named, with the reason, and
// the rest of the list plays.
TEST_F(PlayTest, AFolderThatCannotBeReadIsNamed) {
    writeFile("songs/a.ym", toneSong(20, 30, 15, "Alpha"));
    writeFile("songs/locked/b.ym", toneSong(20, 60, 12, "Beta"));
    fs::permissions(root_ / "songs/locked", fs::perms::none);
    RunOptions options;
    options.unprivileged = true;
    const RunResult r = run({"--device", "unpaced", "songs"}, ".", options);
    fs::permissions(root_ / "songs/locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvonel-play: songs/locked: the folder cannot be read: Permission denied\n");
}

// The null device keeps real time, as a sound card does: a song can never
// end sooner than it lasts, however idle or busy the machine. The unpaced
// one takes it as fast as it renders.
TEST_F(PlayTest, TheNullDeviceKeepsRealTimeAndTheUnpacedOneDoesNot) {
    writeFile("song.lha", exampleSong());
    const auto started = std::chrono::steady_clock::now();
    const RunResult paced = run({"--device", "null", "--seconds", "0.6", "song.lha"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(paced.status, 0) << paced.err;
    EXPECT_GE(took, std::chrono::milliseconds(600));
    const RunResult r = run({"--device", "unpaced", "song.lha"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << "no terminal: nothing is shown";
}

TEST_F(PlayTest, RefusalsAndUsage) {
    writeFile("song.lha", exampleSong());
    writeFile("text.ym", {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"missing song",
         {"--device", "null", "missing.ym"},
         1,
         "missing.ym: the file does not exist"},
        {"unknown kind",
         {"--device", "null", "text.ym"},
         1,
         "text.ym: this is not a song of a kind"},
        {"device that cannot be opened",
         {"--device", "no-such-device", "song.lha"},
         1,
         "cannot open the sound device"},
        {"no song", {}, 2, "tarvonel-play: no song given (try tarvonel-play --help)\n"},
        {"unknown option",
         {"--volume", "3", "song.lha"},
         2,
         "tarvonel-play: unknown option --volume (try tarvonel-play --help)\n"},
        {"bad seconds", {"--seconds", "0", "song.lha"}, 2, "tarvonel-play: --seconds takes "},
        {"start that is no number", {"--start", "0x10", "song.lha"}, 2, "--start takes"},
        {"seconds with a sign", {"--seconds", "+2", "song.lha"}, 2, "--seconds takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A bad command line is one line, not the whole usage.
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST_F(PlayTest, WhatCannotBePlayedIsRefused) {
    Ym5Song song;
    song.frames = 10;
    struct Case {
        const char* name;
        uint16_t rate;
        std::vector<std::string> options;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"player rate 0", 0, {}, 1, "cannot be played: its player rate of 0 frames a second"},
        {"player rate 50000", 50000, {}, 1, "player rate of 50000 frames a second"},
        {"seconds far past any song", 50, {"--seconds", "1e300"}, 2, "(try tarvonel-play --help)"},
        {"seconds past the limit", 50, {"--seconds", "1000000001"}, 2, "at most 1000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        song.rate = c.rate;
        writeFile("song.ym", song.bytes());
        std::vector<std::string> args = {"--device", "null"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("song.ym");
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(PlayTest, DoubleDashEndsTheOptions) {
    writeFile("-song.lha", exampleSong());
    const RunResult r = run({"--device", "null", "--seconds", "0.5", "--", "-song.lha"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The keys as a user presses them, fast: several in one read, arrows at the
// end of the song, and a stop and continue from the shell (Ctrl-Z, fg).
TEST_F(PlayTest, KeysOnATerminal) {
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    Ym5Song song;
    song.frames = 3000;  // one minute at 50 Hz
    song.loop = 0;
    song.name = "Minute";
    writeFile("song.ym", song.bytes());
    Terminal t(root_);
    t.waitFor("$");
    t.run(std::string(TARVONEL_PLAY_BIN) + " --device null --loop song.ym");
    t.waitFor("Minute - Author");
    t.waitFor(" / 01:00  YM 6  loop");
    t.keys("Space");  // pause; the null device plays far faster than real time
    std::string line = t.waitFor("  paused  loop");
    t.keys("Home");   // no key of the player's: ignored
    t.keys("l l l");  // three in one go: loop off
    line = t.waitFor(" / 01:00  YM 6  paused");
    EXPECT_EQ(line.substr(5), " / 01:00  YM 6  paused") << "no leftovers of the longer line";
    const int start = std::stoi(line.substr(0, 2)) * 60 + std::stoi(line.substr(3, 2));

    t.keys("Right Right Right");
    const int expected = std::min(start + 15, 59);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02d:%02d / 01:00", expected / 60, expected % 60);
    t.waitFor(shown);

    // Forward within the last 5 s goes to the end, not back to the start.
    for (int i = 0; i < 14; ++i) t.keys("Right");
    t.waitFor("00:59 / 01:00  YM 6  paused");
    t.keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(t.waitFor(" / 01:00  YM 6  paused").substr(0, 5), "00:00");

    // Ctrl-Z and fg: the keys still come one at a time.
    t.keys("C-z");
    t.waitFor("Stopped");
    t.keys("-l fg");
    t.keys("Enter");
    t.keys("l");
    t.waitFor("00:59 / 01:00  YM 6  paused  loop");
    t.keys("Left");
    t.waitFor("00:54 / 01:00  YM 6  paused  loop");
    t.keys("q");
    t.waitFor("$ ");
    EXPECT_EQ(t.screen().find("^Z", t.screen().rfind("fg")), std::string::npos);
}

// The voice, layout and chip keys, as the progress line shows them; the
// layout key reopens a mono device with two channels and plays on.
TEST_F(PlayTest, VoiceLayoutAndChipKeys) {
    if (!Terminal::available()) GTEST_SKIP() << "tmux is not installed";
    Ym5Song song;
    song.frames = 3000;
    song.name = "Keys";
    writeFile("song.ym", song.bytes());
    Terminal t(root_);
    t.waitFor("$");
    t.run(std::string(TARVONEL_PLAY_BIN) + " --device null --loop song.ym");
    t.waitFor(" / 01:00  YM 6  loop");
    t.keys("1 3");
    t.waitFor("loop  A C muted");
    t.keys("1");
    t.waitFor("loop  C muted");
    t.keys("s");
    t.waitFor("C muted  ABC");
    t.keys("s c");
    t.waitFor("C muted  ACB  AY-3-8910");
    for (int i = 0; i < 5; ++i) t.keys("s");  // BAC, BCA, CAB, CBA, mono
    t.keys("c 3");
    // Back as it began: the line ends at "loop" once the keys are taken.
    std::string line;
    for (int i = 0; i < 250; ++i) {
        line = t.waitFor(" / 01:00  YM 6  loop");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.size() >= 4 && line.compare(line.size() - 4, 4, "loop") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(line.substr(5), " / 01:00  YM 6  loop");
    t.keys("q");
    t.waitFor("$ ");
}

TEST_F(PlayTest, WriteFailuresSayWhy) {
    for (const char* option : {"--version", "--help", "--list-devices"}) {
        SCOPED_TRACE(option);
        const std::string command = "cd '" + root_.string() + "' && " TARVONEL_PLAY_BIN " " +
                                    option + " > /dev/full 2> err.txt";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const Bytes said = readFile("err.txt");
        EXPECT_NE(std::string(said.begin(), said.end()).find("No space left on device"),
                  std::string::npos);
    }
}

TEST_F(PlayTest, VersionIsTheLibrarys) {
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("tarvonel-play ") + songLibraryVersion() + "\n");
}

}  // namespace
