// The archive check: a song may arrive as the first member of an LHA archive
// (lh5/lha_archive.h). The member is unpacked into a new block that replaces
// the song's block; anything else is left as it is.

#include <climits>

#include "lh5/lh5_unpacker.h"
#include "lh5/lha_archive.h"
#include "song/heap_block.h"
#include "song/ym_song.h"

uint8_t* YmSong::unpackArchive(const LhaOptions& options) {
    LhaMember member;
    switch (readLhaHeader(dataBlock, static_cast<size_t>(dataSize), options, member)) {
        case LhaHeader::noArchive:
            return dataBlock;
        case LhaHeader::level:
            dataSize = -1;
            releaseBlock(dataBlock);
            setErrorText(kErrorLharcLevel);
            return nullptr;
        case LhaHeader::corrupted:
            dataSize = -1;
            releaseBlock(dataBlock);
            setErrorText(kErrorCorrupted);
            return nullptr;
        case LhaHeader::member:
            break;
    }
    // dataSize is signed 32-bit, so larger songs cannot be held; a size that
    // the packed bytes cannot make is refused before it is allocated.
    dataSize = -1;
    const uint32_t unpackedSize = member.unpackedSize;
    const uint64_t mostMade =
        member.method == LhaMethod::stored
            ? member.packedSize
            : Lh5Unpacker::maxUnpackedSize(static_cast<int32_t>(member.packedSize));
    uint8_t* unpacked = nullptr;
    const char* error = nullptr;
    if (unpackedSize > INT32_MAX) {
        error = kErrorLh5Malloc;
    } else if (unpackedSize > mostMade) {
        error = kErrorLh5Depacking;
    } else if ((unpacked = allocateBlock(unpackedSize)) == nullptr) {
        error = kErrorLh5Malloc;
    } else {
        switch (unpackLhaMember(dataBlock, member, unpacked)) {
            case LhaUnpack::ok:
                break;
            case LhaUnpack::noMemory:
                error = kErrorLh5Malloc;
                break;
            case LhaUnpack::badStream:
                error = kErrorLh5Depacking;
                break;
            case LhaUnpack::badCrc:
                error = kErrorLh5Crc;
                break;
        }
    }
    if (unpackedSize <= INT32_MAX) dataSize = static_cast<int32_t>(unpackedSize);
    releaseBlock(dataBlock);
    if (error != nullptr) {
        releaseBlock(unpacked);
        setErrorText(error);
        return nullptr;
    }
    return unpacked;
}
