// The archive check: a song may arrive as the first member of an LHA archive
// with a level-0 header and the "-lh5-" method. The member is unpacked into a
// new block that replaces the song's block; anything else is left as it is.
//
// Level-0 member header, little-endian:
//   0  1  header size (0: no archive)     7  4  packed size
//   1  1  header checksum (not read)      11 4  unpacked size
//   2  5  method, "-lh5-"                 15 4  time stamp, 19 1 attribute
//   20 1  header level, must be 0         21 1  name length N
//   22 N  file name                       22+N 2  CRC-16 of the unpacked file
//   24+N  the packed stream

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "lh5/crc16.h"
#include "lh5/lh5_unpacker.h"
#include "song/byte_order.h"
#include "song/heap_block.h"
#include "song/ym_song.h"

namespace {
constexpr int32_t kFixedHeader = 22;
}

uint8_t* YmSong::unpackArchive() {
    // Too short for a method, a name length, or the name and CRC it
    // announces: no archive, whatever the first bytes say.
    if (dataSize < kFixedHeader || dataBlock[0] == 0 ||
        std::memcmp(dataBlock + 2, "-lh5-", 5) != 0) {
        return dataBlock;
    }
    const int32_t nameLength = dataBlock[21];
    const int32_t packedStart = kFixedHeader + nameLength + 2;
    if (dataSize < packedStart) return dataBlock;
    const int32_t blockSize = dataSize;

    dataSize = -1;
    if (dataBlock[20] != 0) {
        releaseBlock(dataBlock);
        setErrorText(kErrorLharcLevel);
        return nullptr;
    }
    // dataSize is signed 32-bit, so larger songs cannot be held.
    const uint32_t unpackedSize = readLE32(dataBlock + 11);
    // A packed size beyond the block is cut to the bytes present: the stream
    // then reads as if it ended early.
    const uint32_t present = static_cast<uint32_t>(blockSize - packedStart);
    const uint32_t packedSize = std::min(readLE32(dataBlock + 7), present);
    // A size the packed bytes cannot make is refused before it is allocated.
    if (unpackedSize <= INT32_MAX &&
        unpackedSize > Lh5Unpacker::maxUnpackedSize(static_cast<int32_t>(packedSize))) {
        dataSize = static_cast<int32_t>(unpackedSize);
        releaseBlock(dataBlock);
        setErrorText(kErrorLh5Depacking);
        return nullptr;
    }
    uint8_t* unpacked = nullptr;
    Lh5Unpacker* unpacker = nullptr;
    if (unpackedSize > INT32_MAX || (unpacked = allocateBlock(unpackedSize)) == nullptr ||
        (unpacker = new (std::nothrow) Lh5Unpacker) == nullptr) {
        if (unpackedSize <= INT32_MAX) dataSize = static_cast<int32_t>(unpackedSize);
        releaseBlock(unpacked);
        releaseBlock(dataBlock);
        setErrorText(kErrorLh5Malloc);
        return nullptr;
    }
    dataSize = static_cast<int32_t>(unpackedSize);

    const uint16_t storedCrc = readLE16(dataBlock + kFixedHeader + nameLength);
    const bool unpackedWhole = unpacker->unpack(
        dataBlock + packedStart, static_cast<int32_t>(packedSize), unpacked, unpackedSize);
    delete unpacker;
    releaseBlock(dataBlock);

    if (!unpackedWhole) {
        releaseBlock(unpacked);
        setErrorText(kErrorLh5Depacking);
        return nullptr;
    }
    if (crc16(unpacked, unpackedSize) != storedCrc) {
        releaseBlock(unpacked);
        setErrorText(kErrorLh5Crc);
        return nullptr;
    }
    return unpacked;
}
