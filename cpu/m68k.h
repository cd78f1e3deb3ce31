// A Motorola 68000, instruction by instruction, for the players of music
// that is code (an Atari ST's SNDH files).
//
// The interpreter runs whole instructions: each step executes the one in
// the prefetch queue (IR) and gives its length in clock cycles, with every
// instruction and addressing mode of the 68000, the user and supervisor
// stack pointers, and the exceptions a 68000 takes: address error,
// illegal instruction, zero divide, CHK, TRAPV, privilege violation,
// trace, line A and line F, TRAP #0-15 and the seven interrupt levels.
//
// The prefetch queue is modelled as the 68000 holds it: IR, the word being
// executed, and IRC, the word after it; pc is the address of the next word
// to prefetch, 4 past the start of a one-word instruction. An extension
// word is taken from IRC, which is refilled from pc; an instruction ends by
// moving IRC into IR and refilling IRC, and a jump fills both afresh.
//
// Memory: addresses are 24 bits wide (the top byte of an address is not on
// the bus). Below ramSize, a read or a write goes straight to the caller's
// RAM, big-endian; from ramSize on it goes through M68kBus. Every bus
// access takes 4 clock cycles in the core; a machine whose bus is slower
// (the ST rounds each access to a 4-cycle boundary) adds its wait states
// through M68kBus::waitStates.
//
// Not thread-safe: one thread steps a 68000 at a time. Nothing allocates.
#ifndef TARVONEL_CPU_M68K_H
#define TARVONEL_CPU_M68K_H

#include <cstdint>

// What lies beyond the RAM: a machine's I/O registers and ROM. address is
// 24 bits; a word access is at an even address. A call may not step the
// 68000 that makes it; it may give wait states and bus errors through
// M68k::addWaitStates and M68k::busError.
class M68kBus {
  public:
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;

  protected:
    ~M68kBus() = default;
};

// The whole visible state. a[7] is the stack pointer of the mode the SR
// gives (supervisor when S is set); otherSp is the other one.
struct M68kRegisters {
    uint32_t d[8] = {};
    uint32_t a[8] = {};
    uint32_t otherSp = 0;
    uint16_t sr = 0x2700;
    uint32_t pc = 0;  // the next word to prefetch
    uint16_t ir = 0, irc = 0;
    // Stopped by STOP: each step waits until an interrupt above the mask.
    bool stopped = false;
    // Halted by a double bus or address error: each step waits for ever.
    bool halted = false;

    uint32_t usp() const { return (sr & 0x2000) ? otherSp : a[7]; }
    uint32_t ssp() const { return (sr & 0x2000) ? a[7] : otherSp; }
};

// What a 68000 carries from one step to the next, beside its RAM: enough
// to take it back to an earlier moment between two steps.
struct M68kState {
    M68kRegisters regs;
    int32_t irqLevel = 0, irqVector = -1, takenLevel = 0, lastIrqLevel = 0;
    bool traceDue = false;
};

class M68k {
  public:
    // ram: ramSize bytes (a multiple of 2, at most 16 MB), read and written
    // in place; it and bus must outlive the 68000.
    M68k(uint8_t* ram, uint32_t ramSize, M68kBus& bus);

    M68kRegisters regs;

    // A reset: the supervisor stack pointer and the pc from the vectors at
    // 0 and 4, the SR 0x2700, the queue filled. Gives its cycles.
    int32_t reset();

    // Runs one instruction, or takes the trace or interrupt exception due
    // before it, and gives its clock cycles (a stopped or halted 68000 waits
    // 4). An interrupt is taken when the level asked for is above the
    // SR's mask, or is 7.
    int32_t step();

    // The interrupt level on the IPL lines, 0 to 7, and the vector the
    // interrupting device gives (-1: an autovector, 24 + level).
    void setInterrupt(int32_t level, int32_t vector = -1) {
        irqLevel = level;
        irqVector = vector;
    }

    // The level of the interrupt the last step took, 0 when it took none:
    // the machine acknowledges the device it offered then.
    int32_t takenLevel = 0;

    // Fills the queue from address and goes on there, as a jump does (a
    // machine's own calls into the program).
    void jump(uint32_t address);

    // For M68kBus: wait states to add to the access in progress, and a bus
    // error on it (taken as the 68000 takes one).
    void addWaitStates(int32_t cycles) { cyclesUsed += cycles; }
    void busError() { busFault = true; }

    // Changes the SR as a MOVE to SR does: the stack pointers follow S.
    void setSr(uint16_t value);

    // The state between two steps, and a return to one saved.
    M68kState save() const {
        return {regs, irqLevel, irqVector, takenLevel, lastIrqLevel, traceDue};
    }
    void restore(const M68kState& s) {
        regs = s.regs;
        irqLevel = s.irqLevel;
        irqVector = s.irqVector;
        takenLevel = s.takenLevel;
        lastIrqLevel = s.lastIrqLevel;
        traceDue = s.traceDue;
    }

    // Everything below is the interpreter's own.
    uint8_t* const ram;
    const uint32_t ramSize;
    M68kBus& bus;
    int32_t cyclesUsed = 0;  // in the step being run
    int32_t irqLevel = 0, irqVector = -1;
    bool busFault = false;
    // An address or bus error met in the instruction running: it ends there,
    // and its frame tells where.
    bool fault = false;
    uint32_t faultAddress = 0;
    uint8_t faultAccess = 0;  // m68k::Access
    uint32_t faultVector = 0;
    uint32_t faultPcAdjust = 0;  // added to the pc stacked
    // An (An)+ read in progress: its n, and what an address error takes back.
    int32_t postIncrement = -1;
    uint32_t postIncrementUndo = 0;
    bool traceDue = false;
    int32_t lastIrqLevel = 0;  // for level 7, which is taken on its edge
};

#endif
