/*
 * Allocates the blocks that HeapFree and releaseBlock later give to free, so each path here must
 * return memory free accepts.
 */
#include "song/heap_block.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

uint8_t* allocateBlock(size_t size) {
    // malloc(0) may return null, which would look like exhausted memory.
    if (size == 0) size = 1;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size >= kHugePage) {
        void* block = nullptr;
        if (posix_memalign(&block, kHugePage, size) != 0) return nullptr;
        // Only advice: the block works the same when the system declines.
        madvise(block, size & ~(kHugePage - 1), MADV_HUGEPAGE);
        return static_cast<uint8_t*>(block);
    }
#endif
    return static_cast<uint8_t*>(std::malloc(size));
}

HeapText copyText(const char* text) {
    const size_t length = std::strlen(text);
    // One byte more, for the closing NUL.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return HeapText(copy);
}
