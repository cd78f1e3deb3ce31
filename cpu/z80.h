// A Zilog Z80, instruction by instruction, for the players of music that is
// code (a ZX Spectrum's AY files).
//
// The interpreter runs whole instructions: each step fetches, decodes and
// executes one, with every documented and undocumented opcode (the CB, DD,
// ED, FD, DDCB and FDCB prefixes included), the flags' bits 3 and 5, the
// refresh register R, the internal WZ (MEMPTR) register and the Q latch that
// SCF and CCF read, and gives the instruction's length in T-states. Memory
// is a flat block of 64 KB that the caller owns (the machines here have
// nothing mapped into it, so a read or a write is an index, not a call);
// the I/O ports go through Z80Ports, the one call an IN or OUT makes.
//
// Not thread-safe: one thread steps a Z80 at a time. Nothing allocates.
#ifndef TARVONEL_CPU_Z80_H
#define TARVONEL_CPU_Z80_H

#include <cstdint>

// The Z80's I/O bus. port is the whole 16-bit address the Z80 puts on the
// bus (B or A in the high byte, as the instruction does). A call may not
// step the Z80 that makes it.
class Z80Ports {
  public:
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;

  protected:
    ~Z80Ports() = default;
};

// The whole state of the processor. Pairs are held as 16-bit values, high
// byte first in the name (bc: B high, C low); the alternate set as pairs.
struct Z80Registers {
    uint8_t a = 0xFF, f = 0xFF;
    uint16_t bc = 0xFFFF, de = 0xFFFF, hl = 0xFFFF;
    uint16_t ix = 0xFFFF, iy = 0xFFFF, sp = 0xFFFF, pc = 0, wz = 0;
    uint16_t af2 = 0xFFFF, bc2 = 0xFFFF, de2 = 0xFFFF, hl2 = 0xFFFF;
    uint8_t i = 0, r = 0;
    uint8_t im = 0;  // interrupt mode 0, 1 or 2
    bool iff1 = false, iff2 = false;
    // Halted: each step is a 4 T-state wait (R advances, PC stays past the
    // HALT) until an interrupt.
    bool halted = false;
    // The last instruction was EI: no maskable interrupt is taken before the
    // next one has run.
    bool afterEi = false;
    // The last instruction was LD A,I or LD A,R.
    bool afterLoadAir = false;
    // The flags the last instruction made, 0 when it made none (the Q latch).
    uint8_t q = 0;
};

class Z80 {
  public:
    // memory: 65536 bytes, read and written in place; it and ports must
    // outlive the Z80. Starts as a reset Z80 does: PC 0, interrupts off in
    // mode 0, the rest as Z80Registers holds them.
    Z80(uint8_t* memory, Z80Ports& ports) : mem(memory), io(ports) {}

    Z80Registers regs;

    // Runs one instruction (a prefix and what it prefixes are one) and gives
    // its T-states, 4 to 23; a halted Z80 waits 4.
    int32_t step();

    // A maskable interrupt with `bus` on the data bus: taken when IFF1 is
    // set and the last instruction was not EI. Gives its T-states (13 in
    // modes 0 and 1, 19 in mode 2), or 0 when not taken. Mode 0 runs the RST
    // that bus holds (0xFF on a Spectrum: RST 38h); a bus byte that is not an
    // RST is taken as RST 38h.
    int32_t interrupt(uint8_t bus);

    // What the instructions reach; the handlers are the interpreter's own.
    uint8_t* const mem;
    Z80Ports& io;
    // Set by an instruction that writes the flags through the ALU.
    bool flagsMade = false;
};

#endif
