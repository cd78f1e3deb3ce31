// SongInput: the bytes a load decodes, read only where the decoder asks.
//
// A load's input is either a block in memory (a song read whole, a copy of
// the caller's memory, an unpacked archive member) or an open file of which
// only a first part has been read. The decoders read the header, drums and
// texts through hold(), which makes a first part of the input readable at
// data(), reading more of a file as needed; they read a register stream
// through read(), which copies any part straight from the file, so that a
// long stream is never held twice.
//
// State and invariants:
//   - size_ is the input's whole length in bytes; held_ <= size_;
//   - bytes [0, held_) are at block_ (the block the load reads into, which
//     this object grows but never releases);
//   - for a file, next_ is where the file's position stands: bytes
//     [held_, size_) are only in the file.
// Every request is checked against size_ before anything is read, and a
// request for bytes past the end is refused with `beyondEnd`, the one
// "bad data" result, which the decoders turn into "File is corrupted.".
#ifndef TARVONEL_SONG_SONG_INPUT_H
#define TARVONEL_SONG_SONG_INPUT_H

#include <cstdint>
#include <cstdio>

#include "song/heap_block.h"
#include "song/load_error.h"

class SongInput {
  public:
    enum class Result {
        ok,
        beyondEnd,   // the bytes asked for are not in the input
        noMemory,    // the part to hold cannot be allocated
        unreadable,  // the file ended early or could not be read
    };

    // The whole input is the size bytes at block.
    SongInput(HeapBytes& block, uint64_t size) : block_(block), size_(size), held_(size) {}
    // The input is the file, size bytes long, of which the first held bytes
    // are at block; the file's position is just past them.
    SongInput(HeapBytes& block, uint64_t size, uint64_t held, FILE* file)
        : block_(block), size_(size), held_(held), file_(file), next_(held) {}

    uint64_t size() const { return size_; }
    uint64_t held() const { return held_; }
    bool isWhole() const { return held_ == size_; }
    const uint8_t* data() const { return block_.get(); }
    // The block bytes [0, held()) lie in, for a decoder that keeps it.
    HeapBytes& block() { return block_; }

    // Makes bytes [0, end) readable at data() (which may move). For a file,
    // reads at least what is missing, at most its whole rest.
    Result hold(uint64_t end);

    // Copies count bytes from offset on into out.
    Result read(uint64_t offset, uint64_t count, uint8_t* out);

    // What a failed hold or read means for the load: bytes past the end are
    // a song shorter than it announces.
    static LoadError errorOf(Result result) {
        return result == Result::noMemory ? LoadError::noMemory : LoadError::corrupted;
    }

  private:
    HeapBytes& block_;
    uint64_t size_;
    uint64_t held_;
    FILE* file_ = nullptr;
    uint64_t next_ = 0;
};

#endif
