// The "-lh5-" decoder.
//
// Stream layout: a sequence of blocks with no end marker, read most
// significant bit first; the unpack stops when the unpacked size is reached,
// which may fall inside a block or a match. Each block is
//   16 bits   the number of literal/length symbols in the block
//   the code-length code (19 symbols, 5-bit counts, a zero run after the 3rd)
//   the literal/length code (510 symbols, its lengths coded with the above)
//   the distance code (14 symbols, 4-bit counts)
//   the symbols: literals 0-255, match lengths 256-509 (3 to 256 bytes), each
//   match followed by its distance.
//
// Invariants of the decoder:
//   - Every code in force is a complete prefix code whose lengths are at most
//     16 (buildTable refuses anything else), so every bit pattern decodes to a
//     symbol below the code's symbol count, a long code walks at most
//     16 - tableBits tree levels, and the tree of a code of S symbols has at
//     most S - 1 nodes, numbered from S: node numbers stay below 2S - 1, the
//     size of the child arrays for the literal/length code. The auxiliary
//     codes number their nodes from 19 or 14 and stay below 37, far from the
//     literal/length nodes.
//   - Before each symbol is decoded the bit buffer holds at least 56 valid
//     bits: enough for a literal/length code (16), a distance code (16) and
//     its extra bits (12). Past the end of the packed data those bits are
//     zeros, and at most kMaxOverreadBits of them have been consumed: refill
//     refuses the stream as soon as more have.
//   - Every block holds 1 to 65535 symbols, so each block header, which takes
//     at least 43 bits, makes at most 65535 x 256 bytes.
//   - outputStart <= outputNext <= outputEnd; a chunk never passes outputEnd.
//
// Every check on the stream is one LH5_CHECK, which goes through refuse() and
// returns false from the step at once; each step passes a false straight up,
// so nothing is decoded after a refusal and unpack() reports false.

#include "lh5/lh5_unpacker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace {

uint64_t loadBE64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

constexpr uint64_t kMaxBlockBytes = 65535 * 256;
constexpr uint64_t kMinBlockHeaderBits = 16 + 10 + 9 + 8;

}  // namespace

#define LH5_CHECK(condition)               \
    do {                                   \
        if (!(condition)) return refuse(); \
    } while (0)

uint64_t Lh5Unpacker::maxUnpackedSize(int32_t packedLength) {
    // The bits a decoding can consume, with room for what it may consume
    // between the refills that watch the end.
    const uint64_t bits =
        8 * static_cast<uint64_t>(std::max(packedLength, 0)) + 2 * kMaxOverreadBits;
    return (bits / kMinBlockHeaderBits + 1) * kMaxBlockBytes;
}

bool Lh5Unpacker::unpack(const uint8_t* packed, int32_t packedLength, uint8_t* output,
                         uint32_t unpackedSize) {
    errorFlag = 0;
    if (unpackedSize > maxUnpackedSize(packedLength)) return refuse();
    packedNext = packed;
    packedEnd = packed + std::max(packedLength, 0);
    outputStart = output;
    outputNext = output;
    outputEnd = output + unpackedSize;
    startDecoding();
    for (uint32_t left = unpackedSize; left != 0;) {
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(left, WINDOW_SIZE));
        if (!decodeChunk(n)) return false;
        left -= static_cast<uint32_t>(n);
    }
    return true;
}

void Lh5Unpacker::startDecoding() {
    bitBuffer = 0;
    bitCount = 0;
    zeroBitsFed = 0;
    static_cast<void>(refill());  // cannot refuse: nothing has been consumed yet
    blockLeft = 0;
    copyLeft = 0;
}

// --- Bit input --------------------------------------------------------------

bool Lh5Unpacker::refill() {
    if (packedEnd - packedNext >= 8) {
        // Load 8 bytes below the valid bits; advance only past the whole
        // bytes that fit, so the rest are loaded again, at the same place.
        bitBuffer |= loadBE64(packedNext) >> bitCount;
        packedNext += (63 - bitCount) >> 3;
        bitCount |= 56;
        return true;
    }
    while (bitCount <= 56) {
        if (packedNext == packedEnd) {
            // Used up: every further bit is 0, and the buffer already holds
            // them. Honest streams never consume them, cut ones do.
            zeroBitsFed += static_cast<uint64_t>(64 - bitCount);
            bitCount = 64;
            LH5_CHECK(zeroBitsFed <= 64 + static_cast<uint64_t>(kMaxOverreadBits));
            return true;
        }
        bitBuffer |= static_cast<uint64_t>(*packedNext++) << (56 - bitCount);
        bitCount += 8;
    }
    return true;
}

uint32_t Lh5Unpacker::peekBits(int32_t n) const {
    return static_cast<uint32_t>((bitBuffer >> 1) >> (63 - n));
}

void Lh5Unpacker::consumeBits(int32_t n) {
    bitBuffer <<= n;
    bitCount -= n;
}

// The decoding steps refill before they take bits, so this refill only runs
// for a caller that reads bits on its own; a refusal there stays in errorFlag.
uint32_t Lh5Unpacker::takeBits(int32_t n) {
    if (bitCount < n) static_cast<void>(refill());
    const uint32_t bits = peekBits(n);
    consumeBits(n);
    return bits;
}

// --- Huffman tables ---------------------------------------------------------

int Lh5Unpacker::buildTable(int32_t symbolCount, const uint8_t* lengths, int32_t tableBits,
                            uint16_t* table) {
    // count[L]: symbols of length L. start[L]: the first code of length L,
    // left-aligned in 16 bits (computed in 32 bits, so 65536 does not wrap).
    uint32_t count[17] = {};
    for (int32_t i = 0; i < symbolCount; ++i) {
        if (lengths[i] > 16) return 1;
        ++count[lengths[i]];
    }
    uint32_t start[18];
    start[1] = 0;
    for (int32_t len = 1; len <= 16; ++len)
        start[len + 1] = start[len] + (count[len] << (16 - len));
    if (start[17] != 65536) return 1;

    const int32_t shift = 16 - tableBits;
    uint32_t weight[17];
    for (int32_t len = 1; len <= tableBits; ++len) {
        start[len] >>= shift;
        weight[len] = 1u << (tableBits - len);
    }
    for (int32_t len = tableBits + 1; len <= 16; ++len) weight[len] = 1u << (16 - len);

    // The entries the long codes go through start out as "no node yet".
    const uint32_t firstLong = start[tableBits + 1] >> shift;
    std::fill(table + firstLong, table + (1u << tableBits), uint16_t{0});

    uint32_t nextNode = static_cast<uint32_t>(symbolCount);
    const uint32_t treeBit = 1u << (15 - tableBits);
    for (int32_t symbol = 0; symbol < symbolCount; ++symbol) {
        const int32_t len = lengths[symbol];
        if (len == 0) continue;
        const uint32_t next = start[len] + weight[len];
        if (len <= tableBits) {
            std::fill(table + start[len], table + next, static_cast<uint16_t>(symbol));
        } else {
            uint32_t code = start[len];
            uint16_t* slot = &table[code >> shift];
            for (int32_t level = len - tableBits; level > 0; --level) {
                if (*slot == 0) {
                    leftChild[nextNode] = 0;
                    rightChild[nextNode] = 0;
                    *slot = static_cast<uint16_t>(nextNode++);
                }
                slot = (code & treeBit) ? &rightChild[*slot] : &leftChild[*slot];
                code <<= 1;
            }
            *slot = static_cast<uint16_t>(symbol);
        }
        start[len] = next;
    }
    return 0;
}

// Finishes the decoding of a code longer than the table's index: walks the
// tree with the bits below the index. Needs 16 valid bits.
uint16_t Lh5Unpacker::decodeWithTree(uint32_t entry, int32_t symbolCount, int32_t tableBits) const {
    uint64_t bit = uint64_t{1} << (63 - tableBits);
    while (entry >= static_cast<uint32_t>(symbolCount)) {
        entry = (bitBuffer & bit) ? rightChild[entry] : leftChild[entry];
        bit >>= 1;
    }
    return static_cast<uint16_t>(entry);
}

// --- Block headers ----------------------------------------------------------

bool Lh5Unpacker::readAuxLengths(int32_t symbolCount, int32_t countBits, int32_t zeroRunIndex) {
    if (!refill()) return false;
    const int32_t n = static_cast<int32_t>(takeBits(countBits));
    if (n == 0) {
        const uint32_t symbol = takeBits(countBits);
        LH5_CHECK(symbol < static_cast<uint32_t>(symbolCount));
        std::fill(auxLengths, auxLengths + symbolCount, uint8_t{0});
        std::fill(std::begin(auxTable), std::end(auxTable), static_cast<uint16_t>(symbol));
        return true;
    }
    LH5_CHECK(n <= symbolCount);
    int32_t i = 0;
    while (i < n) {
        if (!refill()) return false;
        // 3 bits; a 7 grows by one for each 1 bit that follows, up to the
        // first 0 bit, which is consumed with the run.
        int32_t value = static_cast<int32_t>(peekBits(3));
        if (value == 7) {
            const int32_t ones = std::min(std::countl_one(bitBuffer << 3), 13);
            value += ones;
            LH5_CHECK(value <= 16);
            consumeBits(value - 3);
        } else {
            consumeBits(3);
        }
        auxLengths[i++] = static_cast<uint8_t>(value);
        if (i == zeroRunIndex) {
            const int32_t zeros = static_cast<int32_t>(takeBits(2));
            LH5_CHECK(i + zeros <= symbolCount);
            std::fill(auxLengths + i, auxLengths + i + zeros, uint8_t{0});
            i += zeros;
        }
    }
    std::fill(auxLengths + i, auxLengths + symbolCount, uint8_t{0});
    LH5_CHECK(buildTable(symbolCount, auxLengths, AUX_TABLE_BITS, auxTable) == 0);
    return true;
}

bool Lh5Unpacker::readLitLenLengths() {
    if (!refill()) return false;
    const int32_t n = static_cast<int32_t>(takeBits(9));
    if (n == 0) {
        const uint32_t symbol = takeBits(9);
        LH5_CHECK(symbol < static_cast<uint32_t>(LITLEN_SYMBOLS));
        std::fill(std::begin(litLenLengths), std::end(litLenLengths), uint8_t{0});
        std::fill(std::begin(litLenTable), std::end(litLenTable), static_cast<uint16_t>(symbol));
        return true;
    }
    LH5_CHECK(n <= LITLEN_SYMBOLS);
    int32_t i = 0;
    while (i < n) {
        if (!refill()) return false;
        uint32_t symbol = auxTable[peekBits(AUX_TABLE_BITS)];
        if (symbol >= static_cast<uint32_t>(CODE_LENGTH_SYMBOLS)) {
            symbol = decodeWithTree(symbol, CODE_LENGTH_SYMBOLS, AUX_TABLE_BITS);
        }
        consumeBits(auxLengths[symbol]);
        if (symbol >= 3) {
            litLenLengths[i++] = static_cast<uint8_t>(symbol - 2);
            continue;
        }
        // Symbols 0, 1 and 2 stand for runs of unused symbols.
        int32_t zeros = 1;
        if (symbol == 1) zeros = 3 + static_cast<int32_t>(takeBits(4));
        if (symbol == 2) zeros = 20 + static_cast<int32_t>(takeBits(9));
        LH5_CHECK(i + zeros <= LITLEN_SYMBOLS);
        std::fill(litLenLengths + i, litLenLengths + i + zeros, uint8_t{0});
        i += zeros;
    }
    std::fill(litLenLengths + i, std::end(litLenLengths), uint8_t{0});
    LH5_CHECK(buildTable(LITLEN_SYMBOLS, litLenLengths, LITLEN_TABLE_BITS, litLenTable) == 0);
    return true;
}

bool Lh5Unpacker::readBlockHeader() {
    if (!refill()) return false;
    blockLeft = takeBits(16);
    LH5_CHECK(blockLeft != 0);
    return readAuxLengths(CODE_LENGTH_SYMBOLS, 5, 3) && readLitLenLengths() &&
           readAuxLengths(DISTANCE_SYMBOLS, 4, -1) && refill();
}

// --- Symbols ----------------------------------------------------------------

bool Lh5Unpacker::decodeLitLen(uint32_t& symbol) {
    if (blockLeft == 0 && !readBlockHeader()) return false;
    --blockLeft;
    symbol = litLenTable[peekBits(LITLEN_TABLE_BITS)];
    if (symbol >= static_cast<uint32_t>(LITLEN_SYMBOLS)) {
        symbol = decodeWithTree(symbol, LITLEN_SYMBOLS, LITLEN_TABLE_BITS);
    }
    consumeBits(litLenLengths[symbol]);
    return true;
}

uint16_t Lh5Unpacker::decodeDistance() {
    uint32_t symbol = auxTable[peekBits(AUX_TABLE_BITS)];
    if (symbol >= static_cast<uint32_t>(DISTANCE_SYMBOLS)) {
        symbol = decodeWithTree(symbol, DISTANCE_SYMBOLS, AUX_TABLE_BITS);
    }
    consumeBits(auxLengths[symbol]);
    if (symbol == 0) return 0;
    const int32_t extra = static_cast<int32_t>(symbol) - 1;
    return static_cast<uint16_t>((1u << extra) + takeBits(extra));
}

// Copies the pending match up to end. Bytes before the output's start read as
// 0, as from a dictionary that starts out cleared.
void Lh5Unpacker::copyMatchBytes(uint8_t* end) {
    const int32_t n = static_cast<int32_t>(std::min<ptrdiff_t>(copyLeft, end - outputNext));
    copyLeft -= n;
    uint8_t* dst = outputNext;
    const ptrdiff_t distance = copyDistance;
    if (dst - outputStart >= distance && outputEnd - dst >= n + 8) {
        // Room for whole words: a word may run up to 7 bytes past the match,
        // into bytes that are written again later.
        const uint8_t* src = dst - distance;
        uint8_t* const stop = dst + n;
        if (distance >= 8) {
            for (; dst < stop; dst += 8, src += 8) std::memcpy(dst, src, 8);
            outputNext = stop;
            return;
        }
        if (distance == 1) {
            std::memset(dst, *src, static_cast<size_t>(n));
            outputNext = stop;
            return;
        }
    }
    for (uint8_t* const stop = dst + n; dst < stop; ++dst) {
        *dst = dst - outputStart >= distance ? dst[-distance] : 0;
    }
    outputNext = dst;
}

bool Lh5Unpacker::decodeChunk(int32_t count) {
    uint8_t* const end = outputNext + count;
    if (copyLeft > 0) copyMatchBytes(end);
    while (outputNext < end) {
        uint32_t symbol;
        if (!refill() || !decodeLitLen(symbol)) return false;
        if (symbol < 256) {
            *outputNext++ = static_cast<uint8_t>(symbol);
            continue;
        }
        copyLeft = static_cast<int32_t>(symbol) - 253;
        copyDistance = decodeDistance() + 1;
        copyMatchBytes(end);
    }
    return true;
}
