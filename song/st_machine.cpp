// The Atari ST around an SNDH tune (see song/st_machine.h).
#include "song/st_machine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "song/heap_block.h"
#include "song/song_texts.h"
#include "song/st_rom.h"
#include "song/vtx_psg.h"

namespace {

// Runs a tune's own 68000 code against emulated hardware and logs what it writes to the YM.
// create() loads the tune and lays out the vectors, start() runs the start routine to its end, and
// runUntil() then repeats one cycle of work: note the events due, advance the MFP, offer an
// interrupt, run an instruction. The processor calls back through the read and write methods, and
// ymWrite() logs a register write with the interrupt being served. Addresses in the small ROM
// double as hooks that step() watches for. Once stop is set, instructions cease and time alone
// moves on.
constexpr int64_t kTenSeconds = 10 * kStCpuHz;
constexpr uint32_t kStack = 0xFF00;      // the supervisor stack's top
constexpr uint32_t kUserStack = 0xE000;  // the user stack's, for a player that goes there
constexpr uint32_t kRateVector = 0xC0;   // the machine's own interrupt of the rate routine
constexpr uint32_t kVblQueue = 0x4CE;    // TOS's queue of 8 vertical-blank routines

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The bits of each register the YM keeps, which a read gives back.
constexpr uint8_t kKept[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                               0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// The cycle of the vertical blank k, 50 a second.
int64_t vblTime(int64_t k) { return k * kStCpuHz / 50; }

}  // namespace

void StMachine::row(uint8_t out[16]) const {
    std::memcpy(out, ym, 14);
    // Writing register 13 restarts the envelope even with an unchanged value, so a row must tell a
    // write from a mere held value. The bit stands until clearWritten(); rows taken without
    // clearing in between would repeat the restart.
    if (!(written & (1u << 13))) out[13] = 0xFF;
    maskFrame(out);
}

const char* stoppedText(StStop why) {
    switch (why) {
        case StStop::dmaSound:
            return kStoppedSndhDmaSound;
        case StStop::stuck:
            return kStoppedSndhStuck;
        case StStop::crashed:
            return kStoppedSndhCrashed;
        case StStop::running:
            break;
    }
    return nullptr;
}

StMachine* StMachine::create(const uint8_t* tune, size_t size) {
    // The tune has 4,194,304 - 65,536 = 4,128,768 bytes of room above its load address.
    if (size > kStRam - kStLoad) return nullptr;
    // Cleared by the system, page by page as the program touches it.
    uint8_t* memory = static_cast<uint8_t*>(std::calloc(kStRam, 1));
    if (memory == nullptr) return nullptr;
    std::memcpy(memory + kStLoad, tune, size);
    StMachine* machine = new (std::nothrow) StMachine(memory);
    // The machine owns the block once constructed and its destructor releases it. When new gives
    // null the constructor has not run, so the block is still ours to release.
    if (machine == nullptr) releaseBlock(memory);
    return machine;
}

StMachine::StMachine(uint8_t* memory) : ram(memory), cpu(memory, kStRam, *this) {
    // From here the order matters: the loops fill whole ranges of vectors, and the single lines
    // after them replace a few entries. Vector v lies at address 4 * v, so 0x70 is vector 28, the
    // level 4 autovector, and 0x84, 0xB4 and 0xB8 are TRAP #1, #13 and #14.
    std::memcpy(ram + strom::kBase, strom::kCode, sizeof strom::kCode);
    // Every exception goes where the program is stopped, but for the ones
    // TOS serves.
    for (uint32_t v = 2; v < 256; ++v) put32(ram + 4 * v, strom::kCrash);
    for (uint32_t v = 24; v < 32; ++v) put32(ram + 4 * v, strom::kSpare);      // autovectors
    for (uint32_t v = 32; v < 48; ++v) put32(ram + 4 * v, strom::kSpare);      // TRAP #n
    for (uint32_t v = 0x40; v < 0x50; ++v) put32(ram + 4 * v, strom::kSpare);  // the MFP's
    put32(ram + 0x70, strom::kVbl);
    put32(ram + 0x84, strom::kGemdos);
    put32(ram + 0xB4, strom::kBios);
    put32(ram + 0xB8, strom::kXbios);
    put32(ram + 4 * 0x45, strom::kHz200);
    put32(ram + 4 * kRateVector, strom::kRate);
    // The system variables as TOS leaves them.
    put16(ram + 0x454, 8);
    put32(ram + 0x456, kVblQueue);
    put32(ram + 0x42E, kStRam);    // phystop
    put32(ram + 0x44E, 0x3F8000);  // the screen
    mfp.setAsTosLeavesIt(0);
}

StMachine::~StMachine() { releaseBlock(ram); }

void StMachine::ymWrite(uint8_t value) {
    // A selection of 16 or more reaches no register: the write is dropped here and read8() answers
    // 0xFF.
    if (selected >= 16) return;
    ym[selected] = value;
    // Registers 14 and 15, the I/O ports, are stored but neither logged nor marked as written.
    if (selected < 14) {
        written |= static_cast<uint16_t>(1u << selected);
        // The interrupts whose RTE has taken the stack back above them are
        // over.
        while (servingDepth > 0 && cpu.regs.a[7] > serving[servingDepth - 1].sp) --servingDepth;
        // With no interrupt left in service the write is credited to the program. An exception
        // taken at 0xFF00 pushes 6 bytes and leaves 0xFEFA; its RTE returns the pointer to 0xFF00,
        // above the saved 0xFEFA, and so the entry has gone by now.
        const Serving none = {kSourceProgram, 0, 0};
        const Serving& by = servingDepth > 0 ? serving[servingDepth - 1] : none;
        // A full log loses just the record; ym and written already hold the new value.
        if (writeCount < kMostWrites) {
            writes[writeCount++] = {cycle, selected, value, by.source, by.event};
        } else {
            ++lost;
        }
    }
    if (started && !inRate) ++writesBetween;
}

uint8_t StMachine::read8(uint32_t address) {
    if (address >= 0xFF8800 && address < 0xFF8900) {
        return selected < 16 ? static_cast<uint8_t>(ym[selected] & kKept[selected]) : 0xFF;
    }
    // The MFP sits on the odd bytes of the bus, so an even address reads as 0xFF.
    if (address >= 0xFFFA00 && address < 0xFFFA40)
        return (address & 1) ? mfp.read(address & 0x3F, cycle) : 0xFF;
    // This sets a flag and the current instruction still finishes; runUntil() sees the flag before
    // the next one.
    if (address >= 0xFF8900 && address < 0xFF8940) stop = StStop::dmaSound;
    return 0;
}

uint16_t StMachine::read16(uint32_t address) {
    // A word access finds the MFP register in its low byte, at the odd address, while the YM
    // answers in the high byte.
    if (address >= 0xFFFA00 && address < 0xFFFA40)
        return static_cast<uint16_t>(0xFF00 | read8(address + 1));
    return static_cast<uint16_t>((read8(address) << 8) | 0xFF);
}

void StMachine::write8(uint32_t address, uint8_t value) {
    if (address >= 0xFF8800 && address < 0xFF8900) {
        // Address bits 0 and 1 choose the port, so the pair repeats every 4 bytes through the
        // page.
        if ((address & 3) == 0) selected = value;
        if ((address & 3) == 2) ymWrite(value);
        return;
    }
    if (address >= 0xFFFA00 && address < 0xFFFA40) {
        if (address & 1) mfp.write(address & 0x3F, value, cycle);
        return;
    }
    if (address >= 0xFF8900 && address < 0xFF8940) stop = StStop::dmaSound;
}

void StMachine::write16(uint32_t address, uint16_t value) {
    if (address >= 0xFFFA00 && address < 0xFFFA40) {
        write8(address + 1, static_cast<uint8_t>(value));
        return;
    }
    // The low byte is dropped. The word 0x0700 at 0xFF8800 selects register 7, and 0x3800 at
    // 0xFF8802 then writes 0x38 to it.
    write8(address, static_cast<uint8_t>(value >> 8));
}

int64_t StMachine::callTime(int64_t k) const {
    // Worked out from k afresh, so the rounding never adds up. At 50 Hz call 0 comes 160,424
    // cycles after rateStart (160,424.94 cut down) and call 49 exactly 8,021,247 after it. rate
    // must not be 0, which holds once start() has succeeded.
    return rateStart + (k + 1) * kStCpuHz / static_cast<int64_t>(rate);
}

// Offers the 68000 the interrupt of the highest level asking: the rate
// routine's call before the MFP at level 6, then the vertical blank.
void StMachine::interrupts() {
    // This is an offer, renewed before each instruction, because the 68000 may have the level
    // masked. The pending flags therefore stay set here, and step() clears them when the interrupt
    // is really taken, using offeredLevel and offeredChannel to know which it was.
    const int32_t channel = mfp.requested();
    if (ratePending) {
        offeredLevel = 6;
        offeredChannel = -1;
        cpu.setInterrupt(6, kRateVector);
    } else if (channel >= 0) {
        offeredLevel = 6;
        offeredChannel = channel;
        cpu.setInterrupt(
            6, static_cast<int32_t>((mfp.vector & 0xF0u) + static_cast<uint32_t>(channel)));
    } else if (vblPending) {
        offeredLevel = 4;
        cpu.setInterrupt(4);
    } else {
        offeredLevel = 0;
        cpu.setInterrupt(0);
    }
}

void StMachine::step() {
    // The processor's pc stands 4 bytes past the instruction about to run, so the hooks below act
    // before that instruction does.
    const uint32_t at = cpu.regs.pc - 4;
    if (at >= strom::kBase && at < strom::kBase + sizeof strom::kCode) {
        if (at == strom::kGemdos || at == strom::kBios || at == strom::kXbios) systemCall(at);
        if (at == strom::kRateEnd) inRate = false;
        if (at == strom::kCrash) {
            stop = StStop::crashed;
            return;
        }
    }
    const int32_t used = cpu.step();
    if (!cpu.regs.stopped || cpu.takenLevel != 0) executed += static_cast<uint64_t>(used);
    // An instruction of 10 cycles moves the clock by 12, while executed counts the 10.
    cycle += (used + 3) & ~3;
    if (cpu.takenLevel == 0) return;
    int8_t source;
    uint64_t event = 0;
    if (offeredLevel == 4) {
        vblPending = false;
        source = kSourceVbl;
    } else if (offeredChannel < 0) {
        ratePending = false;
        inRate = true;
        rateCalledAt = cycle;
        ++callsMade;
        source = kSourceRate;
    } else {
        // The event number is that of the timer's latest event, so several events merged into one
        // pending bit are served under the last number.
        mfp.acknowledge(offeredChannel);
        source = static_cast<int8_t>(offeredChannel);
        event = mfp.raisedEvent(offeredChannel);
    }
    while (servingDepth > 0 && cpu.regs.a[7] > serving[servingDepth - 1].sp) --servingDepth;
    // With eight entries held the oldest is dropped, which keeps the innermost, the one ymWrite()
    // credits.
    if (servingDepth == kMostServing) {
        std::memmove(serving, serving + 1, sizeof serving - sizeof serving[0]);
        --servingDepth;
    }
    // The exception has already pushed its frame, so a7 is the value to compare against later.
    serving[servingDepth++] = {source, cpu.regs.a[7], event};
}

void StMachine::runUntil(int64_t until) {
    while (cycle < until) {
        if (stop != StStop::running) {
            // A stopped machine still reaches the time asked for, so callers that loop on the
            // clock come to an end.
            cycle = until;
            return;
        }
        // The pending flags are single bits: a blank or rate call that falls due while the last is
        // still waiting merges with it.
        if (cycle >= nextVbl) {
            vblPending = true;
            nextVbl = vblTime(++vblCount);
        }
        if (started && cycle >= callTime(callsDue)) {
            ratePending = true;
            ++callsDue;
        }
        if (inRate && cycle - rateCalledAt > kTenSeconds) {
            // The next turn of the loop finds stop set and jumps to the end.
            stop = StStop::stuck;
            continue;
        }
        // Must come before interrupts(), which sees a timer's event only after advance() has
        // raised its channel.
        mfp.advance(cycle);
        interrupts();
        const int32_t mask = (cpu.regs.sr >> 8) & 7;
        // STOP ends on an interrupt above the mask, so with mask 3 both level 4 and level 6 wake
        // it, and with mask 5 only level 6 does.
        if (cpu.regs.stopped && offeredLevel <= mask) {
            // Nothing wakes the 68000 before the next event.
            int64_t next = std::min(until, nextVbl);
            if (started) next = std::min(next, callTime(callsDue));
            next = std::min(next, mfp.nextEvent());
            // At least 4 cycles pass even when an event is already overdue, or the loop would
            // stand still. The clock may thus end slightly past until, as it may after a long
            // instruction.
            cycle = std::max(next, cycle + 4);
            continue;
        }
        step();
    }
}

bool StMachine::start(int32_t number, uint32_t rateHz) {
    M68kRegisters& r = cpu.regs;
    // Supervisor mode with mask 3, which lets the vertical blank and the MFP interrupt the start
    // routine.
    r.sr = 0x2300;
    r.a[7] = kStack;
    r.otherSp = kUserStack;
    r.d[0] = static_cast<uint32_t>(number);
    cpu.jump(strom::kStart);
    const int64_t limit = cycle + kTenSeconds;
    while (cycle < limit && stop == StStop::running) {
        if (r.pc - 4 == strom::kIdle) break;
        // Steps of 4 cycles return after a single instruction or wait, so reaching kIdle is
        // noticed at once and rateStart is exact.
        runUntil(std::min(limit, cycle + 4));
    }
    if (r.pc - 4 != strom::kIdle || stop != StStop::running) return false;
    rate = rateHz;
    rateStart = cycle;
    // Lets runUntil() use callTime(), which divides by rate, so rate and rateStart have to be in
    // place before the machine runs again.
    started = true;
    return true;
}

void StMachine::systemCall(uint32_t stub) {
    M68kRegisters& r = cpu.regs;
    const uint32_t ssp = r.a[7];
    const uint16_t callerSr =
        static_cast<uint16_t>((ram[ssp & (kStRam - 1)] << 8) | ram[(ssp + 1) & (kStRam - 1)]);
    // The trap pushed the status word at ssp and the return address at ssp + 2. A supervisor
    // caller's arguments follow at ssp + 6; a user caller's lie on its own stack. The masks keep
    // the reads inside the RAM.
    const uint32_t args = (callerSr & 0x2000) ? ssp + 6 : r.otherSp;
    const auto word = [this, args](uint32_t k) {
        const uint32_t at = (args + k) & (kStRam - 2);
        return static_cast<uint16_t>((ram[at] << 8) | ram[at + 1]);
    };
    const auto longAt = [&word](uint32_t k) {
        return (static_cast<uint32_t>(word(k)) << 16) | word(k + 2);
    };
    const uint16_t function = word(0);
    uint32_t result = 0;
    if (stub == strom::kGemdos) {
        if (function == 0x20) {  // Super
            result = longAt(2) == 1 ? ((callerSr & 0x2000) ? 0xFFFFFFFF : 0) : ssp + 6;
            // Sets the supervisor bit in the saved status, so that the RTE returns a user caller
            // in supervisor mode.
            if (longAt(2) != 1 && !(callerSr & 0x2000))
                put16(ram + (ssp & (kStRam - 2)), callerSr | 0x2000);
        } else {
            ++unknownCalls;
        }
    } else if (stub == strom::kBios) {
        if (function == 5) {  // Setexc
            const uint32_t at = (static_cast<uint32_t>(word(2)) & 0xFF) * 4;
            result = be32(ram + at);
            // A new address of -1 only asks for the old one.
            if (longAt(4) != 0xFFFFFFFF) put32(ram + at, longAt(4));
        } else {
            ++unknownCalls;
        }
    } else {
        switch (function) {
            case 13:  // Mfpint
                // Channel 13, timer A, has its vector at 0x100 + 52 = 0x134.
                put32(ram + 0x100 + 4 * (word(2) & 15), longAt(4));
                break;
            case 26:    // Jdisint
            case 27: {  // Jenabint
                const uint16_t bit = static_cast<uint16_t>(1u << (word(2) & 15));
                mfp.enabled = function == 27 ? mfp.enabled | bit : mfp.enabled & ~bit;
                mfp.masked = function == 27 ? mfp.masked | bit : mfp.masked & ~bit;
                // The masks are changed without going through mfp.write(), so its rule that a
                // disabled channel cannot be pending is applied here.
                mfp.pending &= mfp.enabled;
                break;
            }
            case 28: {  // Giaccess
                const uint16_t reg = word(4);
                // The selection is put back afterwards, since the call may come between a player's
                // own select and its data write. A register word of 0x87 writes register 7, and
                // 0x07 just reads it.
                const uint8_t was = selected;
                selected = static_cast<uint8_t>(reg & 0x0F);
                if (reg & 0x80) ymWrite(static_cast<uint8_t>(word(2)));
                result = ym[selected] & kKept[selected];
                selected = was;
                break;
            }
            case 29:  // Offgibit
                ym[14] &= static_cast<uint8_t>(word(2));
                break;
            case 30:  // Ongibit
                ym[14] |= static_cast<uint8_t>(word(2));
                break;
            case 31: {  // Xbtimer
                const int32_t t = word(2) & 3;
                static constexpr uint32_t kData[4] = {0x1F, 0x21, 0x23, 0x25};
                // Stopped, loaded, started, as TOS does it.
                if (t < 2) {
                    mfp.write(t == 0 ? 0x19 : 0x1B, 0, cycle);
                } else {
                    // Timers C and D share one control register, C in bits 4-6 and D in bits 0-2,
                    // so the other timer's bits are kept.
                    const uint8_t both = mfp.read(0x1D, cycle);
                    mfp.write(0x1D, static_cast<uint8_t>(t == 2 ? both & 0x07 : both & 0x70),
                              cycle);
                }
                // The timer is stopped at this point, so the data also loads its counter and the
                // first period has full length.
                mfp.write(kData[t], static_cast<uint8_t>(word(6)), cycle);
                if (t < 2) {
                    mfp.write(t == 0 ? 0x19 : 0x1B, static_cast<uint8_t>(word(4)), cycle);
                } else {
                    const uint8_t both = mfp.read(0x1D, cycle);
                    const uint8_t c = static_cast<uint8_t>(word(4) & 7);
                    mfp.write(0x1D,
                              t == 2 ? static_cast<uint8_t>((both & 0x07) | (c << 4))
                                     : static_cast<uint8_t>((both & 0x70) | c),
                              cycle);
                }
                const int32_t channel = StMfp::timerChannel(t);
                // 0 or -1 leaves the handler already installed.
                if (longAt(8) != 0 && longAt(8) != 0xFFFFFFFF)
                    put32(ram + 0x100 + 4 * channel, longAt(8));
                mfp.enabled |= static_cast<uint16_t>(1u << channel);
                mfp.masked |= static_cast<uint16_t>(1u << channel);
                break;
            }
            case 37:  // Vsync: the wait is not kept
                break;
            case 38: {  // Supexec: the function, returning to the call's end
                r.a[7] -= 4;
                // Byte by byte: a stack at the end of the RAM, or past it,
                // keeps what fits.
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t at = (r.a[7] + k) & 0xFFFFFF;
                    if (at < kStRam)
                        ram[at] = static_cast<uint8_t>(strom::kSupexecEnd >> (24 - 8 * k));
                }
                cpu.jump(longAt(2));
                // Leaves early so that d0 keeps what the function returns in it.
                return;
            }
            default:
                ++unknownCalls;
                break;
        }
    }
    r.d[0] = result;
}
