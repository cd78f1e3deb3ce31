// The 68000's instructions but for the moves, shifts and control ones
// (m68k_flow.cpp): arithmetic, logic, bits, BCD, multiply and divide.
//
// Each handler runs one instruction whose IR is op, which the decode table
// (m68k_decode.cpp) has checked to be a valid one, and ends with the
// prefetch of the next. Cycles: every bus access counts its own 4 in the
// accessors; a handler adds what the instruction spends inside the
// processor, so that the total is the instruction's length as the
// M68000 User's Manual tables give it.
#include "cpu/m68k_ops.h"

namespace m68k {

namespace {

inline uint32_t& dreg(M68k& c, uint32_t op, int shift) { return c.regs.d[(op >> shift) & 7]; }

template <int Size>
void setLow(uint32_t& reg, uint32_t value) {
    reg = (reg & ~Sized<Size>::mask) | (value & Sized<Size>::mask);
}

// The ALU operations of the two-operand instructions.
enum Alu { kOr, kAnd, kSub, kAdd, kEor, kCmp };

template <int Size>
uint32_t alu(M68k& c, Alu what, uint32_t dst, uint32_t src) {
    switch (what) {
        case kOr:
            logicFlags<Size>(c, dst | src);
            return dst | src;
        case kAnd:
            logicFlags<Size>(c, dst & src);
            return dst & src;
        case kEor:
            logicFlags<Size>(c, dst ^ src);
            return dst ^ src;
        case kAdd:
            return add<Size>(c, dst, src, 0, true, false);
        case kSub:
            return sub<Size>(c, dst, src, 0, true, false);
        default: {
            const uint16_t x = c.regs.sr & kX;
            const uint32_t r = sub<Size>(c, dst, src, 0, false, false);
            c.regs.sr = static_cast<uint16_t>((c.regs.sr & ~kX) | x);
            return r;
        }
    }
}

// ORI, ANDI, SUBI, ADDI, EORI, CMPI: #imm,<ea>.
template <int Size>
void immediate(M68k& c, uint16_t op) {
    static constexpr Alu kinds[8] = {kOr, kAnd, kSub, kAdd, kOr, kEor, kCmp, kOr};
    const Alu what = kinds[(op >> 9) & 7];
    const uint32_t imm = Size == 4 ? ext32(c) : (ext(c) & Sized<Size>::mask);
    const uint32_t mode = (op >> 3) & 7;
    if (mode == 0) {
        uint32_t& d = c.regs.d[op & 7];
        const uint32_t r = alu<Size>(c, what, d, imm);
        if (c.fault) return;
        if (what != kCmp) setLow<Size>(d, r);
        if constexpr (Size == 4) c.cyclesUsed += what == kCmp ? 2 : 4;
        prefetch(c);
        return;
    }
    const Ea ea = resolve<Size>(c, mode, op & 7);
    const uint32_t v = readEa<Size>(c, ea);
    if (c.fault) return;
    const uint32_t r = alu<Size>(c, what, v, imm);
    if (what == kCmp) {
        prefetch(c);
        return;
    }
    prefetch(c);
    writeEa<Size>(c, ea, r);
}

}  // namespace

void opImmediateB(M68k& c, uint16_t op) { immediate<1>(c, op); }
void opImmediateW(M68k& c, uint16_t op) { immediate<2>(c, op); }
void opImmediateL(M68k& c, uint16_t op) { immediate<4>(c, op); }

// ORI, ANDI, EORI to CCR (0x003C, 0x023C, 0x0A3C) and to SR (0x007C...).
void opImmediateSr(M68k& c, uint16_t op) {
    const bool toSr = op & 0x40;
    if (toSr && !(c.regs.sr & kS)) {
        privilegeViolation(c);
        return;
    }
    const uint16_t imm = ext(c);
    if (c.fault) return;
    const uint16_t mask = toSr ? 0xFFFF : 0x00FF;
    const uint16_t sr = c.regs.sr;
    uint16_t v = static_cast<uint16_t>(sr & mask);
    switch ((op >> 9) & 7) {
        case 0:
            v |= imm;
            break;
        case 1:
            v &= imm;
            break;
        default:
            v ^= imm;
            break;
    }
    c.setSr(static_cast<uint16_t>((sr & ~mask) | (v & mask)));
    c.cyclesUsed += 8;
    // The 68000 reads the words after again: the SR may have changed the
    // mode, and with it the address space of the program.
    c.regs.pc -= 2;
    c.regs.irc = read16(c, c.regs.pc, kFetch);
    c.regs.pc += 2;
    prefetch(c);
}

namespace {

// BTST, BCHG, BCLR, BSET, with the bit in Dn or immediate.
template <bool Immediate>
void bitOp(M68k& c, uint16_t op) {
    const uint32_t kind = (op >> 6) & 3;  // BTST, BCHG, BCLR, BSET
    const uint32_t bit = Immediate ? ext(c) : c.regs.d[(op >> 9) & 7];
    if (c.fault) return;
    const uint32_t mode = (op >> 3) & 7;
    if (mode == 0) {
        uint32_t& d = c.regs.d[op & 7];
        const uint32_t m = 1u << (bit & 31);
        c.regs.sr = static_cast<uint16_t>((d & m) ? (c.regs.sr & ~kZ) : (c.regs.sr | kZ));
        const bool high = (bit & 31) >= 16;
        switch (kind) {
            case 0:
                c.cyclesUsed += 2;
                break;
            case 1:
                d ^= m;
                c.cyclesUsed += high ? 4 : 2;
                break;
            case 2:
                d &= ~m;
                c.cyclesUsed += high ? 6 : 4;
                break;
            default:
                d |= m;
                c.cyclesUsed += high ? 4 : 2;
                break;
        }
        prefetch(c);
        return;
    }
    const Ea ea = resolve<1>(c, mode, op & 7);
    const uint32_t v = readEa<1>(c, ea);
    if (c.fault) return;
    const uint32_t m = 1u << (bit & 7);
    c.regs.sr = static_cast<uint16_t>((v & m) ? (c.regs.sr & ~kZ) : (c.regs.sr | kZ));
    if (ea.kind == 3) c.cyclesUsed += 2;
    prefetch(c);
    if (kind == 0) return;
    const uint32_t r = kind == 1 ? (v ^ m) : kind == 2 ? (v & ~m) : (v | m);
    writeEa<1>(c, ea, r);
}

}  // namespace

void opBitDynamic(M68k& c, uint16_t op) { bitOp<false>(c, op); }
void opBitStatic(M68k& c, uint16_t op) { bitOp<true>(c, op); }

// MOVEP: bytes at every other address, high byte first.
void opMovep(M68k& c, uint16_t op) {
    const uint32_t address = c.regs.a[op & 7] + signExtend<2>(ext(c));
    uint32_t& d = dreg(c, op, 9);
    const uint32_t opmode = (op >> 6) & 3;
    const int bytes = (opmode & 1) ? 4 : 2;
    if (opmode < 2) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | read8(c, address + 2 * static_cast<uint32_t>(i));
        if (c.fault) return;
        if (bytes == 4) {
            d = v;
        } else {
            setLow<2>(d, v);
        }
    } else {
        for (int i = 0; i < bytes; ++i)
            write8(c, address + 2 * static_cast<uint32_t>(i),
                   static_cast<uint8_t>(d >> (8 * (bytes - 1 - i))));
        if (c.fault) return;
    }
    prefetch(c);
}

namespace {

// OR, AND, SUB, ADD, EOR, CMP between a data register and <ea>: bit 8
// clear, <ea> op Dn into Dn; set, Dn op <ea> into <ea>.
template <int Size, Alu What>
void aluOp(M68k& c, uint16_t op) {
    uint32_t& d = dreg(c, op, 9);
    const uint32_t mode = (op >> 3) & 7;
    const bool toEa = (op & 0x100) && What != kCmp;
    const Ea ea = resolve<Size>(c, mode, op & 7);
    const uint32_t v = readEa<Size>(c, ea);
    if (c.fault) return;
    if (!toEa) {
        const uint32_t r = alu<Size>(c, What, d, v);
        if (What != kCmp) setLow<Size>(d, r);
        if constexpr (Size == 4) {
            if (What == kCmp) {
                c.cyclesUsed += 2;
            } else {
                c.cyclesUsed += (mode == 0 || mode == 1 || (mode == 7 && (op & 7) == 4)) ? 4 : 2;
            }
        }
        prefetch(c);
        return;
    }
    const uint32_t r = alu<Size>(c, What, v, d);
    if (mode == 0) {
        setLow<Size>(c.regs.d[op & 7], r);
        if constexpr (Size == 4) c.cyclesUsed += 4;
        prefetch(c);
        return;
    }
    prefetch(c);
    writeEa<Size>(c, ea, r);
}

}  // namespace

#define TARVONEL_M68K_ALU(name, what)                                 \
    void op##name##B(M68k& c, uint16_t op) { aluOp<1, what>(c, op); } \
    void op##name##W(M68k& c, uint16_t op) { aluOp<2, what>(c, op); } \
    void op##name##L(M68k& c, uint16_t op) { aluOp<4, what>(c, op); }
TARVONEL_M68K_ALU(Or, kOr)
TARVONEL_M68K_ALU(And, kAnd)
TARVONEL_M68K_ALU(Sub, kSub)
TARVONEL_M68K_ALU(Add, kAdd)
TARVONEL_M68K_ALU(Eor, kEor)
TARVONEL_M68K_ALU(Cmp, kCmp)
#undef TARVONEL_M68K_ALU

// ADDA, SUBA, CMPA: bit 8 gives the size (clear: word, sign-extended).
void opAddressArith(M68k& c, uint16_t op) {
    const bool longSize = op & 0x100;
    const uint32_t mode = (op >> 3) & 7;
    uint32_t v;
    if (longSize) {
        const Ea ea = resolve<4>(c, mode, op & 7);
        v = readEa<4>(c, ea);
    } else {
        const Ea ea = resolve<2>(c, mode, op & 7);
        v = signExtend<2>(readEa<2>(c, ea));
    }
    if (c.fault) return;
    uint32_t& a = c.regs.a[(op >> 9) & 7];
    const uint32_t group = op >> 12;
    if (group == 0xB) {
        const uint16_t x = c.regs.sr & kX;
        sub<4>(c, a, v, 0, false, false);
        c.regs.sr = static_cast<uint16_t>((c.regs.sr & ~kX) | x);
        c.cyclesUsed += 2;
    } else {
        a = group == 0xD ? a + v : a - v;
        const bool quick = mode == 0 || mode == 1 || (mode == 7 && (op & 7) == 4);
        c.cyclesUsed += !longSize ? 4 : quick ? 4 : 2;
    }
    prefetch(c);
}

namespace {

// A -(An) operand of ADDX and SUBX, read as they read it: a long one low
// word first, An set once both are read. An address error in it stacks a
// pc one word further on.
template <int Size>
uint32_t readPredecrement(M68k& c, uint32_t reg, uint32_t& address) {
    uint32_t& a = c.regs.a[reg];
    c.faultPcAdjust = 2;
    uint32_t v;
    uint32_t at;
    if constexpr (Size == 4) {
        at = a - 4;
        const uint32_t low = read16(c, at + 2);
        if (c.fault) return 0;
        v = (static_cast<uint32_t>(read16(c, at)) << 16) | low;
    } else {
        // A word's An has moved when an address error meets the read.
        at = a - ((Size == 1 && reg == 7) ? 2 : Size);
        a = at;
        v = readSized<Size>(c, at);
    }
    if (c.fault) return 0;
    c.faultPcAdjust = 0;
    a = at;
    address = at;
    return v;
}

// ADDX, SUBX: Dy,Dx or -(Ay),-(Ax).
template <int Size>
void extended(M68k& c, uint16_t op) {
    const bool adding = (op >> 12) == 0xD;
    const uint32_t x = (c.regs.sr & kX) ? 1 : 0;
    if (op & 8) {
        c.cyclesUsed += 2;
        uint32_t at;
        const uint32_t s = readPredecrement<Size>(c, op & 7, at);
        if (c.fault) return;
        const uint32_t d = readPredecrement<Size>(c, (op >> 9) & 7, at);
        if (c.fault) return;
        const uint32_t r =
            adding ? add<Size>(c, d, s, x, true, true) : sub<Size>(c, d, s, x, true, true);
        prefetch(c);
        writeSized<Size>(c, at, r);
        return;
    }
    uint32_t& d = dreg(c, op, 9);
    const uint32_t s = c.regs.d[op & 7];
    const uint32_t r =
        adding ? add<Size>(c, d, s, x, true, true) : sub<Size>(c, d, s, x, true, true);
    setLow<Size>(d, r);
    if constexpr (Size == 4) c.cyclesUsed += 4;
    prefetch(c);
}

}  // namespace

void opExtendedB(M68k& c, uint16_t op) { extended<1>(c, op); }
void opExtendedW(M68k& c, uint16_t op) { extended<2>(c, op); }
void opExtendedL(M68k& c, uint16_t op) { extended<4>(c, op); }

namespace {

// CMPM (Ay)+,(Ax)+.
template <int Size>
void compareMemory(M68k& c, uint16_t op) {
    // An address error leaves the register that met it one word on, of
    // either size.
    Ea src = resolve<Size>(c, 3, op & 7);
    src.pcAdjust = 2;
    c.postIncrement = src.reg;
    c.postIncrementUndo = Size == 4 ? 2 : 2 - Size;
    const uint32_t s = readEa<Size>(c, src);
    if (c.fault) return;
    Ea dst = resolve<Size>(c, 3, (op >> 9) & 7);
    dst.pcAdjust = 2;
    c.postIncrement = dst.reg;
    c.postIncrementUndo = Size == 4 ? 4 : Size;
    const uint32_t d = readEa<Size>(c, dst);
    if (c.fault) return;
    alu<Size>(c, kCmp, d, s);
    prefetch(c);
}

}  // namespace

void opCmpmB(M68k& c, uint16_t op) { compareMemory<1>(c, op); }
void opCmpmW(M68k& c, uint16_t op) { compareMemory<2>(c, op); }
void opCmpmL(M68k& c, uint16_t op) { compareMemory<4>(c, op); }

// ADDQ, SUBQ: 1 to 8 into <ea>; into an address register whole, no flags.
namespace {

template <int Size>
void quick(M68k& c, uint16_t op) {
    uint32_t data = (op >> 9) & 7;
    if (data == 0) data = 8;
    const bool subtracting = op & 0x100;
    const uint32_t mode = (op >> 3) & 7;
    if (mode == 1) {
        uint32_t& a = c.regs.a[op & 7];
        a = subtracting ? a - data : a + data;
        c.cyclesUsed += 4;
        prefetch(c);
        return;
    }
    if (mode == 0) {
        uint32_t& d = c.regs.d[op & 7];
        setLow<Size>(d, subtracting ? sub<Size>(c, d, data, 0, true, false)
                                    : add<Size>(c, d, data, 0, true, false));
        if constexpr (Size == 4) c.cyclesUsed += 4;
        prefetch(c);
        return;
    }
    const Ea ea = resolve<Size>(c, mode, op & 7);
    const uint32_t v = readEa<Size>(c, ea);
    if (c.fault) return;
    const uint32_t r =
        subtracting ? sub<Size>(c, v, data, 0, true, false) : add<Size>(c, v, data, 0, true, false);
    prefetch(c);
    writeEa<Size>(c, ea, r);
}

}  // namespace

void opQuickB(M68k& c, uint16_t op) { quick<1>(c, op); }
void opQuickW(M68k& c, uint16_t op) { quick<2>(c, op); }
void opQuickL(M68k& c, uint16_t op) { quick<4>(c, op); }

namespace {

// NEGX, CLR, NEG, NOT (bits 11-9: 0, 1, 2, 3).
template <int Size>
void single(M68k& c, uint16_t op) {
    const uint32_t kind = (op >> 9) & 3;
    const uint32_t mode = (op >> 3) & 7;
    const Ea ea = resolve<Size>(c, mode, op & 7);
    const uint32_t v = readEa<Size>(c, ea);
    if (c.fault) return;
    uint32_t r;
    const uint32_t x = (c.regs.sr & kX) ? 1 : 0;
    switch (kind) {
        case 0:
            r = sub<Size>(c, 0, v, x, true, true);
            break;
        case 1:
            r = 0;
            logicFlags<Size>(c, 0);
            break;
        case 2:
            r = sub<Size>(c, 0, v, 0, true, false);
            break;
        default:
            r = ~v;
            logicFlags<Size>(c, r);
            break;
    }
    if (mode == 0) {
        writeEa<Size>(c, ea, r);
        if constexpr (Size == 4) c.cyclesUsed += 2;
        prefetch(c);
        return;
    }
    prefetch(c);
    writeEa<Size>(c, ea, r);
}

// TST <ea>.
template <int Size>
void test(M68k& c, uint16_t op) {
    const Ea ea = resolve<Size>(c, (op >> 3) & 7, op & 7);
    const uint32_t v = readEa<Size>(c, ea);
    if (c.fault) return;
    logicFlags<Size>(c, v);
    prefetch(c);
}

}  // namespace

void opSingleB(M68k& c, uint16_t op) { single<1>(c, op); }
void opSingleW(M68k& c, uint16_t op) { single<2>(c, op); }
void opSingleL(M68k& c, uint16_t op) { single<4>(c, op); }
void opTstB(M68k& c, uint16_t op) { test<1>(c, op); }
void opTstW(M68k& c, uint16_t op) { test<2>(c, op); }
void opTstL(M68k& c, uint16_t op) { test<4>(c, op); }

// TAS <ea>: tests the byte and sets its bit 7.
void opTas(M68k& c, uint16_t op) {
    const uint32_t mode = (op >> 3) & 7;
    const Ea ea = resolve<1>(c, mode, op & 7);
    const uint32_t v = readEa<1>(c, ea);
    if (c.fault) return;
    logicFlags<1>(c, v);
    if (mode != 0) c.cyclesUsed += 2;
    writeEa<1>(c, ea, v | 0x80);
    prefetch(c);
}

// EXT.W, EXT.L and SWAP.
void opExt(M68k& c, uint16_t op) {
    uint32_t& d = c.regs.d[op & 7];
    switch ((op >> 6) & 7) {
        case 1:  // SWAP
            d = (d << 16) | (d >> 16);
            logicFlags<4>(c, d);
            break;
        case 2:
            setLow<2>(d, signExtend<1>(d));
            logicFlags<2>(c, d);
            break;
        default:
            d = signExtend<2>(d);
            logicFlags<4>(c, d);
            break;
    }
    prefetch(c);
}

// EXG: Dx,Dy (0x140), Ax,Ay (0x148), Dx,Ay (0x188).
void opExg(M68k& c, uint16_t op) {
    uint32_t* x;
    uint32_t* y;
    switch (op & 0x1F8) {
        case 0x140:
            x = &c.regs.d[(op >> 9) & 7];
            y = &c.regs.d[op & 7];
            break;
        case 0x148:
            x = &c.regs.a[(op >> 9) & 7];
            y = &c.regs.a[op & 7];
            break;
        default:
            x = &c.regs.d[(op >> 9) & 7];
            y = &c.regs.a[op & 7];
            break;
    }
    const uint32_t t = *x;
    *x = *y;
    *y = t;
    c.cyclesUsed += 2;
    prefetch(c);
}

// MOVEQ #d8,Dn.
void opMoveq(M68k& c, uint16_t op) {
    uint32_t& d = dreg(c, op, 9);
    d = signExtend<1>(op);
    logicFlags<4>(c, d);
    prefetch(c);
}

}  // namespace m68k
