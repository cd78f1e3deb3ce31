// The play loader: every register-dump kind the player plays, digidrums, and
// the kinds it still refuses, each with its last error. The songs of
// tests/fixtures/play come with what their maker script worked out on its
// own; each is compared field by field and played against a song set up by
// hand from that, sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "song/heap_block.h"
#include "song/song_texts.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/lh5_writer.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

// Names are relative to the play folder and keep their extension, so the same call reads a song
// and its .expect file.
Bytes readPlayFixture(const std::string& name) { return readFixture("play/" + name); }

// What a .expect file says (see tests/fixtures/make_play_songs.py).
struct Expected {
    // The type is the number of a SongType: the tests compare it with the loaded song's type, and
    // referenceSong casts it straight to the enum.
    int32_t type = 0, frames = 0, loop = 0, rate = 0;
    uint32_t clock = 0;
    std::string typeText;
    Bytes registers;  // frames x 16, frame-major
    std::vector<Bytes> drums;
    bool fourBit = false;  // the drums are 4-bit levels
};

// Reads the file front to back with one cursor, `at`, which starts behind the 4-byte magic. No
// field has a fixed offset after the type text, so the reads must stay in the order the fields are
// stored in.
Expected readExpected(const Bytes& b) {
    size_t at = 4;
    auto u32 = [&] {
        uint32_t v = 0;
        // Little-endian: the highest byte is taken first and shifted up by those below it. The
        // bytes 50 C3 00 00 give 0x0000C350, which is 50000. The at() call throws when a field
        // runs past the end of the file, so a truncated fixture fails the test here.
        for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
        at += 4;
        return v;
    };
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion can only stand in a function
    // that returns void. A wrong magic is therefore reported while the reading goes on.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "EXP1");
    Expected e;
    e.type = static_cast<int32_t>(u32());
    e.frames = static_cast<int32_t>(u32());
    e.loop = static_cast<int32_t>(u32());
    e.rate = static_cast<int32_t>(u32());
    e.clock = u32();
    // The length is kept in a variable of its own because reading it moves the cursor: only after
    // that does `at` stand on the first character of the text.
    const uint32_t textLength = u32();
    e.typeText.assign(b.begin() + static_cast<long>(at),
                      b.begin() + static_cast<long>(at + textLength));
    at += textLength;
    // The number of drums is stored before the registers, and the drum records themselves after
    // them, so it has to be read here and kept for the loop below.
    const uint32_t drums = u32();
    // Sixteen bytes for each frame, whatever the song's kind stores: 10 frames take 160 bytes, and
    // the first drum record starts right behind them.
    e.registers.assign(b.begin() + static_cast<long>(at),
                       b.begin() + static_cast<long>(at + 16 * static_cast<size_t>(e.frames)));
    at += 16 * static_cast<size_t>(e.frames);
    // Each record is a 32-bit size followed by that many bytes. The size is read first since that
    // moves the cursor onto the sample data.
    for (uint32_t d = 0; d < drums; ++d) {
        const uint32_t size = u32();
        e.drums.emplace_back(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at + size));
        at += size;
    }
    // The flag is an optional last field. If the file ends with its last drum, the first test is
    // false, u32 isn't called and the drums count as not 4-bit; without that test at() would throw
    // for such files.
    e.fourBit = at < b.size() && u32() == 1;
    return e;
}

// A song value made by hand with the expected frames, drums and header
// fields, on the chip model `chipModel`.
SongPtr referenceSong(const Expected& e, int32_t chipModel = CHIP_AUTO) {
    // The value is filled field by field without going through a loader, so that a loader's
    // mistake can't show up on both sides of the comparison.
    SongValue v;
    v.holdData(HeapBytes(allocateBlock(e.registers.size())), e.registers.size());
    std::memcpy(v.data.get(), e.registers.data(), e.registers.size());
    // The frames start at the first byte of the held block, with no header before them, because
    // e.registers is already frame-major.
    v.frameData = v.data.get();
    v.streamBytes = e.registers.size();
    v.registersPerFrame = 16;
    v.frameCount = e.frames;
    v.loopFrame = e.loop;
    v.playerRate = e.rate;
    v.type = static_cast<SongType>(e.type);
    // Decides how the player reads special effects out of the registers. Kinds other than YM2, YM5
    // and YM6, such as YM3, VTX and PSG, get none, so their frames are played as bare register
    // values.
    v.effects = e.type == SONG_YM2   ? FrameEffects::ym2Drums
                : e.type == SONG_YM5 ? FrameEffects::ym5
                : e.type == SONG_YM6 ? FrameEffects::ym6
                                     : FrameEffects::none;
    v.attributes = ATTR_TIME_CONTROL;
    v.clock = e.clock;
    v.chipModel = chipModel;
    // The entries have to be made before the loop below can fill them. With no drums this asks for
    // a count of 0 and the loop doesn't run.
    EXPECT_TRUE(v.drums.make(static_cast<int32_t>(e.drums.size())));
    v.drums.fourBit = e.fourBit;
    for (size_t d = 0; d < e.drums.size(); ++d) {
        v.drums.entries[d].size = static_cast<uint32_t>(e.drums[d].size());
        // Each drum is copied into a block of its own, so the song never points into the vectors
        // of `e`.
        v.drums.entries[d].data = allocateBlock(e.drums[d].size());
        std::memcpy(v.drums.entries[d].data, e.drums[d].data(), e.drums[d].size());
    }
    SongPtr song(songCreate());
    // The cast makes `v` an rvalue, which lets the song take its contents over. Nothing may read
    // `v` after this.
    EXPECT_EQ(song->take(static_cast<SongValue&&>(v)), 1);
    return song;
}

// What a song reports once a load has refused it: nothing of any song.
void expectHoldsNothing(YmSong* song) {
    SongInfo info;
    // Filled with a pattern that is neither null nor zero, so a field that songGetInfo leaves
    // unwritten fails the checks below instead of passing by luck.
    std::memset(&info, 0x55, sizeof info);
    songGetInfo(song, &info);
    EXPECT_EQ(info.songName, nullptr);
    EXPECT_EQ(info.songAuthor, nullptr);
    EXPECT_EQ(info.songComment, nullptr);
    EXPECT_EQ(info.typeText, nullptr);
    EXPECT_EQ(info.playerText, nullptr);
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(info.durationSeconds, 0);
    EXPECT_EQ(songGetLength(song), 0u);
    EXPECT_EQ(songGetFrameCount(song), 0);
    EXPECT_EQ(songGetPlayerRate(song), 0);
    EXPECT_EQ(songGetLoopFrame(song), 0);
}

TEST(PlayLoader, NewKindsPlayAsTheirMakerSays) {
    for (const char* name : {"ym2-drum", "ym3b-loop", "ym6-frame-major", "ym5-drums",
                             "ym6-drums-4bit", "ym6-drums-signed"}) {
        SCOPED_TRACE(name);
        const Bytes file = readPlayFixture(std::string(name) + ".ym");
        const Expected e = readExpected(readPlayFixture(std::string(name) + ".expect"));
        SongPtr song(songCreate());
        // Stands before the load so that whatever the load prints is caught and can be compared
        // with the empty string.
        StdoutCapture console;
        ASSERT_EQ(songOpenMemory(song.get(), file.data(), static_cast<int32_t>(file.size())), 1)
            << songLastError(song.get());
        EXPECT_EQ(console.text(), "") << "the play loader prints nothing";
        EXPECT_STREQ(songLastError(song.get()), "");
        EXPECT_EQ(song->song.type, e.type);
        EXPECT_EQ(song->song.frameCount, e.frames);
        EXPECT_EQ(song->song.loopFrame, e.loop);
        EXPECT_EQ(song->song.playerRate, e.rate);
        EXPECT_EQ(song->chip.chipClock, e.clock);
        EXPECT_EQ(songGetChipClock(song.get()), e.clock);
        SongInfo info{};
        songGetInfo(song.get(), &info);
        EXPECT_STREQ(info.typeText, e.typeText.c_str());
        // Fatal, because the comparison of the frame bytes that follows only makes sense with the
        // same 16 bytes a frame as the .expect file. An ASSERT that fails here leaves the whole
        // test, so the names after this one aren't tried.
        ASSERT_EQ(song->song.registersPerFrame, 16);
        EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + e.registers.size()),
                  e.registers);
        // Fatal as well: the loop below indexes the song's entries by the expected count, and
        // would read past them if the song had fewer.
        ASSERT_EQ(song->song.drums.count, static_cast<int32_t>(e.drums.size()));
        EXPECT_EQ(song->song.drums.fourBit, e.fourBit);
        for (size_t d = 0; d < e.drums.size(); ++d) {
            const DrumSample& drum = song->song.drums.entries[d];
            EXPECT_EQ(Bytes(drum.data, drum.data + drum.size), e.drums[d]) << "drum " << d;
        }
        // Twice through the song and its loop, sample for sample.
        SongPtr reference = referenceSong(e);
        songSetLoop(song.get(), 1);
        songSetLoop(reference.get(), 1);
        // A song of 10 frames is rendered for 23 periods. Both songs have to loop for this.
        const int32_t periods = 2 * e.frames + 3;
        std::vector<Sample> got(882), want(882);
        bool drumStarted = false;
        for (int32_t p = 0; p < periods; ++p) {
            songRender(song.get(), got.data(), 882);
            songRender(reference.get(), want.data(), 882);
            ASSERT_EQ(got, want) << "period " << p;
            // Looked at after every period and only ever set, never cleared, so a drum that starts
            // and ends again in the middle of the song still counts.
            for (const SpecialVoice& v : song->chip.voices) drumStarted |= v.drumSamples != nullptr;
        }
        // A YM2 song is expected to start drums even if its .expect file lists none; for the other
        // kinds it depends on that list. The check works both ways: a song without drums must not
        // start one.
        EXPECT_EQ(drumStarted, e.type == SONG_YM2 || !e.drums.empty()) << "the drums are heard";
    }
}

// What an EXP2 file says (see tests/fixtures/make_vtx_psg.py).
struct ExpectedDump {
    Expected e;
    // An entry without a value means that the song must report a null pointer, which differs from
    // an empty text. The tests pick the entries by index, so the order matters.
    std::vector<std::optional<std::string>> texts;  // title, author, comment, program, tracker
    int32_t year = 0, chip = 0, layout = 0;
};

// Works like readExpected, with a cursor behind the magic and fields that must be read in order,
// but the texts can be absent, no drums are stored, and the registers come last.
ExpectedDump readExpectedDump(const Bytes& b) {
    size_t at = 4;
    auto u32 = [&] {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
        at += 4;
        return v;
    };
    auto text = [&]() -> std::optional<std::string> {
        const uint32_t length = u32();
        // All bits set marks an absent text, and no characters follow it, so the cursor stays
        // behind the length. A length of 0 is a text that is present and empty.
        if (length == 0xFFFFFFFF) return std::nullopt;
        std::string t(b.begin() + static_cast<long>(at),
                      b.begin() + static_cast<long>(at + length));
        at += length;
        return t;
    };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "EXP2");
    ExpectedDump d;
    d.e.type = static_cast<int32_t>(u32());
    d.e.frames = static_cast<int32_t>(u32());
    d.e.loop = static_cast<int32_t>(u32());
    d.e.rate = static_cast<int32_t>(u32());
    d.e.clock = u32();
    d.e.typeText = *text();
    // Five calls in stored order, each moving the cursor on to the next text; this fills the
    // indexes 0 to 4 that the test reads.
    for (int i = 0; i < 5; ++i) d.texts.push_back(text());
    d.year = static_cast<int32_t>(u32());
    d.chip = static_cast<int32_t>(u32());
    d.layout = static_cast<int32_t>(u32());
    // The registers have no length of their own: everything that is left in the file belongs to
    // them. A new field would therefore have to go before them.
    d.e.registers.assign(b.begin() + static_cast<long>(at), b.end());
    return d;
}

// Tells an absent text from an empty one. The null check is fatal because building a std::string
// from a null pointer is undefined; it leaves only this function, so the caller goes on to the
// next text.
void expectText(const char* got, const std::optional<std::string>& want, const char* what) {
    if (want.has_value()) {
        ASSERT_NE(got, nullptr) << what;
        EXPECT_EQ(std::string(got), *want) << what;
    } else {
        EXPECT_EQ(got, nullptr) << what;
    }
}

// VTX and PSG songs, plain and packed: their fields, texts, details and
// frames as their maker worked them out, and twice through, sample for
// sample, a song set up by hand from those.
TEST(PlayLoader, VtxAndPsgPlayAsTheirMakerSays) {
    for (const char* name : {"vtx-ay.vtx", "vtx-ym-old.vtx", "vtx-ay-acb.vtx", "psg-all.psg",
                             "psg-cut.psg", "psg-rate0.psg"}) {
        SCOPED_TRACE(name);
        // Cuts the name at its first dot, so "vtx-ay.vtx" becomes "vtx-ay" and its expectations
        // are read from "vtx-ay.expect".
        const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
        const ExpectedDump d = readExpectedDump(readPlayFixture(stem + ".expect"));
        const Bytes file = readPlayFixture(name);
        const Bytes packed = literalArchive(file);
        // Both forms are held against the same expectations, so packing must not change anything
        // that a song reports or plays. The pointers also tell the two apart for the trace.
        for (const Bytes* input : {&file, &packed}) {
            SCOPED_TRACE(input == &file ? "plain" : "in an LHA archive");
            SongPtr song(songCreate());
            StdoutCapture console;
            ASSERT_EQ(
                songOpenMemory(song.get(), input->data(), static_cast<int32_t>(input->size())), 1)
                << songLastError(song.get());
            EXPECT_EQ(console.text(), "");
            EXPECT_EQ(song->song.type, d.e.type);
            EXPECT_EQ(songGetFrameCount(song.get()), d.e.frames);
            EXPECT_EQ(songGetLoopFrame(song.get()), d.e.loop);
            EXPECT_EQ(songGetPlayerRate(song.get()), d.e.rate);
            EXPECT_EQ(songGetChipClock(song.get()), d.e.clock);
            SongInfo info{};
            songGetInfo(song.get(), &info);
            EXPECT_STREQ(info.typeText, d.e.typeText.c_str());
            expectText(info.songName, d.texts[0], "title");
            expectText(info.songAuthor, d.texts[1], "author");
            expectText(info.songComment, d.texts[2], "comment");
            SongDetails details;
            // As with the pattern in expectHoldsNothing, a number or pointer the call forgets to
            // write can't pass for a zero or an absent text.
            std::memset(&details, 0x55, sizeof details);
            songGetSongDetails(song.get(), &details);
            expectText(details.program, d.texts[3], "program");
            expectText(details.tracker, d.texts[4], "tracker");
            EXPECT_EQ(details.year, d.year);
            EXPECT_EQ(details.chipModel, d.chip);
            EXPECT_EQ(details.stereoLayout, d.layout);
            ASSERT_EQ(song->song.registersPerFrame, 16);
            EXPECT_EQ(Bytes(song->song.frameData, song->song.frameData + d.e.registers.size()),
                      d.e.registers);
            // Heard on the chip the song names, as the song itself is.
            SongPtr reference = referenceSong(d.e, d.chip);
            songSetLoop(song.get(), 1);
            songSetLoop(reference.get(), 1);
            std::vector<Sample> got(882), want(882);
            for (int32_t p = 0; p < 2 * d.e.frames + 3; ++p) {
                songRender(song.get(), got.data(), 882);
                songRender(reference.get(), want.data(), 882);
                ASSERT_EQ(got, want) << "period " << p;
            }
        }
    }
}

// What the converter takes, the play loader takes into the same fields and
// frames.
TEST(PlayLoader, ConvertersSongsLoadTheSame) {
    Ym5Song ym5;
    ym5.magic = "YM5!";
    ym5.frames = 7;
    std::vector<Bytes> songs;
    songs.push_back(ym3Song(9, 5));
    songs.push_back(ym5.bytes());
    songs.push_back(Ym5Song().bytes());
    for (const Bytes& data : songs) {
        SongPtr converted(songCreate());
        SongPtr opened(songCreate());
        {
            // The converter's load prints to the console, so it is captured here only to keep the
            // test's output quiet. The inner scope ends the capture before the play loader runs.
            StdoutCapture quiet;
            ASSERT_EQ(songLoadMemory(converted.get(), data.data(),
                                     static_cast<int32_t>(data.size()), nullptr),
                      1);
        }
        ASSERT_EQ(songOpenMemory(opened.get(), data.data(), static_cast<int32_t>(data.size())), 1);
        EXPECT_EQ(opened->song.type, converted->song.type);
        EXPECT_EQ(opened->song.frameCount, converted->song.frameCount);
        EXPECT_EQ(opened->song.loopFrame, converted->song.loopFrame);
        EXPECT_EQ(opened->song.playerRate, converted->song.playerRate);
        EXPECT_EQ(opened->attributes, converted->attributes);
        EXPECT_EQ(opened->chip.chipClock, converted->chip.chipClock);
        // EXPECT_STREQ takes two null pointers as equal, so this and the next line also hold for a
        // text that neither load sets.
        EXPECT_STREQ(opened->song.typeText.get(), converted->song.typeText.get());
        EXPECT_STREQ(opened->song.name.get(), converted->song.name.get());
        // The length comes from the converter's frame count, at 16 registers a frame: the 7-frame
        // song compares 112 bytes.
        const size_t bytes = static_cast<size_t>(converted->song.frameCount) * 16;
        EXPECT_EQ(Bytes(opened->song.frameData, opened->song.frameData + bytes),
                  Bytes(converted->song.frameData, converted->song.frameData + bytes));
    }
}

// What a player asks of a song before it shows it: its kind, and whether
// its texts are its own or only the words every song of its kind carries.
TEST(PlayLoader, KindsAndWhoseTextsTheyAre) {
    // The YM3b song is expected to report SONG_YM3, as it has no kind of its own here.
    struct Case {
        const char* file;  // of tests/fixtures/play, or "" for a YM3 song made here
        int32_t kind;
        int32_t ownTexts;
    };
    const Case cases[] = {
        {"ym2-drum.ym", SONG_YM2, 0},        {"", SONG_YM3, 0},
        {"ym3b-loop.ym", SONG_YM3, 0},       {"ym5-drums.ym", SONG_YM5, 1},
        {"ym6-frame-major.ym", SONG_YM6, 1}, {"vtx-ay.vtx", SONG_VTX, 1},
        {"vtx-ym-old.vtx", SONG_VTX, 1},     {"psg-all.psg", SONG_PSG, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file != '\0' ? c.file : "YM3");
        const Bytes data = *c.file != '\0' ? readPlayFixture(c.file) : ym3Song(4);
        SongPtr song(songCreate());
        // Before any load the song has to answer just as it does after a refused one: no kind, and
        // no texts of its own.
        EXPECT_EQ(songGetType(song.get()), -1);
        EXPECT_EQ(songHasOwnTexts(song.get()), 0);
        ASSERT_EQ(songOpenMemory(song.get(), data.data(), static_cast<int32_t>(data.size())), 1);
        EXPECT_EQ(songGetType(song.get()), c.kind);
        EXPECT_EQ(songHasOwnTexts(song.get()), c.ownTexts);
        // Four bytes that begin no known kind. They are opened on the song that has just loaded,
        // which shows that a refusal also drops the kind and texts of the song before it.
        const Bytes text = {'t', 'e', 'x', 't'};
        EXPECT_EQ(songOpenMemory(song.get(), text.data(), 4), 0);
        EXPECT_EQ(songGetType(song.get()), -1) << "a refused load is no kind";
        EXPECT_EQ(songHasOwnTexts(song.get()), 0);
    }
}

TEST(PlayLoader, RefusalsAreItsLastError) {
    Ym5Song drumsPastTheEnd;
    drumsPastTheEnd.drums = 2;
    drumsPastTheEnd.streamGiven = true;
    // The first record's size is read from the name's bytes: over a gigabyte
    // from a song of a few dozen bytes.
    const Bytes withDrums = drumsPastTheEnd.bytes();
    Ym5Song tooManyDrums;
    // The records can't fit: with a 4-byte size each, 60000 of them would need 240,000 bytes
    // before any sample data.
    tooManyDrums.drums = 60000;
    tooManyDrums.streamGiven = true;
    Ym5Song noNul;
    // With an empty comment and no stream behind it, the comment's NUL is the last byte of the
    // song, which is what lets pop_back take off exactly that byte.
    noNul.comment = "";
    noNul.streamGiven = true;
    Bytes unterminated = noNul.bytes();
    unterminated.pop_back();  // the comment's NUL
    // Header and texts whole, the stream short by more than its frames.
    Ym5Song cut;
    cut.frames = 100;
    // A name of its own, so that expectHoldsNothing would notice if the refused song's texts
    // stayed behind.
    cut.name = "Refused";
    Bytes streamCut = cut.bytes();
    // The 100 frames of 16 registers make 1600 bytes of stream. Besides the last 4 bytes of the
    // file, 200 are cut off, twice the number of frames.
    streamCut.resize(streamCut.size() - 4 - 200);
    struct Case {
        const char* name;
        Bytes data;
        const char* error;
    };
    const Case cases[] = {
        {"YM4",
         {'Y', 'M', '4', '!', 0, 0},
         "YM4 songs cannot be played: no player for them exists"},
        {"MIX1", {'M', 'I', 'X', '1', 0, 0}, "MIX1 sample-mix songs cannot be played from a file"},
        {"YMT1", {'Y', 'M', 'T', '1', 0, 0}, "YMT1 tracker songs cannot be played from a file"},
        {"YMT2", {'Y', 'M', 'T', '2', 0, 0}, "YMT2 tracker songs cannot be played from a file"},
        {"unknown kind", {'h', 'e', 'l', 'l', 'o'}, "this is not a song of a kind Tarvonel plays"},
        {"a drum record past the end", withDrums, kPlayCorrupted},
        {"more drums than can fit", tooManyDrums.bytes(), kPlayCorrupted},
        {"texts without their NUL", unterminated, kPlayCorrupted},
        {"YM3b too short for its loop frame", {'Y', 'M', '3', 'b', 0, 0}, kPlayCorrupted},
        {"a stream short by more than its frames", streamCut, kPlayCorrupted},
    };
    const Bytes good = Ym5Song{}.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song(songCreate());
        // A song played before: the refusal must not leave its fields, nor
        // the refused song's own.
        ASSERT_EQ(songOpenMemory(song.get(), good.data(), static_cast<int32_t>(good.size())), 1);
        StdoutCapture console;
        EXPECT_EQ(songOpenMemory(song.get(), c.data.data(), static_cast<int32_t>(c.data.size())),
                  0);
        EXPECT_EQ(console.text(), "");
        EXPECT_STREQ(songLastError(song.get()), c.error);
        EXPECT_EQ(song->holdsSong(), 0);
        EXPECT_EQ(song->song.drums.count, 0) << "a refused song keeps no drums";
        expectHoldsNothing(song.get());
    }
}

// Made-up check strings of every sort: the player plays the song as it plays
// the one with the standard string, and says which it had; the converter
// refuses it unless told, and then writes the very file the standard string
// converts to, with one more line on the console.
TEST(CheckString, AnyCheckStringPlaysAndConvertsOnlyWhenAsked) {
    // The songs differ in nothing but the check string, so any difference in frames or output must
    // come from it.
    const auto songWith = [](const std::string& check) {
        Ym5Song s;
        s.check = check;
        return s.bytes();
    };
    const Bytes standard = songWith("VoRtIxE!");
    SongPtr reference(songCreate());
    ASSERT_EQ(
        songOpenMemory(reference.get(), standard.data(), static_cast<int32_t>(standard.size())), 1);
    // Lives outside the scope below because its bytes are what every converted song is compared
    // with further down.
    MemoryStream standardOut;
    {
        SongPtr song(songCreate());
        StdoutCapture console;
        ASSERT_EQ(songLoadMemory(song.get(), standard.data(), static_cast<int32_t>(standard.size()),
                                 standardOut.get()),
                  1);
        EXPECT_EQ(console.text().find("check string"), std::string::npos);
    }
    const Bytes standardFile = standardOut.bytes();
    struct Case {
        const char* name;
        std::string check;
        const char* shown;  // as the converter's line shows it
    };
    // The shown form has a question mark for a zero byte, for 0x1B and for 0x7F, while the high
    // byte 0xE9 goes out unchanged. The zero bytes need the counted constructor, since a plain
    // literal would end at the first of them. In the last string the hex escape \xe9 ends by
    // itself, as z is no hex digit.
    const Case cases[] = {
        {"letters", "ABCDEFGH", "ABCDEFGH"},
        {"one letter off", "VoRtIxE?", "VoRtIxE?"},
        {"zero bytes", std::string(8, '\0'), "????????"},
        {"control bytes and high bytes", "\x1b[2J\x7f\xe9zz", "?[2J?\xe9zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table above: a string of another length would shift whatever follows it in
        // the song, and the load would fail for a different reason.
        ASSERT_EQ(c.check.size(), 8u);
        const Bytes data = songWith(c.check);
        SongPtr song(songCreate());
        ASSERT_EQ(songOpenMemory(song.get(), data.data(), static_cast<int32_t>(data.size())), 1)
            << songLastError(song.get());
        uint8_t got[8];
        // Returns 1 for a string that isn't the standard one and writes its eight raw bytes, not
        // the form with question marks that the converter prints.
        EXPECT_EQ(songGetCheckString(song.get(), got), 1);
        EXPECT_EQ(std::string(got, got + 8), c.check);
        EXPECT_EQ(song->song.frameCount, reference->song.frameCount);
        for (int32_t f = 0; f < song->song.frameCount; ++f) {
            uint8_t a[16], b[16];
            ASSERT_EQ(songGetFrame(song.get(), f, a), 1);
            ASSERT_EQ(songGetFrame(reference.get(), f, b), 1);
            EXPECT_EQ(std::memcmp(a, b, 16), 0) << "frame " << f;
        }

        SongPtr converter(songCreate());
        {
            // This stream and capture end with the scope, so the second attempt starts with an
            // empty output and an empty console.
            MemoryStream out;
            StdoutCapture console;
            EXPECT_EQ(songLoadMemory(converter.get(), data.data(),
                                     static_cast<int32_t>(data.size()), out.get()),
                      0);
            EXPECT_NE(
                console.text().find("ERROR:Invalid YM6! Format, output file wont be generated."),
                std::string::npos);
        }
        // Set on the very song that has just refused the data, so the test also shows that a
        // refusal doesn't stop a later load.
        songAcceptAnyCheckString(converter.get(), 1);
        MemoryStream out;
        StdoutCapture console;
        ASSERT_EQ(songLoadMemory(converter.get(), data.data(), static_cast<int32_t>(data.size()),
                                 out.get()),
                  1);
        EXPECT_EQ(out.bytes(), standardFile);
        const std::string line = std::string("Warning: the check string is \"") + c.shown +
                                 "\", not \"VoRtIxE!\"; the output file has \"VoRtIxE!\".\r\n";
        // The line comes first, before the header's fields.
        const std::string printed = console.text();
        // Only as many characters as the expected line has are compared, from the very start, so
        // anything printed before the warning makes this fail. The check below then finds a header
        // field in what was printed.
        EXPECT_EQ(printed.substr(0, line.size()), line) << printed;
        EXPECT_NE(printed.find("Frame:3 \r\n"), std::string::npos);
    }
    // The standard string, and songs that have none.
    uint8_t got[8];
    // A result of 0 doesn't mean that nothing was written: the standard string is still copied
    // out.
    EXPECT_EQ(songGetCheckString(reference.get(), got), 0);
    EXPECT_EQ(std::string(got, got + 8), "VoRtIxE!");
    const Bytes ym3 = ym3Song(2);
    SongPtr other(songCreate());
    ASSERT_EQ(songOpenMemory(other.get(), ym3.data(), static_cast<int32_t>(ym3.size())), 1);
    EXPECT_EQ(songGetCheckString(other.get(), got), 0);
    // The buffer still held the standard string from the call before, so the zeros prove that the
    // call clears it for a kind without a check string.
    EXPECT_EQ(std::string(got, got + 8), std::string(8, '\0'));
    // A null buffer is accepted here and gives the same result.
    EXPECT_EQ(songGetCheckString(other.get(), nullptr), 0);
}

// The three songs are ones that the play loader accepts in NewKindsPlayAsTheirMakerSays. The
// converter's load must go on refusing them, and reports that on the console while the last error
// stays empty, the reverse of songOpenMemory.
TEST(PlayLoader, TheConvertersLoadKeepsItsRefusals) {
    const Bytes ym2 = readPlayFixture("ym2-drum.ym");
    const Bytes drums = readPlayFixture("ym5-drums.ym");
    const Bytes frameMajor = readPlayFixture("ym6-frame-major.ym");
    struct Case {
        // A reference, so the fixtures need to be named variables that outlive the loop.
        const Bytes& data;
        const char* printed;
    };
    // The texts are matched letter for letter as the converter prints them, spelling included;
    // changing a word here alone would make the search fail.
    for (const Case& c : {Case{ym2, "ERROR:YM2! Format file is not supported"},
                          Case{drums, "ERROR:This application does not support digiDrums!"},
                          Case{frameMajor, "ERROR:This application only wokrs wiht interleaved"}}) {
        SCOPED_TRACE(c.printed);
        SongPtr song(songCreate());
        StdoutCapture console;
        EXPECT_EQ(
            songLoadMemory(song.get(), c.data.data(), static_cast<int32_t>(c.data.size()), nullptr),
            0);
        EXPECT_NE(console.text().find(c.printed), std::string::npos);
        EXPECT_STREQ(songLastError(song.get()), "");
        expectHoldsNothing(song.get());
    }
}

}  // namespace
