// Packed songs: the archive check on hand-built archives, the CRC, and real
// archives made by jlha, each converted and compared with its unpacked song.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "lh5/crc16.h"
#include "song/heap_block.h"
#include "song/tarvonel.h"
#include "song/ym_song.h"
#include "tests/support/lh5_writer.h"

namespace {

struct SongDeleter {
    void operator()(YmSong* song) const { songDestroy(song); }
};
using SongPtr = std::unique_ptr<YmSong, SongDeleter>;

struct Loaded {
    int ok;
    std::string error;
    Bytes output;
    int32_t dataSize;
};

Loaded load(const Bytes& data) {
    SongPtr song(songCreate());
    MemoryStream output;
    StdoutCapture capture;
    const int ok =
        songLoadMemory(song.get(), data.data(), static_cast<int32_t>(data.size()), output.get());
    capture.text();
    return {ok, songLastError(song.get()), output.bytes(), song->dataSize};
}

// What the archive check alone gives for a block: the unpacked bytes, or the
// last error.
struct Checked {
    bool unpacked;
    Bytes bytes;
    std::string error;
    int32_t dataSize;
};

Checked check(const Bytes& data) {
    SongPtr song(songCreate());
    song->dataBlock = allocateBlock(data.size());
    std::copy(data.begin(), data.end(), song->dataBlock);
    song->dataSize = static_cast<int32_t>(data.size());
    uint8_t* const input = song->dataBlock;
    uint8_t* result = song->unpackArchive();
    Checked c{result != nullptr && result != input, {}, song->getErrorText(), song->dataSize};
    if (result != nullptr) c.bytes.assign(result, result + song->dataSize);
    song->dataBlock = result;
    return c;
}

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(TARVONEL_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Crc16, MatchesTheBitwiseDefinition) {
    Bytes data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<uint8_t>(i * 31 + i / 7));
    for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 1000}) {
        const Bytes part(data.begin(), data.begin() + static_cast<long>(size));
        EXPECT_EQ(crc16(part.data(), part.size()), referenceCrc16(part)) << size;
    }
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);
}

TEST(ArchiveCheck, PackedSongConvertsLikeTheSongItself) {
    const Bytes song = Ym5Song{}.bytes();
    const Loaded packed = load(literalArchive(song));
    ASSERT_EQ(packed.ok, 1) << packed.error;
    const Loaded plain = load(song);
    EXPECT_EQ(packed.output, plain.output);
    EXPECT_EQ(packed.dataSize, static_cast<int32_t>(song.size()));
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
    otherMethod[5] = '4';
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
        EXPECT_EQ(load(c.data).error, "ERROR:Unknow YM format !\r\n");
    }
}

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
        int32_t dataSize;
    };
    std::vector<Case> cases;
    for (int level : {1, 2}) {
        Lh5Archive a = good;
        a.level = level;
        cases.push_back({level == 1 ? "level 1" : "level 2", a, "LHARC Header must be 0 !", -1});
    }
    {
        Lh5Archive a = good;
        a.unpackedSize = 0x80000000u;
        cases.push_back({"unpacked size above 2^31 - 1", a, "MALLOC Failed !", -1});
    }
    {
        Lh5Archive a = good;
        a.crc ^= 0x0100;
        cases.push_back({"wrong CRC", a, "LH5 CRC Error !", 46});
    }
    {
        Lh5Archive a = good;
        a.packed.resize(a.packed.size() - 4);
        cases.push_back({"stream cut within the look-ahead", a, "LH5 CRC Error !", 46});
    }
    {
        Lh5Archive a = good;
        a.packed.resize(a.packed.size() / 2);
        cases.push_back({"stream cut further", a, "LH5 Depacking Error !", 46});
    }
    {
        // 38 bytes that claim 2^31 - 1: the zero bits past the end would
        // decode as blocks of zero bytes, whose CRC is 0.
        Lh5Archive a;
        a.name = "twelve_chars";
        a.packed = {0, 0};
        a.unpackedSize = 0x7FFFFFFF;
        a.crc = 0;
        cases.push_back({"a tiny archive claiming 2 GB", a, "LH5 Depacking Error !", 0x7FFFFFFF});
        a.unpackedSize = 1u << 20;
        cases.push_back({"a tiny archive claiming 1 MB", a, "LH5 Depacking Error !", 1 << 20});
    }
    {
        Lh5Archive a = good;
        BitWriter w;
        w.put(1, 16);
        w.put(1, 5);
        putAuxLength(w, 1);  // an incomplete code-length code
        a.packed = w.bytes();
        cases.push_back({"refused code table", a, "LH5 Depacking Error !", 46});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = load(c.archive.bytes());
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.dataSize, c.dataSize);
        EXPECT_TRUE(r.output.empty());
    }
}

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

TEST(ArchiveCheck, EmptyAndOneByteMembers) {
    const Checked empty = check(literalArchive({}));
    ASSERT_TRUE(empty.unpacked) << empty.error;
    EXPECT_EQ(empty.dataSize, 0);
    EXPECT_EQ(load(literalArchive({})).error, "File is corrupted.");

    const Checked one = check(literalArchive({0x5A}));
    ASSERT_TRUE(one.unpacked) << one.error;
    EXPECT_EQ(one.bytes, Bytes{0x5A});
}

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
    const size_t packedStart = 24 + archive[21];
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases;
    for (size_t at :
         {packedStart, packedStart + 1, packedStart + 40, archive.size() / 2, archive.size() - 3}) {
        Bytes d = archive;
        d[at] ^= 0x10;
        cases.push_back({"flipped byte", d});
    }
    for (size_t keep : {packedStart, packedStart + 100, archive.size() / 2, archive.size() - 50}) {
        cases.push_back(
            {"cut archive", Bytes(archive.begin(), archive.begin() + static_cast<long>(keep))});
    }
    Bytes wrongCrc = archive;
    wrongCrc[22 + archive[21]] ^= 0xFF;
    cases.push_back({"wrong CRC", wrongCrc});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded r = load(c.data);
        EXPECT_EQ(r.ok, 0);
        EXPECT_TRUE(r.error == "LH5 CRC Error !" || r.error == "LH5 Depacking Error !") << r.error;
        EXPECT_TRUE(r.output.empty());
    }
    EXPECT_EQ(load(wrongCrc).error, "LH5 CRC Error !");
}

}  // namespace
