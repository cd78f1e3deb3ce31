#include "song/heap_block.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

uint8_t* allocateBlock(size_t size) {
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
