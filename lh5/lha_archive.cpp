#include "lh5/lha_archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lh5/crc16.h"
#include "lh5/lh5_unpacker.h"

namespace {

constexpr size_t kFixedHeader = 22;  // the level-0 and level-1 bytes before the name

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Walks the chain of extended headers that starts at pos, the first of the
// given size, inside the block's first `end` bytes. Gives the offset just
// past the last one, or 0 when one does not fit. Every header takes at least
// 3 bytes, so the walk ends.
size_t walkExtended(const uint8_t* block, size_t pos, size_t end, uint16_t size) {
    while (size != 0) {
        if (size < 3 || pos > end || size > end - pos) return 0;
        pos += size;
        size = le16(block + pos - 2);
    }
    return pos;
}

// The packed bytes that a header claims, cut to those the block holds.
uint32_t present(uint32_t claimed, size_t start, size_t size) {
    return static_cast<uint32_t>(std::min<uint64_t>(claimed, size - start));
}

LhaHeader readLevel2(const uint8_t* block, size_t size, LhaMember& member) {
    constexpr size_t kBase = 26;
    if (size < kBase) return LhaHeader::noArchive;
    const size_t headerSize = le16(block);
    if (headerSize < kBase || headerSize > size) return LhaHeader::corrupted;
    const size_t end = walkExtended(block, kBase, headerSize, le16(block + 24));
    if (end == 0) return LhaHeader::corrupted;
    member.level = 2;
    member.dataStart = headerSize;
    member.packedSize = present(le32(block + 7), headerSize, size);
    member.unpackedSize = le32(block + 11);
    member.crc = le16(block + 21);
    return LhaHeader::member;
}

LhaHeader readLevel1(const uint8_t* block, size_t size, size_t nameLength, LhaMember& member) {
    // The base header ends with the OS byte and the first extended header's size.
    const size_t baseEnd = size_t{block[0]} + 2;
    if (baseEnd < kFixedHeader + nameLength + 5 || baseEnd > size) return LhaHeader::corrupted;
    const size_t end = walkExtended(block, baseEnd, size, le16(block + baseEnd - 2));
    if (end == 0) return LhaHeader::corrupted;
    // Byte 7 counts the extended headers and the packed data together.
    const uint32_t following = le32(block + 7);
    if (following < end - baseEnd) return LhaHeader::corrupted;
    member.level = 1;
    member.dataStart = end;
    member.packedSize = present(following - static_cast<uint32_t>(end - baseEnd), end, size);
    member.unpackedSize = le32(block + 11);
    member.crc = le16(block + kFixedHeader + nameLength);
    return LhaHeader::member;
}

LhaHeader readLevel0(const uint8_t* block, size_t size, size_t nameLength, LhaMember& member) {
    const size_t afterCrc = kFixedHeader + nameLength + 2;
    const uint32_t packedSize = le32(block + 7);
    // Archivers that write an extended area after the CRC count it in byte
    // 0. A damaged byte 0 comes with a damaged packed size in real archives,
    // so byte 0 is only believed when the packed size fits behind it.
    const size_t headerEnd = size_t{block[0]} + 2;
    const bool extended =
        headerEnd > afterCrc && headerEnd <= size && packedSize <= size - headerEnd;
    member.level = 0;
    member.dataStart = extended ? headerEnd : afterCrc;
    member.packedSize = present(packedSize, member.dataStart, size);
    member.unpackedSize = le32(block + 11);
    member.crc = le16(block + kFixedHeader + nameLength);
    return LhaHeader::member;
}

}  // namespace

LhaHeader readLhaHeader(const uint8_t* block, size_t size, const LhaOptions& options,
                        LhaMember& member) {
    if (size < kFixedHeader) return LhaHeader::noArchive;
    if (std::memcmp(block + 2, "-lh5-", 5) == 0) {
        member.method = LhaMethod::lh5;
    } else if (options.stored && std::memcmp(block + 2, "-lh0-", 5) == 0) {
        member.method = LhaMethod::stored;
    } else {
        return LhaHeader::noArchive;
    }
    const int32_t level = block[20];
    // A level-2 header's size may have a low byte of 0.
    if (options.allLevels && level == 2) return readLevel2(block, size, member);
    if (block[0] == 0) return LhaHeader::noArchive;
    const size_t nameLength = block[21];
    // Too short for the name and CRC it announces: no archive.
    if (size < kFixedHeader + nameLength + 2) return LhaHeader::noArchive;
    if (level == 0) return readLevel0(block, size, nameLength, member);
    if (options.allLevels && level == 1) return readLevel1(block, size, nameLength, member);
    return LhaHeader::level;
}

LhaUnpack unpackLhaMember(const uint8_t* block, const LhaMember& member, uint8_t* output) {
    const uint8_t* packed = block + member.dataStart;
    if (member.method == LhaMethod::stored) {
        if (member.packedSize < member.unpackedSize) return LhaUnpack::badStream;
        std::memcpy(output, packed, member.unpackedSize);
    } else {
        Lh5Unpacker* unpacker = new (std::nothrow) Lh5Unpacker;
        if (unpacker == nullptr) return LhaUnpack::noMemory;
        const bool whole = unpacker->unpack(packed, static_cast<int32_t>(member.packedSize), output,
                                            member.unpackedSize);
        delete unpacker;
        if (!whole) return LhaUnpack::badStream;
    }
    return crc16(output, member.unpackedSize) == member.crc ? LhaUnpack::ok : LhaUnpack::badCrc;
}
