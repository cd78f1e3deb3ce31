// The "-lh5-" decoder on hand-built streams: the bit input, the table
// builder, block headers, literals and matches, and the refusal of streams no
// encoder makes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "lh5/lh5_unpacker.h"
#include "tests/support/lh5_writer.h"

namespace {

std::unique_ptr<Lh5Unpacker> newUnpacker() { return std::make_unique<Lh5Unpacker>(); }

// Unpacks size bytes from the stream; the result is empty when unpack fails.
struct Unpacked {
    bool ok;
    Bytes bytes;
};

Unpacked unpack(const Bytes& stream, uint32_t size) {
    auto u = newUnpacker();
    Bytes out(size);
    const bool ok = u->unpack(stream.data(), static_cast<int32_t>(stream.size()), out.data(), size);
    return {ok, out};
}

void expectUnpacksTo(const Bytes& stream, const Bytes& expected) {
    const Unpacked r = unpack(stream, static_cast<uint32_t>(expected.size()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, expected);
}

// A distance code in which every distance symbol occurs.
Code allDistances() {
    std::vector<int> symbols;
    for (int d = 0; d < DISTANCE_SYMBOLS; ++d) symbols.push_back(d);
    return completeCode(symbols, DISTANCE_SYMBOLS);
}

TEST(BitInput, PeeksTakesAndReadsZerosPastTheEnd) {
    const Bytes data = {0xA5, 0x3C, 0xFF};
    auto u = newUnpacker();
    u->packedNext = data.data();
    u->packedEnd = data.data() + data.size();
    u->startDecoding();
    EXPECT_EQ(u->peekBits(16), 0xA53Cu) << "first byte on top, second below";
    EXPECT_EQ(u->takeBits(0), 0u);
    EXPECT_EQ(u->peekBits(16), 0xA53Cu) << "taking 0 bits consumes nothing";
    EXPECT_EQ(u->takeBits(4), 0xAu);
    EXPECT_EQ(u->takeBits(16), 0x53CFu);
    EXPECT_EQ(u->takeBits(4), 0xFu);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(u->takeBits(16), 0u) << "request " << i;
    EXPECT_EQ(u->errorFlag, 1) << "reading that far past the end refuses the stream";
}

TEST(BitInput, LongInputRefillsAcrossWords) {
    Bytes data;
    for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(i * 37 + 1));
    auto u = newUnpacker();
    u->packedNext = data.data();
    u->packedEnd = data.data() + data.size();
    u->startDecoding();
    // Read in odd sizes and put the bits back together.
    BitWriter w;
    const int sizes[] = {3, 16, 7, 1, 13, 9, 16, 5, 11};
    for (size_t bits = 0, k = 0; bits < data.size() * 8; ++k) {
        const int n = std::min<int>(sizes[k % 9], static_cast<int>(data.size() * 8 - bits));
        w.put(u->takeBits(n), n);
        bits += static_cast<size_t>(n);
    }
    EXPECT_EQ(w.bytes(), data);
}

TEST(BuildTable, TwoSymbolsOfLengthOneSplitTheTable) {
    auto u = newUnpacker();
    std::fill(std::begin(u->leftChild), std::end(u->leftChild), uint16_t{0xBEEF});
    const uint8_t lengths[CODE_LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(u->buildTable(CODE_LENGTH_SYMBOLS, lengths, AUX_TABLE_BITS, u->auxTable), 0);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(u->auxTable[i], 5) << i;
    for (int i = 128; i < 256; ++i) ASSERT_EQ(u->auxTable[i], 12) << i;
    for (uint16_t child : u->leftChild) ASSERT_EQ(child, 0xBEEF) << "no tree node is made";
}

TEST(BuildTable, RefusedSetsLeaveTableAndTreeIntact) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
    };
    const Case cases[] = {
        {"one symbol of length 1", {1}},
        {"incomplete", {1, 2}},
        {"over-full", {1, 1, 1}},
        {"over-full by a whole code space", {1, 1, 1, 1}},
        {"a length above 16", {1, 2, 17, 3, 3}},
        {"no symbol at all", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = newUnpacker();
        std::fill(std::begin(u->auxTable), std::end(u->auxTable), uint16_t{7});
        std::fill(std::begin(u->leftChild), std::end(u->leftChild), uint16_t{9});
        std::fill(std::begin(u->rightChild), std::end(u->rightChild), uint16_t{11});
        std::vector<uint8_t> lengths = c.lengths;
        lengths.resize(CODE_LENGTH_SYMBOLS, 0);
        EXPECT_EQ(u->buildTable(CODE_LENGTH_SYMBOLS, lengths.data(), AUX_TABLE_BITS, u->auxTable),
                  1);
        for (uint16_t e : u->auxTable) ASSERT_EQ(e, 7);
        for (uint16_t e : u->leftChild) ASSERT_EQ(e, 9);
        for (uint16_t e : u->rightChild) ASSERT_EQ(e, 11);
    }
}

// Literal/length codes with codes longer than the 12-bit table: every symbol
// of the code is written and must come back, so the tree walk of 1 to 4
// levels (lengths 13 to 16) and the bits each code consumes are right.
TEST(Blocks, LongLiteralCodesWalkTheTree) {
    struct Case {
        const char* name;
        std::vector<int> lengthOfByte;  // lengths of bytes 0, 1, 2, ...
    };
    const Case cases[] = {
        // 1, 2, ..., 12, 13, 13: two codes of 13 bits, one tree step; byte 0
        // is the left leaf below a tree node.
        {"one tree step, byte 0 a leaf", {13, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"four tree steps", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> lengths(LITLEN_SYMBOLS, 0);
        for (size_t b = 0; b < c.lengthOfByte.size(); ++b) lengths[b] = c.lengthOfByte[b];
        const Block block(Code::of(lengths));
        Bytes expected;
        for (int round = 0; round < 3; ++round) {
            for (size_t b = 0; b < c.lengthOfByte.size(); ++b)
                expected.push_back(static_cast<uint8_t>(b));
        }
        expectUnpacksTo(literalBlockStream(block, expected), expected);
    }
}

// A code-length code with lengths 1 to 16: its lengths 7, 8 and 16 take 4, 5
// and 13 bits in the header, and a 16-bit code walks eight tree levels below
// the 8-bit table.
TEST(Blocks, CodeLengthCodeWithLongCodes) {
    std::vector<int> clLengths(CODE_LENGTH_SYMBOLS, 0);
    // Symbol 10 (literal length 8) gets the longest code; the zero-length
    // symbol 0 one of the two 16-bit codes as well.
    const int symbols[] = {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 0, 10};
    for (int i = 0; i < 17; ++i) clLengths[static_cast<size_t>(symbols[i])] = i < 16 ? i + 1 : 16;
    Block block(literalsAndMatches({}));
    block.codeLength = Code::of(clLengths);
    Bytes expected;
    for (int i = 0; i < 600; ++i) expected.push_back(static_cast<uint8_t>(i * 13));
    expectUnpacksTo(literalBlockStream(block, expected), expected);
}

TEST(Blocks, ZeroRunsInTheCodeLengthCodeAndTheLiteralLengths) {
    // Long runs of unused literal symbols, written with code-length symbols 1
    // and 2, and a code-length code whose lengths 3 to 5 are 0 (the 2-bit run
    // after the third length).
    // Sixteen literals of 4 bits: gaps of 5, 95 and 97 unused symbols.
    std::vector<int> bytes = {'a', 'b', 'c', 'd', 'j', 'k', 'l', 'm'};
    for (int b = 200; b < 208; ++b) bytes.push_back(b);
    std::vector<int> lengths(LITLEN_SYMBOLS, 0);
    for (int b : bytes) lengths[static_cast<size_t>(b)] = 4;
    Block block(Code::of(lengths));
    block.codeLength = codeLengthCodeFor(block.litLen, true);
    ASSERT_EQ(block.codeLength.lengths[3], 0);
    ASSERT_EQ(block.codeLength.lengths[4], 0);
    ASSERT_EQ(block.codeLength.lengths[5], 0);
    Bytes expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(static_cast<uint8_t>(bytes[static_cast<size_t>(i * 5 % 16)]));
    expectUnpacksTo(literalBlockStream(block, expected), expected);
}

TEST(Blocks, SingleSymbolCodesTakeNoBits) {
    // Every symbol is the literal 'A', and the header is the whole stream.
    const Block block(Code::only('A'));
    BitWriter w;
    block.putHeader(w, 1000);
    const size_t headerBits = w.bitCount();
    const Unpacked r = unpack(w.bytes(), 1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, Bytes(1000, 'A'));
    EXPECT_EQ(headerBits, 16u + 10 + 18 + 8);
}

TEST(Blocks, SymbolCountZeroIsRefused) {
    // Read as 2^32 symbols, such a block would let a few bytes claim any size.
    const Block block(Code::only('B'));
    BitWriter w;
    block.putHeader(w, 0);
    auto u = newUnpacker();
    Bytes out(70000);
    EXPECT_FALSE(
        u->unpack(w.bytes().data(), static_cast<int32_t>(w.bytes().size()), out.data(), 70000));
    EXPECT_EQ(u->outputNext, out.data()) << "nothing is made from a refused header";
}

TEST(Matches, DistanceZeroRepeatsTheLastByte) {
    // Literal 0x41, then a match of 256 from 1 byte back, with single-symbol
    // distance code 0: the distance takes no bits at all.
    std::vector<int> lengths(LITLEN_SYMBOLS, 0);
    lengths[0x41] = 1;
    lengths[509] = 1;
    const Block block(Code::of(lengths));
    BitWriter w;
    block.putHeader(w, 2);
    block.putLiteral(w, 0x41);
    block.putMatch(w, 256, 1);
    const Unpacked r = unpack(w.bytes(), 257);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, Bytes(257, 0x41));
}

TEST(Matches, SingleSymbolDistanceCodeTakesOnlyItsExtraBits) {
    // Distance symbol 3 (values 4 to 7) for every match: only its 2 extra
    // bits are written.
    const Block block(literalsAndMatches({5}), Code::only(3));
    BitWriter w;
    block.putHeader(w, 12);
    for (int i = 0; i < 10; ++i) block.putLiteral(w, '0' + i);
    block.putMatch(w, 5, 5);  // v = 4
    block.putMatch(w, 5, 8);  // v = 7
    const Unpacked r = unpack(w.bytes(), 20);
    ASSERT_TRUE(r.ok);
    const std::string text(r.bytes.begin(), r.bytes.end());
    EXPECT_EQ(text,
              "0123456789"
              "56789"
              "78956");
}

TEST(Matches, CopiesAcrossAChunkBorderAndFromAWholeWindowBack) {
    struct Case {
        const char* name;
        int literals;
        int length;
        int back;
    };
    const Case cases[] = {
        {"ten bytes starting four before the chunk end", 8188, 10, 100},
        {"the byte at the same window index, 8192 back", 8192, 5, 8192},
        {"overlapping its own output near the border", 8190, 40, 3},
        {"long distance, long match", 9000, 256, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Block block(literalsAndMatches({c.length}), allDistances());
        Bytes expected;
        BitWriter w;
        block.putHeader(w, static_cast<uint32_t>(c.literals + 1));
        for (int i = 0; i < c.literals; ++i) {
            const uint8_t b = static_cast<uint8_t>(i * 7 + i / 256);
            expected.push_back(b);
            block.putLiteral(w, b);
        }
        block.putMatch(w, c.length, c.back);
        for (int i = 0; i < c.length; ++i)
            expected.push_back(expected[expected.size() - static_cast<size_t>(c.back)]);
        const Unpacked r = unpack(w.bytes(), static_cast<uint32_t>(expected.size()));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.bytes, expected);
    }
}

TEST(Matches, BytesBeforeTheStartReadAsZero) {
    const Block block(literalsAndMatches({5}), allDistances());
    BitWriter w;
    block.putHeader(w, 3);
    block.putLiteral(w, 'x');
    block.putLiteral(w, 'x');
    block.putMatch(w, 5, 4);
    const Unpacked r = unpack(w.bytes(), 7);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, (Bytes{'x', 'x', 0, 0, 'x', 'x', 0}));
}

TEST(Streams, EndingInsideABlockReadsNothingMore) {
    // The block announces 10 symbols, the unpack needs 5; what follows would
    // be refused as a block header if it were read.
    const Block block(literalsAndMatches({}));
    BitWriter w;
    block.putHeader(w, 10);
    for (int i = 0; i < 5; ++i) block.putLiteral(w, 'a' + i);
    Bytes stream = w.bytes();
    stream.insert(stream.end(), 16, 0xFF);
    const Unpacked r = unpack(stream, 5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, (Bytes{'a', 'b', 'c', 'd', 'e'}));
}

TEST(Streams, NextBlockHeaderIsReadWhenTheBlockIsUsedUp) {
    // Two blocks with different codes: the second header is read at the
    // first symbol after the first block's last.
    const Block first(Code::only('1'));
    const Block second(literalsAndMatches({}));
    BitWriter w;
    first.putHeader(w, 3);
    second.putHeader(w, 3);
    for (uint8_t b : {'x', 'y', 'z'}) second.putLiteral(w, b);
    const Unpacked r = unpack(w.bytes(), 6);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, (Bytes{'1', '1', '1', 'x', 'y', 'z'}));
}

TEST(Streams, StreamThatEndsEarlyReadsZerosWithinTheLookAhead) {
    // 8-bit literals: each byte cut from the end is read as zero bits, up
    // to the 64 bits the look-ahead explains.
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    const Bytes whole = literalStream(data);
    for (size_t cut : {size_t{1}, size_t{8}}) {
        SCOPED_TRACE(cut);
        const Bytes stream(whole.begin(), whole.end() - static_cast<long>(cut));
        const Unpacked r = unpack(stream, 100);
        ASSERT_TRUE(r.ok);
        // The literal that the cut byte began is partly read as zeros, so it
        // is not compared.
        const long intact = static_cast<long>(data.size() - cut - 1);
        EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + intact),
                  Bytes(data.begin(), data.begin() + intact));
        EXPECT_EQ(Bytes(r.bytes.end() - static_cast<long>(cut - 1), r.bytes.end()),
                  Bytes(cut - 1, 0));
    }
}

// Hostile streams must cost work in proportion to the bytes they hold, not
// to the size they claim: each is refused, and after making no more than a
// few blocks' worth of output.
TEST(Streams, StreamsReadPastTheirEndAreRefusedEarly) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t mostMade;  // bytes the decoder may make before it refuses
    };
    // A block of 65535 literals of one bit each, cut after its header and 4
    // bytes of symbols: the decoder may read on at most 64 zero bits, one
    // literal each.
    BitWriter oneBit;
    const Block twoLiterals(Code::of([] {
        std::vector<int> lengths(LITLEN_SYMBOLS, 0);
        lengths['a'] = lengths['b'] = 1;
        return lengths;
    }()));
    twoLiterals.putHeader(oneBit, 65535);
    const size_t headerBytes = oneBit.bytes().size();
    for (int i = 0; i < 32; ++i) twoLiterals.putLiteral(oneBit, 'b');
    // Zero-bit literals that need no input at all: a whole block of them is
    // honest, but the next header would come from zeros past the end.
    BitWriter zeroBits;
    Block(Code::only('z')).putHeader(zeroBits, 65535);
    const Case cases[] = {
        {"nothing at all", {}, 0},
        {"a cut block of one-bit literals", oneBit.bytes(), 32 + 8 * 8 + 64},
        {"a block of zero-bit literals, then nothing", zeroBits.bytes(), 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = newUnpacker();
        Bytes out(1 << 20);
        EXPECT_FALSE(u->unpack(c.stream.data(), static_cast<int32_t>(c.stream.size()), out.data(),
                               static_cast<uint32_t>(out.size())));
        EXPECT_LE(static_cast<size_t>(u->outputNext - out.data()), c.mostMade);
    }
    EXPECT_GT(headerBytes, 0u);
}

TEST(Streams, ClaimsBeyondWhatThePackedBytesCanMakeAreRefusedUpFront) {
    // The bound is generous to honest streams: jlha packs 50 MB of zeros into
    // about 1100 bytes, and the densest streams make 65535 x 256 bytes from a
    // 52-bit block header.
    EXPECT_GE(Lh5Unpacker::maxUnpackedSize(1077), 50000000u);
    EXPECT_GE(Lh5Unpacker::maxUnpackedSize(7), 65535u * 256);
    EXPECT_LT(Lh5Unpacker::maxUnpackedSize(2), 1u << 30);
    EXPECT_LT(Lh5Unpacker::maxUnpackedSize(100), 0x7FFFFFFFu);
    // A claim above the bound is refused before a byte is decoded.
    const Bytes stream = literalStream({1, 2, 3});
    const int32_t packed = static_cast<int32_t>(stream.size());
    auto u = newUnpacker();
    Bytes out(4096, 0x5A);
    EXPECT_FALSE(u->unpack(stream.data(), packed, out.data(),
                           static_cast<uint32_t>(Lh5Unpacker::maxUnpackedSize(packed)) + 1));
    EXPECT_EQ(out, Bytes(4096, 0x5A));
}

TEST(Streams, EmptyAndOneByteOutputs) {
    EXPECT_TRUE(unpack({}, 0).ok);
    const Unpacked one = unpack(literalStream({0x5A}), 1);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.bytes, Bytes{0x5A});
}

// A complete code over the first symbolCount symbols, with one more length
// after them: a count one beyond the array.
Code oneBeyond(int symbolCount) {
    std::vector<int> symbols;
    for (int i = 0; i < symbolCount; ++i) symbols.push_back(i);
    std::vector<int> lengths = completeCode(symbols, symbolCount).lengths;
    lengths.push_back(lengths.back());
    return Code::of(lengths);
}

// Streams no encoder makes, each refused before it can read or write outside
// the decoder's arrays. Where a check alone stands between the stream and an
// accepted (but out-of-bounds) decode, the case is built so that skipping the
// check would make the unpack succeed.
TEST(Refusals, MalformedHeadersAreRefused) {
    const Block literals(literalsAndMatches({}));
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> write;
    };
    const Case cases[] = {
        {"code-length count above 19",
         [](BitWriter& w) {
             w.put(1, 16);
             putAuxCode(w, oneBeyond(CODE_LENGTH_SYMBOLS), 5, true);
         }},
        {"code-length single symbol 19",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(0, 5);
             w.put(19, 5);
         }},
        {"code-length single symbol 31",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(0, 5);
             w.put(31, 5);
         }},
        {"code length above 16",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(2, 5);
             putAuxLength(w, 17);
             putAuxLength(w, 1);
         }},
        {"code length 20",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(1, 5);
             w.put(0xFFFF, 16);
         }},
        {"incomplete code-length code",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(1, 5);
             putAuxLength(w, 1);
         }},
        {"over-full code-length code",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(3, 5);
             for (int i = 0; i < 3; ++i) putAuxLength(w, 1);
             w.put(0, 2);
         }},
        {"literal count above 510",
         [](BitWriter& w) {
             // 2 literals of 8 bits and 508 of 9 make a complete code; a
             // 511th length follows.
             std::vector<int> lengths(LITLEN_SYMBOLS + 1, 9);
             lengths[0] = lengths[1] = 8;
             const Code codeLength = completeCode({10, 11}, CODE_LENGTH_SYMBOLS);
             w.put(1, 16);
             putAuxCode(w, codeLength, 5, true);
             putLitLenCode(w, Code::of(lengths), codeLength);
         }},
        {"literal single symbol 510",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(0, 5);
             w.put(3, 5);
             w.put(0, 9);
             w.put(510, 9);
         }},
        {"literal single symbol 511",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(0, 5);
             w.put(3, 5);
             w.put(0, 9);
             w.put(511, 9);
         }},
        {"zero run past the last literal",
         [](BitWriter& w) {
             // 256 literals of 8 bits, a complete code; then a run of 531
             // zeros from entry 256.
             const Code codeLength = completeCode({2, 10}, CODE_LENGTH_SYMBOLS);
             w.put(1, 16);
             putAuxCode(w, codeLength, 5, true);
             w.put(LITLEN_SYMBOLS, 9);
             for (int i = 0; i < 256; ++i) codeLength.putSymbol(w, 10);
             codeLength.putSymbol(w, 2);
             w.put(511, 9);
         }},
        {"literal lengths all zero",
         [](BitWriter& w) {
             // Code-length code: single symbol 0, so every length read is 0.
             w.put(1, 16);
             w.put(0, 5);
             w.put(0, 5);
             w.put(300, 9);
         }},
        {"over-full literal code",
         [](BitWriter& w) {
             // Single code-length symbol 3: every length is 1.
             w.put(1, 16);
             w.put(0, 5);
             w.put(3, 5);
             w.put(3, 9);
         }},
        {"distance count above 14",
         [&literals](BitWriter& w) {
             w.put(1, 16);
             putAuxCode(w, literals.codeLength, 5, true);
             putLitLenCode(w, literals.litLen, literals.codeLength);
             putAuxCode(w, oneBeyond(DISTANCE_SYMBOLS), 4, false);
         }},
        {"distance single symbol 14",
         [&literals](BitWriter& w) {
             w.put(1, 16);
             putAuxCode(w, literals.codeLength, 5, true);
             putLitLenCode(w, literals.litLen, literals.codeLength);
             w.put(0, 4);
             w.put(14, 4);
         }},
        {"distance single symbol 15",
         [&literals](BitWriter& w) {
             w.put(1, 16);
             putAuxCode(w, literals.codeLength, 5, true);
             putLitLenCode(w, literals.litLen, literals.codeLength);
             w.put(0, 4);
             w.put(15, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.write(w);
        Bytes stream = w.bytes();
        stream.resize(stream.size() + 64, 0);
        EXPECT_FALSE(unpack(stream, 100).ok);
    }
}

TEST(Refusals, BadSecondBlockFailsTheUnpack) {
    const Block first(Code::only('1'));
    BitWriter w;
    first.putHeader(w, 3);
    w.put(1, 16);
    w.put(1, 5);
    putAuxLength(w, 1);  // an incomplete code-length code
    EXPECT_FALSE(unpack(w.bytes(), 6).ok);
    EXPECT_TRUE(unpack(w.bytes(), 3).ok) << "not read when the first block suffices";
}

}  // namespace
