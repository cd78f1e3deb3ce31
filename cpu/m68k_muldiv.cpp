// The 68000's multiplies, divides and BCD arithmetic, whose lengths and
// flags depend on the values: MULU, MULS, DIVU, DIVS, ABCD, SBCD, NBCD.
#include "cpu/m68k_ops.h"

namespace m68k {

namespace {

uint16_t nz32(uint16_t sr, uint32_t v) {
    sr &= static_cast<uint16_t>(~(kN | kZ | kV | kC));
    if (v == 0) sr |= kZ;
    if (v & 0x80000000) sr |= kN;
    return sr;
}

// The cycles a DIVU spends in its loop of shifts and subtractions, which
// takes longer for each step whose partial remainder does not go.
int32_t divuCycles(uint32_t dividend, uint16_t divisor) {
    int32_t cycles = 38;
    const uint32_t high = static_cast<uint32_t>(divisor) << 16;
    for (int i = 0; i < 15; ++i) {
        const uint32_t before = dividend;
        dividend <<= 1;
        if (before & 0x80000000) {
            dividend -= high;
        } else {
            cycles += 2;
            if (dividend >= high) {
                dividend -= high;
                cycles -= 1;
            }
        }
    }
    return cycles * 2;
}

int32_t divsCycles(int32_t dividend, int16_t divisor) {
    int32_t cycles = 6;
    if (dividend < 0) ++cycles;
    const uint32_t top =
        dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : static_cast<uint32_t>(dividend);
    const uint32_t under =
        divisor < 0 ? static_cast<uint32_t>(-divisor) : static_cast<uint32_t>(divisor);
    if ((top >> 16) >= under) return (cycles + 2) * 2;
    cycles += 55;
    if (divisor >= 0) cycles += dividend >= 0 ? -1 : 1;
    uint32_t quotient = top / under;
    for (int i = 0; i < 15; ++i) {
        if (!(quotient & 0x8000)) ++cycles;
        quotient <<= 1;
    }
    return cycles * 2;
}

}  // namespace

// MULU and MULS <ea>,Dn (bit 8: signed).
void opMul(M68k& c, uint16_t op) {
    const Ea ea = resolve<2>(c, (op >> 3) & 7, op & 7);
    const uint16_t s = static_cast<uint16_t>(readEa<2>(c, ea));
    if (c.fault) return;
    uint32_t& d = c.regs.d[(op >> 9) & 7];
    uint32_t r;
    int32_t n = 0;
    if (op & 0x100) {
        r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)) *
                                  static_cast<int16_t>(s));
        const uint32_t pairs = (static_cast<uint32_t>(s) << 1) ^ s;
        for (uint32_t b = pairs & 0xFFFF; b; b &= b - 1) ++n;
    } else {
        r = (d & 0xFFFF) * s;
        for (uint32_t b = s; b; b &= b - 1) ++n;
    }
    d = r;
    c.regs.sr = nz32(c.regs.sr, r);
    c.cyclesUsed += 34 + 2 * n;
    prefetch(c);
}

// DIVU and DIVS <ea>,Dn (bit 8: signed): the quotient in the low word,
// the remainder in the high; an overflow leaves Dn and sets V.
void opDiv(M68k& c, uint16_t op) {
    const Ea ea = resolve<2>(c, (op >> 3) & 7, op & 7);
    const uint16_t s = static_cast<uint16_t>(readEa<2>(c, ea));
    if (c.fault) return;
    uint32_t& d = c.regs.d[(op >> 9) & 7];
    const bool signedDivide = op & 0x100;
    if (s == 0) {
        c.regs.sr &= static_cast<uint16_t>(~(kN | kZ | kV | kC));
        c.cyclesUsed += 4;
        exception(c, kZeroDivide, c.regs.pc - 2);
        return;
    }
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kN | kZ | kV | kC));
    if (!signedDivide) {
        if ((d >> 16) >= s) {
            // The quotient cannot fit: found before the loop.
            c.cyclesUsed += 6;
            c.regs.sr = static_cast<uint16_t>(f | kV | kN);
            prefetch(c);
            return;
        }
        c.cyclesUsed += divuCycles(d, s) - 4;
        const uint32_t q = d / s;
        if (q > 0xFFFF) {
            c.regs.sr = static_cast<uint16_t>(f | kV | kN);
            prefetch(c);
            return;
        }
        const uint32_t rem = d % s;
        d = (rem << 16) | q;
        if (q == 0) f |= kZ;
        if (q & 0x8000) f |= kN;
        c.regs.sr = f;
        prefetch(c);
        return;
    }
    const int32_t dividend = static_cast<int32_t>(d);
    const int16_t divisor = static_cast<int16_t>(s);
    c.cyclesUsed += divsCycles(dividend, divisor) - 4;
    const int64_t q = static_cast<int64_t>(dividend) / divisor;
    if (q > 32767 || q < -32768) {
        c.regs.sr = static_cast<uint16_t>(f | kV | kN);
        prefetch(c);
        return;
    }
    const int64_t rem = static_cast<int64_t>(dividend) % divisor;
    d = (static_cast<uint32_t>(rem) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
    if (q == 0) f |= kZ;
    if (q < 0) f |= kN;
    c.regs.sr = f;
    prefetch(c);
}

namespace {

// dst + src + X in BCD, with the flags the 68000 gives (V and N from the
// corrected byte, as measured).
uint8_t bcdAdd(M68k& c, uint8_t dst, uint8_t src) {
    const uint32_t x = (c.regs.sr & kX) ? 1 : 0;
    const uint32_t binary = dst + src + x;
    uint32_t r = binary;
    if (((dst & 15) + (src & 15) + x) > 9) r += 6;
    // The decimal carry comes from the sum before the low digit's
    // correction.
    const bool carry = binary > 0x99;
    if (carry) r += 0x60;
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kX | kN | kV | kC));
    if (carry) f |= kX | kC;
    if (~binary & r & 0x80) f |= kV;
    if (r & 0x80) f |= kN;
    if (r & 0xFF) f &= static_cast<uint16_t>(~kZ);
    c.regs.sr = f;
    return static_cast<uint8_t>(r);
}

uint8_t bcdSub(M68k& c, uint8_t dst, uint8_t src) {
    const uint32_t x = (c.regs.sr & kX) ? 1 : 0;
    const uint32_t binary = dst - src - x;
    uint32_t r = binary;
    if (static_cast<int32_t>((dst & 15) - (src & 15) - x) < 0) r -= 6;
    // The high digit is corrected for a borrow of the plain difference;
    // the flag also takes one that the low digit's correction makes.
    const bool borrow = static_cast<int32_t>(binary) < 0;
    const bool flag = borrow || static_cast<int32_t>(r) < 0;
    if (borrow) r -= 0x60;
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kX | kN | kV | kC));
    if (flag) f |= kX | kC;
    if (binary & ~r & 0x80) f |= kV;
    if (r & 0x80) f |= kN;
    if (r & 0xFF) f &= static_cast<uint16_t>(~kZ);
    c.regs.sr = f;
    return static_cast<uint8_t>(r);
}

}  // namespace

// ABCD and SBCD: Dy,Dx or -(Ay),-(Ax).
void opBcd(M68k& c, uint16_t op) {
    const bool adding = (op >> 12) == 0xC;
    if (op & 8) {
        c.cyclesUsed += 2;
        const Ea src = resolve<1>(c, 4, op & 7, false);
        const uint8_t s = static_cast<uint8_t>(readEa<1>(c, src));
        const Ea dst = resolve<1>(c, 4, (op >> 9) & 7, false);
        const uint8_t d = static_cast<uint8_t>(readEa<1>(c, dst));
        const uint8_t r = adding ? bcdAdd(c, d, s) : bcdSub(c, d, s);
        prefetch(c);
        writeEa<1>(c, dst, r);
        return;
    }
    uint32_t& d = c.regs.d[(op >> 9) & 7];
    const uint8_t s = static_cast<uint8_t>(c.regs.d[op & 7]);
    const uint8_t r =
        adding ? bcdAdd(c, static_cast<uint8_t>(d), s) : bcdSub(c, static_cast<uint8_t>(d), s);
    d = (d & 0xFFFFFF00) | r;
    c.cyclesUsed += 2;
    prefetch(c);
}

// NBCD <ea>: 0 - <ea> - X in BCD.
void opNbcd(M68k& c, uint16_t op) {
    const uint32_t mode = (op >> 3) & 7;
    const Ea ea = resolve<1>(c, mode, op & 7);
    const uint8_t v = static_cast<uint8_t>(readEa<1>(c, ea));
    if (c.fault) return;
    const uint8_t r = bcdSub(c, 0, v);
    if (mode == 0) {
        c.cyclesUsed += 2;
        writeEa<1>(c, ea, r);
        prefetch(c);
        return;
    }
    prefetch(c);
    writeEa<1>(c, ea, r);
}

}  // namespace m68k
