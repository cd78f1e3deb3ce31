#include "lh5/crc16.h"

#include <cstring>

namespace {
#include "lh5/crc16_tables.inc"
}

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    // Eight bytes at a time: the CRC folds into the first two, and each byte
    // is looked up in the table that carries it past the bytes after it.
    while (size >= 8) {
        uint8_t b[8];
        std::memcpy(b, data, 8);
        b[0] ^= static_cast<uint8_t>(crc);
        b[1] ^= static_cast<uint8_t>(crc >> 8);
        crc = crc16Tables[7][b[0]] ^ crc16Tables[6][b[1]] ^ crc16Tables[5][b[2]] ^
              crc16Tables[4][b[3]] ^ crc16Tables[3][b[4]] ^ crc16Tables[2][b[5]] ^
              crc16Tables[1][b[6]] ^ crc16Tables[0][b[7]];
        data += 8;
        size -= 8;
    }
    while (size-- > 0)
        crc = static_cast<uint16_t>((crc >> 8) ^ crc16Tables[0][(crc ^ *data++) & 0xFF]);
    return crc;
}
