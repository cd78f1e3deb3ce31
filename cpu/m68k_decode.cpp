// The 68000's decode table: for each of the 65,536 opcodes the handler
// that runs it, or the illegal instruction's (line A and line F are its
// cases too), built once from the instruction set's encodings and the
// addressing modes each instruction takes.
#include "cpu/m68k_ops.h"

namespace m68k {

namespace {

// The addressing modes as bits: modes 0 to 6, then mode 7's registers 0
// to 4 (absolute word and long, the two PC-relative ones, immediate).
enum : uint32_t {
    kDn = 1u << 0,
    kAn = 1u << 1,
    kInd = 1u << 2,
    kPostInc = 1u << 3,
    kPreDec = 1u << 4,
    kDisp = 1u << 5,
    kIndex = 1u << 6,
    kAbsW = 1u << 7,
    kAbsL = 1u << 8,
    kPcDisp = 1u << 9,
    kPcIndex = 1u << 10,
    kImm = 1u << 11,
};
constexpr uint32_t kAll = (1u << 12) - 1;
constexpr uint32_t kData = kAll & ~kAn;
constexpr uint32_t kControl = kInd | kDisp | kIndex | kAbsW | kAbsL | kPcDisp | kPcIndex;
constexpr uint32_t kAlterable =
    kDn | kAn | kInd | kPostInc | kPreDec | kDisp | kIndex | kAbsW | kAbsL;
constexpr uint32_t kDataAlterable = kAlterable & ~kAn;
constexpr uint32_t kMemoryAlterable = kAlterable & ~(kDn | kAn);

// Whether the mode in op's bits 5-0 is among allowed.
bool takes(uint32_t op, uint32_t allowed) {
    const uint32_t mode = (op >> 3) & 7, reg = op & 7;
    const uint32_t bit = mode < 7 ? 1u << mode : reg < 5 ? 1u << (7 + reg) : 0;
    return (bit & allowed) != 0;
}

template <typename T>
T sized(uint32_t size, T b, T w, T l) {
    return size == 0 ? b : size == 1 ? w : l;
}

Handler group0(uint32_t op) {
    const uint32_t size = (op >> 6) & 3;
    switch (op) {
        case 0x003C:
        case 0x007C:
        case 0x023C:
        case 0x027C:
        case 0x0A3C:
        case 0x0A7C:
            return opImmediateSr;
        default:
            break;
    }
    if ((op & 0x138) == 0x108) return opMovep;
    if (op & 0x100) return takes(op, size == 0 ? kData : kDataAlterable) ? opBitDynamic : nullptr;
    const uint32_t kind = (op >> 9) & 7;
    if (kind == 4)
        return takes(op, size == 0 ? kData & ~kImm : kDataAlterable) ? opBitStatic : nullptr;
    if (kind == 7 || size == 3 || !takes(op, kDataAlterable)) return nullptr;
    return sized<Handler>(size, opImmediateB, opImmediateW, opImmediateL);
}

Handler moveGroup(uint32_t op) {
    const uint32_t group = op >> 12;
    const uint32_t dst = ((op >> 3) & 0x38) | ((op >> 9) & 7);
    const uint32_t dstOp = dst;  // the destination as a mode and register
    if (!takes(op, group == 1 ? kAll & ~kAn : kAll)) return nullptr;
    if (!takes(dstOp, group == 1 ? kDataAlterable : kAlterable)) return nullptr;
    return group == 1 ? opMoveB : group == 3 ? opMoveW : opMoveL;
}

Handler group4(uint32_t op) {
    if (op == 0x4AFC) return nullptr;
    if ((op & 0xFFF0) == 0x4E40) return opTrap;
    if ((op & 0xFFF8) == 0x4E50) return opLink;
    if ((op & 0xFFF8) == 0x4E58) return opUnlk;
    if ((op & 0xFFF0) == 0x4E60) return opMoveUsp;
    switch (op) {
        case 0x4E70:
            return opReset;
        case 0x4E71:
            return opNop;
        case 0x4E72:
            return opStop;
        case 0x4E73:
        case 0x4E75:
        case 0x4E77:
            return opReturn;
        case 0x4E76:
            return opTrapv;
        default:
            break;
    }
    if ((op & 0xFF80) == 0x4E80) return takes(op, kControl) ? opJmp : nullptr;
    if ((op & 0x1C0) == 0x1C0) return takes(op, kControl) ? opLea : nullptr;
    if ((op & 0x1C0) == 0x180) return takes(op, kData) ? opChk : nullptr;
    const uint32_t size = (op >> 6) & 3;
    switch (op & 0xFFC0) {
        case 0x40C0:
            return takes(op, kDataAlterable) ? opMoveSr : nullptr;
        case 0x44C0:
        case 0x46C0:
            return takes(op, kData) ? opMoveSr : nullptr;
        case 0x4800:
            return takes(op, kDataAlterable) ? opNbcd : nullptr;
        case 0x4840:
            if (((op >> 3) & 7) == 0) return opExt;
            return takes(op, kControl) ? opPea : nullptr;
        case 0x4880:
        case 0x48C0:
            if (((op >> 3) & 7) == 0) return opExt;
            return takes(op, (kControl & kAlterable) | kPreDec) ? opMovem : nullptr;
        case 0x4AC0:
            return takes(op, kDataAlterable) ? opTas : nullptr;
        case 0x4C80:
        case 0x4CC0:
            return takes(op, kControl | kPostInc) ? opMovem : nullptr;
        default:
            break;
    }
    if ((op & 0xFF00) == 0x4A00)
        return takes(op, kDataAlterable) ? sized<Handler>(size, opTstB, opTstW, opTstL) : nullptr;
    if ((op & 0xF900) == 0x4000 && size != 3)
        return takes(op, kDataAlterable) ? sized<Handler>(size, opSingleB, opSingleW, opSingleL)
                                         : nullptr;
    return nullptr;
}

Handler group5(uint32_t op) {
    const uint32_t size = (op >> 6) & 3;
    if (size == 3) {
        if (((op >> 3) & 7) == 1) return opDbcc;
        return takes(op, kDataAlterable) ? opScc : nullptr;
    }
    if (!takes(op, size == 0 ? kDataAlterable : kAlterable)) return nullptr;
    return sized<Handler>(size, opQuickB, opQuickW, opQuickL);
}

// OR, SUB, CMP/EOR, AND, ADD and their neighbours in groups 8 to 13.
Handler arithmetic(uint32_t op) {
    const uint32_t group = op >> 12;
    const uint32_t size = (op >> 6) & 3;
    const bool toEa = op & 0x100;
    const bool multiply = group == 0xC, divide = group == 0x8;
    if ((multiply || divide) && size == 3)
        return takes(op, kData) ? (multiply ? opMul : opDiv) : nullptr;
    if ((multiply || divide) && (op & 0x1F0) == 0x100) return opBcd;
    if (multiply && ((op & 0x1F8) == 0x140 || (op & 0x1F8) == 0x148 || (op & 0x1F8) == 0x188))
        return opExg;
    if (group == 0x9 || group == 0xD || group == 0xB) {
        if (size == 3) return opAddressArith;  // every mode
    }
    if ((group == 0x9 || group == 0xD) && (op & 0x130) == 0x100)
        return sized<Handler>(size, opExtendedB, opExtendedW, opExtendedL);
    if (group == 0xB && toEa && ((op >> 3) & 7) == 1)
        return sized<Handler>(size, opCmpmB, opCmpmW, opCmpmL);
    if (group == 0xB && toEa)
        return takes(op, kDataAlterable) ? sized<Handler>(size, opEorB, opEorW, opEorL) : nullptr;
    const bool logic = group == 0x8 || group == 0xC;
    if (!toEa) {
        const uint32_t allowed = logic || size == 0 ? kData : kAll;
        if (!takes(op, allowed)) return nullptr;
    } else if (!takes(op, kMemoryAlterable)) {
        return nullptr;
    }
    switch (group) {
        case 0x8:
            return sized<Handler>(size, opOrB, opOrW, opOrL);
        case 0x9:
            return sized<Handler>(size, opSubB, opSubW, opSubL);
        case 0xB:
            return sized<Handler>(size, opCmpB, opCmpW, opCmpL);
        case 0xC:
            return sized<Handler>(size, opAndB, opAndW, opAndL);
        default:
            return sized<Handler>(size, opAddB, opAddW, opAddL);
    }
}

Handler decode(uint32_t op) {
    switch (op >> 12) {
        case 0x0:
            return group0(op);
        case 0x1:
        case 0x2:
        case 0x3:
            return moveGroup(op);
        case 0x4:
            return group4(op);
        case 0x5:
            return group5(op);
        case 0x6:
            return opBranch;
        case 0x7:
            return (op & 0x100) ? nullptr : opMoveq;
        case 0xE: {
            const uint32_t size = (op >> 6) & 3;
            if (size == 3)
                return ((op & 0x800) == 0 && takes(op, kMemoryAlterable)) ? opShiftMemory : nullptr;
            return sized<Handler>(size, opShiftB, opShiftW, opShiftL);
        }
        case 0xA:
        case 0xF:
            return nullptr;
        default:
            return arithmetic(op);
    }
}

// The table as an index of one byte for each opcode into the handlers
// found: 64 KB, which stays in the caches where a table of 65,536 pointers
// would not.
struct Table {
    Handler handlers[256] = {};
    uint8_t index[65536] = {};
    Table() {
        int32_t count = 0;
        for (uint32_t op = 0; op < 65536; ++op) {
            const Handler decoded = decode(op);
            const Handler h = decoded != nullptr ? decoded : opIllegal;
            int32_t i = 0;
            while (i < count && handlers[i] != h) ++i;
            if (i == count) handlers[count++] = h;
            index[op] = static_cast<uint8_t>(i);
        }
    }
};

}  // namespace

Handler handlerFor(uint16_t op) {
    static const Table table;
    return table.handlers[table.index[op]];
}

}  // namespace m68k
