// VTX and PSG register dumps: the readers of their headers and streams,
// which the format table and the decoders share.
//
// VTX (all numbers little-endian), in two forms:
//   current  0 "ay" or "ym"  2 stereo  3 loop frame (2 bytes)  5 clock (4)
//            9 player rate  10 year (2)  12 unpacked size (4), then five
//            NUL-ended texts: title, author, program, tracker, comment
//   older    0 "AY" or "YM"  as above up to byte 9, then 10 unpacked size
//            (4) and two texts: title and author
// then a bare "-lh5-" stream to the end of the file, which unpacks to the
// unpacked size: 14 register rows of size / 14 bytes, register-major. Bits
// 0-2 of the stereo byte give the layout: 0 mono, 1 ABC ... 6 CBA, 7 mono.
//
// PSG: "PSG" 0x1A, the version at byte 4, at byte 5 the player rate (taken
// when the version is 10 or more and it is not 0; else 50), the commands
// from byte 16 on: 0xFF opens a frame, 0xFE k opens 4k frames, 0xFD ends
// the song, 0-15 writes the register it names with the byte after it, 16-252
// and the byte after them are skipped. A command cut by the file's end ends
// the song.
#ifndef TARVONEL_SONG_VTX_PSG_H
#define TARVONEL_SONG_VTX_PSG_H

#include <cstddef>
#include <cstdint>

struct VtxHeader {
    bool older = false;      // the older form
    bool ym = false;         // "ym"/"YM": a YM2149; else an AY-3-8910
    uint8_t stereo = 0;      // bits 0-2 of the stereo byte
    uint16_t loopFrame = 0;  // from 0
    uint32_t clock = 0;      // Hz
    uint8_t rate = 0;        // frames a second
    uint16_t year = 0;       // 0 in the older form
    uint32_t unpackedSize = 0;
    size_t texts[5] = {};    // where each text starts (program, tracker and
                             // comment: 0 in the older form)
    int32_t textCount = 0;   // 5, or 2 in the older form
    size_t streamStart = 0;  // just past the last text's NUL
};

// Reads a VTX header from size bytes at data (the first two bytes are
// taken to be one of the ids): true when it is plausible (a clock of 100 kHz
// to 10 MHz, a rate of 1 to 255, texts that end inside the bytes, or, when
// the bytes are a prefix of the file, that do not end badly inside them),
// and then fills header when it is not null (and the texts all ended).
bool readVtxHeader(const uint8_t* data, size_t size, bool prefix, VtxHeader* header);

// The registers of a frame as the chip uses them: the period and volume
// registers masked to their bits; register 13 stays 0xFF (not written) or
// keeps its low 4 bits; bytes 14 and 15 are 0.
void maskFrame(uint8_t frame[16]);

// The PSG player rate, from the file's first bytes.
int32_t psgPlayerRate(const uint8_t* data, size_t size);

// Runs the PSG commands of size bytes at data (the whole file) from byte 16
// on. Counts the frames, stopping once there are more than `most`; and when
// rows is not null, writes each frame's 16 bytes there (rows has room for
// the frames counted before). Gives the frame count, at most most + 1.
uint64_t runPsg(const uint8_t* data, size_t size, uint64_t most, uint8_t* rows);

#endif
