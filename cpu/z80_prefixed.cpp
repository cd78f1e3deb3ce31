// The Z80's prefixed instruction sets: CB (bits, rotations and shifts), ED
// (the rest: 16-bit arithmetic, I/O through C, the block instructions,
// interrupt modes) and DD CB / FD CB (the CB set on (IX+d), whose results
// the undocumented forms also copy into a register). Handlers per opcode
// from templates, called through tables, as in cpu/z80_unprefixed.cpp.

#include <utility>

#include "cpu/z80.h"
#include "cpu/z80_ops.h"

namespace z80 {
namespace {

// CB op: z is the operand, y the bit or the kind of shift.
template <int kOp>
int32_t cb(Z80& z) {
    constexpr int kX = kOp >> 6, kY = (kOp >> 3) & 7, kZ = kOp & 7;
    Z80Registers& r = z.regs;
    const uint8_t v = kZ == 6 ? read8(z, r.hl) : reg < kZ == 6 ? 0 : kZ, 0 > (z);
    if constexpr (kX == 1) {
        testBit(z, kY, v, kZ == 6 ? high(r.wz) : v);
        return kZ == 6 ? 12 : 8;
    } else {
        uint8_t result;
        if constexpr (kX == 0) result = shift<kY>(z, v);
        if constexpr (kX == 2) result = static_cast<uint8_t>(v & ~(1 << kY));
        if constexpr (kX == 3) result = static_cast<uint8_t>(v | (1 << kY));
        if constexpr (kZ == 6)
            write8(z, r.hl, result);
        else
            setReg<kZ, 0>(z, result);
        return kZ == 6 ? 15 : 8;
    }
}

// DD CB d op at the (IX+d) address: all but BIT also copy the result into
// register z where z is not 6.
template <int kOp>
int32_t indexCb(Z80& z, uint16_t at) {
    constexpr int kX = kOp >> 6, kY = (kOp >> 3) & 7, kZ = kOp & 7;
    const uint8_t v = read8(z, at);
    if constexpr (kX == 1) {
        testBit(z, kY, v, high(at));
        return 16;
    } else {
        uint8_t result;
        if constexpr (kX == 0) result = shift<kY>(z, v);
        if constexpr (kX == 2) result = static_cast<uint8_t>(v & ~(1 << kY));
        if constexpr (kX == 3) result = static_cast<uint8_t>(v | (1 << kY));
        write8(z, at, result);
        if constexpr (kZ != 6) setReg<kZ, 0>(z, result);
        return 19;
    }
}

// ED x = 1, z = 0 to 3: I/O through C, 16-bit sums with carry, 16-bit loads.
template <int kY, int kZ>
int32_t edLow(Z80& z) {
    Z80Registers& r = z.regs;
    constexpr int kP = kY >> 1, kQ = kY & 1;
    if constexpr (kZ == 0) {
        const uint8_t v = z.io.in(r.bc);
        r.wz = static_cast<uint16_t>(r.bc + 1);
        if constexpr (kY != 6) setReg<kY, 0>(z, v);
        setFlags(z, (r.f & kCF) | kFlags.sz53p[v]);
        return 12;
    } else if constexpr (kZ == 1) {
        z.io.out(r.bc, kY == 6 ? uint8_t{0} : reg < kY == 6 ? 0 : kY, 0 > (z));
        r.wz = static_cast<uint16_t>(r.bc + 1);
        return 12;
    } else if constexpr (kZ == 2) {
        const int a = r.hl, b = pair<kP, 0>(z), c = r.f & kCF;
        const int result = kQ == 0 ? a - b - c : a + b + c;
        const uint16_t out = static_cast<uint16_t>(result);
        const int overflow = kQ == 0 ? (a ^ b) & (a ^ result) : (a ^ ~b) & (a ^ result);
        r.wz = static_cast<uint16_t>(a + 1);
        r.hl = out;
        setFlags(z, (high(out) & (kSF | kF5 | kF3)) | (out == 0 ? kZF : 0) |
                        (((a ^ b ^ result) >> 8) & kHF) | ((overflow >> 13) & kPF) |
                        (kQ == 0 ? kNF : 0) | ((result >> 16) & kCF));
        return 15;
    } else {
        const uint16_t at = fetch16(z);
        if constexpr (kQ == 0)
            write16(z, at, pair<kP, 0>(z));
        else
            pair<kP, 0>(z) = read16(z, at);
        r.wz = static_cast<uint16_t>(at + 1);
        return 20;
    }
}

// ED x = 1, z = 4 to 7: NEG, RETN and RETI, IM, the I and R loads, RRD, RLD.
template <int kY, int kZ>
int32_t edHigh(Z80& z) {
    Z80Registers& r = z.regs;
    if constexpr (kZ == 4) {
        const uint8_t v = r.a;
        r.a = 0;
        alu<2>(z, v);
        return 8;
    } else if constexpr (kZ == 5) {
        r.pc = r.wz = pop(z);
        r.iff1 = r.iff2;
        return 14;
    } else if constexpr (kZ == 6) {
        constexpr uint8_t kMode[4] = {0, 0, 1, 2};
        r.im = kMode[kY & 3];
        return 8;
    } else if constexpr (kY == 0 || kY == 1) {
        if constexpr (kY == 0) r.i = r.a;
        if constexpr (kY == 1) r.r = r.a;
        return 9;
    } else if constexpr (kY == 2 || kY == 3) {
        r.a = kY == 2 ? r.i : r.r;
        setFlags(z, (r.f & kCF) | kFlags.sz53[r.a] | (r.iff2 ? kPF : 0));
        r.afterLoadAir = true;
        return 9;
    } else if constexpr (kY == 4 || kY == 5) {
        const uint8_t m = read8(z, r.hl);
        const uint8_t a = r.a;
        if constexpr (kY == 4) {
            write8(z, r.hl, static_cast<uint8_t>((a << 4) | (m >> 4)));
            r.a = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
        } else {
            write8(z, r.hl, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
            r.a = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
        }
        r.wz = static_cast<uint16_t>(r.hl + 1);
        setFlags(z, (r.f & kCF) | kFlags.sz53p[r.a]);
        return 18;
    } else {
        return 8;
    }
}

// Where a repeated block instruction goes round again: back to itself,
// with bits 3 and 5 of the flags from the high byte of its address.
inline void repeat(Z80& z) {
    Z80Registers& r = z.regs;
    r.pc = static_cast<uint16_t>(r.pc - 2);
    r.wz = static_cast<uint16_t>(r.pc + 1);
    r.f = static_cast<uint8_t>((r.f & ~(kF3 | kF5)) | (high(r.pc) & (kF3 | kF5)));
}

// The block instructions: y 4 to 7 is the increment, the decrement, and
// each repeated; z the kind: LD, CP, IN, OUT.
template <int kY, int kZ>
int32_t block(Z80& z) {
    Z80Registers& r = z.regs;
    constexpr int kStep = (kY & 1) ? -1 : 1;
    constexpr bool kRepeat = kY >= 6;
    if constexpr (kZ == 0) {
        const uint8_t v = read8(z, r.hl);
        write8(z, r.de, v);
        r.hl = static_cast<uint16_t>(r.hl + kStep);
        r.de = static_cast<uint16_t>(r.de + kStep);
        r.bc = static_cast<uint16_t>(r.bc - 1);
        const int n = v + r.a;
        setFlags(z,
                 (r.f & (kSF | kZF | kCF)) | (r.bc != 0 ? kPF : 0) | (n & kF3) | ((n << 4) & kF5));
        if (kRepeat && r.bc != 0) {
            repeat(z);
            return 21;
        }
        return 16;
    } else if constexpr (kZ == 1) {
        const uint8_t v = read8(z, r.hl);
        const uint8_t result = static_cast<uint8_t>(r.a - v);
        r.hl = static_cast<uint16_t>(r.hl + kStep);
        r.wz = static_cast<uint16_t>(r.wz + kStep);
        r.bc = static_cast<uint16_t>(r.bc - 1);
        const int half = (r.a ^ v ^ result) & kHF;
        const int n = result - (half ? 1 : 0);
        setFlags(z, (r.f & kCF) | kNF | (kFlags.sz53[result] & (kSF | kZF)) | half |
                        (r.bc != 0 ? kPF : 0) | (n & kF3) | ((n << 4) & kF5));
        if (kRepeat && r.bc != 0 && result != 0) {
            repeat(z);
            return 21;
        }
        return 16;
    } else {
        uint8_t v;
        int k;
        if constexpr (kZ == 2) {
            v = z.io.in(r.bc);
            r.wz = static_cast<uint16_t>(r.bc + kStep);
            write8(z, r.hl, v);
            setHigh(r.bc, static_cast<uint8_t>(high(r.bc) - 1));
            k = v + ((low(r.bc) + kStep) & 0xFF);
        } else {
            v = read8(z, r.hl);
            setHigh(r.bc, static_cast<uint8_t>(high(r.bc) - 1));
            r.wz = static_cast<uint16_t>(r.bc + kStep);
            z.io.out(r.bc, v);
        }
        r.hl = static_cast<uint16_t>(r.hl + kStep);
        if constexpr (kZ == 3) k = v + low(r.hl);
        const uint8_t b = high(r.bc);
        const int carry = k > 0xFF ? (kHF | kCF) : 0;
        int f =
            kFlags.sz53[b] | ((v >> 6) & kNF) | carry | parityOf(static_cast<uint8_t>((k & 7) ^ b));
        if (kRepeat && b != 0) {
            // Going round again changes PV and H as the Z80's repeat does.
            int parity = f & kPF, half = f & kHF;
            if (carry) {
                const int next = (v & 0x80) ? b - 1 : b + 1;
                parity ^= parityOf(static_cast<uint8_t>(next & 7)) ^ kPF;
                half = ((v & 0x80) ? (b & 0x0F) == 0x00 : (b & 0x0F) == 0x0F) ? kHF : 0;
            } else {
                parity ^= parityOf(static_cast<uint8_t>(b & 7)) ^ kPF;
            }
            f = (f & ~(kPF | kHF)) | parity | half;
            setFlags(z, f);
            repeat(z);
            return 21;
        }
        setFlags(z, f);
        return 16;
    }
}

template <int kOp>
int32_t ed(Z80& z) {
    constexpr int kX = kOp >> 6, kY = (kOp >> 3) & 7, kZ = kOp & 7;
    if constexpr (kX == 1 && kZ < 4) return edLow<kY, kZ>(z);
    if constexpr (kX == 1 && kZ >= 4) return edHigh<kY, kZ>(z);
    if constexpr (kX == 2 && kY >= 4 && kZ < 4) return block<kY, kZ>(z);
    // The rest of ED does nothing, in 8 T-states.
    return 8;
}

template <std::size_t... kOps>
constexpr std::array<Handler, 256> cbTable(std::index_sequence<kOps...>) {
    return {{&cb<static_cast<int>(kOps)>...}};
}
template <std::size_t... kOps>
constexpr std::array<Handler, 256> edTable(std::index_sequence<kOps...>) {
    return {{&ed<static_cast<int>(kOps)>...}};
}
using IndexHandler = int32_t (*)(Z80&, uint16_t);
template <std::size_t... kOps>
constexpr std::array<IndexHandler, 256> indexCbTable(std::index_sequence<kOps...>) {
    return {{&indexCb<static_cast<int>(kOps)>...}};
}

constexpr std::array<Handler, 256> kCb = cbTable(std::make_index_sequence<256>());
constexpr std::array<Handler, 256> kEd = edTable(std::make_index_sequence<256>());
constexpr std::array<IndexHandler, 256> kIndexCb = indexCbTable(std::make_index_sequence<256>());

}  // namespace

int32_t runCb(Z80& z) { return kCb[fetchOpcode(z)](z); }

int32_t runEd(Z80& z) { return kEd[fetchOpcode(z)](z); }

int32_t runIndexCb(Z80& z, int index) {
    // The CB was fetched as an opcode; the displacement and the opcode
    // after it are read as data, and R does not advance for them.
    const int8_t d = static_cast<int8_t>(fetch8(z));
    const uint16_t base = index == 1 ? z.regs.ix : z.regs.iy;
    const uint16_t at = static_cast<uint16_t>(base + d);
    z.regs.wz = at;
    return kIndexCb[fetch8(z)](z, at);
}

}  // namespace z80
