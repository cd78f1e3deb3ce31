// The VGM writer: a song as the frame player plays it at 44,100 Hz in the
// exact mode, from its start to its end, said as the register writes of one
// AY-3-8910-family chip at the samples where they fall, in a VGM 1.71 file.
//
// What the song's effects do to the chip (its SIDs, drums and sync-buzzer,
// YM2 drums, a program's timed writes) is written as the writes that do it,
// so that a VGM player plays them: the file's writes, each made before the
// sample it is placed at, give exactly the frame player's samples, except
// where a drum plays. A drum's level is one of 256 (or a YM6's 4-bit
// level); the file holds one of the chip's 16 volumes, the nearest, written
// wherever the level changes.
//
// The file: the header (the chip's clock and type, the total and the loop's
// samples, the rate, the data's start), the data (registers 0 to 12 where
// they change, register 13 where it is written, waits to each write, 0x66),
// and a GD3 tag of the song's texts.
//
// Threads: uses the song as its players do; one writer per song at a time.
#ifndef TARVONEL_SONG_VGM_WRITE_H
#define TARVONEL_SONG_VGM_WRITE_H

#include <cstdint>

#include "chip/ym2149.h"
#include "song/heap_block.h"

struct SongValue;

// What the writer wrote: the samples the data lasts, its register writes,
// and the drums' level changes and those of them that the 16 volumes do not
// hold (written as the nearest).
struct VgmWritten {
    uint64_t samples = 0;
    uint64_t writes = 0;
    uint64_t drumSteps = 0;
    uint64_t roundedDrumSteps = 0;
};

enum class VgmResult {
    ok,
    noMemory,        // memory is exhausted
    noWholeSamples,  // the song's frame periods are shorter than a sample
    tooLong,         // more samples than the header counts (27 hours), or 2 GB of data
};

// Makes the VGM file of `song` (a song of frames, or one its program makes)
// played on a chip of `model` at `clockHz`, into out (which it finds empty).
// On a failure out holds part of a file.
VgmResult makeVgm(const SongValue& song, ChipModel model, uint32_t clockHz, Grown<uint8_t>& out,
                  VgmWritten& written);

#endif
