// tarvonel-wav as a user runs it: the WAV it writes, its options, its
// refusals and exit statuses.
#include <cctype>
#include <map>
#include <memory>

#include "tarvonel.h"
#include "tests/support/program_test.h"
#include "tests/support/song_builder.h"

namespace {

class WavTest : public ProgramTest {
  protected:
    WavTest() : ProgramTest(TARVONEL_WAV_BIN) {}
};

// A four-frame song whose tone and volume change every frame, at 50 Hz,
// looping from frame 1.
Ym5Song fourFrames() {
    Ym5Song s;
    s.frames = 4;
    s.loop = 1;
    s.name = "Caf\xe9 \"4\"";
    s.streamGiven = true;
    for (uint32_t r = 0; r < 16; ++r) {
        for (uint32_t f = 0; f < 4; ++f) {
            const uint8_t values[16] = {
                static_cast<uint8_t>(40 + 30 * f), 0, 0, 0, 0, 0,    0, 0x3E,
                static_cast<uint8_t>(9 + f),       0, 0, 0, 0, 0xFF, 0, 0};
            s.stream.push_back(values[r]);
        }
    }
    return s;
}

uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

std::vector<int16_t> samplesOf(const Bytes& wav) {
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        out.push_back(static_cast<int16_t>(le(wav, i, 2)));
    return out;
}

// What the library renders for the song, one frame period per call, on a
// chip of the given clock (0: the song's own).
std::vector<int16_t> libraryRender(const Bytes& song, size_t samples, bool loop,
                                   uint32_t clock = 0) {
    YmSong* s = songCreate();
    songOpenMemory(s, song.data(), static_cast<int32_t>(song.size()));
    if (clock != 0) songSetChipClock(s, clock);
    songSetLoop(s, loop);
    // Whole periods, the last one cut, as tarvonel-wav renders.
    const size_t period = static_cast<size_t>(REPLAY_RATE / songGetPlayerRate(s));
    std::vector<int16_t> out(samples + period);
    for (size_t done = 0; done < samples; done += period) {
        songRender(s, out.data() + done, static_cast<int32_t>(period));
    }
    out.resize(samples);
    songDestroy(s);
    return out;
}

TEST_F(WavTest, WritesTheSongOnceBesideIt) {
    const Bytes song = fourFrames().bytes();
    writeFile("dir.x/song.ym", song);
    const RunResult r = run({"dir.x/song.ym"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"dir.x/song.ym", "dir.x/song.wav"}));
    const Bytes wav = readFile("dir.x/song.wav");
    ASSERT_EQ(wav.size(), 44u + 4 * 882 * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u) << "PCM";
    EXPECT_EQ(le(wav, 22, 2), 1u) << "mono";
    EXPECT_EQ(le(wav, 24, 4), 44100u);
    EXPECT_EQ(le(wav, 28, 4), 88200u);
    EXPECT_EQ(le(wav, 32, 2), 2u);
    EXPECT_EQ(le(wav, 34, 2), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le(wav, 40, 4), 4u * 882 * 2);
    EXPECT_EQ(samplesOf(wav), libraryRender(song, 4 * 882, false));
}

TEST_F(WavTest, LengthOptions) {
    const Bytes song = fourFrames().bytes();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        size_t samples;
        size_t firstFrame;  // the frame the WAV starts at
    };
    const Case cases[] = {
        {"seconds, looping as needed", {"--seconds", "2.5"}, 110250, 0},
        {"seconds rounded down", {"--seconds", "0.00001"}, 0, 0},
        {"three passes from loop frame 1", {"--loops", "3"}, (4 + 2 * 3) * 882, 0},
        {"one pass", {"--loops", "1"}, 4 * 882, 0},
        {"start 40 ms in", {"--start", "40"}, 2 * 882, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("song.ym", song);
        std::vector<std::string> args = c.options;
        args.push_back("song.ym");
        args.push_back("out.wav");
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> samples = samplesOf(readFile("out.wav"));
        ASSERT_EQ(samples.size(), c.samples);
        if (c.firstFrame == 0) {
            EXPECT_EQ(samples, libraryRender(song, c.samples, c.options[0] != "--start"));
        }
    }
}

// --min-seconds plays whole passes until the time has played, then the fade
// from the next loop boundary on: fourFrames' passes are 4 frames, then 3
// from its loop frame 1.
TEST_F(WavTest, MinSecondsFillsASlotWithWholePassesThenFades) {
    const Bytes song = fourFrames().bytes();
    writeFile("song.ym", song);
    struct Case {
        std::vector<std::string> options;
        size_t passes, fade;  // in frames of 882 samples
    };
    const Case cases[] = {
        {{"--min-seconds", "0.05"}, 4, 0},                   // one pass holds it
        {{"--min-seconds", "0.1", "--fade", "0.02"}, 7, 1},  // a second pass, then a frame's fade
        {{"--min-seconds", "0.17", "--fade", "0.04"}, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"song.ym", "out.wav"});
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> samples = samplesOf(readFile("out.wav"));
        ASSERT_EQ(samples.size(), (c.passes + c.fade) * 882);
        // The passes as the song plays them, looping.
        const std::vector<int16_t> looped = libraryRender(song, c.passes * 882, true);
        EXPECT_TRUE(std::equal(looped.begin(), looped.end(), samples.begin()));
        if (c.fade != 0) {
            EXPECT_EQ(samples.back(), 0);
        }
    }
    EXPECT_NE(run({"--min-seconds", "1", "--loops", "2", "song.ym"}).status, 0);
}

// A 200 Hz song (220.5 samples a frame) lasts its frames / 200 seconds, and
// from a start it holds the rest: frame k starts at sample
// floor(k x 44,100 / 200).
TEST_F(WavTest, ASongWhoseRateDoesNotDivideTheOutputKeepsItsTime) {
    Ym5Song ym;
    ym.rate = 200;
    ym.frames = 101;
    ym.loop = 0;
    writeFile("song.ym", ym.bytes());
    struct Case {
        std::vector<std::string> options;
        size_t samples;
    };
    const Case cases[] = {
        {{}, 101 * 44100 / 200},
        {{"--start", "100"}, 101 * 44100 / 200 - 20 * 44100 / 200},
        {{"--start", "105"}, 101 * 44100 / 200 - 21 * 44100 / 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back("song.ym");
        args.push_back("out.wav");
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samplesOf(readFile("out.wav")).size(), c.samples);
    }
}

// --stems writes beside OUT each voice alone, mono, as --solo gives it, and
// OUT itself as it is without --stems, every other option applying to each
// (the layout and the mutes to the mix alone).
TEST_F(WavTest, StemsAreEachVoiceAloneBesideTheMix) {
    writeFile("song.ym", fourFrames().bytes());
    struct Case {
        const char* name;
        std::vector<std::string> options, mixOnly;
    };
    const Case cases[] = {
        {"plain", {}, {}},
        {"stereo, 22050 Hz, floats, high, looped",
         {"--rate", "22050", "--float", "--quality", "high", "--loops", "3"},
         {"--stereo", "abc"}},
        {"from a start, a voice muted", {"--start", "40", "--seconds", "0.5"}, {"--mute", "b"}},
    };
    const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> all = c.options;
        all.insert(all.end(), c.mixOnly.begin(), c.mixOnly.end());
        const RunResult r = run(with(all, {"--stems", "song.ym", "out.wav"}));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(run(with(all, {"song.ym", "mix.wav"})).status, 0);
        EXPECT_EQ(readFile("out.wav"), readFile("mix.wav"));
        for (const char* voice : {"a", "b", "c"}) {
            ASSERT_EQ(run(with(c.options, {"--solo", voice, "song.ym", "solo.wav"})).status, 0);
            const std::string stem =
                std::string("out-") + static_cast<char>(voice[0] - 32) + ".wav";
            EXPECT_EQ(readFile(stem), readFile("solo.wav")) << stem;
        }
    }
    const RunResult toStdout = run({"--stems", "-o", "-", "song.ym"});
    EXPECT_NE(toStdout.status, 0);
    EXPECT_NE(toStdout.err.find("--stems writes files: not with -o -"), std::string::npos)
        << toStdout.err;
}

TEST_F(WavTest, FadeRampsTheLastSecondsToZero) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "plain.wav"}).status, 0);
    ASSERT_EQ(run({"--fade", "0.02", "song.ym", "faded.wav"}).status, 0);
    const std::vector<int16_t> plain = samplesOf(readFile("plain.wav"));
    const std::vector<int16_t> faded = samplesOf(readFile("faded.wav"));
    ASSERT_EQ(plain.size(), faded.size());
    const size_t fade = 882;  // 0.02 s
    const size_t start = plain.size() - fade;
    for (size_t i = 0; i < start; ++i) ASSERT_EQ(faded[i], plain[i]) << i;
    for (size_t j = 0; j < fade; ++j) {
        const int64_t expected = static_cast<int64_t>(plain[start + j]) *
                                 static_cast<int64_t>(fade - 1 - j) /
                                 static_cast<int64_t>(fade - 1);
        ASSERT_EQ(faded[start + j], expected) << j;
    }
    EXPECT_EQ(faded.back(), 0);
}

TEST_F(WavTest, StandardOutputCarriesOnlyTheWav) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "file.wav"}).status, 0);
    const RunResult r = run({"-o", "-", "song.ym"});
    EXPECT_EQ(r.status, 0);
    const Bytes file = readFile("file.wav");
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), file);
    EXPECT_EQ(files(), (std::set<std::string>{"song.ym", "file.wav"}));
}

// A small reader of the flat JSON object --info --json prints.
std::map<std::string, std::string> parseFlatJson(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t i = text.find('{');
    auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    auto readString = [&] {
        std::string s;
        ++i;  // the opening quote
        while (i < text.size() && text[i] != '"') {
            if (text[i] == '\\') {
                const char e = text[++i];
                if (e == 'u') {
                    s += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                } else {
                    s += e;
                }
            } else {
                s += text[i];
            }
            ++i;
        }
        ++i;
        return s;
    };
    ++i;
    while (true) {
        skipSpace();
        if (i >= text.size() || text[i] == '}') break;
        const std::string key = readString();
        skipSpace();
        ++i;  // the colon
        skipSpace();
        if (text[i] == '"') {
            out[key] = readString();
        } else {
            const size_t end = text.find_first_of(",}", i);
            out[key] = std::string(1, '#').append(text, i, end - i);
            i = end;
        }
        skipSpace();
        if (text[i] == ',') ++i;
    }
    return out;
}

TEST_F(WavTest, InfoAsTextAndJson) {
    writeFile("song.ym", fourFrames().bytes());
    const RunResult text = run({"--info", "song.ym"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "Name:    Caf\xe9 \"4\"\nAuthor:  Author\nComment: Comment\nType:    YM 6\n"
              "Player:  YM-Chip driver.\nLength:  0:00.080\n");
    const RunResult json = run({"--info", "--json", "song.ym"});
    EXPECT_EQ(json.status, 0);
    const auto fields = parseFlatJson(json.out);
    EXPECT_EQ(fields.at("name"), "Caf\xc3\xa9 \"4\"") << "Latin-1 as UTF-8";
    EXPECT_EQ(fields.at("author"), "Author");
    EXPECT_EQ(fields.at("comment"), "Comment");
    EXPECT_EQ(fields.at("type"), "YM 6");
    EXPECT_EQ(fields.at("player"), "YM-Chip driver.");
    EXPECT_EQ(fields.at("durationMs"), "#80");
    EXPECT_EQ(files(), std::set<std::string>{"song.ym"});
}

// Lengths as every program shows them: hours from an hour on.
TEST_F(WavTest, InfoShowsHoursFromAnHourOn) {
    struct Case {
        uint32_t frames;
        uint16_t rate;
        const char* length;
    };
    for (const Case& c : {Case{3599, 1, "59:59.000"}, Case{3600, 1, "1:00:00.000"},
                          Case{48695, 1, "13:31:35.000"}, Case{3, 2, "0:01.500"}}) {
        SCOPED_TRACE(c.length);
        Ym5Song song;
        song.frames = c.frames;
        song.rate = c.rate;
        writeFile("song.ym", song.bytes());
        const RunResult r = run({"--info", "song.ym"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("Length:  ") + c.length + "\n"), std::string::npos)
            << r.out;
    }
}

// A song the user may not read is said as such, not as a missing file.
TEST_F(WavTest, AnUnreadableSongIsSaidAsSuch) {
    writeFile("song.ym", fourFrames().bytes());
    fs::permissions(root_ / "song.ym", fs::perms::none);
    RunOptions options;
    options.unprivileged = true;
    const RunResult r = run({"--info", "song.ym"}, ".", options);
    fs::permissions(root_ / "song.ym", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvonel-wav: song.ym: the file cannot be read: permission denied\n");
}

TEST_F(WavTest, RefusedSongsLeaveNoFile) {
    writeFile("ym4.ym", {'Y', 'M', '4', '!', 0, 0, 0, 0});
    writeFile("text.ym", {'h', 'e', 'l', 'l', 'o'});
    writeFile("song.wav", {'o', 'l', 'd'});
    std::filesystem::create_directory(root_ / "folder");
    struct Case {
        const char* name;
        const char* song;
        const char* message;
    };
    const Case cases[] = {
        {"missing", "missing.ym", "tarvonel-wav: missing.ym: the file does not exist\n"},
        {"refused kind", "ym4.ym",
         "tarvonel-wav: ym4.ym: YM4 songs cannot be played: no player for them exists\n"},
        {"unknown kind", "text.ym",
         "tarvonel-wav: text.ym: this is not a song of a kind Tarvonel plays\n"},
        {"a folder", "folder", "tarvonel-wav: folder: this is a folder, not a song file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({c.song, "song.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(readFile("song.wav"), (Bytes{'o', 'l', 'd'}));
    }
    EXPECT_EQ(files(), (std::set<std::string>{"ym4.ym", "text.ym", "song.wav"}));
}

TEST_F(WavTest, BadCommandLinesGiveUsage) {
    writeFile("song.ym", fourFrames().bytes());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "song.ym"},
        {"song.ym", "--loops"},
        {"--loops", "0", "song.ym"},
        {"--loops", "x", "song.ym"},
        {"--seconds", "-1", "song.ym"},
        {"--fade", "nan", "song.ym"},
        {"--start", "-5", "song.ym"},
        {"--start", "0x10", "song.ym"},
        {"--seconds", "0x10", "song.ym"},
        {"--seconds", "1e3", "song.ym"},
        {"--seconds", "+2", "song.ym"},
        {"--seconds", "2.", "song.ym"},
        {"--fade", "inf", "song.ym"},
        {"--loops", "2x", "song.ym"},
        {"--json", "song.ym"},
        {"--loops", "2", "--seconds", "3", "song.ym"},
        {"song.ym", "a.wav", "b.wav"},
        {"-o", "a.wav", "song.ym", "b.wav"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(" (try tarvonel-wav --help)\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line, not the usage";
    }
    EXPECT_EQ(files(), std::set<std::string>{"song.ym"});
}

TEST_F(WavTest, RefusesToOverwriteTheSong) {
    writeFile("song.wav", fourFrames().bytes());
    const RunResult r = run({"song.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile("song.wav"), fourFrames().bytes());
}

TEST_F(WavTest, OutputOntoAFifoIsWrittenIntoIt) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "file.wav"}).status, 0);
    FifoEnd reader(root_ / "out.fifo", true);
    const RunResult r = run({"-o", "out.fifo", "song.ym"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(reader.finish(), readFile("file.wav"));
    struct stat st;
    ASSERT_EQ(stat((root_ / "out.fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files(), (std::set<std::string>{"song.ym", "file.wav"}));
}

TEST_F(WavTest, SongFromAFifoIsRead) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "file.wav"}).status, 0);
    FifoEnd writer(root_ / "song.fifo", false, fourFrames().bytes());
    const RunResult r = run({"song.fifo", "fifo.wav"});
    writer.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("fifo.wav"), readFile("file.wav"));
}

// A file-size limit makes the write fail: the program says so and leaves
// nothing, rather than being killed by SIGXFSZ.
TEST_F(WavTest, FileSizeLimitIsAWriteError) {
    writeFile("song.ym", fourFrames().bytes());
    RunOptions options;
    options.fileSizeLimit = 1000;
    const RunResult r = run({"--seconds", "2", "song.ym", "out.wav"}, ".", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tarvonel-wav: error when writing out.wav: File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files(), std::set<std::string>{"song.ym"});
}

// Every signal whose default action ends the program, a broken pipe
// included; those a sanitizer takes for itself (SIGSEGV, SIGBUS, ...) are left
// out here.
TEST_F(WavTest, SignalsLeaveNoTemporaryFile) {
    writeFile("song.ym", fourFrames().bytes());
    for (const int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
          SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(sig);
        RunOptions options;
        options.signal = sig;
        // Nearly 13.5 hours: the signal comes long before the WAV is written.
        const RunResult r = run({"--seconds", "48000", "song.ym", "out.wav"}, ".", options);
        EXPECT_EQ(r.status, -sig);
        EXPECT_EQ(files(), std::set<std::string>{"song.ym"});
    }
}

// One number syntax for every option: digits, for seconds with a fraction,
// blanks around allowed.
TEST_F(WavTest, NumbersAreReadOneWay) {
    writeFile("song.ym", fourFrames().bytes());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        size_t samples;
    };
    const Case cases[] = {
        {"blanks before", {"--seconds", " 2"}, 88200},
        {"blanks after", {"--seconds", "2 "}, 88200},
        {"a fraction", {"--seconds", "0.7"}, 30870},
        {"a tab and a fraction", {"--seconds", "\t0.31\t"}, 13671},
        {"start with blanks", {"--start", " 40 "}, 2 * 882},
        {"loops with blanks", {"--loops", " 2"}, (4 + 3) * 882},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "-", "song.ym"});
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samplesOf(Bytes(r.out.begin(), r.out.end())).size(), c.samples);
    }
    const RunResult hex = run({"--start", "0x10", "song.ym"});
    EXPECT_EQ(hex.status, 2);
    EXPECT_NE(hex.err.find("--start takes a whole number of milliseconds, not \"0x10\""),
              std::string::npos)
        << hex.err;
}

// Every write that fails says why: the WAV, and what goes to standard output.
TEST_F(WavTest, WriteFailuresSayWhy) {
    writeFile("song.ym", fourFrames().bytes());
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"--info", {"--info", "song.ym"}},
        {"--info --json", {"--info", "--json", "song.ym"}},
        {"--version", {"--version"}},
        {"--help", {"--help"}},
        {"the WAV on standard output", {"-o", "-", "song.ym"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command = "cd '" + root_.string() + "' && " TARVONEL_WAV_BIN;
        for (const std::string& a : c.args) command += " '" + a + "'";
        const std::string err = (root_ / "err.txt").string();
        const int status = std::system((command + " > /dev/full 2> " + err).c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(err);
        const std::string said{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    }
}

TEST_F(WavTest, ClosedStandardOutput) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "file.wav"}).status, 0);
    RunOptions options;
    options.closedFds = {1};
    const RunResult r = run({"song.ym", "-o", "out.wav"}, ".", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile("out.wav"), readFile("file.wav"));
}

// Refusals that are not a bad command line: status 1, the reason, no usage
// text and no file.
TEST_F(WavTest, WhatCannotBeRenderedIsRefusedWithItsReason) {
    writeFile("song.ym", fourFrames().bytes());
    Ym5Song noRate = fourFrames();
    noRate.rate = 0;
    writeFile("norate.ym", noRate.bytes());
    Ym5Song fast = fourFrames();
    fast.rate = 50000;
    writeFile("fast.ym", fast.bytes());
    fs::create_directory(root_ / "dir.wav");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {"seconds past what a WAV holds",
         {"--seconds", "1000000000000000", "song.ym", "out.wav"},
         "too long for a WAV file"},
        {"seconds far past it",
         {"--seconds", "18446744073709551615.5", "song.ym", "out.wav"},
         "too long"},
        {"passes past it", {"--loops", "1000000", "song.ym", "out.wav"}, "too long"},
        {"player rate 0",
         {"norate.ym", "out.wav"},
         "cannot be played: its player rate of 0 frames a second is not from 1 to 44100"},
        {"player rate above the output rate",
         {"fast.ym", "out.wav"},
         "player rate of 50000 frames a second"},
        {"start at the end", {"--start", "80", "song.ym", "out.wav"}, "--start 80 is not before"},
        {"start past the end",
         {"--start", "999999", "song.ym", "out.wav"},
         "the song's end (0:00.080)"},
        {"a folder as OUT", {"-o", "dir.wav", "song.ym"}, "cannot create dir.wav: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
    }
    EXPECT_EQ(files(), (std::set<std::string>{"song.ym", "norate.ym", "fast.ym"}));
}

TEST_F(WavTest, FadeLongerThanTheWavFadesAllOfIt) {
    writeFile("song.ym", fourFrames().bytes());
    ASSERT_EQ(run({"song.ym", "plain.wav"}).status, 0);
    for (const char* fade : {"1", "18446744073709551615"}) {
        SCOPED_TRACE(fade);
        ASSERT_EQ(run({"--fade", fade, "song.ym", "faded.wav"}).status, 0);
        const std::vector<int16_t> plain = samplesOf(readFile("plain.wav"));
        const std::vector<int16_t> faded = samplesOf(readFile("faded.wav"));
        ASSERT_EQ(faded.size(), plain.size());
        const int64_t n = static_cast<int64_t>(plain.size());
        for (int64_t j = 0; j < n; ++j)
            ASSERT_EQ(faded[static_cast<size_t>(j)],
                      plain[static_cast<size_t>(j)] * (n - 1 - j) / (n - 1))
                << j;
    }
}

TEST_F(WavTest, DoubleDashEndsTheOptions) {
    writeFile("-song.ym", fourFrames().bytes());
    const RunResult r = run({"--", "-song.ym", "-out.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(samplesOf(readFile("-out.wav")), libraryRender(fourFrames().bytes(), 4 * 882, false));
}

Bytes playFixture(const std::string& name) {
    std::ifstream in(std::string(TARVONEL_FIXTURES) + "/play/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every kind the play loader takes renders, and --info names it.
TEST_F(WavTest, EveryKindRendersAndIsNamed) {
    struct Case {
        const char* song;
        const char* type;
    };
    const Case cases[] = {
        {"ym2-drum.ym", "YM 2"},
        {"ym3b-loop.ym", "YM 3b"},
        {"ym6-frame-major.ym", "YM 6"},
        {"ym5-drums.ym", "YM 5 (digidrums)"},
        {"ym6-drums-4bit.ym", "YM 6 (digidrums)"},
        {"vtx-ay.vtx", "VTX (AY-3-8910)"},
        {"vtx-ym-old.vtx", "VTX (YM2149)"},
        {"psg-cut.psg", "PSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        const Bytes song = playFixture(c.song);
        writeFile("song.ym", song);
        const RunResult info = run({"--info", "--json", "song.ym"});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(parseFlatJson(info.out).at("type"), c.type);
        const RunResult r = run({"--loops", "2", "-o", "-", "song.ym"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> samples = samplesOf(Bytes(r.out.begin(), r.out.end()));
        EXPECT_EQ(samples, libraryRender(song, samples.size(), true));
        EXPECT_GT(samples.size(), 0u);
    }
}

// --clock plays the song on a chip of another clock; the song's own
// stays otherwise. PSG songs carry none of their own.
TEST_F(WavTest, ClockReplacesTheSongsOwn) {
    const Bytes song = playFixture("psg-cut.psg");
    writeFile("song.psg", song);
    const RunResult own = run({"--seconds", "0.5", "-o", "-", "song.psg"});
    const RunResult msx = run({"--clock", "1789772", "--seconds", "0.5", "-o", "-", "song.psg"});
    ASSERT_EQ(own.status, 0) << own.err;
    ASSERT_EQ(msx.status, 0) << msx.err;
    const std::vector<int16_t> a = samplesOf(Bytes(own.out.begin(), own.out.end()));
    const std::vector<int16_t> b = samplesOf(Bytes(msx.out.begin(), msx.out.end()));
    EXPECT_EQ(a, libraryRender(song, a.size(), true));
    EXPECT_EQ(b, libraryRender(song, b.size(), true, 1789772));
    EXPECT_NE(a, b);
    for (const char* clock : {"99999", "10000001", "2MHz"}) {
        SCOPED_TRACE(clock);
        const RunResult bad = run({"--clock", clock, "song.psg"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("--clock takes a clock in Hz from 100000 to 10000000"),
                  std::string::npos)
            << bad.err;
    }
}

// --info shows what VTX and PSG songs say of themselves; JSON gives every
// song's own chip and layout.
TEST_F(WavTest, InfoShowsTheDetailsOfVtxAndPsg) {
    writeFile("song.vtx", playFixture("vtx-ay.vtx"));
    const RunResult text = run({"--info", "song.vtx"});
    EXPECT_EQ(text.out,
              "Name:    Title\nAuthor:  Author\nComment: Comment\nProgram: Program\n"
              "Tracker: Tracker\nYear:    1999\nType:    VTX (AY-3-8910)\n"
              "Chip:    AY-3-8910\nStereo:  abc\nLength:  0:01.200\n");
    struct Case {
        const char* song;
        std::map<std::string, std::string> fields;
    };
    const Case cases[] = {
        {"vtx-ay.vtx",
         {{"program", "Program"},
          {"tracker", "Tracker"},
          {"year", "#1999"},
          {"chip", "AY-3-8910"},
          {"layout", "abc"}}},
        {"vtx-ym-old.vtx",
         {{"program", "#null"}, {"year", "#0"}, {"chip", "YM2149"}, {"layout", "mono"}}},
        {"psg-all.psg", {{"program", "#null"}, {"chip", "AY-3-8910"}, {"layout", "abc"}}},
        {"ym5-drums.ym", {{"tracker", "#null"}, {"chip", "YM2149"}, {"layout", "mono"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        writeFile("song.bin", playFixture(c.song));
        const auto got = parseFlatJson(run({"--info", "--json", "song.bin"}).out);
        for (const auto& [key, value] : c.fields) EXPECT_EQ(got.at(key), value) << key;
    }
}

// What a song does not have is null in JSON and no line in the text, never
// an empty text: texts that are empty or only the fixed words of a YM2 or YM3
// song, the player of songs that are not YM songs, a check string. A check
// string that is not the standard one is said.
TEST_F(WavTest, InfoGivesNullForWhatASongDoesNotHave) {
    Ym5Song odd = fourFrames();
    odd.check = "Tq!9\x01zz0";
    struct Case {
        const char* name;
        Bytes song;
        std::map<std::string, std::string> fields;
        const char* text;  // the --info lines
    };
    const Case cases[] = {
        {"YM3: placeholder texts",
         ym3Song(2),
         {{"name", "#null"},
          {"author", "#null"},
          {"comment", "#null"},
          {"player", "YM-Chip driver."},
          {"checkString", "#null"},
          {"standardCheckString", "#null"}},
         "Type:    YM 3\nPlayer:  YM-Chip driver.\nLength:  0:00.040\n"},
        {"VTX with empty texts: no texts, no player",
         playFixture("vtx-ay-acb.vtx"),
         {{"name", "#null"}, {"author", "#null"}, {"comment", "#null"}, {"player", "#null"}},
         "Year:    2024\nType:    VTX (AY-3-8910)\nChip:    AY-3-8910\nStereo:  acb\n"
         "Length:  0:00.600\n"},
        {"PSG: no player", playFixture("psg-all.psg"), {{"player", "#null"}}, nullptr},
        {"YM6 with the standard check string",
         fourFrames().bytes(),
         {{"checkString", "VoRtIxE!"}, {"standardCheckString", "#true"}},
         nullptr},
        {"YM6 with another",
         odd.bytes(),
         {{"checkString", "Tq!9\x01zz0"}, {"standardCheckString", "#false"}},
         "Name:    Caf\xe9 \"4\"\nAuthor:  Author\nComment: Comment\nType:    YM 6\n"
         "Player:  YM-Chip driver.\nCheck:   \"Tq!9?zz0\", not the standard \"VoRtIxE!\"\n"
         "Length:  0:00.080\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("song.bin", c.song);
        const RunResult json = run({"--info", "--json", "song.bin"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.out.find(": \"\""), std::string::npos) << json.out;
        const auto got = parseFlatJson(json.out);
        for (const auto& [key, value] : c.fields) EXPECT_EQ(got.at(key), value) << key;
        if (c.text != nullptr) {
            EXPECT_EQ(run({"--info", "song.bin"}).out, c.text);
        }
    }
}

// What songRead gives for the song with the output settings, twice through
// its loop: the reference for the output options.
std::vector<uint8_t> libraryRead(const Bytes& song, int32_t rate, int32_t channels, int32_t layout,
                                 uint32_t mask, int32_t chip, bool floats) {
    YmSong* s = songCreate();
    songOpenMemory(s, song.data(), static_cast<int32_t>(song.size()));
    songSetOutput(s, rate, channels);
    songSetStereo(s, layout, 80);
    songSetVoiceMask(s, mask);
    songSetChipModel(s, chip);
    songSetPlayLength(s, songGetPassLength(s, 2), 0);
    const uint64_t frames = songGetPassLength(s, 2);
    std::vector<uint8_t> out(static_cast<size_t>(frames) * static_cast<size_t>(channels) *
                             (floats ? 4 : 2));
    if (floats) {
        songReadFloat(s, reinterpret_cast<float*>(out.data()), static_cast<int32_t>(frames));
    } else {
        songRead(s, reinterpret_cast<int16_t*>(out.data()), static_cast<int32_t>(frames));
    }
    songDestroy(s);
    return out;
}

// --rate, --stereo, --mute and --solo, --chip and --float: the WAV's header
// says what it holds, and its samples are what songRead gives with the same
// settings.
TEST_F(WavTest, OutputOptions) {
    struct Case {
        const char* name;
        const char* song;
        std::vector<std::string> options;
        int32_t rate, channels, layout;
        uint32_t mask;
        int32_t chip;
        bool floats;
    };
    const Case cases[] = {
        {"48 kHz", "ym5-drums.ym", {"--rate", "48000"}, 48000, 1, STEREO_MONO, 7, CHIP_AUTO, false},
        {"abc stereo",
         "ym6-drums-signed.ym",
         {"--stereo", "abc"},
         44100,
         2,
         STEREO_ABC,
         7,
         CHIP_AUTO,
         false},
        {"the song's own layout: a PSG's ABC",
         "psg-cut.psg",
         {"--stereo", "auto"},
         44100,
         2,
         STEREO_AUTO,
         7,
         CHIP_AUTO,
         false},
        {"the song's own layout: a YM song's mono",
         "ym5-drums.ym",
         {"--stereo", "auto"},
         44100,
         1,
         STEREO_MONO,
         7,
         CHIP_AUTO,
         false},
        {"mute b, an AY",
         "ym5-drums.ym",
         {"--mute", "b", "--chip", "ay"},
         44100,
         1,
         STEREO_MONO,
         5,
         CHIP_AY8910,
         false},
        {"solo ac at 22050 in cba",
         "vtx-ay.vtx",
         {"--solo", "CA", "--rate", "22050", "--stereo", "cba"},
         22050,
         2,
         STEREO_CBA,
         5,
         CHIP_AUTO,
         false},
        {"floats", "vtx-ym-old.vtx", {"--float"}, 44100, 1, STEREO_MONO, 7, CHIP_AUTO, true},
        {"stereo floats at 96 kHz on a YM2149",
         "psg-all.psg",
         {"--float", "--stereo", "bac", "--rate", "96000", "--chip", "ym"},
         96000,
         2,
         STEREO_BAC,
         7,
         CHIP_YM2149,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes song = playFixture(c.song);
        writeFile("song.bin", song);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--loops", "2", "-o", "-", "song.bin"});
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes wav(r.out.begin(), r.out.end());
        const uint32_t bytes = c.floats ? 4 : 2;
        const size_t header = c.floats ? 58 : 44;
        ASSERT_GE(wav.size(), header);
        EXPECT_EQ(le(wav, 20, 2), c.floats ? 3u : 1u) << "format";
        EXPECT_EQ(le(wav, 22, 2), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(le(wav, 24, 4), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(le(wav, 28, 4), static_cast<uint32_t>(c.rate * c.channels) * bytes);
        EXPECT_EQ(le(wav, 32, 2), static_cast<uint32_t>(c.channels) * bytes);
        EXPECT_EQ(le(wav, 34, 2), 8 * bytes);
        EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
        EXPECT_EQ(le(wav, header - 4, 4), wav.size() - header) << "the data chunk's size";
        if (c.floats) {
            EXPECT_EQ(std::string(wav.begin() + 38, wav.begin() + 42), "fact");
            EXPECT_EQ(le(wav, 46, 4), (wav.size() - header) / (bytes * c.channels));
        }
        EXPECT_EQ(std::string(wav.begin() + static_cast<long>(header) - 8,
                              wav.begin() + static_cast<long>(header) - 4),
                  "data");
        EXPECT_EQ(Bytes(wav.begin() + static_cast<long>(header), wav.end()),
                  libraryRead(song, c.rate, c.channels, c.layout, c.mask, c.chip, c.floats));
    }
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--rate", "7999"},
                                                                 {"--stereo", "abd"},
                                                                 {"--separation", "101"},
                                                                 {"--mute", "d"},
                                                                 {"--mute", "a", "--solo", "b"},
                                                                 {"--chip", "sid"}}) {
        std::vector<std::string> args = bad;
        args.push_back("song.bin");
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
    }
}

// --seconds renders whole frame periods and cuts the last one, so a shorter
// WAV is the start of a longer one; the fade ramps over what is kept.
TEST_F(WavTest, ShorterWavsAreTheStartOfLongerOnes) {
    writeFile("song.ym", fourFrames().bytes());
    const RunResult shorter = run({"--seconds", "0.31", "-o", "-", "song.ym"});
    const RunResult longer = run({"--seconds", "0.5", "-o", "-", "song.ym"});
    ASSERT_EQ(shorter.status, 0);
    ASSERT_EQ(longer.status, 0);
    const std::vector<int16_t> a = samplesOf(Bytes(shorter.out.begin(), shorter.out.end()));
    const std::vector<int16_t> b = samplesOf(Bytes(longer.out.begin(), longer.out.end()));
    ASSERT_EQ(a.size(), 13671u) << "0.31 s is 15 frame periods and 441 samples";
    EXPECT_EQ(a, std::vector<int16_t>(b.begin(), b.begin() + static_cast<long>(a.size())));

    const RunResult faded = run({"--seconds", "0.31", "--fade", "0.01", "-o", "-", "song.ym"});
    const std::vector<int16_t> f = samplesOf(Bytes(faded.out.begin(), faded.out.end()));
    ASSERT_EQ(f.size(), a.size());
    const size_t fade = 441, start = a.size() - fade;
    for (size_t j = 0; j < fade; ++j) {
        ASSERT_EQ(f[start + j], static_cast<int64_t>(a[start + j]) *
                                    static_cast<int64_t>(fade - 1 - j) /
                                    static_cast<int64_t>(fade - 1));
    }
}

TEST_F(WavTest, DamagedArchivesOfEveryLevelLeaveNoFile) {
    for (const char* name :
         {"ym3_8193.ym.level1.lzh", "ym3_8193.ym.level2.lzh", "ym3_8193.ym.lh0.lzh"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(TARVONEL_FIXTURES) + "/" + name, std::ios::binary);
        Bytes archive(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(archive.size(), 100u);
        writeFile("good.lzh", archive);
        EXPECT_EQ(run({"good.lzh", "good.wav"}).status, 0);
        archive[archive.size() - 40] ^= 0x08;
        writeFile("bad.lzh", archive);
        const RunResult r = run({"bad.lzh", "bad.wav"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tarvonel-wav: bad.lzh: the "), std::string::npos) << r.err;
        EXPECT_EQ(files(), (std::set<std::string>{"good.lzh", "good.wav", "bad.lzh"}));
        fs::remove(root_ / "good.wav");
    }
}

TEST_F(WavTest, VersionIsTheLibrarys) {
    const RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("tarvonel-wav ") + songLibraryVersion() + "\n");
}

}  // namespace
