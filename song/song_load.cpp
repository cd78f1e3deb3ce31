#include "song/song_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lh5/lh5_unpacker.h"
#include "song/gzip_bytes.h"
#include "song/song_formats.h"
#include "song/song_input.h"
#include "song/song_value.h"

namespace {

// How much of a regular file a load reads before the decoder says what it
// needs: every kind's header and texts, and an archive's header, in all but
// the rarest songs; a long register stream is then read from the file as it
// is rearranged.
constexpr uint64_t kFirstPart = 1 << 16;

// The largest input a song can be: the loaders hold sizes in signed 32 bits.
constexpr uint64_t kMostSongBytes = INT32_MAX;

struct TypeSize {
    size_t actual;
    size_t expected;
};

// The sizes the file formats and the fixed-point arithmetic rely on.
constexpr TypeSize kTypeSizes[10] = {
    {sizeof(char), 1},     {sizeof(int8_t), 1},  {sizeof(uint8_t), 1},  {sizeof(int16_t), 2},
    {sizeof(uint16_t), 2}, {sizeof(int32_t), 4}, {sizeof(uint32_t), 4}, {sizeof(int64_t), 8},
    {sizeof(uint64_t), 8}, {sizeof(Sample), 2},
};

constexpr bool allTypeSizesMatch() {
    for (const TypeSize& t : kTypeSizes) {
        if (t.actual != t.expected) return false;
    }
    return true;
}
static_assert(allTypeSizesMatch(), "a basic type does not have the size the library needs");

// Why a file could not be opened, from the errno fopen left.
LoadError openFailure(const char* path, int error) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return LoadError::folder;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return LoadError::fileNotFound;
        case EACCES:
        case EPERM:
            return LoadError::fileUnreadable;
        default:
            return LoadError::fileUnopenable;
    }
}

// Whether bytes that begin an input can begin a song: a kind the format
// table knows, or an archive member. A stream that cannot is not read on.
bool couldBeSong(const uint8_t* data, size_t size) {
    LhaMember member;
    return findSongFormat(data, size, true) != nullptr || isGzip(data, size) ||
           readLhaHeader(data, size, kPlayArchives, member) != LhaHeader::noArchive;
}

// The size of an open file in bytes, or -1 when it cannot be told. The
// file position is kept.
int64_t fileSize(FILE* stream) {
    const long start = std::ftell(stream);
    if (start < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(stream);
    if (std::fseek(stream, start, SEEK_SET) != 0) return -1;
    return size;
}

// A stream that has no size to tell (a pipe, a FIFO, a device), read to its
// end: the block grows by doubling, up to the largest song.
LoadError readToEnd(FILE* in, LoadInput& input) {
    size_t capacity = kFirstPart;
    size_t size = 0;
    HeapBytes block(static_cast<uint8_t*>(std::malloc(capacity)));
    for (;;) {
        if (!block) return LoadError::noMemory;
        size += std::fread(block.get() + size, 1, capacity - size, in);
        if (size < capacity) break;
        // The first part tells whether the rest can be a song at all: what
        // cannot (/dev/zero, say) is not read on.
        if (capacity == kFirstPart && !couldBeSong(block.get(), size)) {
            return LoadError::unknownFormat;
        }
        if (capacity == kMostSongBytes) {
            // Full: one byte more is more than any song the library holds.
            if (std::fgetc(in) == EOF) break;
            return LoadError::tooLarge;
        }
        capacity = static_cast<size_t>(std::min<uint64_t>(2 * uint64_t{capacity}, kMostSongBytes));
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(block.get(), capacity));
        if (grown == nullptr) return LoadError::noMemory;
        static_cast<void>(block.release());
        block.reset(grown);
    }
    if (std::ferror(in)) return LoadError::corrupted;
    input.block = static_cast<HeapBytes&&>(block);
    input.size = input.held = size;
    return LoadError::none;
}

}  // namespace

LoadError unpackArchive(LoadInput& in, const LhaOptions& options) {
    LhaMember member;
    switch (readLhaHeader(in.block.get(), static_cast<size_t>(in.held), options, member)) {
        case LhaHeader::noArchive:
            return LoadError::none;
        case LhaHeader::level:
            return LoadError::archiveLevel;
        case LhaHeader::corrupted:
            return LoadError::corrupted;
        case LhaHeader::member:
            break;
    }
    // A size that the packed bytes cannot make is refused before it is
    // allocated.
    const uint32_t unpackedSize = member.unpackedSize;
    const uint64_t mostMade =
        member.method == LhaMethod::stored
            ? member.packedSize
            : Lh5Unpacker::maxUnpackedSize(static_cast<int32_t>(member.packedSize));
    if (unpackedSize > kMostSongBytes) return LoadError::archiveTooLarge;
    if (unpackedSize > mostMade) return LoadError::packedDamaged;
    HeapBytes unpacked(allocateBlock(unpackedSize));
    if (!unpacked) return LoadError::archiveTooLarge;
    switch (unpackLhaMember(in.block.get(), member, unpacked.get())) {
        case LhaUnpack::ok:
            break;
        case LhaUnpack::noMemory:
            return LoadError::archiveTooLarge;
        case LhaUnpack::badStream:
            return LoadError::packedDamaged;
        case LhaUnpack::badCrc:
            return LoadError::archiveCrc;
    }
    in.block = static_cast<HeapBytes&&>(unpacked);
    in.size = in.held = unpackedSize;
    return LoadError::none;
}

namespace {

// Recognises the song by the format table and decodes it.
LoadError decodeSong(SongInput& input, bool converter, SongValue& song) {
    if (input.size() < 4) return LoadError::corrupted;
    LoadError readError = LoadError::none;
    const auto holdWhole = [&](const uint8_t*& data, size_t& size) {
        if (const SongInput::Result held = input.hold(input.size());
            held != SongInput::Result::ok) {
            readError = SongInput::errorOf(held);
            return false;
        }
        data = input.data();
        size = static_cast<size_t>(input.held());
        return true;
    };
    const SongFormat* found =
        findSongFormat(input.data(), static_cast<size_t>(input.held()), false, holdWhole);
    if (readError != LoadError::none) return readError;
    if (found == nullptr) return LoadError::unknownFormat;
    song.format = found;
    const bool refused = converter ? found->converterRefusal != nullptr : found->decode == nullptr;
    if (refused) return LoadError::refusedKind;
    return found->decode(input, song);
}

}  // namespace

LoadError readFileInput(const char* path, LoadInput& in) {
    if (!allTypeSizesMatch()) return LoadError::typeSizes;
    errno = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return openFailure(path, errno);
    struct stat info;
    const bool described = fstat(fileno(file), &info) == 0;
    // A folder opens on some systems, but holds no song file.
    if (described && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return LoadError::folder;
    }
    // A pipe, a FIFO or a device has no size to tell: it is read to its end.
    if (!described || !S_ISREG(info.st_mode)) {
        const LoadError read = readToEnd(file, in);
        std::fclose(file);
        return read;
    }
    const int64_t length = fileSize(file);
    if (length < 0) {
        std::fclose(file);
        return LoadError::corrupted;
    }
    // A larger file cannot be held. Of a long file only the first part is
    // read now: the decoder reads on as it needs.
    in.size = static_cast<uint64_t>(length);
    in.held = std::min<uint64_t>(in.size, kFirstPart);
    if (in.size > kMostSongBytes) {
        std::fclose(file);
        return LoadError::tooLarge;
    }
    in.block.reset(allocateBlock(static_cast<size_t>(in.held)));
    if (!in.block) {
        std::fclose(file);
        return LoadError::noMemory;
    }
    if (std::fread(in.block.get(), 1, static_cast<size_t>(in.held), file) != in.held) {
        std::fclose(file);
        return LoadError::corrupted;
    }
    if (in.held == in.size) {
        std::fclose(file);
    } else {
        in.file = file;
    }
    return LoadError::none;
}

LoadError readMemoryInput(const void* data, int32_t size, LoadInput& in) {
    if (!allTypeSizesMatch()) return LoadError::typeSizes;
    if (size < 0 || (size > 0 && data == nullptr)) return LoadError::corrupted;
    in.block.reset(allocateBlock(static_cast<size_t>(size)));
    if (!in.block) return LoadError::noMemory;
    if (size > 0) std::memcpy(in.block.get(), data, static_cast<size_t>(size));
    in.size = in.held = static_cast<uint64_t>(size);
    return LoadError::none;
}

// An archive's member is unpacked from the whole input; a song read in part
// is decoded straight from its file.
// The largest a gzip stream may unpack to: far more than any song of chip
// registers, far less than the memory of a machine that plays them.
constexpr size_t kMostGunzipped = size_t{256} << 20;

// A gzip stream (a .vgz file) unpacked in place of the input.
LoadError unpackGzip(LoadInput& in) {
    if (!isGzip(in.block.get(), static_cast<size_t>(in.held))) return LoadError::none;
    HeapBytes unpacked;
    size_t size = 0;
    switch (
        gunzipBytes(in.block.get(), static_cast<size_t>(in.held), kMostGunzipped, unpacked, size)) {
        case GzipResult::ok:
            break;
        case GzipResult::unavailable:
            return LoadError::gzipUnavailable;
        case GzipResult::damaged:
            return LoadError::gzipDamaged;
        case GzipResult::tooLarge:
            return LoadError::gzipTooLarge;
        case GzipResult::noMemory:
            return LoadError::noMemory;
    }
    in.block = static_cast<HeapBytes&&>(unpacked);
    in.size = in.held = size;
    return LoadError::none;
}

LoadError decodeInput(LoadInput& in, const LhaOptions& options, bool converter, SongValue& song) {
    if (in.file != nullptr) {
        LhaMember member;
        // The first part decides as the whole would: a header is far shorter.
        if (!isGzip(in.block.get(), static_cast<size_t>(in.held)) &&
            readLhaHeader(in.block.get(), static_cast<size_t>(in.held), options, member) ==
                LhaHeader::noArchive) {
            SongInput partly(in.block, in.size, in.held, in.file);
            return decodeSong(partly, converter, song);
        }
        SongInput partly(in.block, in.size, in.held, in.file);
        if (const SongInput::Result all = partly.hold(in.size); all != SongInput::Result::ok) {
            return SongInput::errorOf(all);
        }
        in.held = in.size;
    }
    if (const LoadError unpacked = unpackArchive(in, options); unpacked != LoadError::none) {
        return unpacked;
    }
    if (const LoadError unpacked = unpackGzip(in); unpacked != LoadError::none) return unpacked;
    SongInput whole(in.block, in.size);
    return decodeSong(whole, converter, song);
}
