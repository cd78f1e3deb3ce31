// The Z80's unprefixed instructions and those under DD and FD, one handler
// per opcode and index, made from templates and called through a table: an
// opcode costs one indirect call and no decoding at run time. The handlers
// give the T-states of what follows the prefix; the prefix's 4 are added by
// the prefix's own handler.

#include <utility>

#include "cpu/z80.h"
#include "cpu/z80_ops.h"

namespace z80 {
namespace {

// Runs the processor an instruction at a time. step() fetches an opcode and calls its entry in
// kTable<0>, where run() has already picked the group template for that opcode; DD and FD go on
// through runIndexed() into the same templates built for IX (1) or IY (2), and CB and ED go to
// runCb(), runIndexCb() and runEd(). Handlers work on the registers in Z80 and return T-states,
// which add up along the prefix chain. interrupt() belongs between two steps, as it reads the
// flags the last one left. runIndexed() is declared ahead because the handlers call it while its
// tables are made of those handlers.
template <int kIndex>
int32_t runIndexed(Z80& z);

// x = 0, z = 0 to 3: relative jumps, 16-bit loads and sums, indirect loads,
// 16-bit increments.
template <int kY, int kZ, int kIndex>
int32_t group0Low(Z80& z) {
    Z80Registers& r = z.regs;
    constexpr int kP = kY >> 1, kQ = kY & 1;
    if constexpr (kZ == 0) {
        if constexpr (kY == 0) return 4;
        if constexpr (kY == 1) {
            const uint16_t af = static_cast<uint16_t>((r.a << 8) | r.f);
            r.a = high(r.af2);
            r.f = low(r.af2);
            r.af2 = af;
            return 4;
        }
        // The displacement is read before the condition is tested, so a jump not taken still
        // leaves pc past it. It counts from the next instruction: at 0x8000, a d of -2 gives
        // 0x8002 - 2, a jump to itself.
        const int8_t d = static_cast<int8_t>(fetch8(z));
        if constexpr (kY == 2) {
            // DJNZ counts in B without touching F. B = 0 wraps to 0xFF and jumps, so starting from
            // 0 gives 256 rounds.
            const uint8_t b = static_cast<uint8_t>(high(r.bc) - 1);
            setHigh(r.bc, b);
            if (b == 0) return 8;
        } else if constexpr (kY >= 4) {
            if (!condition<kY - 4>(r.f)) return 7;
        }
        r.pc = static_cast<uint16_t>(r.pc + d);
        r.wz = r.pc;
        return kY == 2 ? 13 : 12;
    } else if constexpr (kZ == 1) {
        uint16_t& rp = pair<kP, kIndex>(z);
        if constexpr (kQ == 0) {
            rp = fetch16(z);
            return 10;
        } else {
            // The destination follows the index too, so under DD this adds to IX, and a source of
            // HL also becomes IX.
            uint16_t& target = indexPair<kIndex>(z);
            target = add16(z, target, rp);
            return 11;
        }
    } else if constexpr (kZ == 2) {
        if constexpr (kP < 2) {
            // LD (BC),A / LD A,(BC) and the same with DE.
            const uint16_t at = kP == 0 ? r.bc : r.de;
            if constexpr (kQ == 0) {
                write8(z, at, r.a);
                // After a store of A, the low byte of wz is that of at + 1 with no carry into the
                // high byte, which is A: at = 0x40FF with A = 0x12 gives 0x1200. The load below
                // carries as usual.
                r.wz = static_cast<uint16_t>(((at + 1) & 0xFF) | (r.a << 8));
            } else {
                r.a = read8(z, at);
                r.wz = static_cast<uint16_t>(at + 1);
            }
            return 7;
        } else {
            const uint16_t at = fetch16(z);
            if constexpr (kP == 2 && kQ == 0) write16(z, at, indexPair<kIndex>(z));
            if constexpr (kP == 2 && kQ == 1) indexPair<kIndex>(z) = read16(z, at);
            if constexpr (kP == 3 && kQ == 0) write8(z, at, r.a);
            if constexpr (kP == 3 && kQ == 1) r.a = read8(z, at);
            if constexpr (kP == 3 && kQ == 0)
                r.wz = static_cast<uint16_t>(((at + 1) & 0xFF) | (r.a << 8));
            else
                r.wz = static_cast<uint16_t>(at + 1);
            return kP == 2 ? 16 : 13;
        }
    } else {
        uint16_t& rp = pair<kP, kIndex>(z);
        // 16-bit steps wrap between 0xFFFF and 0 and leave the flags alone.
        rp = static_cast<uint16_t>(kQ == 0 ? rp + 1 : rp - 1);
        return 6;
    }
}

// x = 0, z = 4 to 7: 8-bit increments and immediate loads, the rotations of
// A and the flag operations.
template <int kY, int kZ, int kIndex>
int32_t group0High(Z80& z) {
    Z80Registers& r = z.regs;
    if constexpr (kZ == 4 || kZ == 5) {
        const auto change = [&z](uint8_t v) { return kZ == 4 ? increment(z, v) : decrement(z, v); };
        if constexpr (kY != 6) {
            setReg<kY, kIndex>(z, change(reg<kY, kIndex>(z)));
            return 4;
        } else {
            // The address is worked out once and kept, because indexedAddress() takes the
            // displacement from the instruction stream; a second call for the write would consume
            // another byte.
            const uint16_t at = kIndex == 0 ? r.hl : indexedAddress<kIndex>(z);
            write8(z, at, change(read8(z, at)));
            return kIndex == 0 ? 11 : 19;
        }
    } else if constexpr (kZ == 6) {
        if constexpr (kY != 6) {
            setReg<kY, kIndex>(z, fetch8(z));
            return 7;
        } else {
            // The order matters: under an index the displacement comes before the immediate byte,
            // so the address must be formed before fetch8() reads the value.
            const uint16_t at = kIndex == 0 ? r.hl : indexedAddress<kIndex>(z);
            write8(z, at, fetch8(z));
            return kIndex == 0 ? 10 : 15;
        }
    } else {
        // The old A is kept as an int because the flags below need the bit that was shifted out
        // after r.a has changed. RLCA on 0x81 gives 0x03, with carry from a >> 7.
        const int a = r.a;
        const int kept = r.f & (kSF | kZF | kPF);
        if constexpr (kY == 0) r.a = static_cast<uint8_t>((a << 1) | (a >> 7));
        if constexpr (kY == 1) r.a = static_cast<uint8_t>((a >> 1) | (a << 7));
        if constexpr (kY == 2) r.a = static_cast<uint8_t>((a << 1) | (r.f & kCF));
        if constexpr (kY == 3) r.a = static_cast<uint8_t>((a >> 1) | ((r.f & kCF) << 7));
        if constexpr (kY == 0 || kY == 2) setFlags(z, kept | (r.a & (kF3 | kF5)) | (a >> 7));
        if constexpr (kY == 1 || kY == 3) setFlags(z, kept | (r.a & (kF3 | kF5)) | (a & kCF));
        if constexpr (kY == 4) {
            // DAA: both tests look at A before any correction. After 0x99 + 0x01, A is 0x9A: the
            // low nibble 10 adds 0x06, and being above 0x99 adds 0x60 and sets carry, so 0x9A +
            // 0x66 leaves 0x00 with carry. After a subtraction (N set) the same amount is taken
            // away instead.
            int add = 0, carry = r.f & kCF;
            const int lowNibble = a & 0x0F;
            if ((r.f & kHF) || lowNibble > 9) add |= 0x06;
            if (carry || a > 0x99) {
                add |= 0x60;
                carry = kCF;
            }
            const bool subtract = (r.f & kNF) != 0;
            // The new H is the carry or borrow out of the low nibble in this correction. It is
            // worked out from the old H, so it must come before setFlags().
            const bool half = subtract ? (r.f & kHF) && lowNibble < 6 : lowNibble > 9;
            r.a = static_cast<uint8_t>(subtract ? a - add : a + add);
            setFlags(z, kFlags.sz53p[r.a] | (half ? kHF : 0) | (r.f & kNF) | carry);
        }
        if constexpr (kY == 5) {
            r.a = static_cast<uint8_t>(~a);
            setFlags(z, (r.f & (kSF | kZF | kPF | kCF)) | kHF | kNF | (r.a & (kF3 | kF5)));
        }
        // SCF and CCF: bits 3 and 5 from A, or kept where the last
        // instruction made no flags (the Q latch).
        const int copied = ((r.q ^ r.f) | a) & (kF3 | kF5);
        // Where q equals F, the XOR in copied is 0 and bits 3 and 5 come from A alone; where q is
        // 0, they are the OR of F and A.
        if constexpr (kY == 6) setFlags(z, kept | copied | kCF);
        // CCF moves the old carry into H and then inverts carry.
        if constexpr (kY == 7)
            setFlags(z, (kept | copied | ((r.f & kCF) ? kHF : 0)) | ((r.f & kCF) ^ kCF));
        return 4;
    }
}

// x = 1: LD r,r', with HALT at (HL),(HL).
template <int kY, int kZ, int kIndex>
int32_t loads(Z80& z) {
    Z80Registers& r = z.regs;
    if constexpr (kY == 6 && kZ == 6) {
        // pc already points past the HALT, so the address interrupt() pushes is that of the
        // instruction after it.
        r.halted = true;
        return 4;
    } else if constexpr (kZ == 6) {
        // LD r,(HL): r is H or L itself under an index.
        const uint16_t at = kIndex == 0 ? r.hl : indexedAddress<kIndex>(z);
        // Index 0 is passed on purpose: with a memory operand only the address uses IX or IY, so
        // DD 66 d loads H and not the high half of IX. The store below follows the same rule.
        setReg<kY, 0>(z, read8(z, at));
        return kIndex == 0 ? 7 : 15;
    } else if constexpr (kY == 6) {
        const uint16_t at = kIndex == 0 ? r.hl : indexedAddress<kIndex>(z);
        write8(z, at, reg<kZ, 0>(z));
        return kIndex == 0 ? 7 : 15;
    } else {
        // With no memory operand, both sides follow the index: under DD, H and L stand for the
        // halves of IX on either side.
        setReg<kY, kIndex>(z, reg<kZ, kIndex>(z));
        return 4;
    }
}

// x = 2: the ALU on A and a register or memory.
template <int kY, int kZ, int kIndex>
int32_t arithmetic(Z80& z) {
    if constexpr (kZ != 6) {
        alu<kY>(z, reg<kZ, kIndex>(z));
        return 4;
    } else {
        const uint16_t at = kIndex == 0 ? z.regs.hl : indexedAddress<kIndex>(z);
        alu<kY>(z, read8(z, at));
        return kIndex == 0 ? 7 : 15;
    }
}

// x = 3, z = 0 to 3: returns, pops, jumps, the prefixes CB, I/O, exchanges,
// DI and EI.
template <int kY, int kZ, int kIndex>
int32_t group3Low(Z80& z) {
    Z80Registers& r = z.regs;
    constexpr int kP = kY >> 1, kQ = kY & 1;
    if constexpr (kZ == 0) {
        // A return not taken costs 5 T-states and leaves both the stack and wz alone.
        if (!condition<kY>(r.f)) return 5;
        r.pc = r.wz = pop(z);
        return 11;
    } else if constexpr (kZ == 1 && kQ == 0) {
        const uint16_t v = pop(z);
        if constexpr (kP == 3) {
            r.a = high(v);
            r.f = low(v);
        } else {
            pair<kP, kIndex>(z) = v;
        }
        return 10;
    } else if constexpr (kZ == 1) {
        if constexpr (kP == 0) r.pc = r.wz = pop(z);
        if constexpr (kP == 1) {
            std::swap(r.bc, r.bc2);
            std::swap(r.de, r.de2);
            std::swap(r.hl, r.hl2);
        }
        // Jumps to the value of the pair itself; no memory is read, and wz stays as it was.
        if constexpr (kP == 2) r.pc = indexPair<kIndex>(z);
        if constexpr (kP == 3) r.sp = indexPair<kIndex>(z);
        return kP == 0 ? 10 : kP == 3 ? 6 : 4;
    } else if constexpr (kZ == 2) {
        // wz takes the target even when the condition fails.
        r.wz = fetch16(z);
        if (condition<kY>(r.f)) r.pc = r.wz;
        return 10;
    } else if constexpr (kY == 0) {
        r.pc = r.wz = fetch16(z);
        return 10;
    } else if constexpr (kY == 1) {
        // runCb() returns the time of the whole instruction, CB included. runIndexCb() leaves out
        // the DD or FD, whose 4 runIndexed() adds: 19 + 4 = 23 for SET on (IX+d).
        return kIndex == 0 ? runCb(z) : runIndexCb(z, kIndex);
    } else if constexpr (kY == 2 || kY == 3) {
        const uint8_t n = fetch8(z);
        // A is the high half of the port, so the port must be formed before IN overwrites A. With
        // A = 0x12 and n = 0xFF, wz becomes 0x1200 after OUT, where the carry is dropped, but
        // 0x1300 after IN.
        const uint16_t port = static_cast<uint16_t>((r.a << 8) | n);
        if constexpr (kY == 2) {
            z.io.out(port, r.a);
            r.wz = static_cast<uint16_t>(((n + 1) & 0xFF) | (r.a << 8));
        } else {
            r.a = z.io.in(port);
            r.wz = static_cast<uint16_t>(port + 1);
        }
        return 11;
    } else if constexpr (kY == 4) {
        uint16_t& target = indexPair<kIndex>(z);
        // The old stack word is held in v until the pair has been written over it; sp ends where
        // it began.
        const uint16_t v = read16(z, r.sp);
        write16(z, r.sp, target);
        target = r.wz = v;
        return 19;
    } else if constexpr (kY == 5) {
        // The index is ignored here: under DD or FD this still swaps DE with HL.
        std::swap(r.de, r.hl);
        return 4;
    } else {
        r.iff1 = r.iff2 = kY == 7;
        // Makes interrupt() refuse until another step() has run, so the instruction after EI, such
        // as a RET, completes first. A further EI holds it off again.
        r.afterEi = kY == 7;
        return 4;
    }
}

// x = 3, z = 4 to 7: calls, pushes, the prefixes DD, ED and FD, the ALU on
// an immediate, RST.
template <int kY, int kZ, int kIndex>
int32_t group3High(Z80& z) {
    Z80Registers& r = z.regs;
    constexpr int kP = kY >> 1, kQ = kY & 1;
    if constexpr (kZ == 4 || (kZ == 5 && kY == 1)) {
        // Reading the target first moves pc past the operand, so the pc pushed below is the return
        // address. wz keeps the target even if the call is not taken.
        r.wz = fetch16(z);
        if constexpr (kZ == 4) {
            if (!condition<kY>(r.f)) return 10;
        }
        push(z, r.pc);
        r.pc = r.wz;
        return 17;
    } else if constexpr (kZ == 5 && kQ == 0) {
        push(z, kP == 3 ? static_cast<uint16_t>((r.a << 8) | r.f) : pair<kP, kIndex>(z));
        return 11;
    } else if constexpr (kZ == 5) {
        // DD, ED, FD: a second index prefix replaces the first.
        if constexpr (kP == 1) return runIndexed<1>(z);
        // ED drops any index before it. Each DD or FD passed on the way still costs its 4: DD FD
        // 21 nn nn loads IY in 4 + 4 + 10 = 18 T-states.
        if constexpr (kP == 2) return runEd(z);
        if constexpr (kP == 3) return runIndexed<2>(z);
    } else if constexpr (kZ == 6) {
        alu<kY>(z, fetch8(z));
        return 7;
    } else {
        push(z, r.pc);
        r.pc = r.wz = static_cast<uint16_t>(kY * 8);
        return 11;
    }
}

template <int kOp, int kIndex>
int32_t run(Z80& z) {
    // Splits the opcode as the bits xxyyyzzz at compile time. 0x7E is 01 111 110, so x = 1, y = 7,
    // z = 6: loads() with A as the destination and (HL) as the source.
    constexpr int kX = kOp >> 6, kY = (kOp >> 3) & 7, kZ = kOp & 7;
    if constexpr (kX == 0 && kZ < 4) return group0Low<kY, kZ, kIndex>(z);
    if constexpr (kX == 0 && kZ >= 4) return group0High<kY, kZ, kIndex>(z);
    if constexpr (kX == 1) return loads<kY, kZ, kIndex>(z);
    if constexpr (kX == 2) return arithmetic<kY, kZ, kIndex>(z);
    if constexpr (kX == 3 && kZ < 4) return group3Low<kY, kZ, kIndex>(z);
    if constexpr (kX == 3 && kZ >= 4) return group3High<kY, kZ, kIndex>(z);
}

template <int kIndex, std::size_t... kOps>
constexpr std::array<Handler, 256> tableOf(std::index_sequence<kOps...>) {
    // The pack expands in ascending order, so an entry's position is its opcode; the sequence
    // passed in must run from 0 to 255.
    return {{&run<static_cast<int>(kOps), kIndex>...}};
}

template <int kIndex>
constexpr std::array<Handler, 256> kTable = tableOf<kIndex>(std::make_index_sequence<256>());

template <int kIndex>
int32_t runIndexed(Z80& z) {
    // The 4 is for the DD or FD already fetched: DD 7E d takes 4 + 15 = 19.
    return 4 + kTable<kIndex>[fetchOpcode(z)](z);
}

}  // namespace
}  // namespace z80

int32_t Z80::step() {
    Z80Registers& r = regs;
    // Both marks describe only the latest instruction, so they are cleared before the handler,
    // which may set them again.
    r.afterEi = false;
    r.afterLoadAir = false;
    if (r.halted) {
        // While halted, each call spends 4 T-states on a refresh, with pc unmoved, until
        // interrupt() clears halted.
        z80::refresh(*this);
        r.q = 0;
        return 4;
    }
    flagsMade = false;
    const int32_t t = z80::kTable<0>[z80::fetchOpcode(*this)](*this);
    // Keeps F for the next instruction if this one made flags, or 0 if not; SCF and CCF read it.
    // It must follow the handler, which still needs the previous value.
    r.q = flagsMade ? r.f : 0;
    return t;
}

int32_t Z80::interrupt(uint8_t bus) {
    Z80Registers& r = regs;
    // Returns 0 when the interrupt is not taken, with nothing changed, so the caller can offer it
    // again after the next step().
    if (!r.iff1 || r.afterEi) return 0;
    r.halted = false;
    r.iff1 = r.iff2 = false;
    z80::refresh(*this);
    z80::push(*this, r.pc);
    r.q = 0;
    r.afterLoadAir = false;
    if (r.im == 2) {
        // Mode 2 reads the handler's address from a table: with I = 0x3F and 0xFF on the bus, from
        // 0x3FFF and the byte after it.
        r.pc = r.wz = z80::read16(*this, static_cast<uint16_t>((r.i << 8) | bus));
        return 19;
    }
    // In mode 0 a bus byte of the form 11yyy111 is an RST and goes to its own address, 0xD7 to
    // 0x10; another byte there, or mode 1, goes to 0x38.
    const bool restart = r.im == 0 && (bus & 0xC7) == 0xC7;
    r.pc = r.wz = restart ? static_cast<uint16_t>(bus & 0x38) : 0x38;
    return 13;
}
