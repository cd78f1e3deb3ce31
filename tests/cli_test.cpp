// The converter as a user runs it: the built program in a temporary folder,
// its exact standard output, its exit status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/program_test.h"
#include "tests/support/song_builder.h"

namespace {

// Each test puts input files into its folder, starts the program with run, and checks the exit
// status, the console text and the set of files left behind. The expected text is put together
// from kBanner, creating, loading and kSongLines in the order the program prints them, so a
// missing piece shows how far a run got. Expected songs come from Ym6Output::of, applied to the
// same Ym5Song that made the input. Loops that need an empty folder for each case call TearDown
// and SetUp themselves.
const std::string kBanner = "Tarvonel " TARVONEL_VERSION
                            " (c) 2026 the Tarvonel developers\r\n"
                            "Unpacks and de-interleaves YM3, YM5, YM6, VTX, PSG, VGM, AY and SNDH "
                            "files; built on the Tarvonel song "
                            "library.\r\n"
                            "Tarvonel song library (c) 2026 the Tarvonel developers,\r\n"
                            "released under the MIT licence.\r\n";
// Printed after the banner for wrong arguments, where it must be the whole rest of the output, and
// for --help, where more text follows it.
const std::string kUsage =
    "Usage: Tarvonel <ym music file>\r\n"
    "       Tarvonel --any-check-string <ym music file>\r\n"
    "       Tarvonel --subsong N <music file of several songs>\r\n"
    "       Tarvonel --rate HZ|auto <music file that is a program>\r\n"
    "       Tarvonel --effects on|off <SNDH file>\r\n"
    "       Tarvonel --vgm|--vgz [--subsong N] <music file>\r\n"
    "The song is a YM3, YM5 or YM6 (interleaved, no digidrums), VTX, PSG, VGM, AY or\r\n"
    "SNDH file, plain or packed in an LHA archive; --help tells more.\r\n";

// The program prints this line before it opens the input, so it is expected even when the input is
// missing or refused. The text is compared byte for byte.
std::string creating(const std::string& output) {
    return "Creating unpacked and deInterleaved ouput file " + output + "\r\n";
}
// This line ends in a bare \n while the banner and the creating line end in \r\n; the exact
// comparisons depend on that difference.
std::string loading(const std::string& input) {
    return "Loading input .YM file \"" + input + "\"...\n";
}

// The console lines and converted file of the plain test song.
const Ym5Song kSong = [] {
    Ym5Song s;
    // Must agree with "Frame:4" in kSongLines. The other lines there describe the fields that are
    // left at their defaults.
    s.frames = 4;
    return s;
}();
const std::string kSongLines =
    "Frame:4 \r\nAttribs:1 \r\nDrums:0 \r\nClock to:2000000 \r\nPlayer rate to:50 \r\n"
    "Loop frame:1 \r\nSkip:0 \r\nSong name:Name \r\nSong author:Author \r\n"
    "Song comment:Comment \r\n";
// Built from kSong, so it has to stay below it: constants of one source file are initialised from
// top to bottom.
const Bytes kConverted = Ym6Output::of(kSong).bytes();

class ConverterTest : public ProgramTest {
  protected:
    ConverterTest() : ProgramTest(TARVONEL_BIN) {}
};

TEST_F(ConverterTest, OutputIsNamedAfterTheTextBeforeTheFirstDot) {
    struct Case {
        const char* name;
        const char* input;  // where the song is, from the test folder
        const char* cwd;
        const char* arg;
        const char* output;  // where the converted file must be, from the test folder
        const char* printedOutput;
    };
    // The first dot of the whole argument counts, folders included. "music.old/tune.ym" is cut to
    // "music", so the output lands beside the folder and not in it, and "../tune.ym" is cut to
    // nothing, which leaves "_vexa.ym" in the current folder.
    const Case cases[] = {
        {"plain name", "song.ym", ".", "song.ym", "song_vexa.ym", "song_vexa.ym"},
        {"no dot", "song", ".", "song", "song_vexa.ym", "song_vexa.ym"},
        {"two dots", "tune.lha.ym", ".", "tune.lha.ym", "tune_vexa.ym", "tune_vexa.ym"},
        {"dot in a folder", "music.old/tune.ym", ".", "music.old/tune.ym", "music_vexa.ym",
         "music_vexa.ym"},
        {"leading ./", "tune.ym", ".", "./tune.ym", "_vexa.ym", "_vexa.ym"},
        {"leading ../", "tune.ym", "sub", "../tune.ym", "sub/_vexa.ym", "_vexa.ym"},
        {"folder without dots", "a/b/song.ym", ".", "a/b/song.ym", "a/b/song_vexa.ym",
         "a/b/song_vexa.ym"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, because the exact set of files is compared below and
        // earlier outputs would be counted.
        TearDown();
        SetUp();
        writeFile(c.input, kSong.bytes());
        // Only "sub" is new here. For "." the folder already exists, and create_directories
        // accepts that.
        fs::create_directories(root_ / c.cwd);
        const RunResult r = run({c.arg}, c.cwd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + creating(c.printedOutput) + loading(c.arg) + kSongLines);
        EXPECT_EQ(files(), (std::set<std::string>{c.input, c.output}));
        EXPECT_EQ(readFile(c.output), kConverted);
    }
}

TEST_F(ConverterTest, WrongArgumentCountGivesUsage) {
    // The list holds wrong counts, an option placed after the file, rates outside the range or not
    // numbers, a repeated option, an unknown value and options that exclude each other. None of
    // the named files exists: the usage has to come before any attempt to open one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a.ym", "b.ym"},
          std::vector<std::string>{"a.ym", "--any-check-string"},
          std::vector<std::string>{"--any-check-string", "a.ym", "b.ym"},
          std::vector<std::string>{"--rate", "0", "a.sndh"},
          std::vector<std::string>{"--rate", "65536", "a.sndh"},
          std::vector<std::string>{"--rate", "fast", "a.sndh"},
          std::vector<std::string>{"--rate", "a.sndh"},
          std::vector<std::string>{"--rate", "50", "--rate", "50", "a.sndh"},
          std::vector<std::string>{"--effects", "maybe", "a.sndh"},
          std::vector<std::string>{"--vgm", "--vgz", "a.ym"},
          std::vector<std::string>{"--vgm", "--rate", "100", "a.sndh"},
          std::vector<std::string>{"--vgm", "--any-check-string", "a.ym"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = run(args);
        // 255 sets wrong arguments apart from a conversion that failed, which ends with 1.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(ConverterTest, FailedLoadsReportTheLastErrorAndLeaveNoFile) {
    enum Input { kMissing, kFile, kFolder };
    struct Case {
        const char* name;
        Input input;
        Bytes data;
        std::string tail;  // what follows the loading line
    };
    // Some refusals print their own ERROR line first and leave the reason in the last line empty;
    // others put the whole reason into the last line. The tails keep the two forms apart.
    const Case cases[] = {
        {"missing input", kMissing, {}, "ERROR: converting file song.ym - File not Found\n"},
        {"a folder",
         kFolder,
         {},
         "ERROR: converting file song.ym - File is a folder, not a song\n"},
        {"refused kind",
         kFile,
         {'Y', 'M', '2', '!', 0, 0},
         "ERROR:YM2! Format file is not supported by this application.\r\n"
         "ERROR: converting file song.ym - \n"},
        {"unknown kind",
         kFile,
         {'h', 'e', 'l', 'l', 'o'},
         "ERROR: converting file song.ym - ERROR:Unknow YM format !\r\n\n"},
        {"empty file", kFile, {}, "ERROR: converting file song.ym - File is corrupted.\n"},
        {"drums", kFile,
         [] {
             // The song is otherwise valid, so its lines are printed up to the drum count, and the
             // refusal comes right after "Drums:1".
             Ym5Song s = kSong;
             s.drums = 1;
             return s.bytes();
         }(),
         "Frame:4 \r\nAttribs:1 \r\nDrums:1 \r\nERROR:This application does not support "
         "digiDrums!\r\nERROR: converting file song.ym - \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.input == kFile) writeFile("song.ym", c.data);
        // The folder takes the name of the input. It does not appear in files(), which is why the
        // expected set is empty for this case too.
        if (c.input == kFolder) fs::create_directory(root_ / "song.ym");
        const RunResult r = run({"song.ym"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + creating("song_vexa.ym") + loading("song.ym") + c.tail);
        EXPECT_EQ(files(),
                  c.input == kFile ? std::set<std::string>{"song.ym"} : std::set<std::string>{});
    }
}

TEST_F(ConverterTest, ExistingOutputIsKeptOnFailureAndReplacedOnSuccess) {
    // Four bytes that are no known song kind, so the load fails while an output of the same name
    // is already there.
    writeFile("song.ym", {'n', 'o', 'p', 'e'});
    writeFile("song_vexa.ym", {'k', 'e', 'e', 'p'});
    EXPECT_EQ(run({"song.ym"}).status, 1);
    EXPECT_EQ(readFile("song_vexa.ym"), (Bytes{'k', 'e', 'e', 'p'}));

    // Owner-only rights differ from what a newly created file usually gets, so a replacement that
    // did not take over the old rights would be noticed.
    fs::permissions(root_ / "song_vexa.ym", fs::perms::owner_read | fs::perms::owner_write);
    writeFile("song.ym", kSong.bytes());
    EXPECT_EQ(run({"song.ym"}).status, 0);
    EXPECT_EQ(readFile("song_vexa.ym"), kConverted);
    EXPECT_EQ(fs::status(root_ / "song_vexa.ym").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "a replaced file keeps its rights";
    EXPECT_EQ(files(), (std::set<std::string>{"song.ym", "song_vexa.ym"}));
}

TEST_F(ConverterTest, RefusesToOverwriteItsInput) {
    writeFile("here/_vexa.ym", kSong.bytes());
    // The argument starts with a dot, so the output is "_vexa.ym" in the folder "here", which is
    // the input itself under another path. Comparing the two names as text would miss it. The
    // loading line is absent because the refusal comes first.
    const RunResult r = run({"../here/_vexa.ym"}, "here");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + creating("_vexa.ym") +
                         "ERROR: the output file _vexa.ym is the input file ../here/_vexa.ym, "
                         "nothing is written\r\n");
    EXPECT_EQ(readFile("here/_vexa.ym"), kSong.bytes());
    EXPECT_EQ(files(), std::set<std::string>{"here/_vexa.ym"});
}

TEST_F(ConverterTest, WriteFailureLeavesNoFile) {
    struct Case {
        const char* name;
        uint32_t frames;
        rlim_t limit;
    };
    // A small file fails when the stream is flushed, a large one while the
    // frames are written.
    for (const Case c : {Case{"at the flush", 4, 100}, Case{"in the frames", 20000, 100000}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Ym5Song s;
        s.frames = c.frames;
        writeFile("song.ym", s.bytes());
        // An older output is put in place to show that a write that fails halfway leaves its
        // contents as they were.
        writeFile("song_vexa.ym", {'o', 'l', 'd'});
        RunOptions options;
        options.fileSizeLimit = c.limit;
        const RunResult r = run({"song.ym"}, ".", options);
        EXPECT_EQ(r.status, 1);
        const std::string tail =
            "ERROR: converting file song.ym - Error when writing the output file !\n";
        // Needed before the subtraction below: with a shorter output the unsigned difference would
        // wrap, and substr would throw instead of reporting a failed check.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(readFile("song_vexa.ym"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(files(), (std::set<std::string>{"song.ym", "song_vexa.ym"}));
    }
}

TEST_F(ConverterTest, OutputThatCannotBeCreatedIsReported) {
    struct Case {
        const char* name;
        const char* arg;
        const char* output;
    };
    writeFile("afile", {'x'});
    // Neither input exists, yet the error names the output: the output is tried before the input
    // is loaded, so no loading line is expected.
    const Case cases[] = {
        {"missing folder", "nodir/song", "nodir/song_vexa.ym"},
        {"a file where a folder should be", "afile/song", "afile/song_vexa.ym"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({c.arg});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBanner + creating(c.output) + "Error when creating the ouput file " +
                             c.output + " !!!!\r\n");
    }
    EXPECT_EQ(files(), std::set<std::string>{"afile"});
}

TEST_F(ConverterTest, ReadOnlyFolderIsReported) {
    writeFile("ro/song.ym", kSong.bytes());
    fs::permissions(root_ / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    RunOptions options;
    // The superuser may write into a folder whatever its permission bits say, so the run has to
    // give up that privilege for the refusal to happen.
    options.unprivileged = true;
    const RunResult r = run({"song.ym"}, "ro", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + creating("song_vexa.ym") +
                         "Error when creating the ouput file song_vexa.ym !!!!\r\n");
    EXPECT_EQ(files(), std::set<std::string>{"ro/song.ym"});
}

TEST_F(ConverterTest, LongStemsWorkUpToTheFileSystemsLimit) {
    // 247 characters of stem and "_vexa.ym" make the longest name (255) the
    // file system takes; one more is refused.
    const std::string fits(247, 's');
    writeFile(fits + ".ym", kSong.bytes());
    // The output name already uses all 255 characters, so a temporary name made by adding to it
    // could not be created. This run covers that as well as the output itself.
    const RunResult ok = run({fits + ".ym"});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(readFile(fits + "_vexa.ym"), kConverted);

    // The input name has 248 + 3 = 251 characters and is valid; only the output name, 248 + 8 =
    // 256, is too long.
    const std::string tooLong(248, 't');
    writeFile(tooLong + ".ym", kSong.bytes());
    const RunResult refused = run({tooLong + ".ym"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, kBanner + creating(tooLong + "_vexa.ym") +
                               "Error when creating the ouput file " + tooLong +
                               "_vexa.ym !!!!\r\n");
    EXPECT_EQ(files(), (std::set<std::string>{fits + ".ym", fits + "_vexa.ym", tooLong + ".ym"}));
}

TEST_F(ConverterTest, ControlBytesInTextsAreNotSentToTheTerminal) {
    Ym5Song s = kSong;
    // This is the escape sequence that sets a terminal's window title, ended by the bell
    // character. Both control bytes must come out as "?", while the printable part between them
    // stays.
    s.name = "\x1b]0;title\x07";
    writeFile("song.ym", s.bytes());
    const RunResult r = run({"song.ym"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Song name:?]0;title? \r\n"), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Reads the bytes unchanged, without text conversion. A fixture that cannot be opened gives an
// empty result and no error here.
Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(TARVONEL_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ConverterTest, PackedSongConvertsLikeItsUnpackedSong) {
    writeFile("plain.ym", readFixture("blocks.ym"));
    writeFile("packed.lzh", readFixture("blocks.ym.lzh"));
    const RunResult plain = run({"plain.ym"});
    const RunResult packed = run({"packed.lzh"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(packed.status, 0);
    // The lines before "Frame:" name the input and output files and so differ between the runs. If
    // the marker were missing, find would return npos and substr would throw.
    EXPECT_EQ(packed.out.substr(packed.out.find("Frame:")),
              plain.out.substr(plain.out.find("Frame:")));
    EXPECT_EQ(readFile("packed_vexa.ym"), readFile("plain_vexa.ym"));
}

TEST_F(ConverterTest, DamagedArchivesLeaveNoOutput) {
    const Bytes archive = readFixture("blocks.ym.lzh");
    // In this archive header byte 21 holds the length of the file name, the name starts at 22, and
    // a two-byte CRC follows it. With a name of 9 characters the CRC is at 31 and the packed data
    // starts at 33.
    const size_t packedStart = 24 + archive[21];
    Bytes flipped = archive;
    // One bit is changed inside the packed data. Depending on how the changed stream decodes,
    // unpacking stops or completes with other bytes, so the case allows either error.
    flipped[packedStart + 10] ^= 0x04;
    Bytes wrongCrc = archive;
    // Here the packed data is intact and only the stored CRC is changed, so the CRC error is the
    // only reason accepted.
    wrongCrc[22 + archive[21]] ^= 0x01;
    struct Case {
        const char* name;
        Bytes data;
        std::string errors;  // the possible reasons, separated by |
    };
    const Case cases[] = {
        {"flipped byte", flipped, "LH5 CRC Error !|LH5 Depacking Error !"},
        {"cut archive", Bytes(archive.begin(), archive.begin() + 2000),
         "LH5 CRC Error !|LH5 Depacking Error !"},
        {"wrong CRC", wrongCrc, "LH5 CRC Error !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        writeFile("song.lzh", c.data);
        writeFile("song_vexa.ym", {'o', 'l', 'd'});
        const RunResult r = run({"song.lzh"});
        EXPECT_EQ(r.status, 1);
        const std::string prefix = kBanner + creating("song_vexa.ym") + loading("song.lzh") +
                                   "ERROR: converting file song.lzh - ";
        ASSERT_EQ(r.out.substr(0, prefix.size()), prefix);
        // What remains after the known prefix, less the newline that ends the output.
        const std::string reason = r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
        // The bars around both strings make the search match a whole reason only: part of a
        // message, or an empty reason, is not found.
        EXPECT_NE(("|" + c.errors + "|").find("|" + reason + "|"), std::string::npos) << reason;
        EXPECT_EQ(readFile("song_vexa.ym"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(files(), (std::set<std::string>{"song.lzh", "song_vexa.ym"}));
    }
}

// An output name that is a FIFO or a device is written into, never replaced.
TEST_F(ConverterTest, OutputOntoAFifoOrADeviceIsWrittenIntoIt) {
    writeFile("song.ym", kSong.bytes());
    // The reading end is set up before the program starts, because opening a FIFO for writing
    // normally waits until someone reads from it.
    FifoEnd reader(root_ / "song_vexa.ym", true);
    const RunResult r = run({"song.ym"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(reader.finish(), kConverted);
    struct stat st;
    ASSERT_EQ(stat((root_ / "song_vexa.ym").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    EXPECT_EQ(files(), std::set<std::string>{"song.ym"}) << "no temporary file";

    // A character device like /dev/null, made here where the system lets us.
    if (mknod((root_ / "null_vexa.ym").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here";
    writeFile("null.ym", kSong.bytes());
    EXPECT_EQ(run({"null.ym"}).status, 0);
    ASSERT_EQ(stat((root_ / "null_vexa.ym").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still a device";
}

// A song read from a FIFO or a pipe, which has no size to tell, is read to its
// end.
TEST_F(ConverterTest, SongFromAFifoConverts) {
    // The writing end has to exist before the run for the same reason as above: a reader opening a
    // FIFO waits for a writer.
    FifoEnd writer(root_ / "song.fifo", false, kSong.bytes());
    const RunResult r = run({"song.fifo"});
    writer.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, kBanner + creating("song_vexa.ym") + loading("song.fifo") + kSongLines);
    EXPECT_EQ(readFile("song_vexa.ym"), kConverted);
}

// Closed standard descriptors must not be taken by the output file, which
// would then receive the console text: a long comment fills the console's
// buffer, which is written out while the output file is open.
TEST_F(ConverterTest, ClosedStandardStreamsStayOutOfTheOutput) {
    Ym5Song song = kSong;
    song.comment = std::string(10000, 'c');
    // A newly opened file gets the lowest free descriptor, so with 1 closed, or with 0, 1 and 2
    // closed, the output could become standard output unless the program prevents it.
    for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
        SCOPED_TRACE(closed.size());
        writeFile("song.ym", song.bytes());
        RunOptions options;
        options.closedFds = closed;
        const RunResult r = run({"song.ym"}, ".", options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readFile("song_vexa.ym"), Ym6Output::of(song).bytes());
    }
}

// A song whose check string is not the standard one: refused as it always
// was, and with --any-check-string converted into the file the standard one
// gives, with one line more on the console.
TEST_F(ConverterTest, AnyCheckStringConvertsWhatTheCheckRefuses) {
    Ym5Song odd = kSong;
    // Eight characters like the standard string, so every field after it keeps its place and only
    // the check itself can fail.
    odd.check = "Q7#kP0x!";
    writeFile("song.ym", odd.bytes());
    const RunResult refused = run({"song.ym"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, kBanner + creating("song_vexa.ym") + loading("song.ym") +
                               "ERROR:Invalid YM6! Format, output file wont be generated.\r\n"
                               "ERROR: converting file song.ym - \n");
    EXPECT_EQ(files(), std::set<std::string>{"song.ym"});
    const RunResult converted = run({"--any-check-string", "song.ym"});
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(converted.out,
              kBanner + creating("song_vexa.ym") + loading("song.ym") +
                  "Warning: the check string is \"Q7#kP0x!\", not \"VoRtIxE!\"; the output file "
                  "has \"VoRtIxE!\".\r\n" +
                  kSongLines);
    // The plain song's bytes are expected, because the standard string is written whatever the
    // input had.
    EXPECT_EQ(readFile("song_vexa.ym"), kConverted);
}

// --help and --version end at once with status 0; a file of that name is
// named as ./--help.
TEST_F(ConverterTest, HelpAndVersion) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the start is fixed; the further help text may change as long as it still mentions
    // --version.
    ASSERT_EQ(help.out.substr(0, kBanner.size() + kUsage.size()), kBanner + kUsage);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, kBanner) << "the banner's first line holds the version";
    EXPECT_TRUE(files().empty());

    writeFile("--help", kSong.bytes());
    // "./" makes the argument a path and not an option. Its first dot is also its first character,
    // so the stem is empty and the output is "_vexa.ym".
    const RunResult file = run({"./--help"});
    EXPECT_EQ(file.status, 0) << file.out;
    EXPECT_EQ(readFile("_vexa.ym"), kConverted);
}

// Console lines that cannot be written are a failure, said on standard
// error; the converted file is complete.
TEST_F(ConverterTest, StandardOutputThatCannotBeWrittenIsReported) {
    writeFile("song.ym", kSong.bytes());
    // The shell does the redirection: every write to /dev/full fails with "No space left on
    // device". Standard error goes to a file in the test folder so that it can be read back.
    const std::string command =
        "cd '" + root_.string() + "' && " TARVONEL_BIN " song.ym > /dev/full 2> err.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile("err.txt"), [] {
        const std::string said =
            "tarvonel: error when writing standard output: No space left on device\n";
        return Bytes(said.begin(), said.end());
    }());
    EXPECT_EQ(readFile("song_vexa.ym"), kConverted);
}

// VTX and PSG songs convert as YM6 songs do; a damaged VTX stream is the
// unpacker's refusal, and nothing is left.
TEST_F(ConverterTest, VtxAndPsgSongsConvert) {
    // Like readFixture, but for the fixtures kept in the "play" folder.
    auto fixture = [](const char* name) {
        std::ifstream in(std::string(TARVONEL_FIXTURES) + "/play/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* name : {"vtx-ay.vtx", "psg-all.psg"}) {
        SCOPED_TRACE(name);
        const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
        writeFile(name, fixture(name));
        const RunResult r = run({name});
        EXPECT_EQ(r.status, 0) << r.out;
        const Bytes out = readFile(stem + "_vexa.ym");
        // Stops the test on a short file, since the next line takes the first 12 bytes, the four
        // of "YM6!" and the eight of the check string.
        ASSERT_GT(out.size(), 40u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "YM6!VoRtIxE!");
        EXPECT_NE(r.out.find("Frame:"), std::string::npos) << r.out;
    }
    Bytes damaged = fixture("vtx-ay.vtx");
    // Without its last 30 bytes the packed stream ends before all data is unpacked.
    damaged.resize(damaged.size() - 30);
    writeFile("damaged.vtx", damaged);
    const RunResult r = run({"damaged.vtx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + creating("damaged_vexa.ym") + loading("damaged.vtx") +
                         "ERROR: converting file damaged.vtx - LH5 Depacking Error !\n");
    EXPECT_FALSE(fs::exists(root_ / "damaged_vexa.ym"));
}

TEST_F(ConverterTest, VgmIsWrittenForEachSongAsItPlays) {
    writeFile("song.ym", kSong.bytes());
    writeFile("two.ay", readFixture("ay-several.ay"));
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> made;
        bool gzip;
        int status;
    };
    // The fixture's fourth song never starts: the others are written, and
    // the run fails.
    const Case cases[] = {
        {{"--vgm", "song.ym"}, {"song.vgm"}, false, 0},
        {{"--vgz", "song.ym"}, {"song.vgz"}, true, 0},
        {{"--vgm", "two.ay"}, {"two_1.vgm", "two_2.vgm", "two_3.vgm"}, false, 1},
        {{"--vgm", "--subsong", "2", "two.ay"}, {"two.vgm"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& name : c.made) {
            const Bytes made = readFile(name);
            ASSERT_GE(made.size(), 4u) << name;
            if (c.gzip) {
                // 1F 8B are the two bytes that open every gzip file. A plain file must begin with
                // "Vgm " instead.
                EXPECT_TRUE(made[0] == 0x1F && made[1] == 0x8B) << name;
            } else {
                EXPECT_EQ(std::string(made.begin(), made.begin() + 4), "Vgm ") << name;
            }
            // The expected outputs are removed as they are checked, so the final look at files()
            // would reveal an unexpected one, such as a file for the fourth song.
            std::filesystem::remove(root_ / name);
        }
    }
    // A song no player plays leaves no file, and says why.
    writeFile("bad.ym", Bytes{'Y', 'M', '7', '!'});
    const RunResult bad = run({"--vgm", "bad.ym"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("ERROR: converting file bad.ym - "), std::string::npos);
    EXPECT_EQ(files(), (std::set<std::string>{"bad.ym", "song.ym", "two.ay"}));
}

}  // namespace
