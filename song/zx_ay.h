// ZX Spectrum AY files ("ZXAYEMUL"): a Z80 player routine and its song
// data, run on a Spectrum of our own (cpu/z80.h) and recorded as frames.
//
// The file (every pointer a signed 16-bit big-endian offset from the
// pointer's own position; texts NUL-ended):
//   0 "ZXAY"  4 "EMUL"  8 file version  9 player version
//   10 special player  12 author  14 misc text (pointers)
//   16 songs - 1  17 the first song  18 the song table (pointer)
//   each song: its name, its data (pointers)
//   song data: 4 bytes of channel map, length and fade (2 each, 1/50 s),
//     HiReg, LoReg, the points (pointer: stack, INIT, INTERRUPT, 2 each)
//     and the blocks (pointer: address, length, data pointer, 6 bytes each,
//     ended by address 0)
//
// The machine, as the format's players set it up: 64 KB of RAM holding
// 0xC9 at 0x0000-0x00FF, 0xFF at 0x0100-0x3FFF and 0 above, 0xFB at 0x0038;
// the blocks loaded (each cut at 65536 and at the file's end); INIT the
// first block's address when it is 0; at 0x0000 the start-up code
//   INTERRUPT 0:  DI; CALL INIT; L: IM 2; EI; HALT; JR L
//   else:         DI; CALL INIT; L: IM 1; EI; HALT; CALL INTERRUPT; JR L
// I = 3, SP the stack point, every other pair HiReg:LoReg. The Z80 runs at
// 3.5 MHz with an interrupt every 69,888 T-states, its line held for the
// first 32 of them; a HALT waits for it without stepping through the wait.
// The AY (1,773,400 Hz) starts with every register 0: OUT to a port with
// (port & 0xC002) == 0xC000 selects a register, == 0x8000 writes it, IN
// from the first reads it. Frame 0 ends at the first interrupt taken after
// INIT returns; each frame after it at the next interrupt's time; a frame is
// the registers then, register 13 0xFF where the frame did not write it. A
// HALT, or a jump to itself, with interrupts off ends what the program does:
// the frames after it hold the registers as they are.
#ifndef TARVONEL_SONG_ZX_AY_H
#define TARVONEL_SONG_ZX_AY_H

#include <cstddef>
#include <cstdint>

#include "song/load_error.h"

class SongInput;
struct SongValue;

// The AY clock and the frame rate of the recorded frames.
inline constexpr uint32_t kZxAyClock = 1773400;
inline constexpr int32_t kZxAyRate = 50;

struct ZxAyHeader {
    size_t author = 0, misc = 0;  // where the texts start
    int32_t songCount = 0;        // 1 to 256
    int32_t firstSong = 0;        // 0-based, below songCount
    size_t songTable = 0;
    bool specialPlayer = false;  // it needs a player of its own, which none has
};

struct ZxAySong {
    size_t name = 0;
    uint16_t length = 0, fade = 0;  // in 1/50 s; 0: not known
    uint8_t hiReg = 0, loReg = 0;
    uint16_t stack = 0, init = 0, interrupt = 0;
    size_t blocks = 0;  // the first block entry
};

// Reads the header of the size bytes at data: false when it is not an AY
// file or points outside the bytes (each pointer and text is checked).
// header may be null (a test of the bytes alone).
bool readZxAyHeader(const uint8_t* data, size_t size, ZxAyHeader* header);
// Reads song `index` of the header's table: false when its entry, data,
// points or texts lie outside the bytes.
bool readZxAySong(const uint8_t* data, size_t size, const ZxAyHeader& header, int32_t index,
                  ZxAySong* song);

// What running a song found.
class TickRows;

struct ZxAyRun {
    // INIT came back and the first frame began within 10 s of the
    // machine's time.
    bool initReturned = false;
    bool wroteAy = false;  // any register of the AY was written
    bool toggledBeeper = false;
    // Register writes that a later one in the same frame replaced.
    uint64_t droppedWrites = 0;
    // The T-states the Z80 ran instructions and interrupts for (not the
    // waits of HALT, which are skipped).
    uint64_t executedT = 0;
};

// Runs the song's program until `frames` frames are recorded into rows
// (frames x 16 bytes), or INIT has taken 10 s without returning. Gives
// false when the machine cannot be made (memory is exhausted).
//
// With sinks (n of them), every write to the AY from the first frame on is
// also given to each, at its T-state counted from one frame before the
// first interrupt (so that frame k ends at (k + 1) x 69,888), after the
// registers INIT left; rows may then be null.
bool runZxAy(const uint8_t* data, size_t size, const ZxAySong& song, int32_t frames, uint8_t* rows,
             ZxAyRun* run, TickRows* const* sinks = nullptr, int32_t n = 0);

// The frames a song plays: its length, or 3 minutes when it gives none.
int32_t zxAyFrames(const ZxAySong& song);

struct SubsongFacts;

// What the file says of song `index` (the format table's row): false when
// it has no such song.
bool zxAySubsong(const uint8_t* data, size_t size, int32_t index, SubsongFacts* facts);

// The decoder of the format table's row: the song that song.wanted asks for
// (-1: the file's first song), the file kept in the value for the others
// (song.source).
LoadError decodeZxAy(SongInput& input, SongValue& song);
// Song `index` of the size bytes at data (an AY file) into the empty song.
LoadError decodeZxAySong(const uint8_t* data, size_t size, int32_t index, SongValue& song);

#endif
