// The published 68000 vectors in the form tests/data/make_m68k_cases.py
// writes (gzip-compressed): a reader of its cases, and a 68000 set to a
// case's state. The 68000 test runs every case; the 68000 benchmark runs
// one case of each instruction as its even mix.
#ifndef TARVONEL_TESTS_SUPPORT_M68K_CASES_H
#define TARVONEL_TESTS_SUPPORT_M68K_CASES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpu/m68k.h"
#include "tests/support/gzip_file.h"

namespace m68kcases {

struct Run {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

struct State {
    uint32_t d[8], a[7], usp, ssp, pc;
    uint16_t sr, prefetch[2];
    std::vector<Run> ram;
};

struct Case {
    std::string name;
    State before, after;
    uint32_t cycles;
};

// A state and a case, as the file holds them.
inline State readState(ByteCursor& in) {
    State s;
    for (uint32_t& v : s.d) v = in.u32();
    for (uint32_t& v : s.a) v = in.u32();
    s.usp = in.u32();
    s.ssp = in.u32();
    s.pc = in.u32();
    s.sr = in.u16();
    s.prefetch[0] = in.u16();
    s.prefetch[1] = in.u16();
    const uint16_t runs = in.u16();
    for (uint16_t k = 0; k < runs && in.ok(); ++k) {
        Run r;
        r.address = in.u32();
        const uint16_t length = in.u16();
        for (uint16_t b = 0; b < length && in.ok(); ++b) r.bytes.push_back(in.u8());
        s.ram.push_back(std::move(r));
    }
    return s;
}

inline Case readCase(ByteCursor& in) {
    Case c;
    c.name = in.text(in.u8());
    c.before = readState(in);
    c.after = readState(in);
    c.cycles = in.u32();
    return c;
}

// Every case of the file at path, or none when it is missing or damaged.
inline std::vector<Case> readCases(const char* path) {
    return readCaseFile<Case>(path, "M68KCASE", readCase);
}

// The instruction a case runs: its name without the number before it and
// the opcode after ("ADD.w", "Bcc").
inline std::string instructionOf(const Case& c) {
    const size_t first = c.name.find(' ');
    const size_t second = c.name.find(' ', first + 1);
    return c.name.substr(first + 1, second - first - 1);
}

// Sets the 68000 to the state s, its memory (24-bit, ram) to the bytes s
// lists.
inline void load(M68k& m, uint8_t* ram, const State& s) {
    M68kRegisters& r = m.regs;
    for (int i = 0; i < 8; ++i) r.d[i] = s.d[i];
    for (int i = 0; i < 7; ++i) r.a[i] = s.a[i];
    r.sr = s.sr;
    const bool supervisor = (s.sr & 0x2000) != 0;
    r.a[7] = supervisor ? s.ssp : s.usp;
    r.otherSp = supervisor ? s.usp : s.ssp;
    r.pc = s.pc;
    r.ir = s.prefetch[0];
    r.irc = s.prefetch[1];
    r.stopped = false;
    r.halted = false;
    m.fault = false;
    m.traceDue = false;
    for (const Run& run : s.ram)
        for (size_t k = 0; k < run.bytes.size(); ++k)
            ram[(run.address + k) & 0xFFFFFF] = run.bytes[k];
}

}  // namespace m68kcases

#endif
