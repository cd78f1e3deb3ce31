// The 68000's steps, its exceptions, its bus beyond the RAM and its
// effective addresses; the instructions are in m68k_ops.cpp, m68k_flow.cpp
// and m68k_muldiv.cpp, the decode table in m68k_decode.cpp.
#include "cpu/m68k.h"
#include "cpu/m68k_core.h"

namespace m68k {

// Only records the error: the caller runs on until it tests c.fault, and groupZero() later builds
// the frame from these fields.
void addressError(M68k& c, uint32_t address, Access how) {
    c.fault = true;
    c.faultAddress = address;
    c.faultAccess = how;
    c.faultVector = kAddressError;
}

uint8_t busRead8(M68k& c, uint32_t address) {
    const uint8_t v = c.bus.read8(address);
    // addressError() sets the vector to kAddressError, so kBusError must be stored after it.
    if (c.busFault) addressError(c, address, kRead), c.faultVector = kBusError;
    return v;
}

uint16_t busRead16(M68k& c, uint32_t address) {
    const uint16_t v = c.bus.read16(address);
    if (c.busFault) addressError(c, address, kRead), c.faultVector = kBusError;
    return v;
}

void busWrite8(M68k& c, uint32_t address, uint8_t value) {
    c.bus.write8(address, value);
    if (c.busFault) addressError(c, address, kWrite), c.faultVector = kBusError;
}

void busWrite16(M68k& c, uint32_t address, uint16_t value) {
    c.bus.write16(address, value);
    if (c.busFault) addressError(c, address, kWrite), c.faultVector = kBusError;
}

// Loads the two-word queue and leaves pc 4 past the target: for 0x1000, ir comes from 0x1000, irc
// from 0x1002 and pc is 0x1004. That is why regs.pc - 4 is the address of the instruction waiting
// in ir.
void fill(M68k& c, uint32_t target) {
    // A fault from reading the target itself is kept, not overwritten by one from a meaningless
    // address.
    if (c.fault) return;
    if (target & 1) {
        addressError(c, target, kFetch);
        return;
    }
    const uint16_t ir = read16(c, target, kFetch);
    const uint16_t irc = read16(c, target + 2, kFetch);
    // The registers change only once both words are in, so a failed fill leaves the old ir and pc
    // for groupZero() to stack.
    if (c.fault) return;
    c.regs.ir = ir;
    c.regs.irc = irc;
    c.regs.pc = target + 4;
}

void exception(M68k& c, uint32_t vector, uint32_t pc) {
    c.cyclesUsed += 2;
    const uint16_t old = c.regs.sr;
    // Must come before a[7] is used: from user mode it swaps in the supervisor stack. The frame
    // gets the SR from before the change.
    c.setSr(static_cast<uint16_t>((old | kS) & ~kT));
    uint32_t& sp = c.regs.a[7];
    sp -= 6;
    write16(c, sp + 4, static_cast<uint16_t>(pc));
    write16(c, sp, old);
    write16(c, sp + 2, static_cast<uint16_t>(pc >> 16));
    const uint32_t target = read32(c, vector * 4);
    fill(c, target);
}

bool condition(uint16_t sr, uint32_t cc) {
    const bool C = sr & kC, V = sr & kV, Z = sr & kZ, N = sr & kN;
    // Each odd code is the negation of the even one before it.
    switch (cc & 15) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return !C && !Z;
        case 3:
            return C || Z;
        case 4:
            return !C;
        case 5:
            return C;
        case 6:
            return !Z;
        case 7:
            return Z;
        case 8:
            return !V;
        case 9:
            return V;
        case 10:
            return !N;
        case 11:
            return N;
        // Signed comparison: for bytes, -128 minus 1 gives 127 with N clear and V set, so N != V
        // still says less.
        case 12:
            return N == V;
        case 13:
            return N != V;
        case 14:
            return !Z && N == V;
        default:
            return Z || N != V;
    }
}

// An address or bus error's frame: the pc, the SR, IR (the instruction's
// first word, or the next one's when the queue has moved on), the address
// and the access (its function code and whether it read).
void groupZero(M68k& c) {
    // Copied first, since a fault while stacking would overwrite these fields.
    const uint32_t address = c.faultAddress;
    const uint8_t how = c.faultAccess;
    c.fault = false;
    c.busFault = false;
    // Undone before setSr(), while a[7] is still the stack pointer the instruction used.
    if (c.postIncrement >= 0) c.regs.a[c.postIncrement] -= c.postIncrementUndo;
    const uint16_t old = c.regs.sr;
    c.setSr(static_cast<uint16_t>((old | kS) & ~kT));
    // Taken from the old SR, as S is already set by now: a supervisor fetch gives 6, a user data
    // access 1.
    const uint16_t functionCode = static_cast<uint16_t>(((old & kS) ? 4 : 0) | ((how & 2) ? 2 : 1));
    // With ir 0x3010 and a supervisor data read, this is 0x3000 | 0x10 | 5 = 0x3015.
    const uint16_t status =
        static_cast<uint16_t>((c.regs.ir & 0xFFE0) | ((how & 1) ? 0x10 : 0) | functionCode);
    const uint32_t pc = c.regs.pc - 2 + c.faultPcAdjust;
    uint32_t& sp = c.regs.a[7];
    sp -= 14;
    write16(c, sp + 12, static_cast<uint16_t>(pc));
    write16(c, sp + 8, old);
    write16(c, sp + 10, static_cast<uint16_t>(pc >> 16));
    write16(c, sp + 6, c.regs.ir);
    write16(c, sp + 4, static_cast<uint16_t>(address));
    write16(c, sp, status);
    write16(c, sp + 2, static_cast<uint16_t>(address >> 16));
    c.cyclesUsed += 14;
    if (c.fault) {
        // A second error while stacking the first halts the 68000.
        c.fault = false;
        c.regs.halted = true;
        return;
    }
    const uint32_t target = read32(c, c.faultVector * 4);
    fill(c, target);
    // An unreadable vector or an odd handler address also halts.
    if (c.fault) {
        c.fault = false;
        c.regs.halted = true;
    }
}

}  // namespace m68k

using namespace m68k;

M68k::M68k(uint8_t* memory, uint32_t size, M68kBus& b) : ram(memory), ramSize(size), bus(b) {}

void M68k::setSr(uint16_t value) {
    // Keeps T, S, the interrupt mask and the five condition flags; the other bits read as zero.
    value &= 0xA71F;
    // a[7] is the active stack pointer and otherSp the inactive one, so they swap only when S
    // changes.
    if ((value ^ regs.sr) & kS) {
        const uint32_t sp = regs.a[7];
        regs.a[7] = regs.otherSp;
        regs.otherSp = sp;
    }
    regs.sr = value;
}

int32_t M68k::reset() {
    cyclesUsed = 0;
    fault = false;
    busFault = false;
    regs.stopped = false;
    regs.halted = false;
    // Enters supervisor mode first, so that the stack pointer read from address 0 lands in the
    // supervisor's a[7].
    setSr(0x2700);
    regs.a[7] = read32(*this, 0);
    fill(*this, read32(*this, 4));
    if (fault) {
        fault = false;
        regs.halted = true;
    }
    cyclesUsed += 8;
    return cyclesUsed;
}

void M68k::jump(uint32_t address) {
    fault = false;
    fill(*this, address);
    if (fault) groupZero(*this);
}

int32_t M68k::step() {
    cyclesUsed = 0;
    takenLevel = 0;
    if (regs.halted) return 4;
    const int32_t mask = (regs.sr >> 8) & 7;
    // Level 7 gets past a mask of 7 only on the step where it appears; held, it is not taken
    // again.
    const bool nmi = irqLevel == 7 && lastIrqLevel != 7;
    lastIrqLevel = irqLevel;
    if (irqLevel > mask || nmi) {
        const int32_t level = irqLevel;
        traceDue = false;
        const uint32_t vector = irqVector >= 0 ? static_cast<uint32_t>(irqVector)
                                               : static_cast<uint32_t>(kSpurious + level);
        // After STOP the queue still holds it: the next instruction is at pc.
        exception(*this, vector, regs.stopped ? regs.pc : regs.pc - 4);
        // Raised after the old SR is stacked; level 4 turns 0x2000 into 0x2400. S is unchanged, so
        // setSr() is not needed.
        regs.sr = static_cast<uint16_t>((regs.sr & ~0x0700) | (level << 8));
        regs.stopped = false;
        takenLevel = level;
        cyclesUsed += 20;
        if (fault) groupZero(*this);
        return cyclesUsed;
    }
    if (regs.stopped) return 4;
    if (traceDue) {
        traceDue = false;
        exception(*this, kTrace, regs.pc - 4);
        cyclesUsed += 10;
        if (fault) groupZero(*this);
        return cyclesUsed;
    }
    // Sampled before the handler, which may change T; the trace exception itself waits for the
    // next step, and a faulting instruction leaves none due.
    const bool tracing = (regs.sr & kT) != 0;
    const uint16_t op = regs.ir;
    faultPcAdjust = 0;
    postIncrement = -1;
    handlerFor(op)(*this, op);
    if (fault) {
        groupZero(*this);
        return cyclesUsed;
    }
    postIncrement = -1;
    traceDue = tracing;
    return cyclesUsed;
}
