// tarvonel-play as a user runs it, without a terminal (so with its keys off):
// what it plays on a real ALSA device, its refusals and exit statuses.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/sound_output.h"
#include "tarvonel.h"
#include "tests/support/program_test.h"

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
    for (const char* seconds : {"1.5", "20", "0.31"}) {
        SCOPED_TRACE(seconds);
        std::filesystem::remove(capture);
        const RunResult played =
            run({"--device", "capture", "--seconds", seconds, "--loop", "song.lha"}, ".", options);
        ASSERT_EQ(played.status, 0) << played.err;
        // tarvonel-wav renders the same song, looped, for the same time.
        const RunResult wav =
            runProgram(TARVONEL_WAV_BIN, {"--seconds", seconds, "-o", "-", "song.lha"});
        ASSERT_EQ(wav.status, 0);
        const Bytes rendered(wav.out.begin() + 44, wav.out.end());
        const Bytes recorded = readFile("capture.raw");
        ASSERT_GE(recorded.size(), rendered.size());
        EXPECT_EQ(Bytes(recorded.begin(), recorded.begin() + static_cast<long>(rendered.size())),
                  rendered);
        for (size_t i = rendered.size(); i < recorded.size(); ++i)
            ASSERT_EQ(recorded[i], 0) << "silence after the end";
    }
}

TEST_F(PlayTest, PlaysToTheSongsEndOnTheTestDevice) {
    writeFile("song.lha", exampleSong());
    const RunResult r = run({"--device", "test", "song.lha"});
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
        {"missing song", {"--device", "test", "missing.ym"}, 1, "File not Found"},
        {"unknown kind", {"--device", "test", "text.ym"}, 1, "Unknow YM format"},
        {"device that cannot be opened",
         {"--device", "test:fail", "song.lha"},
         1,
         "cannot open the sound device"},
        {"no song", {}, 2, "Usage: tarvonel-play"},
        {"unknown option", {"--volume", "3", "song.lha"}, 2, "Usage: tarvonel-play"},
        {"bad seconds", {"--seconds", "0", "song.lha"}, 2, "Usage: tarvonel-play"},
        {"two songs", {"song.lha", "song.lha"}, 2, "Usage: tarvonel-play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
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
        {"seconds far past any song", 50, {"--seconds", "1e300"}, 2, "Usage: tarvonel-play"},
        {"seconds past the limit", 50, {"--seconds", "1000000001"}, 2, "at most 1000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        song.rate = c.rate;
        writeFile("song.ym", song.bytes());
        std::vector<std::string> args = {"--device", "test"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("song.ym");
        const RunResult r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(PlayTest, DoubleDashEndsTheOptions) {
    writeFile("-song.lha", exampleSong());
    const RunResult r = run({"--device", "test", "--seconds", "0.5", "--", "-song.lha"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A terminal for the player: a tmux session of its own, on a socket of its
// own, running an interactive shell in the test's folder.
class Terminal {
  public:
    explicit Terminal(const fs::path& folder)
        : socket_("tarvonel-test-" + std::to_string(getpid())) {
        tmux("-f /dev/null new-session -d -s play -x 100 -y 20 -c '" + folder.string() +
             "' 'env -i PATH=/usr/bin:/bin TERM=xterm HOME=/tmp PS1=\"$ \" bash --norc "
             "--noprofile -i'");
    }
    ~Terminal() { tmux("kill-server"); }

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    // Keys as tmux names them ("Space", "Right", "C-z"), or text with -l.
    void keys(const std::string& keys) { tmux("send-keys -t play " + keys); }

    // The pane's text, each line without its trailing blanks.
    std::string screen() {
        const std::string command = "tmux -L " + socket_ + " capture-pane -p -t play";
        std::string text;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
            pclose(p);
        }
        return text;
    }

    // The last line of the pane that holds `text`, waiting up to 10 s for it.
    std::string waitFor(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            const std::string lines = screen();
            size_t at = lines.rfind(text);
            if (at != std::string::npos) {
                const size_t begin = lines.rfind('\n', at);
                const size_t end = lines.find('\n', at);
                return lines.substr(
                    begin == std::string::npos ? 0 : begin + 1,
                    end == std::string::npos ? std::string::npos : end - (begin + 1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "never shown: " << text << "\n" << screen();
        return "";
    }

  private:
    void tmux(const std::string& args) {
        const int ignored = std::system(("tmux -L " + socket_ + " " + args).c_str());
        static_cast<void>(ignored);
    }
    std::string socket_;
};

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
    t.keys("-l '" + std::string(TARVONEL_PLAY_BIN) + " --device test --loop song.ym'");
    t.keys("Enter");
    t.waitFor("Minute - Author");
    t.waitFor(" / 01:00  loop");
    t.keys("Space");  // pause; the test device plays far faster than real time
    std::string line = t.waitFor("  paused  loop");
    t.keys("Home");   // no key of the player's: ignored
    t.keys("l l l");  // three in one go: loop off
    line = t.waitFor(" / 01:00  paused");
    EXPECT_EQ(line.substr(5), " / 01:00  paused") << "no leftovers of the longer line";
    const int start = std::stoi(line.substr(0, 2)) * 60 + std::stoi(line.substr(3, 2));

    t.keys("Right Right Right");
    const int expected = std::min(start + 15, 59);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02d:%02d / 01:00", expected / 60, expected % 60);
    t.waitFor(shown);

    // Forward within the last 5 s goes to the end, not back to the start.
    for (int i = 0; i < 14; ++i) t.keys("Right");
    t.waitFor("00:59 / 01:00  paused");
    t.keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(t.waitFor(" / 01:00  paused").substr(0, 5), "00:00");

    // Ctrl-Z and fg: the keys still come one at a time.
    t.keys("C-z");
    t.waitFor("Stopped");
    t.keys("-l fg");
    t.keys("Enter");
    t.keys("l");
    t.waitFor("00:59 / 01:00  paused  loop");
    t.keys("Left");
    t.waitFor("00:54 / 01:00  paused  loop");
    t.keys("q");
    t.waitFor("$ ");
    EXPECT_EQ(t.screen().find("^Z", t.screen().rfind("fg")), std::string::npos);
}

TEST_F(PlayTest, VersionIsTheLibrarys) {
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("tarvonel-play ") + songLibraryVersion() + "\n");
}

}  // namespace
