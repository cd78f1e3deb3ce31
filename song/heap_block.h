// Heap blocks of the song library.
//
// Every owned block lives on the C heap: allocateBlock makes it, releaseBlock
// gives it back and nulls the pointer, so a released pointer is never left
// dangling.
#ifndef TARVONEL_SONG_HEAP_BLOCK_H
#define TARVONEL_SONG_HEAP_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// A block of size bytes (at least one byte is taken, so that a block of 0
// bytes is still a valid pointer), or null when memory is exhausted. The
// contents are not cleared. Large blocks are aligned and, where the system
// has them, backed by huge pages: filling a song-sized block is then not
// dominated by page faults.
uint8_t* allocateBlock(size_t size);

// Releases a C-heap block held in a pointer and sets the pointer to null.
template <typename T>
void releaseBlock(T*& block) {
    std::free(block);
    block = nullptr;
}

// A C-heap block that frees itself: the owner of a song's blocks and texts.
struct HeapFree {
    void operator()(void* block) const { std::free(block); }
};
using HeapBytes = std::unique_ptr<uint8_t, HeapFree>;
using HeapText = std::unique_ptr<char, HeapFree>;

// A heap copy of the NUL-ended text, or an empty pointer when memory is
// exhausted.
HeapText copyText(const char* text);

#endif
