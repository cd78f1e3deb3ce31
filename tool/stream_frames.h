// What tarvonel-stream sends a chip on a serial line for each frame of a
// song: the registers as the player writes them to its chip, without what
// only the emulator can play, in one of two line protocols.
//
// What a frame sends is what songGetFrameWrites says the player writes to
// its chip: registers 0 to 12 as the chip holds them after the frame, each
// masked to the bits the chip keeps (so the effect bits of YM5 and YM6 frames
// and the drum bits of YM2 frames are gone), and register 13 as the frame
// writes it: 0xFF where it writes none. A frame that starts a YM2 song's
// built-in drum sends volume 0 for voice C, since the drum's number is no
// volume. What the player plays beyond the registers (SIDs, digidrums, the
// sync-buzzer) a chip on a line cannot play; the program warns of it.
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

// The effects named for a warning, from songGetFrameWrites' effect bits:
// "SIDs, digidrums and the sync-buzzer".
std::string effectsText(uint32_t effects);

// The chip's registers 0 to 12 as last written, and register 13 as the
// current frame writes it (0xFF: not written).
struct ChipRegisters {
    uint8_t r[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
};

// Writes one frame into the registers: its values, the registers it writes
// and the effects it starts, as songGetFrameWrites gives them.
void playWrites(const uint8_t values[14], uint32_t written, uint32_t effects, ChipRegisters& chip);

// The registers with the voices not in `voiceMask` (bit v for voice v)
// silenced: their volumes 0.
ChipRegisters withVoices(const ChipRegisters& chip, uint32_t voiceMask);

// The registers faded by `steps` of the chip's volume (each about 3 dB):
// every fixed volume that many levels lower, at least 0. A voice on the
// envelope keeps it, which no level scales.
ChipRegisters faded(const ChipRegisters& chip, int32_t steps);

// The volume steps of frame j of a fade of `length` frames (j from 0): the
// gain (length - 1 - j) / (length - 1), as tarvonel-wav fades, in steps of
// 3 dB, rounded; 16 (silence) where the gain is 0.
int32_t fadeSteps(uint64_t j, uint64_t length);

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
