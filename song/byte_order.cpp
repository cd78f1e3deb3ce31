/*
 * Builds integers from single bytes by shifting, so neither the host's byte order nor the
 * pointer's alignment matters, writes them out the same way, and copies texts to the heap.
 */
#include "song/byte_order.h"

#include <cstdlib>
#include <cstring>

uint32_t peekBE32(const uint8_t* p) {
    // Each byte is widened before its shift: as an int, 0x80 shifted by 24 would overflow.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t readBE32(const uint8_t** cursor) {
    const uint32_t value = peekBE32(*cursor);
    *cursor += 4;
    return value;
}

uint16_t readBE16(const uint8_t** cursor) {
    const uint8_t* p = *cursor;
    *cursor += 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t readLE32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

uint16_t readLE16(const uint8_t* p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }

int writeBE(FILE* stream, uint32_t value, int count) {
    int result = EOF;
    // For count 2 the shifts are 8 then 0, so 0x1234 goes out as 0x12, 0x34.
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) {
        result = std::fputc(static_cast<int>((value >> shift) & 0xFF), stream);
        if (result == EOF) break;
    }
    return result;
}

char* duplicateText(const char* text) {
    const size_t size = std::strlen(text) + 1;
    // Comes from malloc, so the owner must release it with free, not delete.
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

char* readText(const uint8_t** cursor) {
    const char* text = reinterpret_cast<const char*>(*cursor);
    char* copy = duplicateText(text);
    *cursor += std::strlen(text) + 1;
    return copy;
}
