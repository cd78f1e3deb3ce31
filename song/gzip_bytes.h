// gzip streams in memory, through zlib where the build has it (the web
// build does not: the page unpacks a .vgz itself).
//
// Threads: no shared state; any thread.
#ifndef TARVONEL_SONG_GZIP_BYTES_H
#define TARVONEL_SONG_GZIP_BYTES_H

#include <cstddef>
#include <cstdint>

#include "song/heap_block.h"

// True when the first bytes are a gzip stream's magic (0x1F 0x8B).
inline bool isGzip(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

enum class GzipResult {
    ok,
    unavailable,  // this build has no zlib
    damaged,      // not a whole gzip stream
    tooLarge,     // it unpacks to more than the most asked for
    noMemory,
};

// Unpacks the gzip stream of size bytes at data (its first member) into a
// block of its own, at most `most` bytes, held in out with its size.
GzipResult gunzipBytes(const uint8_t* data, size_t size, size_t most, HeapBytes& out,
                       size_t& outSize);

// The first bytes a gzip stream unpacks to, of the size bytes given (a
// prefix of the stream may do): at most `most` of them into out; gives how
// many (0 when none can be made, or the build has no zlib).
size_t gunzipPrefix(const uint8_t* data, size_t size, uint8_t* out, size_t most);

// Packs size bytes at data as one gzip stream into out (which it finds
// empty).
GzipResult gzipBytes(const uint8_t* data, size_t size, Grown<uint8_t>& out);

#endif
