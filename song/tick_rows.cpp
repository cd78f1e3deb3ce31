// Ticks of a program's writes at a chosen rate (see song/tick_rows.h).
#include "song/tick_rows.h"

#include <cstring>

#include "song/vtx_psg.h"

void TickRows::begin(const uint8_t regs[16], bool wrote13) {
    std::memcpy(regs_, regs, 16);
    written_ = wrote13 ? uint16_t{1} << 13 : 0;
}

void TickRows::makeTicksBefore(int64_t end) {
    if (end > ticks_) end = ticks_;
    for (; tick_ < end; ++tick_) {
        if (rows_ != nullptr) {
            uint8_t* row = rows_ + 16 * static_cast<size_t>(tick_);
            std::memcpy(row, regs_, 14);
            if (!(written_ & (1u << 13))) row[13] = 0xFF;
            // Only the bits the chip keeps: the rest would be a YM6's effect
            // bits.
            maskFrame(row);
        }
        written_ = 0;
    }
}

void TickRows::write(uint64_t time, uint8_t reg, uint8_t value) {
    if (reg >= 14) return;
    // time x hz stays inside 64 bits for a day of 8 MHz cycles at 65535 Hz.
    const int64_t tick = static_cast<int64_t>(time * hz_ / unitsPerSecond_);
    if (tick >= ticks_) return;
    makeTicksBefore(tick);
    ++writes;
    const uint16_t bit = static_cast<uint16_t>(1u << reg);
    if (written_ & bit) ++merged;
    written_ |= bit;
    regs_[reg] = value;
}

void TickRows::finish() { makeTicksBefore(ticks_); }

int32_t autoRates(uint32_t ownRate, uint32_t rates[6]) {
    static constexpr uint32_t kRates[] = {200, 1000, 2000, 4000, 8000};
    int32_t n = 0;
    rates[n++] = ownRate;
    for (const uint32_t r : kRates)
        if (r > ownRate) rates[n++] = r;
    return n;
}
