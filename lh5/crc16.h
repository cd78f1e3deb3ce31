// The CRC-16 of LHA archives: reflected polynomial 0xA001, initial value 0,
// no final XOR.
#ifndef TARVONEL_LH5_CRC16_H
#define TARVONEL_LH5_CRC16_H

#include <cstddef>
#include <cstdint>

// The CRC of size bytes at data, continued from crc (0 for a fresh start).
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0);

#endif
