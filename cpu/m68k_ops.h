// The 68000's instruction handlers, which the decode table maps each
// opcode to; see cpu/m68k_core.h for what they share.
#ifndef TARVONEL_CPU_M68K_OPS_H
#define TARVONEL_CPU_M68K_OPS_H

#include <cstdint>

#include "cpu/m68k_core.h"

namespace m68k {

// The privilege violation of a supervisor instruction run in user mode.
void privilegeViolation(M68k& c);

// The handlers declared here share one signature, so step() can call whichever one handlerFor()
// picks with the same two arguments. The semicolon is part of the macro, which is why the list
// below has none.
#define TARVONEL_M68K_OP(name) void name(M68k& c, uint16_t op);
// Pastes the size letter onto the name, so opAdd declares opAddB, opAddW and opAddL for byte, word
// and long operands.
#define TARVONEL_M68K_SIZED(name) \
    TARVONEL_M68K_OP(name##B)     \
    TARVONEL_M68K_OP(name##W)     \
    TARVONEL_M68K_OP(name##L)
// A family listed as sized exists here only under its suffixed names; there is no plain
// opImmediate. Both macros are undefined after the list, so a new entry has to go above the #undef
// lines.
TARVONEL_M68K_SIZED(opImmediate)
TARVONEL_M68K_SIZED(opOr)
TARVONEL_M68K_SIZED(opAnd)
TARVONEL_M68K_SIZED(opSub)
TARVONEL_M68K_SIZED(opAdd)
TARVONEL_M68K_SIZED(opEor)
TARVONEL_M68K_SIZED(opCmp)
TARVONEL_M68K_SIZED(opExtended)
TARVONEL_M68K_SIZED(opCmpm)
TARVONEL_M68K_SIZED(opQuick)
TARVONEL_M68K_SIZED(opSingle)
TARVONEL_M68K_SIZED(opTst)
TARVONEL_M68K_SIZED(opMove)
TARVONEL_M68K_SIZED(opShift)
TARVONEL_M68K_OP(opImmediateSr)
TARVONEL_M68K_OP(opBitDynamic)
TARVONEL_M68K_OP(opBitStatic)
TARVONEL_M68K_OP(opMovep)
TARVONEL_M68K_OP(opAddressArith)
TARVONEL_M68K_OP(opTas)
TARVONEL_M68K_OP(opExt)
TARVONEL_M68K_OP(opExg)
TARVONEL_M68K_OP(opMoveq)
TARVONEL_M68K_OP(opIllegal)
TARVONEL_M68K_OP(opShiftMemory)
TARVONEL_M68K_OP(opBranch)
TARVONEL_M68K_OP(opDbcc)
TARVONEL_M68K_OP(opScc)
TARVONEL_M68K_OP(opJmp)
TARVONEL_M68K_OP(opLea)
TARVONEL_M68K_OP(opPea)
TARVONEL_M68K_OP(opMovem)
TARVONEL_M68K_OP(opLink)
TARVONEL_M68K_OP(opUnlk)
TARVONEL_M68K_OP(opTrap)
TARVONEL_M68K_OP(opTrapv)
TARVONEL_M68K_OP(opReturn)
TARVONEL_M68K_OP(opMoveSr)
TARVONEL_M68K_OP(opMoveUsp)
TARVONEL_M68K_OP(opNop)
TARVONEL_M68K_OP(opStop)
TARVONEL_M68K_OP(opReset)
TARVONEL_M68K_OP(opChk)
TARVONEL_M68K_OP(opMul)
TARVONEL_M68K_OP(opDiv)
TARVONEL_M68K_OP(opBcd)
TARVONEL_M68K_OP(opNbcd)
#undef TARVONEL_M68K_SIZED
#undef TARVONEL_M68K_OP

}  // namespace m68k

#endif
