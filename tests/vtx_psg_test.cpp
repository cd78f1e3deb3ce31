// VTX and PSG songs: what the converter makes of them, and what the loaders
// refuse, each with its reason and nothing read past the input.
#include "song/vtx_psg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "song/song_texts.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/song_builder.h"
#include "tests/support/song_fixtures.h"

namespace {

Bytes readPlayFixture(const std::string& name) { return readFixture("play/" + name); }

// The console lines and file the converter's load makes of a song in memory.
struct Converted {
    int ok;
    std::string console;
    Bytes file;
    std::string error;
};

Converted convert(const Bytes& song) {
    SongPtr s(songCreate());
    MemoryStream out;
    StdoutCapture console;
    Converted c;
    c.ok = songLoadMemory(s.get(), song.data(), static_cast<int32_t>(song.size()), out.get());
    c.console = console.text();
    c.file = out.bytes();
    c.error = songLastError(s.get());
    return c;
}

// The song played on a YM2149, whatever it names (a YM6 file names no chip).
std::vector<Sample> play(const Bytes& song, int32_t periods) {
    SongPtr s(songCreate());
    EXPECT_EQ(songOpenMemory(s.get(), song.data(), static_cast<int32_t>(song.size())), 1)
        << songLastError(s.get());
    songSetChipModel(s.get(), CHIP_YM2149);
    songSetLoop(s.get(), 1);
    const int32_t period = REPLAY_RATE / songGetPlayerRate(s.get());
    std::vector<Sample> out(static_cast<size_t>(period * periods));
    for (int32_t p = 0; p < periods; ++p) songRender(s.get(), out.data() + p * period, period);
    return out;
}

uint32_t be(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// tarvonel converts VTX and PSG songs into YM6 files: the header lines of a
// YM6 song, the song's frames, clock, rate, loop frame and texts, and a file
// that plays as the song itself, sample for sample (twice through its loop).
TEST(VtxPsgConversion, BecomesAYm6ThatPlaysAsTheSong) {
    struct Case {
        const char* file;
        const char* lines;
    };
    const Case cases[] = {
        {"vtx-ay.vtx",
         "Frame:60 \r\nAttribs:0 \r\nDrums:0 \r\nClock to:1773400 \r\nPlayer rate to:50 \r\n"
         "Loop frame:2 \r\nSkip:0 \r\nSong name:Title \r\nSong author:Author \r\n"
         "Song comment:Comment \r\n"},
        {"vtx-ym-old.vtx",
         "Frame:45 \r\nAttribs:0 \r\nDrums:0 \r\nClock to:2000000 \r\nPlayer rate to:60 \r\n"
         "Loop frame:0 \r\nSkip:0 \r\nSong name:Old title \r\nSong author:Old author \r\n"
         "Song comment: \r\n"},
        {"psg-all.psg",
         "Frame:12 \r\nAttribs:0 \r\nDrums:0 \r\nClock to:1773400 \r\nPlayer rate to:50 \r\n"
         "Loop frame:0 \r\nSkip:0 \r\nSong name: \r\nSong author: \r\nSong comment: \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes song = readPlayFixture(c.file);
        const Converted out = convert(song);
        ASSERT_EQ(out.ok, 1) << out.error;
        EXPECT_EQ(out.console, c.lines);
        const Bytes& f = out.file;
        ASSERT_GE(f.size(), 40u);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 12), "YM6!VoRtIxE!");
        const uint32_t frames = be(f, 12, 4);
        EXPECT_EQ(be(f, 16, 4), 0u) << "attributes";
        EXPECT_EQ(be(f, 20, 2), 0u) << "drums";
        EXPECT_EQ(be(f, 32, 2), 0u) << "skip";
        EXPECT_EQ(std::string(f.end() - 4, f.end()), "End!");
        // The frames are the play loader's, byte for byte.
        SongPtr loaded(songCreate());
        ASSERT_EQ(songOpenMemory(loaded.get(), song.data(), static_cast<int32_t>(song.size())), 1);
        const Bytes rows(f.end() - 4 - 16 * frames, f.end() - 4);
        EXPECT_EQ(rows, Bytes(loaded->song.frameData, loaded->song.frameData + 16 * frames));
        EXPECT_EQ(play(f, 2 * static_cast<int32_t>(frames) + 5),
                  play(song, 2 * static_cast<int32_t>(frames) + 5));
    }
}

// A VTX header: the current form's fields, its texts and a stream.
Bytes vtxFile(uint32_t unpacked, const Bytes& stream, uint32_t clock = 1773400, uint8_t rate = 50) {
    Bytes out = {'a', 'y', 1, 0, 0};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(clock >> (8 * i)));
    out.push_back(rate);
    out.push_back(0xCF);
    out.push_back(0x07);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(unpacked >> (8 * i)));
    for (const char* t : {"T", "A", "P", "R", "C"}) {
        appendText(out, t);
        out.push_back(0);
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes psgFile(const Bytes& commands, uint8_t version = 0, uint8_t rate = 0) {
    Bytes out(16 + commands.size(), 0);
    const uint8_t header[6] = {'P', 'S', 'G', 0x1A, version, rate};
    std::memcpy(out.data(), header, sizeof header);
    std::copy(commands.begin(), commands.end(), out.begin() + 16);
    return out;
}

// What the loaders refuse, and why: the converter in its words, the player
// in a listener's.
TEST(VtxPsgRefusals, EachWithItsReason) {
    const Bytes good = readPlayFixture("vtx-ay.vtx");
    VtxHeader header;
    ASSERT_TRUE(readVtxHeader(good.data(), good.size(), false, &header));
    // The fixture's stream: it unpacks to 60 frames of 14 registers.
    const Bytes stream(good.begin() + static_cast<long>(header.streamStart), good.end());
    ASSERT_EQ(header.unpackedSize, 60u * 14);
    Bytes noNul = vtxFile(14, {});
    noNul.resize(noNul.size() - 1);
    Bytes bomb;
    for (int i = 0; i < 1 << 20; ++i) appendBytes(bomb, {0xFE, 0xFF});
    struct Case {
        const char* name;
        Bytes song;
        const char* error;  // the converter's
        const char* words;  // the player's
    };
    const Case cases[] = {
        {"a size that is no multiple of 14", vtxFile(60 * 14 + 1, stream), kErrorVtxSize,
         kPlayVtxSize},
        {"a size of 0", vtxFile(0, stream), kErrorVtxSize, kPlayVtxSize},
        {"a size the stream could never make", vtxFile(14 * 10000000, stream), kErrorLh5Depacking,
         kPlayPackedDamaged},
        {"a size the stream does not make", vtxFile(61 * 14, stream), kErrorLh5Depacking,
         kPlayPackedDamaged},
        {"a stream cut short", Bytes(good.begin(), good.end() - 40), kErrorLh5Depacking,
         kPlayPackedDamaged},
        {"texts without their NUL: no VTX", noNul, kErrorUnknownFormat, kPlayUnknown},
        {"a clock below 100 kHz: no VTX", vtxFile(14, stream, 99999), kErrorUnknownFormat,
         kPlayUnknown},
        {"a clock above 10 MHz: no VTX", vtxFile(14, stream, 10000001), kErrorUnknownFormat,
         kPlayUnknown},
        {"a rate of 0: no VTX", vtxFile(14, stream, 1773400, 0), kErrorUnknownFormat, kPlayUnknown},
        {"a PSG of no frame", psgFile({0xFE, 0, 0xFD, 0xFF}), kErrorPsgEmpty, kPlayPsgEmpty},
        {"a PSG with no commands", psgFile({}), kErrorPsgEmpty, kPlayPsgEmpty},
        {"a PSG header cut short", {'P', 'S', 'G', 0x1A, 10}, kErrorPsgEmpty, kPlayPsgEmpty},
        // A million frames of 0xFE 0xFF: 1020 frames each, 24 hours after
        // 4236 of them; counted, never allocated.
        {"a 0xFE bomb", psgFile(bomb), kErrorPsgTooLong, kPlayPsgTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song(songCreate());
        EXPECT_EQ(songOpenMemory(song.get(), c.song.data(), static_cast<int32_t>(c.song.size())),
                  0);
        EXPECT_STREQ(songLastError(song.get()), c.words);
        const Converted converted = convert(c.song);
        EXPECT_EQ(converted.ok, 0);
        EXPECT_EQ(converted.error, c.error);
        EXPECT_EQ(converted.console, "") << "a refused VTX or PSG prints nothing";
        EXPECT_TRUE(converted.file.empty()) << "nor writes anything";
    }
}

// Every cut of the fixtures is a song or a refusal with a reason, never
// anything read past the cut (which ASan would see).
TEST(VtxPsgRefusals, EveryCutIsASongOrARefusal) {
    for (const char* name : {"vtx-ay.vtx", "vtx-ym-old.vtx", "psg-all.psg", "psg-cut.psg"}) {
        SCOPED_TRACE(name);
        const Bytes whole = readPlayFixture(name);
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(n);
            // Exactly n bytes on the heap, so that a read past them is seen.
            std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
            std::memcpy(cut.get(), whole.data(), n);
            SongPtr song(songCreate());
            if (songOpenMemory(song.get(), cut.get(), static_cast<int32_t>(n)) == 0) {
                EXPECT_STRNE(songLastError(song.get()), "");
            } else {
                EXPECT_GT(songGetFrameCount(song.get()), 0);
            }
        }
    }
}

// The fuzz targets pass over inputs that honestly claim gigabytes: a VTX
// header of every id, in either form, is one when it claims more than 1 MB,
// and a YM song is none, whatever its bytes where a VTX size would be.
TEST(FuzzFilter, EveryVtxIdThatClaimsTooMuchIsPassedOver) {
    for (const char* id : {"ay", "ym", "AY", "YM"}) {
        SCOPED_TRACE(id);
        Bytes vtx = vtxFile(100u << 20, {});
        vtx[0] = static_cast<uint8_t>(id[0]);
        vtx[1] = static_cast<uint8_t>(id[1]);
        if (id[0] == 'A' || id[0] == 'Y') {
            // The older form: the size at byte 10, two texts.
            vtx.erase(vtx.begin() + 10, vtx.begin() + 12);
        }
        EXPECT_TRUE(claimsTooMuch(vtx.data(), vtx.size()));
        const size_t sizeAt = id[0] == 'a' || id[0] == 'y' ? 12 : 10;
        for (size_t i = 0; i < 4; ++i) vtx[sizeAt + i] = i == 0 ? 14 : 0;
        EXPECT_FALSE(claimsTooMuch(vtx.data(), vtx.size())) << "14 bytes is a song's honest size";
    }
    Ym5Song ym6;
    ym6.frames = 0x7FFFFFFF;
    ym6.streamGiven = true;  // the header alone
    const Bytes header = ym6.bytes();
    EXPECT_FALSE(claimsTooMuch(header.data(), std::min<size_t>(header.size(), 64)));
}

}  // namespace
