// An Atari ST of our own around an SNDH tune: 4 MB of RAM, the 68000
// (cpu/m68k.h) at 8,021,247 Hz, the YM2149 at 0xFF8800, the MFP
// (song/st_mfp.h), the vertical blank at 50 Hz, and the little of TOS that
// SNDH players call (song/st_rom.s and the system calls here).
//
// The tune is loaded at 0x10000, the 68000 runs in supervisor mode with
// its stack below 0x10000. start() calls the start routine with the
// tune's number in d0; once it returns, the machine's own interrupt (level
// 6, vector 0xC0) calls the rate routine at exactly the rate asked for,
// the first call one period after the return. Between interrupts the
// 68000 waits in STOP, and the machine skips the wait to the next event.
//
// Time: cycles from the machine's start, each instruction's rounded up to
// a multiple of 4, as the ST's bus rounds each access.
//
// Bounds: the start routine has 10 s of the machine's time to return; a
// rate routine still running 10 s after its call, a jump to the handler of
// an exception nothing serves, or a touch of the STe's DMA sound stops the
// program (stopped() says why), and the machine runs on without it.
#ifndef TARVONEL_SONG_ST_MACHINE_H
#define TARVONEL_SONG_ST_MACHINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cpu/m68k.h"
#include "song/st_mfp.h"

inline constexpr uint32_t kStYmClock = 2000000;
inline constexpr uint32_t kStLoad = 0x10000;
inline constexpr uint32_t kStRam = 4u << 20;

// Why the program stopped, and its words (null for running).
enum class StStop : uint8_t { running, stuck, crashed, dmaSound };
const char* stoppedText(StStop why);

// Everything an ST carries from one moment to the next beside its RAM and
// its 68000, which saving and restoring copy whole.
class StMachineState {
  public:
    // The YM's registers as written, and which of 0-13 were written since
    // the last clearWritten().
    uint8_t ym[16] = {};
    uint16_t written = 0;
    void clearWritten() { written = 0; }
    // YM writes made outside the rate routine after the start returned.
    uint64_t writesBetween = 0;
    // Writes past kMostWrites in one stretch between takeWrites() calls.
    uint64_t lost = 0;
    // System calls the stubs do not know, which returned 0.
    uint64_t unknownCalls = 0;
    // Cycles the 68000 ran instructions and exceptions for (not STOP's
    // waits).
    uint64_t executed = 0;

  protected:
    StMfp mfp;
    int64_t cycle = 0;
    int64_t nextVbl = 0;
    int64_t vblCount = 0;
    bool vblPending = false;
    // The rate routine's calls.
    uint32_t rate = 0;
    int64_t rateStart = 0, callsDue = 0, callsMade = 0;
    bool ratePending = false, inRate = false;
    int64_t rateCalledAt = 0;
    bool started = false;
    uint8_t selected = 0;
    StStop stop = StStop::running;
    // What the interrupt offered to the 68000 was: 4 the vertical blank, 6
    // the rate call (channel -1) or an MFP channel.
    int32_t offeredLevel = 0, offeredChannel = -1;
    // The interrupts being served, innermost last: what each serves (a
    // WriteSource) and the supervisor stack pointer its exception left,
    // which its RTE takes back above. Deeper ones are not told apart.
    struct Serving {
        int8_t source;
        uint32_t sp;
        uint64_t event;  // a timer's: the number of the event it serves
    };
    static constexpr int32_t kMostServing = 8;
    Serving serving[kMostServing] = {};
    int32_t servingDepth = 0;
};

// What made a write to the YM: an MFP channel's handler (0-15: timer A is
// 13, B 8, C 5, D 4), or one of these.
enum WriteSource : int8_t {
    kSourceProgram = -1,  // the start routine, or code outside every interrupt
    kSourceRate = -2,     // the rate routine
    kSourceVbl = -3,      // the vertical blank's handler
};

// A moment of a machine, without its RAM (whose pages the caller keeps).
struct StMoment {
    StMachineState machine;
    M68kState cpu;
};

class StMachine final : public M68kBus, public StMachineState {
  public:
    // A machine with the size bytes of the tune loaded; null when they do
    // not fit or memory is exhausted. Delete it when done.
    static StMachine* create(const uint8_t* tune, size_t size);

    // Calls the start routine of tune `number` (from 1), then sets the rate
    // routine's calls going at rateHz (1 to 1000). False when it did not
    // return within 10 s, or stopped.
    bool start(int32_t number, uint32_t rateHz);

    // Runs the machine to cycle `until`.
    void runUntil(int64_t until);
    // The cycle of the rate routine's call k (from 0).
    int64_t callTime(int64_t k) const;

    // Runs to cycle `until` a millisecond at a time, giving each write to
    // take(const Write&) and then letting it go, so that none is lost to the
    // buffer however many the program makes.
    template <typename Take>
    void runTaking(int64_t until, Take&& take) {
        while (cycle < until) {
            runUntil(std::min(until, cycle + kStCpuHz / 1000));
            for (int32_t w = 0; w < writeCount; ++w) take(writes[w]);
            takeWrites();
        }
    }

    // The registers as a frame's row holds them: 0-13 with only the bits
    // the YM keeps (the rest would be a YM6's effect bits), 13 as 0xFF
    // where it was not written since the last clearWritten(), two zero
    // bytes.
    void row(uint8_t out[16]) const;

    int64_t now() const { return cycle; }
    StStop stopped() const { return stop; }

    // The writes to registers 0-13 since the last takeWrites(), at their
    // cycles, up to kMostWrites of them (the rest are counted in lost).
    struct Write {
        int64_t cycle;
        uint8_t reg, value;
        int8_t source;   // a WriteSource
        uint64_t event;  // a timer's source: the number of the event served
    };
    static constexpr int32_t kMostWrites = 4096;
    Write writes[kMostWrites];
    int32_t writeCount = 0;
    void takeWrites() { writeCount = 0; }

    // The state between two instructions, and a return to one saved. The
    // RAM (kStRam bytes at memory()) is the caller's to save and restore
    // with it; writes not yet taken are not part of a moment.
    StMoment save() const { return {*this, cpu.save()}; }
    void restore(const StMoment& moment) {
        static_cast<StMachineState&>(*this) = moment.machine;
        cpu.restore(moment.cpu);
        writeCount = 0;
    }
    uint8_t* memory() { return ram; }
    // Timer t's (0 A to 3 D) mode (0 stopped, 1-7 delay mode with
    // prescalers 4, 10, 16, 50, 64, 100 and 200) and data (0: 256).
    void timerSetting(int32_t t, uint8_t* mode, uint8_t* data) const {
        mfp.timerSetting(t, mode, data);
    }

    uint8_t read8(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    void write8(uint32_t address, uint8_t value) override;
    void write16(uint32_t address, uint16_t value) override;

    ~StMachine();
    StMachine(const StMachine&) = delete;
    StMachine& operator=(const StMachine&) = delete;

  private:
    StMachine(uint8_t* memory);
    void step();
    void interrupts();
    void systemCall(uint32_t stub);
    void ymWrite(uint8_t value);

    uint8_t* ram;
    M68k cpu;
};

#endif
