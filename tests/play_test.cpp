// tarvonel-play as a user runs it, without a terminal (so with its keys off):
// what it plays on a real ALSA device, its refusals and exit statuses.
#include "audio/sound_output.h"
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
    for (const char* seconds : {"1.5", "20"}) {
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

}  // namespace
