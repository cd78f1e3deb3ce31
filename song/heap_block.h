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
#include <cstring>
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

// A block of T grown as it fills, doubling (T copies as bytes): `size` of
// them held, room for `capacity`.
template <typename T>
struct Grown {
    HeapBytes block;
    size_t size = 0, capacity = 0;
    T* at(size_t i) { return reinterpret_cast<T*>(block.get()) + i; }
    const T* at(size_t i) const { return reinterpret_cast<const T*>(block.get()) + i; }
    // False when memory is exhausted.
    bool push(const T& value) {
        if (size == capacity) {
            const size_t grown = capacity == 0 ? 256 : 2 * capacity;
            void* bigger = std::realloc(block.get(), grown * sizeof(T));
            if (bigger == nullptr) return false;
            block.release();
            block.reset(static_cast<uint8_t*>(bigger));
            capacity = grown;
        }
        std::memcpy(at(size++), &value, sizeof(T));
        return true;
    }
};

// A heap copy of the NUL-ended text, or an empty pointer when memory is
// exhausted.
HeapText copyText(const char* text);

#endif
