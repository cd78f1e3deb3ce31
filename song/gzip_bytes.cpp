/*
 * Unpacks and packs gzip data held in memory by running zlib's stream loops over caller-supplied
 * buffers. Both full routines feed zlib in turns: each pass offers input and output room, takes
 * what came out, and stops at the stream's end or the first failure, with the zlib state released
 * on the way out. The prefix routine makes a single pass and keeps whatever that yields. Without
 * zlib the same functions exist but report that nothing could be done.
 */
#include "song/gzip_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(TARVONEL_HAVE_ZLIB)
#include <zlib.h>

namespace {

// zlib's window bits for a gzip wrapper, read and written.
constexpr int kGzipWindow = 15 + 16;
constexpr size_t kStep = size_t{1} << 16;

}  // namespace

// On a failure after set-up, out keeps the partly filled block and outSize the bytes made so far,
// so only ok means the whole stream is there.
GzipResult gunzipBytes(const uint8_t* data, size_t size, size_t most, HeapBytes& out,
                       size_t& outSize) {
    outSize = 0;
    // zlib counts input in a 32-bit uInt, so a larger size would be cut short by the cast below.
    if (size > UINT_MAX) return GzipResult::tooLarge;
    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) return GzipResult::noMemory;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    size_t capacity = 0;
    GzipResult result = GzipResult::ok;
    for (;;) {
        if (outSize == capacity) {
            if (capacity >= most) {
                result = GzipResult::tooLarge;
                break;
            }
            // Doubles from 64 KiB but stops at most: with most = 100000 the capacities are 65536,
            // then 100000.
            const size_t grown = capacity + std::min(most - capacity, std::max(kStep, capacity));
            void* bigger = std::realloc(out.get(), grown);
            if (bigger == nullptr) {
                result = GzipResult::noMemory;
                break;
            }
            // realloc has already freed or moved the old block, so out must let go of it without
            // freeing it again. When realloc fails, out still owns the old one.
            out.release();
            out.reset(static_cast<uint8_t*>(bigger));
            capacity = grown;
        }
        z.next_out = out.get() + outSize;
        z.avail_out = static_cast<uInt>(std::min<size_t>(capacity - outSize, UINT_MAX));
        const uInt room = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        outSize += room - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_MEM_ERROR) {
            result = GzipResult::noMemory;
            break;
        }
        // Anything else that stops it, or input ended before the stream.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = GzipResult::damaged;
            break;
        }
        // Room left over with no input means inflate wanted more: the stream is cut short. With
        // the output full it may still hold bytes back, so the loop goes round.
        if (z.avail_in == 0 && z.avail_out != 0) {
            result = GzipResult::damaged;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}

size_t gunzipPrefix(const uint8_t* data, size_t size, uint8_t* out, size_t most) {
    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<size_t>(most, UINT_MAX));
    // Whatever comes out before the input or the room runs out, or an error.
    inflate(&z, Z_SYNC_FLUSH);
    const size_t made = static_cast<size_t>(z.next_out - out);
    inflateEnd(&z);
    return made;
}

GzipResult gzipBytes(const uint8_t* data, size_t size, Grown<uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return GzipResult::noMemory;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    // Input beyond what a uInt counts waits here and is handed over once the piece before it is
    // used up.
    size_t left = size - z.avail_in;
    GzipResult result = GzipResult::ok;
    uint8_t chunk[16384];
    for (;;) {
        if (z.avail_in == 0 && left > 0) {
            const size_t more = std::min<size_t>(left, UINT_MAX);
            z.avail_in = static_cast<uInt>(more);
            left -= more;
        }
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        // Z_FINISH may be given only when the last piece is in, as it closes the stream.
        const int status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        for (size_t i = 0; i < sizeof chunk - z.avail_out; ++i) {
            if (!out.push(chunk[i])) {
                result = GzipResult::noMemory;
                break;
            }
        }
        if (result != GzipResult::ok || status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = GzipResult::noMemory;
            break;
        }
    }
    deflateEnd(&z);
    return result;
}

#else

GzipResult gunzipBytes(const uint8_t*, size_t, size_t, HeapBytes&, size_t& outSize) {
    outSize = 0;
    return GzipResult::unavailable;
}

size_t gunzipPrefix(const uint8_t*, size_t, uint8_t*, size_t) { return 0; }

GzipResult gzipBytes(const uint8_t*, size_t, Grown<uint8_t>&) { return GzipResult::unavailable; }

#endif
