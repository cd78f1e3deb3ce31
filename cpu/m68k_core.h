// The 68000 interpreter's own parts, shared by its files: the bus accesses
// with their cycles, the prefetch queue, effective addresses, flags and
// exceptions. Nothing here is for a caller of cpu/m68k.h.
//
// An address error (a word or long access at an odd address) or a bus
// error ends the instruction: the access that meets it sets M68k::fault and
// the exception's frame is stacked at once; every later access of the
// instruction does nothing and reads 0, and the handlers return at their
// next check of fault, before they change a register.
#ifndef TARVONEL_CPU_M68K_CORE_H
#define TARVONEL_CPU_M68K_CORE_H

#include <cstdint>

#include "cpu/m68k.h"

namespace m68k {

// The SR's bits.
constexpr uint16_t kC = 1, kV = 2, kZ = 4, kN = 8, kX = 16;
constexpr uint16_t kS = 0x2000, kT = 0x8000;

// Exception vectors.
enum Vector : uint32_t {
    kBusError = 2,
    kAddressError = 3,
    kIllegal = 4,
    kZeroDivide = 5,
    kChk = 6,
    kTrapv = 7,
    kPrivilege = 8,
    kTrace = 9,
    kLineA = 10,
    kLineF = 11,
    kSpurious = 24,
    kTrap0 = 32,
};

// How an access is made, for an address or bus error's frame: bit 0 set
// for a read, bit 1 for the program space (fetches and PC-relative reads).
enum Access : uint8_t { kWrite = 0, kRead = 1, kFetch = 3 };

// The instruction's size as a template argument: 1, 2 or 4 bytes.
template <int Size>
struct Sized;
template <>
struct Sized<1> {
    static constexpr uint32_t mask = 0xFF, msb = 0x80;
};
template <>
struct Sized<2> {
    static constexpr uint32_t mask = 0xFFFF, msb = 0x8000;
};
template <>
struct Sized<4> {
    static constexpr uint32_t mask = 0xFFFFFFFF, msb = 0x80000000;
};

template <int Size>
constexpr uint32_t signExtend(uint32_t v) {
    if constexpr (Size == 1)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
    if constexpr (Size == 2)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    return v;
}

// The accesses beyond the RAM and the address errors (cpu/m68k_step.cpp).
void addressError(M68k& c, uint32_t address, Access how);
uint8_t busRead8(M68k& c, uint32_t address);
uint16_t busRead16(M68k& c, uint32_t address);
void busWrite8(M68k& c, uint32_t address, uint8_t value);
void busWrite16(M68k& c, uint32_t address, uint16_t value);

inline uint8_t read8(M68k& c, uint32_t address) {
    if (c.fault) return 0;
    c.cyclesUsed += 4;
    address &= 0xFFFFFF;
    if (address < c.ramSize) return c.ram[address];
    return busRead8(c, address);
}

inline uint16_t read16(M68k& c, uint32_t address, Access how = kRead) {
    if (c.fault) return 0;
    if (address & 1) {
        addressError(c, address, how);
        return 0;
    }
    c.cyclesUsed += 4;
    address &= 0xFFFFFF;
    if (address < c.ramSize)
        return static_cast<uint16_t>((c.ram[address] << 8) | c.ram[address + 1]);
    return busRead16(c, address);
}

inline uint32_t read32(M68k& c, uint32_t address) {
    const uint32_t high = read16(c, address);
    return (high << 16) | read16(c, address + 2);
}

inline void write8(M68k& c, uint32_t address, uint8_t value) {
    if (c.fault) return;
    c.cyclesUsed += 4;
    address &= 0xFFFFFF;
    if (address < c.ramSize) {
        c.ram[address] = value;
        return;
    }
    busWrite8(c, address, value);
}

inline void write16(M68k& c, uint32_t address, uint16_t value) {
    if (c.fault) return;
    if (address & 1) {
        addressError(c, address, kWrite);
        return;
    }
    c.cyclesUsed += 4;
    address &= 0xFFFFFF;
    if (address < c.ramSize) {
        c.ram[address] = static_cast<uint8_t>(value >> 8);
        c.ram[address + 1] = static_cast<uint8_t>(value);
        return;
    }
    busWrite16(c, address, value);
}

inline void write32(M68k& c, uint32_t address, uint32_t value) {
    write16(c, address, static_cast<uint16_t>(value >> 16));
    write16(c, address + 2, static_cast<uint16_t>(value));
}

template <int Size>
uint32_t readSized(M68k& c, uint32_t address) {
    if constexpr (Size == 1) return read8(c, address);
    if constexpr (Size == 2) return read16(c, address);
    return read32(c, address);
}

template <int Size>
void writeSized(M68k& c, uint32_t address, uint32_t value) {
    if constexpr (Size == 1) write8(c, address, static_cast<uint8_t>(value));
    if constexpr (Size == 2) write16(c, address, static_cast<uint16_t>(value));
    if constexpr (Size == 4) write32(c, address, value);
}

// The prefetch queue. ext takes the word in IRC and refills it; prefetch
// ends an instruction; fill starts the queue at a new address.
inline uint16_t ext(M68k& c) {
    const uint16_t v = c.regs.irc;
    c.regs.irc = read16(c, c.regs.pc, kFetch);
    if (!c.fault) c.regs.pc += 2;
    return v;
}

inline uint32_t ext32(M68k& c) {
    const uint32_t high = ext(c);
    return (high << 16) | ext(c);
}

inline void prefetch(M68k& c) {
    if (c.fault) return;
    const uint16_t next = read16(c, c.regs.pc, kFetch);
    if (c.fault) return;
    c.regs.ir = c.regs.irc;
    c.regs.irc = next;
    c.regs.pc += 2;
}

// Jumps: the queue filled from target (an odd one is an address error).
void fill(M68k& c, uint32_t target);

// Exceptions of groups 1 and 2: stacks pc and the SR and goes to the
// vector's handler.
void exception(M68k& c, uint32_t vector, uint32_t pc);

// The effective address of a mode and register, for an access of Size.
// kind: 0 a data register, 1 an address register, 2 memory at address,
// 3 an immediate value. Resolving does what the mode does to its register
// (the increment or decrement) and takes its extension words and cycles.
struct Ea {
    uint8_t kind;
    uint8_t reg;
    uint32_t address;    // or the immediate value
    Access how = kRead;  // kFetch for the PC-relative modes
    // What an address error in reading it adds to the pc stacked: the
    // 68000 reads a (d16,An) or (d8,An,Xn) operand before its pc counts the
    // extension word, and a -(An) word after the pc has moved on.
    int8_t pcAdjust = 0;
};

// The index of a brief extension word: a data or address register, its
// low word sign-extended or all of it, plus the 8-bit displacement.
inline uint32_t briefIndex(const M68k& c, uint16_t w) {
    const uint32_t reg = (w >> 12) & 7;
    uint32_t x = (w & 0x8000) ? c.regs.a[reg] : c.regs.d[reg];
    if (!(w & 0x800)) x = signExtend<2>(x);
    return x + signExtend<1>(w);
}

template <int Size>
inline Ea resolve(M68k& c, uint32_t mode, uint32_t reg, bool decrementCycles = true) {
    constexpr uint32_t step = Size;
    switch (mode) {
        case 0:
            return {0, static_cast<uint8_t>(reg), 0, kRead};
        case 1:
            return {1, static_cast<uint8_t>(reg), 0, kRead};
        case 2:
            return {2, static_cast<uint8_t>(reg), c.regs.a[reg], kRead};
        case 3: {
            const uint32_t at = c.regs.a[reg];
            c.regs.a[reg] += (Size == 1 && reg == 7) ? 2 : step;
            // A long read that meets an address error leaves An as it was.
            if (Size == 4) {
                c.postIncrement = static_cast<int32_t>(reg);
                c.postIncrementUndo = 4;
            }
            return {2, static_cast<uint8_t>(reg), at, kRead};
        }
        case 4:
            if (decrementCycles) c.cyclesUsed += 2;
            c.regs.a[reg] -= (Size == 1 && reg == 7) ? 2 : step;
            return {2, static_cast<uint8_t>(reg), c.regs.a[reg], kRead,
                    static_cast<int8_t>(Size == 2 && decrementCycles ? 2 : 0)};
        case 5: {
            const uint32_t base = c.regs.a[reg];
            return {2, static_cast<uint8_t>(reg), base + signExtend<2>(ext(c)), kRead, -2};
        }
        case 6: {
            const uint32_t base = c.regs.a[reg];
            c.cyclesUsed += 2;
            return {2, static_cast<uint8_t>(reg), base + briefIndex(c, ext(c)), kRead, -2};
        }
        default:
            break;
    }
    switch (reg) {
        case 0:
            return {2, 0, signExtend<2>(ext(c)), kRead};
        case 1:
            return {2, 0, ext32(c), kRead};
        case 2: {
            const uint32_t base = c.regs.pc - 2;
            return {2, 0, base + signExtend<2>(ext(c)), kFetch, -2};
        }
        case 3: {
            const uint32_t base = c.regs.pc - 2;
            c.cyclesUsed += 2;
            return {2, 0, base + briefIndex(c, ext(c)), kFetch, -2};
        }
        default:
            if constexpr (Size == 4) return {3, 0, ext32(c), kRead};
            return {3, 0, static_cast<uint32_t>(ext(c) & Sized<Size>::mask), kRead};
    }
}

template <int Size>
uint32_t readEa(M68k& c, const Ea& ea) {
    switch (ea.kind) {
        case 0:
            return c.regs.d[ea.reg] & Sized<Size>::mask;
        case 1:
            return c.regs.a[ea.reg] & Sized<Size>::mask;
        case 2: {
            c.faultPcAdjust = static_cast<uint32_t>(static_cast<int32_t>(ea.pcAdjust));
            uint32_t v;
            if constexpr (Size == 1) {
                v = read8(c, ea.address);
            } else if constexpr (Size == 2) {
                v = read16(c, ea.address, ea.how);
            } else {
                const uint32_t high = read16(c, ea.address, ea.how);
                v = (high << 16) | read16(c, ea.address + 2, ea.how);
            }
            if (!c.fault) {
                c.postIncrement = -1;
                c.faultPcAdjust = 0;
            }
            return v;
        }
        default:
            return ea.address & Sized<Size>::mask;
    }
}

template <int Size>
void writeEa(M68k& c, const Ea& ea, uint32_t value) {
    if (ea.kind == 0) {
        uint32_t& d = c.regs.d[ea.reg];
        d = (d & ~Sized<Size>::mask) | (value & Sized<Size>::mask);
    } else if (ea.kind == 2) {
        writeSized<Size>(c, ea.address, value);
    }
}

// The condition codes of Bcc, DBcc and Scc.
bool condition(uint16_t sr, uint32_t cc);

// Flags of a result: N and Z from it, V and C cleared, X kept.
template <int Size>
void logicFlags(M68k& c, uint32_t result) {
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kN | kZ | kV | kC));
    if ((result & Sized<Size>::mask) == 0) f |= kZ;
    if (result & Sized<Size>::msb) f |= kN;
    c.regs.sr = f;
}

template <int Size>
uint32_t add(M68k& c, uint32_t a, uint32_t b, uint32_t carry, bool setX, bool keepZ) {
    const uint32_t mask = Sized<Size>::mask, msb = Sized<Size>::msb;
    const uint64_t wide = static_cast<uint64_t>(a & mask) + (b & mask) + carry;
    const uint32_t r = static_cast<uint32_t>(wide) & mask;
    uint16_t f =
        c.regs.sr & static_cast<uint16_t>(~(kN | kV | kC | (setX ? kX : 0) | (keepZ ? 0 : kZ)));
    if (r & msb) f |= kN;
    if (keepZ ? r != 0 : r == 0)
        f = keepZ ? static_cast<uint16_t>(f & ~kZ) : static_cast<uint16_t>(f | kZ);
    if (((a ^ r) & (b ^ r)) & msb) f |= kV;
    if (wide > mask) f |= kC | (setX ? kX : 0);
    c.regs.sr = f;
    return r;
}

// a - b - borrow.
template <int Size>
uint32_t sub(M68k& c, uint32_t a, uint32_t b, uint32_t borrow, bool setX, bool keepZ) {
    const uint32_t mask = Sized<Size>::mask, msb = Sized<Size>::msb;
    const uint64_t wide = static_cast<uint64_t>(a & mask) - (b & mask) - borrow;
    const uint32_t r = static_cast<uint32_t>(wide) & mask;
    uint16_t f =
        c.regs.sr & static_cast<uint16_t>(~(kN | kV | kC | (setX ? kX : 0) | (keepZ ? 0 : kZ)));
    if (r & msb) f |= kN;
    if (keepZ ? r != 0 : r == 0)
        f = keepZ ? static_cast<uint16_t>(f & ~kZ) : static_cast<uint16_t>(f | kZ);
    if (((a ^ b) & (a ^ r)) & msb) f |= kV;
    if (wide >> 63) f |= kC | (setX ? kX : 0);
    c.regs.sr = f;
    return r;
}

// The instruction handlers: one for each group of opcodes that decodes
// alike, found through the decode table.
using Handler = void (*)(M68k& c, uint16_t op);
Handler handlerFor(uint16_t op);

}  // namespace m68k

#endif
