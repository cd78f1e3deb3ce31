// The loader's byte-order and text helpers.
#include "song/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

#include "song/heap_block.h"
#include "tests/support/song_builder.h"

namespace {

// Eight distinct bytes, read at several offsets in both orders, so that a swapped or skipped byte
// changes the result; the other tests cover writing and the copying of texts.
const uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

TEST(ByteOrder, ReadsBothEndiannesses) {
    EXPECT_EQ(peekBE32(kBytes), 0x12345678u);
    EXPECT_EQ(peekBE32(kBytes + 4), 0x9ABCDEF0u);
    EXPECT_EQ(readLE32(kBytes), 0x78563412u);
    EXPECT_EQ(readLE32(kBytes + 4), 0xF0DEBC9Au);
    EXPECT_EQ(readLE16(kBytes + 6), 0xF0DEu);
}

// The cursor moves by the width just read, to offsets 2, 6 and 8, so the 32-bit read starts at an
// address that is not a multiple of 4.
TEST(ByteOrder, CursorReadsAdvance) {
    const uint8_t* cursor = kBytes;
    EXPECT_EQ(readBE16(&cursor), 0x1234u);
    EXPECT_EQ(cursor, kBytes + 2);
    EXPECT_EQ(readBE32(&cursor), 0x56789ABCu);
    EXPECT_EQ(cursor, kBytes + 6);
    EXPECT_EQ(readBE16(&cursor), 0xDEF0u);
}

TEST(ByteOrder, WriteBEWritesTheLowBytesMostSignificantFirst) {
    struct Case {
        uint32_t value;
        int count;
        Bytes expected;
    };
    const Case cases[] = {
        {0xA1B2C3D4u, 4, {0xA1, 0xB2, 0xC3, 0xD4}},
        {0xA1B2C3D4u, 3, {0xB2, 0xC3, 0xD4}},
        {0xA1B2C3D4u, 2, {0xC3, 0xD4}},
        {0xA1B2C3D4u, 1, {0xD4}},
        {50, 2, {0x00, 0x32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        MemoryStream out;
        // As with fputc, the result is the last byte written, here the value's lowest.
        EXPECT_EQ(writeBE(out.get(), c.value, c.count), c.expected.back());
        EXPECT_EQ(out.bytes(), c.expected);
    }
}

// The stream is open for reading only, so the first byte fails and EOF must come back.
TEST(ByteOrder, WriteBEStopsAtAFailedByte) {
    FILE* readOnly = std::fopen("/dev/null", "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(writeBE(readOnly, 0x01020304u, 4), EOF);
    std::fclose(readOnly);
}

TEST(Texts, DuplicateAndReadText) {
    // The percent sign shows that the text is copied and not used as a format.
    char* copy = duplicateText("a%sb");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "a%sb");
    // releaseBlock also clears the caller's pointer.
    releaseBlock(copy);
    EXPECT_EQ(copy, nullptr);

    // Two NULs in a row make an empty text, which must still move the cursor by one.
    const uint8_t texts[] = {'o', 'n', 'e', 0, 0, 't', 'w', 'o', 0};
    const uint8_t* cursor = texts;
    char* first = readText(&cursor);
    char* empty = readText(&cursor);
    char* second = readText(&cursor);
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(empty, "");
    EXPECT_STREQ(second, "two");
    EXPECT_EQ(cursor, texts + sizeof texts);
    releaseBlock(first);
    releaseBlock(empty);
    releaseBlock(second);
}

}  // namespace
