// Packed songs: the archive check on hand-built archives, the CRC, and real
// archives made by jlha, each converted and compared with its unpacked song.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "lh5/crc16.h"
#include "song/error_texts.h"
#include "song/heap_block.h"
#include "song/load_error.h"
#include "song/song_load.h"
#include "song/song_texts.h"
#include "song/ym_song.h"
#include "tarvonel.h"
#include "tests/support/lh5_writer.h"
#include "tests/support/song_fixtures.h"

namespace {

// Feeds archives, built by hand or read from fixtures, to three entry points and compares the
// outcome with the bare song. load() drives the converter from bytes to output stream, check()
// stops after the unpacking step, and open() goes through the play loader, which takes more kinds
// of archive than the converter. Damage is made on a copy of a good archive, one field or byte at
// a time, so the error text names what that change alone caused. The offsets used throughout are
// those of an LHA header: method at 2, packed size at 7, name length N at 21, name at 22, CRC at
// 22 + N.
struct Loaded {
    int ok;
    std::string error;
    Bytes output;
};

// The error text and the output are copied into the result before the song and the stream go out
// of scope, so a caller may keep a Loaded as long as it likes. Stdout is captured for the duration
// of the load and the captured text dropped, which keeps it out of the test's own output.
Loaded load(const Bytes& data) {
    SongPtr song(songCreate());
    MemoryStream output;
    StdoutCapture capture;
    const int ok =
        songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), output.get());
    capture.text();
    return {ok, songLastError(song.get()), output.bytes()};
}

// What the archive check alone gives for a block: the unpacked bytes, or the
// last error.
struct Checked {
    // True only when the check succeeded and also put another block in place of the input; a block
    // that is no archive succeeds too, but with this false.
    bool unpacked;
    Bytes bytes;
    std::string error;
    // Taken from the input after the check, also when it failed, while bytes stays empty on an
    // error.
    int32_t dataSize;
};

// Sets up the loader's input by hand, with the whole block held from the start, so that an error
// here comes from the archive step and cannot come from song recognition.
Checked check(const Bytes& data) {
    LoadInput in;
    in.block.reset(allocateBlock(data.size()));
    std::copy(data.begin(), data.end(), in.block.get());
    in.size = in.held = data.size();
    // The address is kept because it is the only sign of unpacking: both outcomes give
    // LoadError::none, and only a real archive changes the block.
    const uint8_t* const input = in.block.get();
    const LoadError error = unpackArchive(in, kConverterArchives);
    Checked c{error == LoadError::none && in.block.get() != input,
              {},
              error == LoadError::none ? "" : converterText(error, nullptr),
              static_cast<int32_t>(in.size)};
    if (error == LoadError::none) c.bytes.assign(in.block.get(), in.block.get() + in.size);
    return c;
}

// Compares the CRC with the bitwise reference over lengths on both sides of 8 and 16, where a
// routine that works in groups of bytes changes from its main loop to its tail, and with the empty
// input.
TEST(Crc16, MatchesTheBitwiseDefinition) {
    Bytes data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<uint8_t>(i * 31 + i / 7));
    for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 1000}) {
        const Bytes part(data.begin(), data.begin() + static_cast<long>(size));
        EXPECT_EQ(crc16(part.data(), part.size()), referenceCrc16(part)) << size;
    }
    // 0xBB3D is the published check value of this CRC for the nine digits, so an error shared by
    // the routine and the reference would still show.
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);
}

TEST(ArchiveCheck, PackedSongConvertsLikeTheSongItself) {
    const Bytes song = Ym5Song{}.bytes();
    const Loaded packed = load(literalArchive(song));
    ASSERT_EQ(packed.ok, 1) << packed.error;
    const Loaded plain = load(song);
    EXPECT_EQ(packed.output, plain.output);
    EXPECT_EQ(check(literalArchive(song)).bytes, song);
}

TEST(ArchiveCheck, BlocksThatAreNoArchiveGoToRecognitionUnchanged) {
    const Bytes song = ym3Song(2);
    struct Case {
        const char* name;
        Bytes data;
    };
    const Bytes whole = literalArchive(song);
    Bytes zeroFirst = whole;
    zeroFirst[0] = 0;
    Bytes otherMethod = whole;
    // Bytes 2 to 6 hold the method, "-lh5-"; changing byte 5 makes it "-lh4-", which the converter
    // must not take for its own.
    otherMethod[5] = '4';
    // The lengths stop just short of a needed field. With a 7-character name the CRC ends at 24 +
    // 7 = 31, so 30 bytes are one too few; 21 bytes end before the name length at offset 21; 7
    // bytes end with the method.
    const Case cases[] = {
        {"first byte 0", zeroFirst},
        {"another method", otherMethod},
        {"shorter than its name and CRC", Bytes(whole.begin(), whole.begin() + 24 + 7 - 1)},
        {"shorter than a header", Bytes(whole.begin(), whole.begin() + 21)},
        {"a lone method", Bytes(whole.begin(), whole.begin() + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked r = check(c.data);
        EXPECT_FALSE(r.unpacked);
        EXPECT_EQ(r.bytes, c.data) << "the same block comes back";
        EXPECT_EQ(r.dataSize, static_cast<int32_t>(c.data.size()));
        // The converter's message comes from recognition and not from the archive step, and its
        // spelling and line end are compared exactly.
        EXPECT_EQ(load(c.data).error, "ERROR:Unknow YM format !\r\n");
    }
}

// Starts from one good archive and spoils a copy for each case, so the other fields stay valid and
// cannot be the cause of the error. Nothing may have reached the output when a load is refused.
TEST(ArchiveCheck, RefusedArchivesGiveTheirErrors) {
    const Bytes song = ym3Song(3);
    Lh5Archive good;
    good.packed = literalStream(song);
    good.unpackedSize = static_cast<uint32_t>(song.size());
    good.crc = referenceCrc16(song);
    struct Case {
        const char* name;
        Lh5Archive archive;
        const char* error;
    };
    std::vector<Case> cases;
    for (int level : {1, 2}) {
        Lh5Archive a = good;
        a.level = level;
        cases.push_back({level == 1 ? "level 1" : "level 2", a, "LHARC Header must be 0 !"});
    }
    {
        Lh5Archive a = good;
        // 0x80000000 is 2147483648, the first size that a signed 32-bit count cannot hold; it has
        // to be refused before any decoding starts.
        a.unpackedSize = 0x80000000u;
        cases.push_back({"unpacked size above 2^31 - 1", a, "MALLOC Failed !"});
    }
    {
        Lh5Archive a = good;
        a.crc ^= 0x0100;
        cases.push_back({"wrong CRC", a, "LH5 CRC Error !"});
    }
    {
        Lh5Archive a = good;
        // This cut and the deeper one below give different errors. Losing the last 4 bytes still
        // lets the decoder finish, so the CRC finds the damage, while losing half is noticed by
        // the decoder itself.
        a.packed.resize(a.packed.size() - 4);
        cases.push_back({"stream cut within the look-ahead", a, "LH5 CRC Error !"});
    }
    {
        Lh5Archive a = good;
        a.packed.resize(a.packed.size() / 2);
        cases.push_back({"stream cut further", a, "LH5 Depacking Error !"});
    }
    {
        // 38 bytes that claim 2^31 - 1: the zero bits past the end would
        // decode as blocks of zero bytes, whose CRC is 0.
        Lh5Archive a;
        // The 12-character name makes the archive 24 + 12 + 2 = 38 bytes long. With a CRC field of
        // 0 the checksum would accept any run of zero bytes, so the decoder has to notice that its
        // input has run out.
        a.name = "twelve_chars";
        a.packed = {0, 0};
        a.unpackedSize = 0x7FFFFFFF;
        a.crc = 0;
        cases.push_back({"a tiny archive claiming 2 GB", a, "LH5 Depacking Error !"});
        // The same archive is pushed a second time with a size that is easily allocated, so the
        // refusal cannot rest on a failed allocation alone.
        a.unpackedSize = 1u << 20;
        cases.push_back({"a tiny archive claiming 1 MB", a, "LH5 Depacking Error !"});
    }
    {
        Lh5Archive a = good;
        BitWriter w;
        // A block header of one symbol (16 bits), then a count of one code length (5 bits). The
        // single length of 1 fills only half of the code space, and a table built from it would
        // have undefined entries.
        w.put(1, 16);
        w.put(1, 5);
        putAuxLength(w, 1);  // an incomplete code-length code
        a.packed = w.bytes();
        cases.push_back({"refused code table", a, "LH5 Depacking Error !"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = load(c.archive.bytes());
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.output.empty());
    }
}

// The packed data must be found at 24 + N for any name length, and the packed size may promise
// more than the block holds, such as 2^30, but must not be 0 for a song that has bytes.
TEST(ArchiveCheck, HeaderFieldsAreHonoured) {
    const Bytes song = ym3Song(4);
    struct Case {
        const char* name;
        std::string memberName;
        uint32_t packedSizeField;
    };
    const Case cases[] = {
        {"a 12-character name: data at offset 36", "twelve_chars", 0xFFFFFFFF},
        {"an empty name", "", 0xFFFFFFFF},
        {"a packed size beyond the block", "song.ym", 1u << 30},
        {"a packed size of 0", "song.ym", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lh5Archive a;
        a.name = c.memberName;
        a.packed = literalStream(song);
        a.packedSizeField = c.packedSizeField;
        a.unpackedSize = static_cast<uint32_t>(song.size());
        a.crc = referenceCrc16(song);
        const Checked r = check(a.bytes());
        if (c.packedSizeField == 0) {
            // No stream at all: zero bits, which read as a block of no symbols.
            EXPECT_FALSE(r.unpacked);
            EXPECT_EQ(r.error, "LH5 Depacking Error !");
            continue;
        }
        ASSERT_TRUE(r.unpacked) << r.error;
        EXPECT_EQ(r.bytes, song);
    }
}

// An empty member unpacks successfully to 0 bytes, so it differs from a block that is no archive.
// The full load then fails on the empty song with its own message, not with one of the LH5 errors.
TEST(ArchiveCheck, EmptyAndOneByteMembers) {
    const Checked empty = check(literalArchive({}));
    ASSERT_TRUE(empty.unpacked) << empty.error;
    EXPECT_EQ(empty.dataSize, 0);
    EXPECT_EQ(load(literalArchive({})).error, "File is corrupted.");

    const Checked one = check(literalArchive({0x5A}));
    ASSERT_TRUE(one.unpacked) << one.error;
    EXPECT_EQ(one.bytes, Bytes{0x5A});
}

// Checks the decoder against streams from a real packer, where the archives above come from the
// test's own writer. The unpacked bytes are compared first, so a later difference in the output
// would lie in the conversion.
TEST(RealArchives, LevelZeroArchivesUnpackByteForByte) {
    for (const char* name : {"ym3_8192.ym", "ym3_8193.ym", "blocks.ym"}) {
        SCOPED_TRACE(name);
        const Bytes song = readFixture(name);
        const Bytes archive = readFixture(std::string(name) + ".lzh");
        const Checked unpacked = check(archive);
        ASSERT_TRUE(unpacked.unpacked) << unpacked.error;
        EXPECT_EQ(unpacked.bytes, song);
        const Loaded packed = load(archive);
        ASSERT_EQ(packed.ok, 1) << packed.error;
        EXPECT_EQ(packed.output, load(song).output);
    }
}

TEST(RealArchives, LevelOneAndTwoAreRefused) {
    for (const char* name : {"ym3_8193.ym.level1.lzh", "ym3_8193.ym.level2.lzh"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(readFixture(name)).error, "LHARC Header must be 0 !");
    }
}

TEST(RealArchives, DamagedCopiesFailCleanly) {
    const Bytes archive = readFixture("blocks.ym.lzh");
    // The packed stream follows 22 fixed bytes, the name, whose length is in byte 21, and the 2
    // bytes of the CRC.
    const size_t packedStart = 24 + archive[21];
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases;
    // One bit is flipped at the start of the stream, where the first block's symbol count and
    // tables lie, then further in and close to the end.
    for (size_t at :
         {packedStart, packedStart + 1, packedStart + 40, archive.size() / 2, archive.size() - 3}) {
        Bytes d = archive;
        d[at] ^= 0x10;
        cases.push_back({"flipped byte", d});
    }
    // The first cut leaves a complete header with no packed byte at all; the last one loses only
    // 50 bytes.
    for (size_t keep : {packedStart, packedStart + 100, archive.size() / 2, archive.size() - 50}) {
        cases.push_back(
            {"cut archive", Bytes(archive.begin(), archive.begin() + static_cast<long>(keep))});
    }
    Bytes wrongCrc = archive;
    // This is the low byte of the stored CRC, right after the name. The stream itself stays whole.
    wrongCrc[22 + archive[21]] ^= 0xFF;
    cases.push_back({"wrong CRC", wrongCrc});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = load(c.data);
        EXPECT_EQ(r.ok, 0);
        // Where the damage falls decides whether the decoder stops or runs to the end with wrong
        // bytes, so either error will do. Only the case with an intact stream is held to the CRC
        // error, after the loop.
        EXPECT_TRUE(r.error == "LH5 CRC Error !" || r.error == "LH5 Depacking Error !") << r.error;
        EXPECT_TRUE(r.output.empty());
    }
    EXPECT_EQ(load(wrongCrc).error, "LH5 CRC Error !");
}

// The play loader's archives: what it makes of a member, compared with the
// song the member holds.
struct Opened {
    int ok;
    std::string error;
    Bytes frames;  // the frame-major stream
    // True when a failed open left neither a song nor its data block behind.
    bool holdsNothing;
};

// Opens through the play loader, which has no output stream; the frames held in the song are
// copied out instead, 16 bytes for each, and only after a successful open.
Opened open(const Bytes& data) {
    SongPtr song(songCreate());
    const int ok = songOpenMemory(song.get(), data.data(), static_cast<int32_t>(data.size()));
    Opened o{ok, songLastError(song.get()), {}, !song->holdsSong() && song->song.data == nullptr};
    if (ok) {
        o.frames.assign(song->song.frameData, song->song.frameData + 16 * song->song.frameCount);
    }
    return o;
}

// A level-0 archive as LHa for UNIX writes it: a 12-byte Unix area after the
// CRC ("U", a 0 byte, time, rights, uid, gid), counted in byte 0 and in the
// header checksum.
Bytes withUnixArea(const Bytes& archive) {
    const size_t afterCrc = 24 + archive[21];
    const Bytes area = {'U', 0, 0x10, 0x20, 0x30, 0x40, 0xA4, 0x81, 0xE8, 0x03, 0xE8, 0x03};
    Bytes out(archive.begin(), archive.begin() + static_cast<long>(afterCrc));
    appendBytes(out, area);
    out.insert(out.end(), archive.begin() + static_cast<long>(afterCrc), archive.end());
    // Byte 0 counts the header without its first two bytes, so it grows by the 12 bytes inserted:
    // for a 7-character name from 22 + 7 = 29 to 41. It has to be updated before the sum, which
    // takes its range from it.
    out[0] = static_cast<uint8_t>(out[0] + area.size());
    uint8_t sum = 0;
    // The header checksum covers offsets 2 to byte 0 + 1 and is kept modulo 256.
    for (size_t i = 2; i < size_t{out[0]} + 2; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[1] = sum;
    return out;
}

// The play loader must give the same frames for each way of packing, while the converter keeps to
// level 0 with "-lh5-". For a stored member the converter reports an unknown song and not an
// archive error.
TEST(PlayLoaderArchives, EveryLevelAndStoredMembers) {
    const Bytes song = readFixture("ym3_8193.ym");
    const Opened plain = open(song);
    ASSERT_EQ(plain.ok, 1);
    struct Case {
        const char* name;
        Bytes archive;
        const char* converterError;  // what songLoadMemory says; empty when it converts
    };
    const Case cases[] = {
        {"level 0", readFixture("ym3_8193.ym.lzh"), ""},
        {"level 0 with a Unix area", withUnixArea(readFixture("ym3_8193.ym.lzh")), ""},
        {"level 1", readFixture("ym3_8193.ym.level1.lzh"), "LHARC Header must be 0 !"},
        {"level 2", readFixture("ym3_8193.ym.level2.lzh"), "LHARC Header must be 0 !"},
        {"stored, level 0", readFixture("ym3_8193.ym.lh0.lzh"), "ERROR:Unknow YM format !\r\n"},
        {"stored, level 2", readFixture("ym3_8193.ym.lh0.level2.lzh"),
         "ERROR:Unknow YM format !\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened o = open(c.archive);
        ASSERT_EQ(o.ok, 1) << o.error;
        EXPECT_EQ(o.frames, plain.frames);
        const Loaded converted = load(c.archive);
        EXPECT_EQ(converted.error, c.converterError);
        if (c.converterError[0] == '\0') {
            EXPECT_EQ(converted.output, load(song).output);
        }
    }
}

TEST(PlayLoaderArchives, DamagedCopiesAreRefusedAndLeaveNothing) {
    std::vector<std::pair<std::string, Bytes>> cases;
    const std::pair<const char*, Bytes> archives[] = {
        {"level 1", readFixture("ym3_8193.ym.level1.lzh")},
        {"level 2", readFixture("ym3_8193.ym.level2.lzh")},
        {"stored", readFixture("ym3_8193.ym.lh0.lzh")},
        {"Unix area", withUnixArea(readFixture("ym3_8193.ym.lzh"))},
    };
    for (const auto& [name, archive] : archives) {
        // A flip in the middle and one near the end, so that for a stored member, which has no
        // code tables to break, the CRC has to find them.
        for (size_t at : {archive.size() / 2, archive.size() - 3}) {
            Bytes d = archive;
            d[at] ^= 0x10;
            cases.emplace_back(std::string(name) + ", a flipped byte", d);
        }
        cases.emplace_back(
            std::string(name) + ", cut",
            Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)));
    }
    // Headers whose sizes do not fit the block.
    Bytes level1 = readFixture("ym3_8193.ym.level1.lzh");
    // In a level 1 header byte 0 leaves out the first two bytes, and the last two bytes it counts
    // hold the size of the first extended header. That size therefore lies at firstExtended - 2,
    // low byte first.
    const size_t firstExtended = size_t{level1[0]} + 2;
    // An extended header needs at least 3 bytes, its type and the size of the next one, so a
    // reader that moved on by 2 would lose its place.
    level1[firstExtended - 2] = 2;  // an extended header smaller than its own fields
    cases.emplace_back("level 1, an extended header of 2 bytes", level1);
    level1[firstExtended - 2] = 0xFF;
    level1[firstExtended - 1] = 0xFF;  // one that runs past the block
    cases.emplace_back("level 1, an extended header past the end", level1);
    Bytes level2 = readFixture("ym3_8193.ym.level2.lzh");
    level2[0] = 0xFF;
    level2[1] = 0xFF;  // a header larger than the block
    cases.emplace_back("level 2, a header past the end", level2);
    // Read afresh, because the size field at offset 0 was overwritten for the case before.
    level2 = readFixture("ym3_8193.ym.level2.lzh");
    // In a level 2 header the size of the first extended header is at offset 24.
    level2[24] = 0x40;  // the extended headers overrun the header's own size
    cases.emplace_back("level 2, extended headers past the header", level2);
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const Opened o = open(data);
        EXPECT_EQ(o.ok, 0);
        EXPECT_TRUE(o.error == kPlayArchiveCrc || o.error == kPlayPackedDamaged ||
                    o.error == kPlayCorrupted)
            << o.error;
        EXPECT_TRUE(o.holdsNothing);
    }
}

// Real archives carry a damaged header-size byte together with a damaged
// packed size; they are read as before, from 24 + N with the packed size cut
// to the bytes present.
TEST(PlayLoaderArchives, ADamagedHeaderSizeWithADamagedPackedSizeStillUnpacks) {
    Bytes archive = readFixture("ym3_8193.ym.lzh");
    archive[0] = 0xF0;
    // Bytes 7 to 10 are the packed size, which now claims 2^32 - 1 bytes. The checksum in byte 1
    // is not brought up to date, so a loader that insisted on it would fail here.
    for (int i = 7; i < 11; ++i) archive[static_cast<size_t>(i)] = 0xFF;
    const Checked r = check(archive);
    ASSERT_TRUE(r.unpacked) << r.error;
    EXPECT_EQ(r.bytes, readFixture("ym3_8193.ym"));
}

}  // namespace
