// What tarvonel-stream sends a chip on a serial line for each frame of a
// song: the registers as the player writes them to its chip, without what
// only the emulator can play, in one of two line protocols.
//
// A row is the 16 bytes songGetFrame gives. The plain registers of a row are
// registers 0 to 12 as the chip holds them after the frame, each masked to
// the bits the chip keeps (so the effect bits of YM5 and YM6 rows and the
// drum bits of YM2 rows are gone), and register 13 as the frame writes it:
// 0xFF where it writes none. A YM2 row that writes register 13 sets the
// envelope as the YM2 player does (period low byte from the row, high byte
// 0, shape 10) and one that does not leaves registers 11 and 12 as they
// were; a YM2 drum frame turns voice C's tone and noise off, as the player
// does, and sends volume 0 for it, since the drum's number is no volume.
//
// The protocols:
//   raw16  each frame is 16 bytes: registers 0 to 13, then 0, 0. Nothing
//          frames them; register 13 is 0xFF when the frame writes none.
//   pairs  each frame is the marker 0xFF, then a (register, value) pair for
//          each of registers 0 to 12 whose value differs from the one last
//          sent (every one of them after a reset), in register order, then
//          (13, value) when the frame writes register 13. No register
//          number is 0xFF, so a marker never reads as a pair.
//
// Everything here is plain data and functions; no allocation, no state
// beyond what the caller holds.
#ifndef TARVONEL_TOOL_STREAM_FRAMES_H
#define TARVONEL_TOOL_STREAM_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>

// How a song's rows hold what a plain chip cannot play.
enum class RowKind { plain, ym2, ym5, ym6 };

// The row kind of a song whose SongInfo typeText is `typeText` ("YM 2",
// "YM 5 (digidrums)", ...); `hasDrums` tells whether it holds digidrums.
RowKind rowKindOf(const char* typeText, bool& hasDrums);

// What a song plays that the line cannot carry, as bits.
enum : uint32_t {
    kMissingSid = 1,
    kMissingSinusSid = 2,
    kMissingDigidrum = 4,
    kMissingSyncBuzzer = 8,
    kMissingYm2Drum = 16,
};

// The effects a row starts (0 when none), as the player would start them.
uint32_t effectsOf(RowKind kind, bool hasDrums, const uint8_t row[16]);

// The effects named for a warning: "SIDs, digidrums and the sync-buzzer".
std::string effectsText(uint32_t effects);

// The chip's registers 0 to 12 as last written, and register 13 as the
// current frame writes it (0xFF: not written).
struct ChipRegisters {
    uint8_t r[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
};

// Writes one row into the registers.
void playRow(RowKind kind, const uint8_t row[16], ChipRegisters& chip);

// The registers with the voices not in `voiceMask` (bit v for voice v)
// silenced: their volumes 0.
ChipRegisters withVoices(const ChipRegisters& chip, uint32_t voiceMask);

// The registers that silence a chip holding `chip`: mixer 0x3F, every volume
// 0, no envelope write.
ChipRegisters silenced(const ChipRegisters& chip);

enum class Protocol { raw16, pairs };

// The most bytes a frame takes in each protocol.
inline constexpr size_t kRaw16FrameBytes = 16;
inline constexpr size_t kPairsMostFrameBytes = 1 + 2 * 13 + 2;
inline constexpr size_t kMostFrameBytes = kPairsMostFrameBytes;

size_t mostFrameBytes(Protocol protocol);

// What registers 0 to 12 were last sent as, for `pairs`; `all` makes the
// next frame send every one of them.
struct LineRegisters {
    uint8_t r[13] = {};
    bool all = true;
};

// Encodes one frame of `chip` into out (kMostFrameBytes bytes of room) and
// updates `line`; returns the bytes written. `alwaysSend` lists registers
// that `pairs` sends even when unchanged (bit r for register r).
size_t encodeFrame(Protocol protocol, const ChipRegisters& chip, LineRegisters& line, uint8_t* out,
                   uint32_t alwaysSend = 0);

#endif
