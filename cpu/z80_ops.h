// The Z80 interpreter's parts (cpu/z80_unprefixed.cpp, cpu/z80_prefixed.cpp): memory
// and fetches, the flags' tables, the ALU and the register selectors that
// the opcode handlers share.
//
// Opcodes decode as x (bits 7-6), y (bits 5-3) and z (bits 2-0), with p
// (y / 2) and q (y & 1), as the Z80 lays them out. An index, 0 for HL, 1 for
// IX and 2 for IY, is the prefix an opcode runs under: it stands for HL, and
// its halves for H and L, except where an (IX+d) operand is in the same
// instruction.
#ifndef TARVONEL_CPU_Z80_OPS_H
#define TARVONEL_CPU_Z80_OPS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/z80.h"

namespace z80 {

// The flags.
// Bits 3 and 5 (F3, F5) are copies the Z80 makes of its results' bits.
constexpr uint8_t kCF = 0x01, kNF = 0x02, kPF = 0x04, kF3 = 0x08, kHF = 0x10, kF5 = 0x20,
                  kZF = 0x40, kSF = 0x80;

// S, Z, Y and X of a result, and with the parity (PV set when even).
struct FlagTables {
    uint8_t sz53[256];
    uint8_t sz53p[256];
};
constexpr FlagTables makeFlagTables() {
    FlagTables t{};
    for (int v = 0; v < 256; ++v) {
        const uint8_t base = static_cast<uint8_t>((v & (kSF | kF5 | kF3)) | (v == 0 ? kZF : 0));
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        t.sz53[v] = base;
        t.sz53p[v] = static_cast<uint8_t>(base | ((bits & 1) == 0 ? kPF : 0));
    }
    return t;
}
inline constexpr FlagTables kFlags = makeFlagTables();

inline uint8_t parityOf(uint8_t v) { return kFlags.sz53p[v] & kPF; }

using Handler = int32_t (*)(Z80&);

inline uint8_t read8(Z80& z, uint16_t at) { return z.mem[at]; }
inline void write8(Z80& z, uint16_t at, uint8_t v) { z.mem[at] = v; }
inline uint16_t read16(Z80& z, uint16_t at) {
    return static_cast<uint16_t>(z.mem[at] | (z.mem[static_cast<uint16_t>(at + 1)] << 8));
}
inline void write16(Z80& z, uint16_t at, uint16_t v) {
    z.mem[at] = static_cast<uint8_t>(v);
    z.mem[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(v >> 8);
}
inline uint8_t fetch8(Z80& z) { return z.mem[z.regs.pc++]; }
inline uint16_t fetch16(Z80& z) {
    const uint16_t v = read16(z, z.regs.pc);
    z.regs.pc = static_cast<uint16_t>(z.regs.pc + 2);
    return v;
}
// The refresh that each opcode fetch (M1) makes: R's low 7 bits advance.
inline void refresh(Z80& z) {
    z.regs.r = static_cast<uint8_t>((z.regs.r & 0x80) | ((z.regs.r + 1) & 0x7F));
}
inline uint8_t fetchOpcode(Z80& z) {
    refresh(z);
    return fetch8(z);
}
inline void push(Z80& z, uint16_t v) {
    z.regs.sp = static_cast<uint16_t>(z.regs.sp - 2);
    write16(z, z.regs.sp, v);
}
inline uint16_t pop(Z80& z) {
    const uint16_t v = read16(z, z.regs.sp);
    z.regs.sp = static_cast<uint16_t>(z.regs.sp + 2);
    return v;
}
inline void setFlags(Z80& z, int f) {
    z.regs.f = static_cast<uint8_t>(f);
    z.flagsMade = true;
}

inline uint8_t high(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t low(uint16_t v) { return static_cast<uint8_t>(v); }
inline void setHigh(uint16_t& pair, uint8_t v) {
    pair = static_cast<uint16_t>((pair & 0x00FF) | (v << 8));
}
inline void setLow(uint16_t& pair, uint8_t v) { pair = static_cast<uint16_t>((pair & 0xFF00) | v); }

// HL, IX or IY.
template <int kIndex>
inline uint16_t& indexPair(Z80& z) {
    if constexpr (kIndex == 0) return z.regs.hl;
    if constexpr (kIndex == 1) return z.regs.ix;
    if constexpr (kIndex == 2) return z.regs.iy;
}

// Register r (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A; not 6) under an index.
template <int kR, int kIndex>
inline uint8_t reg(Z80& z) {
    static_assert(kR != 6, "(HL) is memory");
    if constexpr (kR == 0) return high(z.regs.bc);
    if constexpr (kR == 1) return low(z.regs.bc);
    if constexpr (kR == 2) return high(z.regs.de);
    if constexpr (kR == 3) return low(z.regs.de);
    if constexpr (kR == 4) return high(indexPair<kIndex>(z));
    if constexpr (kR == 5) return low(indexPair<kIndex>(z));
    if constexpr (kR == 7) return z.regs.a;
}
template <int kR, int kIndex>
inline void setReg(Z80& z, uint8_t v) {
    static_assert(kR != 6, "(HL) is memory");
    if constexpr (kR == 0) setHigh(z.regs.bc, v);
    if constexpr (kR == 1) setLow(z.regs.bc, v);
    if constexpr (kR == 2) setHigh(z.regs.de, v);
    if constexpr (kR == 3) setLow(z.regs.de, v);
    if constexpr (kR == 4) setHigh(indexPair<kIndex>(z), v);
    if constexpr (kR == 5) setLow(indexPair<kIndex>(z), v);
    if constexpr (kR == 7) z.regs.a = v;
}
// Register r by a value known only at run time (the DDCB copies).
inline void setRegAt(Z80& z, int r, uint8_t v) {
    switch (r) {
        case 0:
            setHigh(z.regs.bc, v);
            break;
        case 1:
            setLow(z.regs.bc, v);
            break;
        case 2:
            setHigh(z.regs.de, v);
            break;
        case 3:
            setLow(z.regs.de, v);
            break;
        case 4:
            setHigh(z.regs.hl, v);
            break;
        case 5:
            setLow(z.regs.hl, v);
            break;
        case 7:
            z.regs.a = v;
            break;
        default:
            break;
    }
}

// Pair p: BC, DE, HL (or the index), SP; with kAf, AF in place of SP.
template <int kP, int kIndex>
inline uint16_t& pair(Z80& z) {
    if constexpr (kP == 0) return z.regs.bc;
    if constexpr (kP == 1) return z.regs.de;
    if constexpr (kP == 2) return indexPair<kIndex>(z);
    if constexpr (kP == 3) return z.regs.sp;
}

// Condition y: NZ, Z, NC, C, PO, PE, P, M.
template <int kY>
inline bool condition(uint8_t f) {
    constexpr uint8_t kMask[4] = {kZF, kCF, kPF, kSF};
    const bool set = (f & kMask[kY >> 1]) != 0;
    return (kY & 1) ? set : !set;
}

// The (IX+d) address of an indexed operand, with d fetched; also WZ.
template <int kIndex>
inline uint16_t indexedAddress(Z80& z) {
    const int8_t d = static_cast<int8_t>(fetch8(z));
    const uint16_t at = static_cast<uint16_t>(indexPair<kIndex>(z) + d);
    z.regs.wz = at;
    return at;
}

// The eight ALU operations on A (y: ADD, ADC, SUB, SBC, AND, XOR, OR, CP).
template <int kY>
inline void alu(Z80& z, uint8_t v) {
    Z80Registers& r = z.regs;
    const int a = r.a;
    if constexpr (kY == 0 || kY == 1) {
        const int sum = a + v + (kY == 1 ? (r.f & kCF) : 0);
        r.a = static_cast<uint8_t>(sum);
        setFlags(z, kFlags.sz53[r.a] | ((a ^ v ^ sum) & kHF) |
                        (((a ^ ~v) & (a ^ sum) & 0x80) >> 5) | ((sum >> 8) & kCF));
    } else if constexpr (kY == 2 || kY == 3 || kY == 7) {
        const int diff = a - v - (kY == 3 ? (r.f & kCF) : 0);
        const uint8_t result = static_cast<uint8_t>(diff);
        // CP takes bits 3 and 5 from the operand, not the result.
        const int xy = kY == 7 ? (v & (kF3 | kF5)) : (result & (kF3 | kF5));
        setFlags(z, (kFlags.sz53[result] & (kSF | kZF)) | xy | kNF | ((a ^ v ^ diff) & kHF) |
                        (((a ^ v) & (a ^ diff) & 0x80) >> 5) | ((diff >> 8) & kCF));
        if constexpr (kY != 7) r.a = result;
    } else if constexpr (kY == 4) {
        r.a = static_cast<uint8_t>(a & v);
        setFlags(z, kFlags.sz53p[r.a] | kHF);
    } else if constexpr (kY == 5) {
        r.a = static_cast<uint8_t>(a ^ v);
        setFlags(z, kFlags.sz53p[r.a]);
    } else {
        r.a = static_cast<uint8_t>(a | v);
        setFlags(z, kFlags.sz53p[r.a]);
    }
}

inline uint8_t increment(Z80& z, uint8_t v) {
    const uint8_t result = static_cast<uint8_t>(v + 1);
    setFlags(z, (z.regs.f & kCF) | kFlags.sz53[result] | ((result & 0x0F) == 0 ? kHF : 0) |
                    (result == 0x80 ? kPF : 0));
    return result;
}
inline uint8_t decrement(Z80& z, uint8_t v) {
    const uint8_t result = static_cast<uint8_t>(v - 1);
    setFlags(z, (z.regs.f & kCF) | kNF | kFlags.sz53[result] | ((result & 0x0F) == 0x0F ? kHF : 0) |
                    (result == 0x7F ? kPF : 0));
    return result;
}

// ADD HL,rr (and IX, IY): S, Z and PV stay.
inline uint16_t add16(Z80& z, uint16_t a, uint16_t b) {
    const int sum = a + b;
    z.regs.wz = static_cast<uint16_t>(a + 1);
    setFlags(z, (z.regs.f & (kSF | kZF | kPF)) | ((sum >> 16) & kCF) |
                    (((a ^ b ^ sum) >> 8) & kHF) | ((sum >> 8) & (kF3 | kF5)));
    return static_cast<uint16_t>(sum);
}

// The CB rotations and shifts (y: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL).
template <int kY>
inline uint8_t shift(Z80& z, uint8_t v) {
    int result, carry;
    const int c = z.regs.f & kCF;
    if constexpr (kY == 0) {
        result = (v << 1) | (v >> 7);
        carry = v >> 7;
    }
    if constexpr (kY == 1) {
        result = (v >> 1) | (v << 7);
        carry = v & 1;
    }
    if constexpr (kY == 2) {
        result = (v << 1) | c;
        carry = v >> 7;
    }
    if constexpr (kY == 3) {
        result = (v >> 1) | (c << 7);
        carry = v & 1;
    }
    if constexpr (kY == 4) {
        result = v << 1;
        carry = v >> 7;
    }
    if constexpr (kY == 5) {
        result = (v >> 1) | (v & 0x80);
        carry = v & 1;
    }
    if constexpr (kY == 6) {
        result = (v << 1) | 1;
        carry = v >> 7;
    }
    if constexpr (kY == 7) {
        result = v >> 1;
        carry = v & 1;
    }
    const uint8_t out = static_cast<uint8_t>(result);
    setFlags(z, kFlags.sz53p[out] | carry);
    return out;
}

// BIT b of v; bits 3 and 5 from xy (the value, or WZ's high byte for memory).
inline void testBit(Z80& z, int b, uint8_t v, uint8_t xy) {
    const int set = v & (1 << b);
    setFlags(z, (z.regs.f & kCF) | kHF | (xy & (kF3 | kF5)) | (set ? (set & kSF) : (kZF | kPF)));
}

// The prefixed instruction sets (cpu/z80_prefixed.cpp): each fetches the
// rest of its instruction and gives the T-states from its prefix on.
int32_t runCb(Z80& z);
int32_t runEd(Z80& z);
// DD CB d op and FD CB d op, after the DD or FD.
int32_t runIndexCb(Z80& z, int index);

}  // namespace z80

#endif
