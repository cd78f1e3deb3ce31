// Rewriting a register-major stream frame-major.
#ifndef TARVONEL_SONG_FRAME_ORDER_H
#define TARVONEL_SONG_FRAME_ORDER_H

#include <cstdint>

// Reads rows x frames bytes at src, stored register-major (row k holds
// register k of every frame, at src + k x frames), and writes them at dst
// frame-major (register k of frame f at dst + f x rows + k). Only the first
// present bytes of src are read; the bytes beyond read as 0. rows is 1 to 32;
// src and dst do not overlap; dst has room for rows x frames bytes.
void toFrameMajor(const uint8_t* src, uint64_t present, uint8_t* dst, int64_t frames, int32_t rows);

#endif
