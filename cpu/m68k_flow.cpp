// The 68000's moves, shifts and rotates, and the instructions that change
// the flow or the processor's state: branches, jumps, calls and returns,
// MOVEM, LINK and UNLK, the moves of the SR, CCR and USP, TRAP, STOP,
// RESET, and the exceptions of illegal and privileged instructions.
#include "cpu/m68k_ops.h"

namespace m68k {

void privilegeViolation(M68k& c) {
    c.cyclesUsed += 4;
    exception(c, kPrivilege, c.regs.pc - 4);
}

void opIllegal(M68k& c, uint16_t op) {
    const uint32_t group = op >> 12;
    const uint32_t vector = group == 0xA ? kLineA : group == 0xF ? kLineF : kIllegal;
    c.cyclesUsed += 4;
    exception(c, vector, c.regs.pc - 4);
}

namespace {

template <int Size>
void move(M68k& c, uint16_t op) {
    const Ea src = resolve<Size>(c, (op >> 3) & 7, op & 7);
    const uint32_t v = readEa<Size>(c, src);
    if (c.fault) return;
    const uint32_t mode = (op >> 6) & 7;
    const uint32_t reg = (op >> 9) & 7;
    if (mode == 1) {
        c.regs.a[reg] = Size == 2 ? signExtend<2>(v) : v;
        prefetch(c);
        return;
    }
    // The flags an address error in the write leaves, as the 68000 sets
    // them along the way: a byte or word move sets them before it writes. A
    // long one into (An) or (An)+ has set them from the low word after a
    // read from memory, none after a register or an immediate; with an
    // extension word or through -(An) it has set them from the whole value
    // (through a displacement or an absolute address, from a register, N
    // and Z only).
    if (Size != 4 || mode == 4 || (mode >= 5 && src.kind == 2)) {
        logicFlags<Size>(c, v);
    } else if (mode >= 5) {
        const uint16_t vc = c.regs.sr & (kV | kC);
        logicFlags<Size>(c, v);
        c.regs.sr |= vc;
    } else if (src.kind == 2) {
        logicFlags<2>(c, v);
    }
    const Ea dst = resolve<Size>(c, mode, reg, false);
    if (c.fault) return;
    if (mode == 3) {
        c.postIncrement = reg;
        c.postIncrementUndo = Size == 1 && reg == 7 ? 2 : Size;
    }
    if (mode == 4 && Size == 4) {
        // A long through -(An): the prefetch's read comes before the write,
        // which is low word first, and the queue moves after it; an address
        // error leaves An as it was.
        const uint16_t next = read16(c, c.regs.pc, kFetch);
        if (c.fault) return;
        c.regs.pc += 2;
        c.postIncrement = static_cast<int32_t>(reg);
        c.postIncrementUndo = static_cast<uint32_t>(-4);
        write16(c, dst.address + 2, static_cast<uint16_t>(v));
        write16(c, dst.address, static_cast<uint16_t>(v >> 16));
        if (c.fault) return;
        c.regs.ir = c.regs.irc;
        c.regs.irc = next;
        logicFlags<Size>(c, v);
        return;
    }
    if (mode == 4) {
        // Through -(An) the 68000 prefetches before it writes.
        prefetch(c);
        writeEa<Size>(c, dst, v);
        if (!c.fault) logicFlags<Size>(c, v);
        return;
    }
    // Through (An) and (An)+ an address error in the write stacks the pc
    // one word on.
    if (mode == 2 || mode == 3) c.faultPcAdjust = 2;
    writeEa<Size>(c, dst, v);
    if (!c.fault) logicFlags<Size>(c, v);
    prefetch(c);
}

}  // namespace

void opMoveB(M68k& c, uint16_t op) { move<1>(c, op); }
void opMoveW(M68k& c, uint16_t op) { move<2>(c, op); }
void opMoveL(M68k& c, uint16_t op) { move<4>(c, op); }

namespace {

// The shifts and rotates of a value by count (0 to 63): AS, LS, ROX, RO
// (kind 0 to 3), left or right, with their flags.
template <int Size>
uint32_t shift(M68k& c, uint32_t kind, bool left, uint32_t v, uint32_t count) {
    constexpr uint32_t mask = Sized<Size>::mask, msb = Sized<Size>::msb;
    v &= mask;
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kN | kZ | kV | kC));
    bool carry = false, overflow = false;
    bool x = (c.regs.sr & kX) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        switch (kind) {
            case 0:
            case 1:
                if (left) {
                    carry = v & msb;
                    const uint32_t next = (v << 1) & mask;
                    if (kind == 0 && ((next ^ v) & msb)) overflow = true;
                    v = next;
                } else {
                    carry = v & 1;
                    v = (kind == 0) ? ((v >> 1) | (v & msb)) : (v >> 1);
                }
                x = carry;
                break;
            case 2:
                if (left) {
                    carry = v & msb;
                    v = ((v << 1) & mask) | (x ? 1 : 0);
                } else {
                    carry = v & 1;
                    v = (v >> 1) | (x ? msb : 0);
                }
                x = carry;
                break;
            default:
                if (left) {
                    carry = v & msb;
                    v = ((v << 1) & mask) | (carry ? 1 : 0);
                } else {
                    carry = v & 1;
                    v = (v >> 1) | (carry ? msb : 0);
                }
                break;
        }
    }
    if (count == 0) {
        carry = kind == 2 && x;
    } else if (kind != 3) {
        f = static_cast<uint16_t>((f & ~kX) | (x ? kX : 0));
    }
    if (carry) f |= kC;
    if (overflow) f |= kV;
    if (v == 0) f |= kZ;
    if (v & msb) f |= kN;
    c.regs.sr = f;
    return v;
}

template <int Size>
void shiftRegister(M68k& c, uint16_t op) {
    const uint32_t field = (op >> 9) & 7;
    const uint32_t count = (op & 0x20) ? (c.regs.d[field] & 63) : (field == 0 ? 8 : field);
    uint32_t& d = c.regs.d[op & 7];
    const uint32_t r = shift<Size>(c, (op >> 3) & 3, op & 0x100, d, count);
    d = (d & ~Sized<Size>::mask) | r;
    c.cyclesUsed += static_cast<int32_t>((Size == 4 ? 4 : 2) + 2 * count);
    prefetch(c);
}

}  // namespace

void opShiftB(M68k& c, uint16_t op) { shiftRegister<1>(c, op); }
void opShiftW(M68k& c, uint16_t op) { shiftRegister<2>(c, op); }
void opShiftL(M68k& c, uint16_t op) { shiftRegister<4>(c, op); }

// A word in memory shifted by one.
void opShiftMemory(M68k& c, uint16_t op) {
    const Ea ea = resolve<2>(c, (op >> 3) & 7, op & 7);
    const uint32_t v = readEa<2>(c, ea);
    if (c.fault) return;
    const uint32_t r = shift<2>(c, (op >> 9) & 3, op & 0x100, v, 1);
    prefetch(c);
    writeEa<2>(c, ea, r);
}

// Bcc, BRA and BSR.
void opBranch(M68k& c, uint16_t op) {
    const uint32_t cc = (op >> 8) & 15;
    const uint32_t base = c.regs.pc - 2;
    const bool word = (op & 0xFF) == 0;
    const uint32_t target = base + (word ? signExtend<2>(c.regs.irc) : signExtend<1>(op));
    if (cc == 1) {
        const uint32_t back = word ? c.regs.pc : c.regs.pc - 2;
        c.cyclesUsed += 2;
        uint32_t& sp = c.regs.a[7];
        sp -= 4;
        write32(c, sp, back);
        // An odd target: the pc stacked is the target.
        c.faultPcAdjust = target - (c.regs.pc - 2);
        fill(c, target);
        return;
    }
    if (condition(c.regs.sr, cc)) {
        c.cyclesUsed += 2;
        fill(c, target);
        return;
    }
    c.cyclesUsed += 4;
    if (word) ext(c);
    prefetch(c);
}

// DBcc Dn,d16.
void opDbcc(M68k& c, uint16_t op) {
    const uint32_t target = c.regs.pc - 2 + signExtend<2>(c.regs.irc);
    if (condition(c.regs.sr, (op >> 8) & 15)) {
        c.cyclesUsed += 4;
        ext(c);
        prefetch(c);
        return;
    }
    uint32_t& d = c.regs.d[op & 7];
    const uint16_t count = static_cast<uint16_t>(d - 1);
    if (count != 0xFFFF) {
        // An odd target is an address error before the count is kept.
        c.cyclesUsed += 2;
        c.faultPcAdjust = 2;
        fill(c, target);
        if (!c.fault) d = (d & 0xFFFF0000) | count;
        return;
    }
    d = (d & 0xFFFF0000) | count;
    c.cyclesUsed += 2;
    ext(c);
    prefetch(c);
}

// Scc <ea>.
void opScc(M68k& c, uint16_t op) {
    const bool set = condition(c.regs.sr, (op >> 8) & 15);
    const uint32_t mode = (op >> 3) & 7;
    const Ea ea = resolve<1>(c, mode, op & 7);
    if (mode != 0) readEa<1>(c, ea);
    if (c.fault) return;
    if (mode == 0 && set) c.cyclesUsed += 2;
    if (mode == 0) {
        writeEa<1>(c, ea, set ? 0xFF : 0);
        prefetch(c);
        return;
    }
    prefetch(c);
    writeEa<1>(c, ea, set ? 0xFF : 0);
}

// The address of a control mode for LEA and PEA, whose indexed modes take
// 2 cycles more than an operand's.
uint32_t controlAddress(M68k& c, uint16_t op) {
    const uint32_t mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 6 || (mode == 7 && reg == 3)) c.cyclesUsed += 2;
    return resolve<4>(c, mode, reg).address;
}

void opJmp(M68k& c, uint16_t op) {
    const bool call = !(op & 0x40);
    const uint32_t mode = (op >> 3) & 7, reg = op & 7;
    uint32_t target;
    switch (mode == 7 ? 8 + reg : mode) {
        case 2:
            target = c.regs.a[reg];
            break;
        case 5:
            target = c.regs.a[reg] + signExtend<2>(c.regs.irc);
            c.cyclesUsed += 2;
            break;
        case 6: {
            const uint16_t w = c.regs.irc;
            const uint32_t x = (w & 0x8000) ? c.regs.a[(w >> 12) & 7] : c.regs.d[(w >> 12) & 7];
            target = c.regs.a[reg] + ((w & 0x800) ? x : signExtend<2>(x)) + signExtend<1>(w);
            c.cyclesUsed += 6;
            break;
        }
        case 8:
            target = signExtend<2>(c.regs.irc);
            c.cyclesUsed += 2;
            break;
        case 9:
            target = static_cast<uint32_t>(ext(c)) << 16;
            target |= c.regs.irc;
            break;
        case 10:
            target = c.regs.pc - 2 + signExtend<2>(c.regs.irc);
            c.cyclesUsed += 2;
            break;
        default: {
            const uint16_t w = c.regs.irc;
            const uint32_t x = (w & 0x8000) ? c.regs.a[(w >> 12) & 7] : c.regs.d[(w >> 12) & 7];
            target = c.regs.pc - 2 + ((w & 0x800) ? x : signExtend<2>(x)) + signExtend<1>(w);
            c.cyclesUsed += 6;
            break;
        }
    }
    if (c.fault) return;
    // The return address: past the extension words (the last is still in
    // IRC but for (An)). An odd target is an address error before anything
    // is pushed; it stacks the return address (JMP: the word after the
    // opcode).
    const uint32_t back = mode == 2 ? c.regs.pc - 2 : c.regs.pc;
    c.faultPcAdjust = (call ? back : c.regs.pc - (mode == 7 && reg == 1 ? 4 : 2)) - (c.regs.pc - 2);
    if (call && !(target & 1)) {
        uint32_t& sp = c.regs.a[7];
        sp -= 4;
        write32(c, sp, back);
    }
    fill(c, target);
}

void opLea(M68k& c, uint16_t op) {
    const uint32_t address = controlAddress(c, op);
    if (c.fault) return;
    c.regs.a[(op >> 9) & 7] = address;
    prefetch(c);
}

void opPea(M68k& c, uint16_t op) {
    const uint32_t address = controlAddress(c, op);
    if (c.fault) return;
    uint32_t& sp = c.regs.a[7];
    sp -= 4;
    write32(c, sp, address);
    prefetch(c);
}

// MOVEM: bit 10 set, memory to registers; the mask in the extension word
// (for -(An) reversed: bit 0 is A7).
void opMovem(M68k& c, uint16_t op) {
    const bool toRegisters = op & 0x400;
    const bool longSize = op & 0x40;
    const uint32_t step = longSize ? 4 : 2;
    const uint16_t mask = ext(c);
    const uint32_t mode = (op >> 3) & 7, reg = op & 7;
    uint32_t address;
    Access how = kRead;
    if (mode == 3 || mode == 4) {
        address = c.regs.a[reg];
    } else {
        const Ea ea = longSize ? resolve<4>(c, mode, reg) : resolve<2>(c, mode, reg);
        address = ea.address;
        how = ea.how;
    }
    if (c.fault) return;
    // An address error stacks the pc past the extension words.
    c.faultPcAdjust = 2;
    if (mode == 4) {
        for (int i = 15; i >= 0; --i) {
            if (!(mask & (1u << (15 - i)))) continue;
            const uint32_t v = i < 8 ? c.regs.d[i] : c.regs.a[i - 8];
            address -= step;
            if (longSize) {
                write16(c, address + 2, static_cast<uint16_t>(v));
                write16(c, address, static_cast<uint16_t>(v >> 16));
            } else {
                write16(c, address, static_cast<uint16_t>(v));
            }
            if (c.fault) return;
        }
        c.regs.a[reg] = address;
        prefetch(c);
        return;
    }
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        uint32_t& r = i < 8 ? c.regs.d[i] : c.regs.a[i - 8];
        if (toRegisters) {
            uint32_t v = read16(c, address, how);
            v = longSize ? (v << 16) | read16(c, address + 2, how) : signExtend<2>(v);
            if (c.fault) return;
            r = v;
        } else {
            if (longSize) {
                write32(c, address, r);
            } else {
                write16(c, address, static_cast<uint16_t>(r));
            }
            if (c.fault) return;
        }
        address += step;
    }
    if (toRegisters) {
        // The 68000 reads one word past the last.
        read16(c, address, how);
        if (c.fault) return;
        if (mode == 3) c.regs.a[reg] = address;
    }
    prefetch(c);
}

void opLink(M68k& c, uint16_t op) {
    uint32_t& a = c.regs.a[op & 7];
    uint32_t& sp = c.regs.a[7];
    const int16_t d = static_cast<int16_t>(ext(c));
    if (c.fault) return;
    const uint32_t saved = a;  // for LINK A7, the pointer before the push
    sp -= 4;
    write32(c, sp, saved);
    if (c.fault) return;
    a = sp;
    sp += static_cast<uint32_t>(static_cast<int32_t>(d));
    prefetch(c);
}

void opUnlk(M68k& c, uint16_t op) {
    uint32_t& a = c.regs.a[op & 7];
    const uint32_t frame = a;
    c.faultPcAdjust = 2;
    const uint32_t v = read32(c, frame);
    if (c.fault) return;
    c.regs.a[7] = frame + 4;
    a = v;
    prefetch(c);
}

// TRAP #n.
void opTrap(M68k& c, uint16_t op) {
    c.cyclesUsed += 4;
    exception(c, kTrap0 + (op & 15), c.regs.pc - 2);
}

void opTrapv(M68k& c, uint16_t) {
    if (c.regs.sr & kV) {
        c.cyclesUsed += 4;
        exception(c, kTrapv, c.regs.pc - 2);
        return;
    }
    prefetch(c);
}

// RTS, RTR, RTE.
void opReturn(M68k& c, uint16_t op) {
    uint32_t& sp = c.regs.a[7];
    if (op == 0x4E73) {
        if (!(c.regs.sr & kS)) {
            privilegeViolation(c);
            return;
        }
        const uint16_t sr = read16(c, sp);
        const uint32_t pc = read32(c, sp + 2);
        if (c.fault) return;
        sp += 6;
        c.setSr(sr);
        fill(c, pc);
        return;
    }
    if (op == 0x4E77) {
        const uint16_t ccr = read16(c, sp);
        const uint32_t pc = read32(c, sp + 2);
        if (c.fault) return;
        sp += 6;
        c.regs.sr = static_cast<uint16_t>((c.regs.sr & 0xFF00) | (ccr & 0x1F));
        fill(c, pc);
        return;
    }
    const uint32_t pc = read32(c, sp);
    if (c.fault) return;
    sp += 4;
    fill(c, pc);
}

// MOVE from SR, to CCR, to SR.
void opMoveSr(M68k& c, uint16_t op) {
    const uint32_t mode = (op >> 3) & 7;
    const uint32_t which = (op >> 9) & 3;  // 0 from SR, 2 to CCR, 3 to SR
    if (which == 3 && !(c.regs.sr & kS)) {
        privilegeViolation(c);
        return;
    }
    const Ea ea = resolve<2>(c, mode, op & 7);
    if (which == 0) {
        if (mode != 0) readEa<2>(c, ea);
        if (c.fault) return;
        if (mode == 0) c.cyclesUsed += 2;
        prefetch(c);
        writeEa<2>(c, ea, c.regs.sr);
        return;
    }
    const uint32_t v = readEa<2>(c, ea);
    if (c.fault) return;
    if (which == 2) {
        c.regs.sr = static_cast<uint16_t>((c.regs.sr & 0xFF00) | (v & 0x1F));
    } else {
        c.setSr(static_cast<uint16_t>(v));
    }
    c.cyclesUsed += 4;
    c.regs.pc -= 2;
    c.regs.irc = read16(c, c.regs.pc, kFetch);
    c.regs.pc += 2;
    prefetch(c);
}

// MOVE An,USP and MOVE USP,An.
void opMoveUsp(M68k& c, uint16_t op) {
    if (!(c.regs.sr & kS)) {
        privilegeViolation(c);
        return;
    }
    uint32_t& a = c.regs.a[op & 7];
    if (op & 8) {
        a = c.regs.otherSp;
    } else {
        c.regs.otherSp = a;
    }
    prefetch(c);
}

void opNop(M68k& c, uint16_t) { prefetch(c); }

void opStop(M68k& c, uint16_t) {
    if (!(c.regs.sr & kS)) {
        privilegeViolation(c);
        return;
    }
    // The queue stays as it is until an interrupt ends the wait.
    c.setSr(c.regs.irc);
    c.regs.stopped = true;
    c.cyclesUsed += 4;
}

void opReset(M68k& c, uint16_t) {
    if (!(c.regs.sr & kS)) {
        privilegeViolation(c);
        return;
    }
    c.cyclesUsed += 128;
    prefetch(c);
}

// CHK <ea>,Dn: a trap when Dn.w is below 0 or above the bound. The bound
// is tested first, on the difference Dn - bound, which is taken as above
// the bound also when it only looks positive (the signed difference
// overflowed): that trap is 2 cycles shorter than the one for below 0. N is
// Dn's sign; Z, V and C are cleared.
void opChk(M68k& c, uint16_t op) {
    const Ea ea = resolve<2>(c, (op >> 3) & 7, op & 7);
    const int16_t bound = static_cast<int16_t>(readEa<2>(c, ea));
    if (c.fault) return;
    const int16_t v = static_cast<int16_t>(c.regs.d[(op >> 9) & 7]);
    c.cyclesUsed += 6;
    uint16_t f = c.regs.sr & static_cast<uint16_t>(~(kN | kZ | kV | kC));
    if (v < 0) f |= kN;
    c.regs.sr = f;
    const int16_t difference =
        static_cast<int16_t>(static_cast<uint16_t>(v) - static_cast<uint16_t>(bound));
    if (v > bound || difference > 0) {
        c.cyclesUsed += 2;
        exception(c, kChk, c.regs.pc - 2);
        return;
    }
    if (v < 0) {
        c.cyclesUsed += 4;
        exception(c, kChk, c.regs.pc - 2);
        return;
    }
    prefetch(c);
}

}  // namespace m68k
