// The VGM file's layout, as its reader and its writer share it: the header's
// fields (little-endian, each at its offset from the file's start), the
// commands for one AY-3-8910-family chip, and the GD3 tag.
//
// Times are in samples of 44,100 a second. The offsets a header gives are
// relative to their own field, as the names say.
#ifndef TARVONEL_SONG_VGM_FORMAT_H
#define TARVONEL_SONG_VGM_FORMAT_H

#include <cstdint>

namespace vgm {

inline constexpr uint32_t kSampleRate = 44100;

// Header fields.
inline constexpr uint32_t kEofOffset = 0x04;  // to the file's end, from 0x04
inline constexpr uint32_t kVersion = 0x08;    // BCD: 0x00000171 is 1.71
inline constexpr uint32_t kGd3Offset = 0x14;  // from 0x14; 0: no tag
inline constexpr uint32_t kTotalSamples = 0x18;
inline constexpr uint32_t kLoopOffset = 0x1C;  // from 0x1C; 0: no loop
inline constexpr uint32_t kLoopSamples = 0x20;
inline constexpr uint32_t kRate = 0x24;        // 50, 60 or 0
inline constexpr uint32_t kDataOffset = 0x34;  // from 0x34 (1.50 on; 0x40 before)
inline constexpr uint32_t kAyClock = 0x74;     // 1.51 on; bit 30: two chips
inline constexpr uint32_t kAyType = 0x78;
inline constexpr uint32_t kAyFlags = 0x79;

// The header as a 1.71 file lays it out, the data after it.
inline constexpr uint32_t kWrittenVersion = 0x171;
inline constexpr uint32_t kHeaderSize = 0x100;

// The AY field's first version, and where the data starts before 1.50.
inline constexpr uint32_t kAyVersion = 0x151;
inline constexpr uint32_t kDataOffsetVersion = 0x150;
inline constexpr uint32_t kOldDataStart = 0x40;

inline constexpr uint32_t kTwoChips = 0x40000000;
inline constexpr uint32_t kClockMask = 0x3FFFFFFF;

// Chip types at 0x78: the AY-3-8910's family and the YM2149's.
inline constexpr uint8_t kTypeAy8910 = 0x00;
inline constexpr uint8_t kTypeAy8930 = 0x03;
inline constexpr uint8_t kTypeYm2149 = 0x10;
inline constexpr uint8_t kLastAyType = 0x04;
inline constexpr uint8_t kLastYmType = 0x13;
// Flags at 0x79: the legacy output (the default); the YM2149's clock
// divider pin held low, which halves its clock.
inline constexpr uint8_t kFlagLegacyOutput = 0x01;
inline constexpr uint8_t kFlagHalfClock = 0x10;

// Commands.
inline constexpr uint8_t kAyWrite = 0xA0;  // register, value (register bit 7: second chip)
inline constexpr uint8_t kWait = 0x61;     // 16-bit samples
inline constexpr uint8_t kWait735 = 0x62;  // a 60th of a second
inline constexpr uint8_t kWait882 = 0x63;  // a 50th
inline constexpr uint8_t kEnd = 0x66;
inline constexpr uint8_t kDataBlock = 0x67;  // 0x66, type, 32-bit size, bytes
inline constexpr uint8_t kShortWait = 0x70;  // 0x70 to 0x7F: 1 to 16 samples

// The GD3 tag: its magic, version, the byte count of its strings, then 11
// strings of UTF-16LE, each ending in a 0 word, in this order.
inline constexpr char kGd3Magic[4] = {'G', 'd', '3', ' '};
inline constexpr uint32_t kGd3Version = 0x100;
enum Gd3String {
    gd3Title,
    gd3TitleJapanese,
    gd3Game,
    gd3GameJapanese,
    gd3System,
    gd3SystemJapanese,
    gd3Author,
    gd3AuthorJapanese,
    gd3Date,
    gd3Converter,
    gd3Notes,
    kGd3Strings
};

}  // namespace vgm

#endif
