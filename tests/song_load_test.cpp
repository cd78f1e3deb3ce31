// Loading songs from memory: recognition, the converted file's bytes, the
// song's fields, and the refusal of songs too short for what they announce.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "song/song_texts.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

// Builds songs in memory, hands them to the converter's load or the play loader, and compares what
// comes back: the return value, the text printed, the last error, the bytes written and the song's
// own fields. Most tests go through the two `load` helpers, which gather the first four into a
// `LoadResult`; tests that also look at fields keep their own song from `newSong` and pass it in.
// Later tests do the same through files, pipes and a forked child, and end with what a song object
// holds after reloads, failures and a stop. Many expected sizes rest on one layout: a 34-byte
// header, the texts, 16 bytes a frame and 4 closing bytes.
SongPtr newSong() { return SongPtr(songCreate()); }

// What one load from memory gave.
struct LoadResult {
    // 1 when the song was loaded, 0 when it was refused.
    int ok;
    std::string printed;
    // A copy, so it stays readable after the song that owned the message is destroyed or loaded
    // again.
    std::string error;
    // On a refusal this may still hold the part of the header written before the load gave up.
    Bytes output;
};

// The capture has to exist before the load and be read after it, or the progress lines would be
// lost to the comparison.
LoadResult load(YmSong* song, const Bytes& data) {
    MemoryStream output;
    StdoutCapture capture;
    const int ok =
        songLoadMemory(song, data.data(), static_cast<int32_t>(data.size()), output.get());
    LoadResult result{ok, capture.text(), songLastError(song), {}};
    result.output = output.bytes();
    return result;
}

// The temporary song lives until the inner call has returned, and the result holds copies, so
// nothing in it points into the destroyed song. A test that needs the song's fields has to use the
// other overload.
LoadResult load(const Bytes& data) { return load(newSong().get(), data); }

// `size` must be at least 4, since the copy writes four bytes whatever the block's length. The
// rest stays zero, and the string's terminator is not copied.
Bytes withMagic(const char* magic, size_t size = 64) {
    Bytes data(size, 0);
    std::memcpy(data.data(), magic, 4);
    return data;
}

// Refusals take two routes: a kind that is recognised but not supported prints its message and
// leaves the last error empty, while an unknown magic prints nothing and sets the last error. The
// texts are compared to the letter, spelling included.
TEST(Recognition, EveryKindGivesItsMessageAndError) {
    const char* kYm3b = "ERROR:YM3b! Format file is not supported by this application.\r\n";
    struct Case {
        const char* name;
        Bytes data;
        std::string printed;
        std::string error;
    };
    const Case cases[] = {
        {"YM2", withMagic("YM2!"),
         "ERROR:YM2! Format file is not supported by this application.\r\n", ""},
        {"YM3b", withMagic("YM3b"), kYm3b, ""},
        {"YM4", withMagic("YM4!"),
         "ERROR:YM4b! Format file is not supported by this application.\r\n", ""},
        {"MIX1", withMagic("MIX1"), kYm3b, ""},
        {"YMT1", withMagic("YMT1"), kYm3b, ""},
        {"YMT2", withMagic("YMT2"), kYm3b, ""},
        {"text file", withMagic("Hell"), "", "ERROR:Unknow YM format !\r\n"},
        {"lower-case magic", withMagic("ym6!"), "", "ERROR:Unknow YM format !\r\n"},
        {"YM6 with a wrong check string",
         [] {
             // Starting from a valid song leaves the check string as the one thing that can cause
             // the refusal.
             Ym5Song s;
             s.check = "VoRtIxE?";
             return s.bytes();
         }(),
         "ERROR:Invalid YM6! Format, output file wont be generated.\r\n", ""},
        {"YM5 with a wrong check string",
         [] {
             Ym5Song s;
             s.magic = "YM5!";
             // Differs from the accepted string in case alone, so the comparison has to be
             // case-sensitive. A YM5 song gets the same message as a YM6 one.
             s.check = "vortixe!";
             return s.bytes();
         }(),
         "ERROR:Invalid YM6! Format, output file wont be generated.\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r = load(c.data);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.printed, c.printed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.output.empty()) << "nothing is written for a refused kind";
    }
}

// The attributes are compared as a whole, not tested for one bit: 3, 5 and 9 have the lowest bit
// set, as the accepted value 1 does, and are still refused because another bit is set too.
TEST(Recognition, AttributesOtherThanInterleavedAloneAreRefused) {
    for (uint32_t attributes : {0u, 5u, 9u, 8u, 3u}) {
        SCOPED_TRACE(attributes);
        Ym5Song s;
        s.attributes = attributes;
        const LoadResult r = load(s.bytes());
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.printed, "Frame:3 \r\nAttribs:" + std::to_string(attributes) +
                                 " \r\nERROR:This application only wokrs wiht interleaved .YM "
                                 "files!\r\n");
        // Magic, check string and frame count were already written.
        Bytes expected;
        // Output is written while the header is parsed, so the refusal leaves 12 bytes of text and
        // a 4-byte frame count, 16 in all. The attributes are not among them.
        appendText(expected, "YM6!VoRtIxE!");
        appendBE(expected, 3, 4);
        EXPECT_EQ(r.output, expected);
    }
}

// Drums are found later in the header than the attributes, so more has been written by then: 12 +
// 4 + 4 + 2 = 22 bytes.
TEST(Recognition, SongsWithDrumsAreRefusedAfterTheDrumCount) {
    Ym5Song s;
    s.drums = 2;
    auto song = newSong();
    const LoadResult r = load(song.get(), s.bytes());
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed,
              "Frame:3 \r\nAttribs:1 \r\nDrums:2 \r\n"
              "ERROR:This application does not support digiDrums!\r\n");
    Bytes expected;
    appendText(expected, "YM6!VoRtIxE!");
    appendBE(expected, 3, 4);
    // The song announced 1 here, but the converted file says 0 because its frames are written
    // frame by frame, not interleaved.
    appendBE(expected, 0, 4);
    appendBE(expected, 2, 2);
    EXPECT_EQ(r.output, expected);
    // The announced count of 2 must not stay in the song without entries behind it, or code
    // walking the drums would follow a null pointer.
    EXPECT_EQ(song->song.drums.count, 0);
    EXPECT_EQ(song->song.drums.entries, nullptr);
}

// A YM3 song has no header to copy, so clock, texts, rate and loop all come from the loader's
// defaults.
TEST(Ym3, ConvertsToYm6WithFixedHeaderAndZeroEffectBytes) {
    const LoadResult r = load(ym3Song(2));
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed,
              "Clock to:1000000 \r\nSong name:Unknown \r\nSong author:Unknown \r\n"
              "Song comment:No comments \r\n");
    Ym6Output expected;
    expected.frames = 2;
    expected.clock = 1000000;
    expected.name = "Unknown";
    expected.author = "Unknown";
    expected.comment = "No comments";
    // The song gives 14 registers a frame; the last two bytes of each 16-byte output row are then
    // 0.
    expected.frameBytes = frameMajorStream(2, 14);
    EXPECT_EQ(r.output, expected.bytes());
    // The header takes 34 bytes, the texts with their terminators 8 + 8 + 12 = 28, two frames 32
    // and the closing bytes 4: 98.
    EXPECT_EQ(r.output.size(), 98u);
}

// The count comes from the block's size: with 3 frames and 13 extra bytes, the 55 bytes after the
// magic hold three whole 14-byte frames, and the remainder is dropped. Zero frames still load.
TEST(Ym3, FrameCountIgnoresAPartialLastFrame) {
    struct Case {
        uint32_t frames;
        // Bytes beyond the last whole frame; 13 is the most that does not make another one.
        uint32_t extra;
    };
    for (const Case c :
         {Case{0, 0}, Case{0, 13}, Case{1, 0}, Case{3, 1}, Case{3, 13}, Case{20, 7}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames + " << c.extra);
        auto song = newSong();
        const LoadResult r = load(song.get(), ym3Song(c.frames, c.extra));
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(song->song.frameCount, static_cast<int32_t>(c.frames));
        EXPECT_EQ(r.output.size(), 66u + 16u * c.frames);
        // Cuts off the 62 bytes of header and default texts in front and the 4 closing bytes
        // behind, leaving the frames.
        const Bytes frames(r.output.begin() + 62, r.output.end() - 4);
        EXPECT_EQ(frames, frameMajorStream(c.frames, 14));
    }
}

TEST(Ym3, SongFieldsAfterLoad) {
    auto song = newSong();
    ASSERT_EQ(load(song.get(), ym3Song(5)).ok, 1);
    EXPECT_EQ(song->song.type, SONG_YM3);
    EXPECT_EQ(song->song.frameCount, 5);
    EXPECT_EQ(song->song.playerRate, 50);
    EXPECT_EQ(song->song.loopFrame, 0);
    // Replaces the 2000000 a new song starts with, so a YM3 load has to set the clock itself.
    EXPECT_EQ(song->chip.chipClock, 1000000u);
    EXPECT_STREQ(song->song.typeText.get(), "YM 3");
    EXPECT_STREQ(song->song.playerText.get(), "YM-Chip driver.");
    EXPECT_STREQ(song->song.comment.get(), "No comments");
}

// Both magics must give the same YM6 file, so the expected bytes are built the same way for
// either.
TEST(Ym5Ym6, ConvertsHeaderTextsAndFramesByteForByte) {
    for (const char* magic : {"YM5!", "YM6!"}) {
        SCOPED_TRACE(magic);
        Ym5Song s;
        s.magic = magic;
        s.frames = 4;
        s.clock = 1773400;
        s.rate = 60;
        s.loop = 2;
        // The percent signs in name and author would be altered, or read arguments that are not
        // there, if a text were ever used as a printf format.
        s.name = "100% chip";
        s.author = "%s%n";
        // An empty text still takes its terminating zero in the file; dropping it would shift
        // where the stream begins.
        s.comment = "";
        const LoadResult r = load(s.bytes());
        ASSERT_EQ(r.ok, 1) << r.error;
        EXPECT_EQ(
            r.printed,
            "Frame:4 \r\nAttribs:1 \r\nDrums:0 \r\nClock to:1773400 \r\nPlayer rate to:60 \r\n"
            "Loop frame:2 \r\nSkip:0 \r\nSong name:100% chip \r\nSong author:%s%n \r\n"
            "Song comment: \r\n");
        EXPECT_EQ(r.output, Ym6Output::of(s).bytes());
    }
}

TEST(Ym5Ym6, SongFieldsAfterLoad) {
    struct Case {
        const char* magic;
        SongType type;
        const char* typeText;
    };
    for (const Case c : {Case{"YM5!", SONG_YM5, "YM 5"}, Case{"YM6!", SONG_YM6, "YM 6"}}) {
        SCOPED_TRACE(c.magic);
        Ym5Song s;
        s.magic = c.magic;
        s.frames = 7;
        s.rate = 25;
        s.loop = 3;
        s.clock = 4000000;
        auto song = newSong();
        ASSERT_EQ(load(song.get(), s.bytes()).ok, 1);
        EXPECT_EQ(song->song.type, c.type);
        EXPECT_STREQ(song->song.typeText.get(), c.typeText);
        EXPECT_STREQ(song->song.playerText.get(), "YM-Chip driver.");
        EXPECT_STREQ(song->song.name.get(), "Name");
        EXPECT_STREQ(song->song.author.get(), "Author");
        EXPECT_STREQ(song->song.comment.get(), "Comment");
        EXPECT_EQ(song->song.frameCount, 7);
        EXPECT_EQ(song->song.playerRate, 25);
        EXPECT_EQ(song->song.loopFrame, 3);
        EXPECT_EQ(song->chip.chipClock, 4000000u);
        // The song came in with the interleaved bit set; after loading that bit is gone and the
        // time-control bit is set.
        EXPECT_EQ(song->attributes, ATTR_TIME_CONTROL);
        EXPECT_EQ(song->song.registersPerFrame, 16);
        EXPECT_EQ(song->holdsSong(), 1);
        EXPECT_EQ(song->paused, 0);
        EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
        EXPECT_EQ(songHasEnded(song.get()), 0);
        // `frameData` points into the block that `data` owns, at its very start, so it is valid
        // only as long as that block is held.
        ASSERT_EQ(song->song.frameData, song->song.data.get());
        // 7 frames of 16 bytes, one row after another, although the song stored them register by
        // register.
        EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + 7 * 16), frameMajorStream(7));
    }
}

// The header's unsigned 32-bit values are printed through a signed type: 0x80000000 appears as
// -2147483648 and 0xFFFFFFFF as -1. Neither value makes the load fail.
TEST(Ym5Ym6, LargeNumbersPrintAsSigned) {
    Ym5Song s;
    s.frames = 0;
    s.clock = 0x80000000u;
    s.loop = 0xFFFFFFFFu;
    const LoadResult r = load(s.bytes());
    ASSERT_EQ(r.ok, 1);
    EXPECT_NE(r.printed.find("Clock to:-2147483648 \r\n"), std::string::npos);
    EXPECT_NE(r.printed.find("Loop frame:-1 \r\n"), std::string::npos);
}

// An empty stream is a valid song: the output is 34 header bytes, 20 for the default texts and 4
// closing bytes, 58 in all.
TEST(Ym5Ym6, ZeroFramesGiveHeaderTextsAndTrailer) {
    Ym5Song s;
    s.frames = 0;
    s.loop = 0;
    const LoadResult r = load(s.bytes());
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.output, Ym6Output::of(s).bytes());
}

TEST(Ym5Ym6, SkippedBytesAreKeptAfterTheirCount) {
    Ym5Song s;
    s.frames = 2;
    // Holds a zero and a letter, so a loader that took these bytes for text instead of stepping
    // over them by count would misread the name.
    s.skipped = {0x00, 'x', 0xFF};
    const LoadResult r = load(s.bytes());
    ASSERT_EQ(r.ok, 1) << r.error;
    EXPECT_NE(r.printed.find("Skip:3 \r\nSong name:Name \r\n"), std::string::npos);
    EXPECT_EQ(r.output, Ym6Output::of(s).bytes());
}

// Control bytes are replaced only in what is printed, since an escape sequence from a song could
// otherwise drive the terminal. The converted file keeps the original bytes.
TEST(Ym5Ym6, ControlBytesInTextsPrintAsQuestionMarksButAreKept) {
    Ym5Song s;
    s.frames = 0;
    s.name = "a\x1b[2Jb";
    s.author = "\t\x7f\r";
    // A byte above 0x7F is no control byte here and is printed unchanged, whereas 0x7F in the
    // author becomes a question mark.
    s.comment = "caf\xe9";
    const LoadResult r = load(s.bytes());
    ASSERT_EQ(r.ok, 1);
    EXPECT_NE(r.printed.find("Song name:a?[2Jb \r\nSong author:??? \r\nSong comment:caf\xe9 \r\n"),
              std::string::npos)
        << r.printed;
    const std::string written(r.output.begin(), r.output.end());
    // The length is given because the expected text contains zeros, at which the string would
    // otherwise end: 6 + 1 + 3 + 1 + 4 + 1 = 16.
    EXPECT_NE(written.find(std::string("a\x1b[2Jb\0\t\x7f\r\0caf\xe9\0", 16)), std::string::npos);
}

// The stream's end follows from the frame count, so extra bytes are neither copied nor treated as
// an error; the output has its own closing bytes.
TEST(Ym5Ym6, WhatFollowsTheStreamIsNotRead) {
    Ym5Song s;
    s.trailer = {'E', 'n', 'd', '!', 1, 2, 3};
    const LoadResult r = load(s.bytes());
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.output, Ym6Output::of(s).bytes());
}

// Songs cut short: every cut inside the header, the skipped bytes or the
// texts is refused as corrupted, and no read goes past the block (the
// sanitizer build checks that).
TEST(ShortSongs, CutsBeforeTheStreamAreCorrupted) {
    Ym5Song s;
    s.skipped = {1, 2, 3, 4};
    const Bytes whole = s.bytes();
    // The default song has 3 frames of 16 bytes, so everything before the last 48 bytes is header,
    // skipped bytes or texts: 34 + 4 + 20 = 58.
    const size_t streamStart = whole.size() - 3 * 16;
    // Stops one short of a complete header with no stream, which belongs to the next test.
    for (size_t cut = 0; cut < streamStart; ++cut) {
        SCOPED_TRACE(cut);
        const Bytes data(whole.begin(), whole.begin() + static_cast<long>(cut));
        auto song = newSong();
        const LoadResult r = load(song.get(), data);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, "File is corrupted.");
        // A load that stops halfway must leave no partly filled song behind.
        EXPECT_EQ(song->holdsSong(), 0);
        EXPECT_EQ(song->song.data.get(), nullptr);
    }
}

TEST(ShortSongs, StreamCutInsideItsLastRowIsCompletedWithZeros) {
    struct Case {
        const char* name;
        uint32_t frames;
        // Bytes cut from the end. The stream is stored register by register, so its last row is
        // register 15 of every frame, `frames` bytes long; a cut shorter than that is filled with
        // zeros and any longer one refused. With 5 frames, 4 may be lost but not 5, and a
        // one-frame song can lose none.
        uint32_t missing;
        bool converts;
    };
    const Case cases[] = {
        {"one byte missing", 5, 1, true},
        {"all but one byte of the last row missing", 5, 4, true},
        {"the whole last row missing", 5, 5, false},
        {"more than a row missing", 5, 20, false},
        {"no stream at all", 5, 80, false},
        {"a one-frame song missing a byte", 1, 1, false},
        {"a long song cut inside its last row", 40, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ym5Song s;
        s.frames = c.frames;
        // Makes the builder use the stream set here rather than one generated to full length.
        s.streamGiven = true;
        s.stream = interleavedStream(c.frames, 16);
        s.stream.resize(s.stream.size() - c.missing);
        auto song = newSong();
        const LoadResult r = load(song.get(), s.bytes());
        if (!c.converts) {
            EXPECT_EQ(r.ok, 0);
            EXPECT_EQ(r.error, "File is corrupted.");
            continue;
        }
        ASSERT_EQ(r.ok, 1) << r.error;
        // The warning comes after the last text line, so only the end of the printed text is
        // compared.
        const std::string warning = "Song comment:Comment \r\nWarning: the register stream is " +
                                    std::to_string(c.missing) +
                                    " bytes short, the missing bytes are 0.\r\n";
        EXPECT_EQ(r.printed.substr(r.printed.size() - warning.size()), warning);
        Bytes frames = frameMajorStream(c.frames);
        // The cut bytes are register 15 of the last `missing` frames: with 40 frames and 7 bytes
        // gone, frames 33 to 39, each at offset 15 of its row.
        for (uint32_t f = c.frames - c.missing; f < c.frames; ++f) frames[f * 16 + 15] = 0;
        EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + frames.size()), frames);
        // The completed zeros must reach the written file as well as the song in memory.
        EXPECT_EQ(Bytes(r.output.end() - 4 - static_cast<long>(frames.size()), r.output.end() - 4),
                  frames);
    }
}

// The count is over four thousand million and, times 16, no longer fits in 32 bits, so a size
// worked out in that width would wrap. The 100 stream bytes are far too few for it.
TEST(ShortSongs, HugeFrameCountIsRefusedBeforeAnyAllocation) {
    Ym5Song s;
    s.frames = 0xFFFFFFF0u;
    s.streamGiven = true;
    s.stream = Bytes(100, 1);
    const LoadResult r = load(s.bytes());
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, "File is corrupted.");
    // 0xFFFFFFF0 prints as -16 when read as signed. The first 14 characters reach into the
    // attributes line, which shows that parsing went on past the count and the refusal came later.
    EXPECT_EQ(r.printed.substr(0, 14), "Frame:-16 \r\nAt");
}

// Covers 0 to 3 bytes, including an empty block whose pointer may be null. Too short to be
// recognised, they are reported as corrupted, not as an unknown format, and nothing is printed.
TEST(ShortSongs, BlocksShorterThanAMagicAreCorrupted) {
    for (size_t size = 0; size < 4; ++size) {
        const LoadResult r = load(Bytes(size, 'Y'));
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, "File is corrupted.");
        EXPECT_EQ(r.printed, "");
    }
}

TEST(DeInterleave, RewritesRegisterMajorAsFrameMajor) {
    Ym5Song s;
    s.frames = 6;
    s.attributes = ATTR_INTERLEAVED;
    auto song = newSong();
    const LoadResult r = load(song.get(), s.bytes());
    ASSERT_EQ(r.ok, 1) << r.error;
    // Steps back over the 4 closing bytes and then 6 x 16 = 96 bytes of frames.
    EXPECT_EQ(Bytes(r.output.end() - 4 - 96, r.output.end() - 4), frameMajorStream(6));
    EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + 96), frameMajorStream(6));
    // Left set, the bit would describe the frames wrongly to whatever reads them next.
    EXPECT_EQ(song->attributes & ATTR_INTERLEAVED, 0u) << "the frames held are frame-major";
    EXPECT_EQ(song->attributes & ATTR_TIME_CONTROL, ATTR_TIME_CONTROL);
}

TEST(DeInterleave, LongStreamCrossesTileBorders) {
    // More frames than one tile, with every byte's position encoded in it.
    const uint32_t frames = 10007;
    Ym5Song s;
    s.frames = frames;
    s.streamGiven = true;
    for (uint32_t r = 0; r < 16; ++r) {
        // The value grows by 3 from frame to frame and by 1 from register to register, modulo 256:
        // register 2 of frame 100 is 302 - 256 = 46. The register is the outer loop because the
        // stream is stored register by register.
        for (uint32_t f = 0; f < frames; ++f) s.stream.push_back(static_cast<uint8_t>(f * 3 + r));
    }
    auto song = newSong();
    const LoadResult r = load(song.get(), s.bytes());
    ASSERT_EQ(r.ok, 1);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t reg = 0; reg < 16; ++reg) {
            // Stops at the first wrong byte, as one misplaced tile could otherwise report
            // thousands out of 160112.
            ASSERT_EQ(song->song.frameData[f * 16 + reg], static_cast<uint8_t>(f * 3 + reg))
                << "frame " << f << " register " << reg;
        }
    }
}

TEST(LoadWithoutOutput, NullStreamLoadsTheSong) {
    auto song = newSong();
    Ym5Song s;
    const Bytes data = s.bytes();
    // Keeps the load's progress lines out of the test's own output.
    StdoutCapture capture;
    ASSERT_EQ(songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), nullptr),
              1);
    capture.text();
    EXPECT_EQ(song->holdsSong(), 1);
    EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + 48), frameMajorStream(3));
}

TEST(LoadFile, MissingFileIsNotFound) {
    auto song = newSong();
    MemoryStream output;
    EXPECT_EQ(songLoadFile(song.get(), "/nonexistent/song.ym", output.get()), 0);
    EXPECT_STREQ(songLastError(song.get()), "File not Found");
    EXPECT_EQ(song->song.data.get(), nullptr);
    EXPECT_TRUE(output.bytes().empty());
}

// The last error both loads give for a path, the play loader's from a child
// process that runs as nobody when the tests run as root (root reads any
// file, whatever its rights).
struct PathErrors {
    std::string converter;
    std::string player;
};
// Forks a child that tries both loads and sends the two messages back through a pipe, with a zero
// byte between them. Rights once dropped cannot be taken back, so this must not happen in the test
// process itself.
PathErrors errorsFor(const char* path, bool asNobody) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe[0]);
        // The group goes first, because a process that is no longer root may not change it. If
        // either call fails, the child leaves without writing and the parent gets two empty
        // messages, which match no expected error.
        if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        auto song = newSong();
        // Copied at once, since the second load on the same song replaces the last error.
        std::string both =
            songLoadFile(song.get(), path, nullptr) ? "loaded" : songLastError(song.get());
        both += '\0';
        both += songOpenFile(song.get(), path) ? "loaded" : songLastError(song.get());
        const ssize_t written = write(pipe[1], both.data(), both.size());
        // `_exit` skips the exit handlers and buffered output inherited from the test program,
        // which would otherwise run or be written a second time.
        _exit(written == static_cast<ssize_t>(both.size()) ? 0 : 1);
    }
    // While the parent holds the writing end open, its reads would never see the end of the pipe
    // and the loop below would hang.
    close(pipe[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    close(pipe[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie.
    waitpid(pid, &status, 0);
    const size_t line = got.find('\0');
    // Without a separator the child did not get through both loads; what came is returned as the
    // first message so that the comparison shows it.
    if (line == std::string::npos) return {got, ""};
    return {got.substr(0, line), got.substr(line + 1)};
}

// Every way a path can fail to be a song is said as what it is, by both
// loads, and none of them reads more than it must: a file of 2 GiB or more is
// refused from its size, and an endless stream of what is no song from its
// first bytes.
TEST(LoadFile, WhatIsNoSongFileIsNamed) {
    // An array rather than a pointer to a literal, because `mkdtemp` writes the real name over the
    // X's.
    char folder[] = "/tmp/tarvonel-paths-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // `mkdtemp` gives access to the owner alone. Others need to get through the folder, so that
    // the refusal of the locked song comes from the file's own rights.
    chmod(folder, 0755);
    const std::string root = folder;
    const std::string locked = root + "/locked.ym";
    const Bytes song = ym3Song(3);
    {
        FILE* f = std::fopen(locked.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(song.data(), 1, song.size(), f);
        std::fclose(f);
        // Rights are removed last, once the content is written.
        chmod(locked.c_str(), 0);
    }
    const std::string huge = root + "/huge.ym";
    {
        // A sparse file: a song padded to 2 GiB takes no room on the disk.
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(song.data(), 1, song.size(), f);
        std::fclose(f);
        // 2147483648 bytes, one more than a signed 32-bit size can hold.
        ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 31), 0);
    }
    struct Case {
        const char* name;
        std::string path;
        bool asNobody;
        const char* converter;
        const char* player;
    };
    const Case cases[] = {
        {"missing", root + "/missing.ym", false, kErrorFileNotFound, kPlayNotFound},
        {"in a missing folder", root + "/missing/song.ym", false, kErrorFileNotFound,
         kPlayNotFound},
        {"a folder", root, false, kErrorFolder, kPlayFolder},
        {"no right to read it", locked, true, kErrorFileUnreadable, kPlayUnreadable},
        {"2 GiB", huge, false, kErrorTooLarge, kPlayTooLarge},
        {"an endless stream of zeros", "/dev/zero", false, kErrorUnknownFormat, kPlayUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PathErrors got = errorsFor(c.path.c_str(), c.asNobody);
        EXPECT_EQ(got.converter, c.converter);
        EXPECT_EQ(got.player, c.player);
    }
    // The files go first, as `rmdir` only removes an empty folder.
    unlink(locked.c_str());
    unlink(huge.c_str());
    rmdir(folder);
}

TEST(LoadFile, ReadsAFileFromDisk) {
    char path[] = "/tmp/tarvonel-load-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const Bytes data = ym3Song(3);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    auto song = newSong();
    MemoryStream output;
    StdoutCapture capture;
    const int ok = songLoadFile(song.get(), path, output.get());
    capture.text();
    // Removed before the assertions, which would leave the test early on failure and the file
    // behind.
    unlink(path);
    ASSERT_EQ(ok, 1);
    // 66 bytes around the frames, as for any YM3 song with the default texts, plus 3 frames of 16.
    EXPECT_EQ(output.bytes().size(), 66u + 48u);
}

// A song in a file of its own, removed with the object.
class TempSong {
  public:
    // Uses EXPECT because the fatal ASSERT macros return from the function, which a constructor
    // does not allow.
    explicit TempSong(const Bytes& data) {
        const int fd = mkstemp(path_);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
    }
    ~TempSong() { unlink(path_); }
    // Valid only while the object lives; afterwards the file is gone too.
    const char* path() const { return path_; }

  private:
    // `mkstemp` replaces the X's in place. The template takes 26 bytes with its terminator.
    char path_[32] = "/tmp/tarvonel-load-XXXXXX";
};

// Songs longer than the first part a load reads of a file have their
// stream read from the file a tile at a time: both loads give from the file
// what they give from memory, byte for byte and field for field, cuts and
// refusals included.
TEST(LoadFile, LongSongsFromAFileAreReadAsFromMemory) {
    const uint32_t frames = 70000;  // more than one tile, and far more than the first part
    Ym5Song long6;
    long6.frames = frames;
    long6.streamGiven = true;
    // The division keeps the pattern from repeating every 256 bytes, so a tile read from the wrong
    // place in the file is likely to show.
    for (uint32_t i = 0; i < 16 * frames; ++i)
        long6.stream.push_back(static_cast<uint8_t>(i * 13 + i / 7));
    Ym5Song frameMajor = long6;
    // The stream's bytes stay the same and only the attributes differ; the converter's load
    // refuses this song, and has to do so from a file as well.
    frameMajor.attributes = 0;
    Ym5Song bigTexts = long6;
    bigTexts.name = std::string(100000, 'n');
    // 40000 bytes skipped, then a drum of 70000 bytes, then the texts.
    Ym5Song drums = long6;
    drums.drums = 1;
    drums.skipped = Bytes(40000, 0x77);
    Bytes withDrum = drums.bytes();
    // The drum's length, high byte first: 0x00011170 is 70000. The data follows it in the same
    // record.
    Bytes drumRecord = {0, 1, 0x11, 0x70};
    drumRecord.resize(4 + 70000, 0x40);
    // The drum belongs after the 34 header bytes and the 40000 skipped ones, just before the
    // texts.
    withDrum.insert(withDrum.begin() + 34 + 40000, drumRecord.begin(), drumRecord.end());
    const Bytes whole6 = long6.bytes();
    Bytes cutInside = whole6;
    cutInside.resize(cutInside.size() - 1000);  // short inside the last row: read as 0
    Bytes cutFar = whole6;
    cutFar.resize(cutFar.size() - 2 * frames);  // short by more than its frames
    Bytes ym3b = ym3Song(frames, 3);
    // Turns the fourth character of the magic into a b and leaves the rest of the block as it was.
    ym3b[3] = 'b';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"YM6", whole6},
        {"YM6 frame-major", frameMajor.bytes()},
        {"YM6 with long texts", bigTexts.bytes()},
        {"YM6 with a long drum past skipped bytes", withDrum},
        {"YM6 cut inside its last row", cutInside},
        {"YM6 cut further", cutFar},
        {"YM3", ym3Song(frames, 5)},
        {"YM3b", ym3b},
        {"YM2",
         [&] {
             Bytes ym2 = ym3Song(frames);
             ym2[2] = '2';
             return ym2;
         }()},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        TempSong file(data);
        for (const bool converter : {true, false}) {
            SCOPED_TRACE(converter ? "the converter's load" : "the play loader");
            auto fromFile = newSong();
            auto fromMemory = newSong();
            // The play loader takes no output stream, so in its round both stay empty and compare
            // equal.
            MemoryStream fileOut, memoryOut;
            StdoutCapture capture;
            const int okFile = converter ? songLoadFile(fromFile.get(), file.path(), fileOut.get())
                                         : songOpenFile(fromFile.get(), file.path());
            // Read before the second capture starts, so that the texts of the two loads do not
            // mix.
            const std::string printedFile = capture.text();
            StdoutCapture capture2;
            const int okMemory =
                converter ? songLoadMemory(fromMemory.get(), data.data(),
                                           static_cast<int32_t>(data.size()), memoryOut.get())
                          : songOpenMemory(fromMemory.get(), data.data(),
                                           static_cast<int32_t>(data.size()));
            EXPECT_EQ(okFile, okMemory);
            EXPECT_EQ(printedFile, capture2.text());
            EXPECT_STREQ(songLastError(fromFile.get()), songLastError(fromMemory.get()));
            EXPECT_EQ(fileOut.bytes(), memoryOut.bytes());
            // After a refusal there are no frames to read; the return value, texts and output have
            // been compared by then.
            if (okFile != 1 || okMemory != 1) continue;
            EXPECT_EQ(fromFile->song.frameCount, fromMemory->song.frameCount);
            EXPECT_EQ(fromFile->song.loopFrame, fromMemory->song.loopFrame);
            EXPECT_EQ(fromFile->song.drums.count, fromMemory->song.drums.count);
            EXPECT_EQ(fromFile->attributes, fromMemory->attributes);
            const size_t bytes = 16 * static_cast<size_t>(fromMemory->song.frameCount);
            EXPECT_EQ(Bytes(fromFile->song.frameData, fromFile->song.frameData + bytes),
                      Bytes(fromMemory->song.frameData, fromMemory->song.frameData + bytes));
        }
    }
}

// One song object goes through a success, another success, a failure and a success again, to show
// that no state of one load leaks into the next.
TEST(SongObject, SecondLoadReleasesTheFirstAndAFailureLeavesNothing) {
    auto song = newSong();
    ASSERT_EQ(load(song.get(), Ym5Song{}.bytes()).ok, 1);
    ASSERT_EQ(load(song.get(), ym3Song(2)).ok, 1);
    EXPECT_EQ(song->song.type, SONG_YM3);
    EXPECT_STREQ(song->song.name.get(), "Unknown");

    const LoadResult failed = load(song.get(), withMagic("nope"));
    EXPECT_EQ(failed.ok, 0);
    EXPECT_EQ(song->holdsSong(), 0);
    // A successful load leaves the song unpaused, so the failure has to set this back along with
    // releasing the data and texts.
    EXPECT_EQ(song->paused, 1);
    EXPECT_EQ(song->song.data.get(), nullptr);
    EXPECT_EQ(song->song.name.get(), nullptr);

    // A success after a failure starts from the empty last error again.
    ASSERT_EQ(load(song.get(), ym3Song(1)).ok, 1);
    EXPECT_STREQ(songLastError(song.get()), "");
}

TEST(SongObject, NewSongIsUnloadedWithEmptyError) {
    auto song = newSong();
    EXPECT_EQ(song->holdsSong(), 0);
    EXPECT_STREQ(songLastError(song.get()), "");
    EXPECT_EQ(song->output.outputRate, REPLAY_RATE);
    EXPECT_EQ(song->chip.outputRate, 44100);
    EXPECT_EQ(song->chip.chipClock, 2000000u);
    // Destroying a null song must be harmless.
    songDestroy(nullptr);
}

TEST(SongObject, StopPausesAndRewinds) {
    auto song = newSong();
    ASSERT_EQ(load(song.get(), Ym5Song{}.bytes()).ok, 1);
    // Moves to the last of the default 3 frames; from frame 0 the rewind below would prove
    // nothing.
    song->framePlayer->moveTo(2);
    songStop(song.get());
    EXPECT_EQ(song->paused, 1);
    EXPECT_EQ(songGetCurrentFrame(song.get()), 0);
}

}  // namespace
