// LHA archives as the song loaders meet them: the header of the member that
// starts a block, and that member unpacked into a block of the caller's.
//
// Header layouts (all numbers little-endian; N is the name's length):
//   level 0  0 H (header bytes after the first two)  2-6 method  7 packed size
//            11 unpacked size  20 level  21 N  22 name  22+N CRC-16
//            then, from archivers that write one, an extended area up to H + 2;
//            the packed data follows.
//   level 1  as level 0 up to the CRC, then 24+N OS byte and 25+N the size
//            of the first extended header; byte 7 counts the extended headers
//            and the packed data together, which follows the last of them.
//   level 2  0 the whole header's size (the packed data starts there)
//            2-6 method  7 packed size  11 unpacked size  20 level
//            21 CRC-16  23 OS byte  24 the size of the first extended header.
// An extended header is a type byte, its data and the 2-byte size of the
// next one (0 ends the chain); its own size counts all three.
//
// Every offset and size read is checked against the block: nothing outside it
// is read, and a header that does not fit is refused.
#ifndef TARVONEL_LH5_LHA_ARCHIVE_H
#define TARVONEL_LH5_LHA_ARCHIVE_H

#include <cstddef>
#include <cstdint>

enum class LhaMethod { stored, lh5 };  // "-lh0-" and "-lh5-"

// What a member header says.
struct LhaMember {
    LhaMethod method = LhaMethod::lh5;
    int32_t level = 0;
    size_t dataStart = 0;       // offset of the packed data in the block
    uint32_t packedSize = 0;    // packed bytes, cut to those the block holds
    uint32_t unpackedSize = 0;  // as the header claims it
    uint16_t crc = 0;           // CRC-16 of the unpacked member
};

// What a loader takes: the converter's only level-0 "-lh5-" members, the
// play loader every level and stored members too.
struct LhaOptions {
    bool allLevels = false;
    bool stored = false;
};

enum class LhaHeader {
    noArchive,  // the block is no member this loader takes: it is left as it is
    member,     // member holds what the header says
    level,      // a "-lh5-" member of a level the loader does not take
    corrupted,  // a header whose extended headers do not fit the block
};

// Reads the header at the start of size bytes at block.
LhaHeader readLhaHeader(const uint8_t* block, size_t size, const LhaOptions& options,
                        LhaMember& member);

enum class LhaUnpack {
    ok,
    noMemory,   // the decoder could not be allocated
    badStream,  // the packed stream was refused, or a stored member is cut
    badCrc,     // the member unpacked but its CRC-16 differs
};

// Unpacks the member whose header readLhaHeader read from block into
// member.unpackedSize bytes at output. On anything but ok the output holds
// garbage.
LhaUnpack unpackLhaMember(const uint8_t* block, const LhaMember& member, uint8_t* output);

#endif
