// Lh5Unpacker: the decoder of "-lh5-" streams (LZ77 with an 8192-byte
// window and static Huffman codes per block).
//
// One object serves one stream: unpack() decodes it into the caller's output
// block, which is also the dictionary that matches copy from. The object holds
// all decoder state in fixed arrays and owns no memory; the packed input and
// the output block belong to the caller.
//
// Safety: any input, however made, is decoded without reading outside the
// packed block, the output block or the object's arrays, and costs work in
// proportion to the bytes it honestly holds. A stream that ends early reads on
// as zero bits, but only as far as the bit buffer's look-ahead can explain
// (kMaxOverreadBits): a stream whose decoding consumes more bits past its end
// is refused. Also refused: code-length sets that do not form a complete
// prefix code, counts beyond an array, lengths above 16, single symbols at or
// above their code's symbol count, blocks of 0 symbols (no encoder writes
// one, and read as 2^32 symbols they would let a few bytes claim gigabytes),
// and unpacked sizes larger than the packed bytes can make
// (maxUnpackedSize). A refusal stops the decoding at the check that made it:
// unpack() then returns false.
//
// Threads: an object is used by one thread at a time; distinct objects are
// independent.
#ifndef TARVONEL_LH5_LH5_UNPACKER_H
#define TARVONEL_LH5_LH5_UNPACKER_H

#include <cstddef>
#include <cstdint>

inline constexpr int32_t WINDOW_SIZE = 8192;
inline constexpr int32_t LITLEN_SYMBOLS = 510;
inline constexpr int32_t CODE_LENGTH_SYMBOLS = 19;
inline constexpr int32_t DISTANCE_SYMBOLS = 14;
inline constexpr int32_t LITLEN_TABLE_BITS = 12;
inline constexpr int32_t AUX_TABLE_BITS = 8;

// Bits that the decoding may consume past the end of the packed data before
// the stream counts as cut: the bit buffer's look-ahead. An honest stream
// consumes none.
inline constexpr int32_t kMaxOverreadBits = 64;

class Lh5Unpacker {
  public:
    // Decodes a stream of packedLength bytes at packed into exactly
    // unpackedSize bytes at output. Returns true when every byte was produced
    // and no code table was refused; on false the output holds garbage.
    bool unpack(const uint8_t* packed, int32_t packedLength, uint8_t* output,
                uint32_t unpackedSize);

    // The most bytes that a stream of packedLength bytes can make: every
    // block makes at most 65535 symbols of at most 256 bytes, and its header
    // takes at least 43 bits, all of them inside the packed data or within
    // the look-ahead past it. unpack() refuses a larger unpackedSize before
    // decoding anything, so a caller may test a claimed size with it before
    // allocating the output.
    static uint64_t maxUnpackedSize(int32_t packedLength);

    // Builds the decoding structure of a code of symbolCount symbols whose
    // code lengths (0 for an unused symbol, else 1 to 16) are at lengths: a
    // direct table of 2^tableBits entries at table, plus tree nodes in
    // leftChild and rightChild for the codes longer than tableBits. Returns 0
    // when built; 1 when the lengths are refused (not a complete prefix code,
    // a length above 16, or no symbol at all), with table and tree untouched.
    int buildTable(int32_t symbolCount, const uint8_t* lengths, int32_t tableBits, uint16_t* table);

    // Decoder state, public so that the tests can build and inspect it.
    //
    // Bit input. bitBuffer holds the next stream bits left-aligned: the next
    // bit to read is bit 63. Its top bitCount bits are valid; the bits below
    // are either 0 or the true stream bits that follow, so peeking below
    // bitCount is harmless. refill() makes bitCount at least 56; once the
    // packed bytes are used up it feeds zero bits, counted in zeroBitsFed.
    // The zero bits sit below every real bit, so the bits consumed past the
    // end are zeroBitsFed - bitCount once that is positive.
    const uint8_t* packedNext = nullptr;  // next packed byte not yet in bitBuffer
    const uint8_t* packedEnd = nullptr;
    uint64_t bitBuffer = 0;
    int32_t bitCount = 0;
    uint64_t zeroBitsFed = 0;

    // Output. Bytes before outputStart read as 0 (a match may reach before
    // the first byte only in a malformed stream).
    uint8_t* outputStart = nullptr;
    uint8_t* outputNext = nullptr;  // where the next unpacked byte goes
    uint8_t* outputEnd = nullptr;

    // The match being copied: copyLeft bytes still to copy, each from
    // copyDistance (1 to 8192) bytes back. Carried across chunks.
    int32_t copyLeft = 0;
    int32_t copyDistance = 1;

    // Literal/length symbols left in the current block; 0 means that the
    // next symbol starts a new block (the count wraps in 32 bits).
    uint32_t blockLeft = 0;

    // The codes in force. Table and child entries below the code's symbol
    // count are symbols; the others are tree node numbers (nodes of the
    // literal/length code from 510, of the auxiliary codes from 19 or 14).
    uint8_t litLenLengths[LITLEN_SYMBOLS];
    uint8_t auxLengths[CODE_LENGTH_SYMBOLS];
    uint16_t litLenTable[1 << LITLEN_TABLE_BITS];
    uint16_t auxTable[1 << AUX_TABLE_BITS];
    uint16_t leftChild[2 * LITLEN_SYMBOLS - 1];
    uint16_t rightChild[2 * LITLEN_SYMBOLS - 1];

    // Set once the stream has been found bad; the decoding stopped there.
    int32_t errorFlag = 0;

    // The steps of decoding, public for the tests. Those that return bool
    // give false once the stream is refused (errorFlag is then set), and the
    // decoding goes no further. The bit operations take n from 0 to 32;
    // takeBits refills first when fewer bits are valid (a refusal there
    // leaves errorFlag set and gives zero bits).
    void startDecoding();
    [[nodiscard]] bool decodeChunk(int32_t count);
    [[nodiscard]] bool refill();
    uint32_t peekBits(int32_t n) const;
    void consumeBits(int32_t n);
    uint32_t takeBits(int32_t n);
    [[nodiscard]] bool decodeLitLen(uint32_t& symbol);
    uint16_t decodeDistance();
    [[nodiscard]] bool readAuxLengths(int32_t symbolCount, int32_t countBits, int32_t zeroRunIndex);
    [[nodiscard]] bool readLitLenLengths();

  private:
    // The one way to refuse the stream: records it and gives false, which
    // every step passes straight up.
    bool refuse() {
        errorFlag = 1;
        return false;
    }
    [[nodiscard]] bool readBlockHeader();
    uint16_t decodeWithTree(uint32_t entry, int32_t symbolCount, int32_t tableBits) const;
    void copyMatchBytes(uint8_t* end);
};

#endif
