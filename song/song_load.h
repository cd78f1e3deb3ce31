// Reading a song's input and decoding it: the steps both loads share.
//
// A load reads a file (a regular file: its first part, the rest as the
// decoder asks; a pipe, a FIFO or a device: to its end, or until what it
// gives can be no song) or copies a memory block, runs the archive check on
// it (an LHA archive's first member is unpacked in its place), finds the
// song's row in the format table and runs its decoder. Nothing here prints
// or writes: the converter's load shows and writes what the decoder made
// afterward (song/convert.h).
#ifndef TARVONEL_SONG_SONG_LOAD_H
#define TARVONEL_SONG_SONG_LOAD_H

#include <cstdint>
#include <cstdio>

#include "lh5/lha_archive.h"
#include "song/heap_block.h"
#include "song/load_error.h"

struct SongValue;

// What a load reads: `size` bytes, of which the first `held` are in
// `block`; for a long regular file, `file` is open, just past them, for the
// decoder to read on (closed with the object).
struct LoadInput {
    HeapBytes block;
    uint64_t size = 0;
    uint64_t held = 0;
    FILE* file = nullptr;

    LoadInput() = default;
    ~LoadInput() {
        if (file != nullptr) std::fclose(file);
    }
    LoadInput(const LoadInput&) = delete;
    LoadInput& operator=(const LoadInput&) = delete;
};

// The archive members each load takes: the converter's level-0 "-lh5-"
// members, the play loader's every level, packed or stored.
inline constexpr LhaOptions kConverterArchives = {false, false};
inline constexpr LhaOptions kPlayArchives = {true, true};

// Reads the file at path into `in`.
LoadError readFileInput(const char* path, LoadInput& in);
// Copies size bytes at data into `in`.
LoadError readMemoryInput(const void* data, int32_t size, LoadInput& in);

// The archive check: an archive member that `options` takes is unpacked, the
// whole of `in` then being its bytes (in.block a new block); anything else is
// left as it is.
LoadError unpackArchive(LoadInput& in, const LhaOptions& options);

// The archive check with `options`, then the decoding into `song` (which is
// empty), for the converter's load when `converter` is set (its refusals of
// kinds are its own: LoadError::refusedKind with the song's row set). Gives
// the decoder's result; song.format is set once the row is known.
LoadError decodeInput(LoadInput& in, const LhaOptions& options, bool converter, SongValue& song);

#endif
