// Test-side writers of "-lh5-" streams and LHA archives: a bit writer, block
// headers from code lengths (or in the single-symbol forms), and symbols
// coded with the canonical codes of those lengths.
#ifndef TARVONEL_TESTS_LH5_WRITER_H
#define TARVONEL_TESTS_LH5_WRITER_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/song_builder.h"

// Writes bits most significant first.
class BitWriter {
  public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (fill_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> fill_);
            fill_ = (fill_ + 1) % 8;
        }
    }
    size_t bitCount() const { return bytes_.size() * 8 - (fill_ == 0 ? 0 : 8 - fill_); }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    int fill_ = 0;
};

// The canonical codes of a set of code lengths: shorter codes first, and
// within one length the lower symbol first.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == len) codes[s] = code++;
        }
        code <<= 1;
    }
    return codes;
}

// One code: either a set of lengths, or the single-symbol form.
struct Code {
    std::vector<int> lengths;  // empty for the single-symbol form
    int single = 0;
    std::vector<uint32_t> codes;

    static Code of(std::vector<int> lengths) {
        std::vector<uint32_t> codes = canonicalCodes(lengths);
        return Code{std::move(lengths), 0, std::move(codes)};
    }
    static Code only(int symbol) { return Code{{}, symbol, {}}; }

    void putSymbol(BitWriter& w, int symbol) const {
        if (lengths.empty()) return;  // a single-symbol code takes no bits
        w.put(codes[static_cast<size_t>(symbol)], lengths[static_cast<size_t>(symbol)]);
    }
};

// Writes a length in the 3-bit form, 7 and above as 7 plus a run of 1 bits
// ended by a 0 bit.
inline void putAuxLength(BitWriter& w, int value) {
    if (value < 7) {
        w.put(static_cast<uint32_t>(value), 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < value; ++i) w.put(1, 1);
    w.put(0, 1);
}

// An auxiliary code (code-length or distance code): its count and lengths,
// with the 2-bit zero run after the third length when zeroRun is true.
inline void putAuxCode(BitWriter& w, const Code& code, int countBits, bool zeroRun) {
    if (code.lengths.empty()) {
        w.put(0, countBits);
        w.put(static_cast<uint32_t>(code.single), countBits);
        return;
    }
    std::vector<int> lengths = code.lengths;
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    w.put(static_cast<uint32_t>(lengths.size()), countBits);
    for (size_t i = 0; i < lengths.size(); ++i) {
        putAuxLength(w, lengths[i]);
        if (zeroRun && i == 2) {
            int zeros = 0;
            while (zeros < 3 && i + 1 + static_cast<size_t>(zeros) < lengths.size() &&
                   lengths[i + 1 + static_cast<size_t>(zeros)] == 0) {
                ++zeros;
            }
            w.put(static_cast<uint32_t>(zeros), 2);
            i += static_cast<size_t>(zeros);
        }
    }
}

// The literal/length code, its lengths coded with the code-length code
// (runs of zeros as symbols 1 and 2 where they fit, else as symbol 0).
inline void putLitLenCode(BitWriter& w, const Code& litLen, const Code& codeLength) {
    if (litLen.lengths.empty()) {
        w.put(0, 9);
        w.put(static_cast<uint32_t>(litLen.single), 9);
        return;
    }
    std::vector<int> lengths = litLen.lengths;
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    w.put(static_cast<uint32_t>(lengths.size()), 9);
    const auto has = [&](int symbol) {
        return codeLength.lengths.empty() ? codeLength.single == symbol
                                          : codeLength.lengths[static_cast<size_t>(symbol)] != 0;
    };
    for (size_t i = 0; i < lengths.size();) {
        if (lengths[i] != 0) {
            codeLength.putSymbol(w, lengths[i] + 2);
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0) ++run;
        if (has(2) && run >= 20) {
            const size_t n = std::min<size_t>(run, 531);
            codeLength.putSymbol(w, 2);
            w.put(static_cast<uint32_t>(n - 20), 9);
            i += n;
        } else if (has(1) && run >= 3) {
            const size_t n = std::min<size_t>(run, 18);
            codeLength.putSymbol(w, 1);
            w.put(static_cast<uint32_t>(n - 3), 4);
            i += n;
        } else {
            codeLength.putSymbol(w, 0);
            ++i;
        }
    }
}

// A complete code in which exactly the given symbols (of symbolCount) occur:
// the single-symbol form for one symbol, else lengths b and b - 1.
inline Code completeCode(std::vector<int> symbols, int symbolCount) {
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    if (symbols.size() == 1) return Code::only(symbols[0]);
    int b = 1;
    while ((size_t{1} << b) < symbols.size()) ++b;
    const size_t shorter = (size_t{1} << b) - symbols.size();  // symbols of length b - 1
    std::vector<int> lengths(static_cast<size_t>(symbolCount), 0);
    for (size_t i = 0; i < symbols.size(); ++i) {
        lengths[static_cast<size_t>(symbols[i])] = i < shorter ? b - 1 : b;
    }
    return Code::of(lengths);
}

// The code-length code that a literal/length code's lengths need; with runs,
// it also has the symbols for runs of zeros (1 and 2).
inline Code codeLengthCodeFor(const Code& litLen, bool runs = false) {
    if (litLen.lengths.empty()) return Code::only(0);
    std::vector<int> lengths = litLen.lengths;
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    std::vector<int> symbols;
    if (runs) symbols = {1, 2};
    for (int len : lengths) symbols.push_back(len == 0 ? 0 : len + 2);
    return completeCode(symbols, 19);
}

// A block: its header, then symbols written with putLiteral and putMatch.
struct Block {
    Code litLen;
    Code distance = Code::only(0);
    Code codeLength = codeLengthCodeFor(litLen);

    Block(Code litLenCode, Code distanceCode = Code::only(0))
        : litLen(std::move(litLenCode)),
          distance(std::move(distanceCode)),
          codeLength(codeLengthCodeFor(litLen)) {}

    void putHeader(BitWriter& w, uint32_t symbolCount) const {
        w.put(symbolCount, 16);
        putAuxCode(w, codeLength, 5, true);
        putLitLenCode(w, litLen, codeLength);
        putAuxCode(w, distance, 4, false);
    }
    void putLiteral(BitWriter& w, int byte) const { litLen.putSymbol(w, byte); }
    // A match of 3 to 256 bytes from back (1 to 8192) bytes back.
    void putMatch(BitWriter& w, int length, int back) const {
        litLen.putSymbol(w, length + 253);
        const uint32_t v = static_cast<uint32_t>(back - 1);
        int d = 0;
        while ((v >> d) != 0) ++d;  // v in [2^(d-1), 2^d)
        distance.putSymbol(w, d);
        if (d > 1) w.put(v - (1u << (d - 1)), d - 1);
    }
};

// A literal/length code in which every byte has length 8 and the match
// lengths in `matches` (3 to 256) take the rest of a complete code.
inline Code literalsAndMatches(const std::vector<int>& matchLengths) {
    std::vector<int> lengths(510, 0);
    if (matchLengths.empty()) {
        for (int b = 0; b < 256; ++b) lengths[static_cast<size_t>(b)] = 8;
        return Code::of(lengths);
    }
    // 254 bytes of length 8, bytes 254 and 255 of length 9, and the match
    // symbols share the remaining 1/256 + 2/512 ... kept simple: every byte 9
    // bits, leaving half the code space to up to 256 match symbols.
    for (int b = 0; b < 256; ++b) lengths[static_cast<size_t>(b)] = 9;
    const size_t m = matchLengths.size();
    int bits = 1;
    while ((size_t{1} << bits) < m) ++bits;
    // Fill the other half: 2^bits slots of length 1 + bits, the unused ones
    // given to further match symbols so that the code stays complete.
    std::vector<int> symbols;
    for (int len : matchLengths) symbols.push_back(len + 253);
    for (int extra = 256; symbols.size() < (size_t{1} << bits); ++extra) {
        if (std::find(symbols.begin(), symbols.end(), extra) == symbols.end())
            symbols.push_back(extra);
    }
    for (int s : symbols) lengths[static_cast<size_t>(s)] = 1 + bits;
    return Code::of(lengths);
}

// A level-0 LHA archive holding one "-lh5-" member.
struct Lh5Archive {
    std::string name = "song.ym";
    Bytes packed;
    uint32_t unpackedSize = 0;
    uint16_t crc = 0;
    int level = 0;
    uint32_t packedSizeField = 0xFFFFFFFF;  // the packed bytes' size unless set
    std::string method = "-lh5-";
    uint8_t headerSizeByte = 0;  // computed unless set

    Bytes bytes() const {
        Bytes out;
        out.push_back(headerSizeByte != 0 ? headerSizeByte
                                          : static_cast<uint8_t>(22 + name.size()));
        out.push_back(0);  // header checksum, not read
        appendText(out, method);
        const uint32_t packedSize =
            packedSizeField != 0xFFFFFFFF ? packedSizeField : static_cast<uint32_t>(packed.size());
        for (uint32_t v : {packedSize, unpackedSize, 0x5A5A5A5Au}) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        out.push_back(0x20);  // attribute
        out.push_back(static_cast<uint8_t>(level));
        out.push_back(static_cast<uint8_t>(name.size()));
        appendText(out, name);
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
        appendBytes(out, packed);
        return out;
    }
};

// The CRC of LHA archives, bit by bit, as a reference.
inline uint16_t referenceCrc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// A stream of one block that holds the bytes (up to 65535) as literals of
// the block's code.
inline Bytes literalBlockStream(const Block& block, const Bytes& data) {
    BitWriter w;
    block.putHeader(w, static_cast<uint32_t>(data.size()));
    for (uint8_t b : data) block.putLiteral(w, b);
    return w.bytes();
}

// The same with literals of 8 bits each.
inline Bytes literalStream(const Bytes& data) {
    return literalBlockStream(Block(literalsAndMatches({})), data);
}

// An archive of the bytes, packed as literals, with the right CRC.
inline Bytes literalArchive(const Bytes& data) {
    Lh5Archive a;
    a.packed = literalStream(data);
    a.unpackedSize = static_cast<uint32_t>(data.size());
    a.crc = referenceCrc16(data);
    return a.bytes();
}

#endif
