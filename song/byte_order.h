// Byte-order and text helpers of the song loader.
//
// None of these checks bounds: the caller makes sure that the bytes it reads
// are inside its block (a text must end in a NUL inside the block).
#ifndef TARVONEL_SONG_BYTE_ORDER_H
#define TARVONEL_SONG_BYTE_ORDER_H

#include <cstdint>
#include <cstdio>

// The 4 bytes at p as a big-endian value.
uint32_t peekBE32(const uint8_t* p);
// The 4 bytes at the cursor, big-endian; advances the cursor by 4.
uint32_t readBE32(const uint8_t** cursor);
// The 2 bytes at the cursor, big-endian; advances the cursor by 2.
uint16_t readBE16(const uint8_t** cursor);
// The 4 bytes at p as a little-endian value.
uint32_t readLE32(const uint8_t* p);
// The 2 bytes at p as a little-endian value.
uint16_t readLE16(const uint8_t* p);

// Writes the low count bytes (1 to 4) of value to the stream, most
// significant first, one byte at a time. Stops at the first byte that cannot
// be written. Returns what the last byte's write gave (the byte, or EOF).
int writeBE(FILE* stream, uint32_t value, int count);

// A new heap copy of the NUL-terminated text, or null when memory is exhausted.
char* duplicateText(const char* text);
// duplicateText of the text at the cursor; advances the cursor past the text
// and its NUL, also when the copy failed.
char* readText(const uint8_t** cursor);

#endif
