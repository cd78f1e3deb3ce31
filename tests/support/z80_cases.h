// The published Z80 vectors in the form tests/data/make_z80_cases.py
// writes (gzip-compressed): a reader of its cases, and a Z80 set to a
// case's state. The Z80 test runs every case; the Z80 benchmark runs one
// case of each instruction sequence as its even mix of opcodes.
#ifndef TARVONEL_TESTS_SUPPORT_Z80_CASES_H
#define TARVONEL_TESTS_SUPPORT_Z80_CASES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpu/z80.h"
#include "tests/support/gzip_file.h"

namespace z80cases {

struct State {
    uint16_t pc, sp, wz, ix, iy, af2, bc2, de2, hl2;
    uint8_t a, f, b, c, d, e, h, l, i, r, im, ei, p, q, iff1, iff2;
    std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct Port {
    uint16_t port;
    uint8_t value;
    char way;
};

struct Case {
    std::string name;
    State before, after;
    int32_t cycles;
    std::vector<Port> ports;
};

// A state and a case, as the file holds them.
inline State readState(ByteCursor& in) {
    State s;
    uint16_t* const words[] = {&s.pc, &s.sp, &s.wz, &s.ix, &s.iy, &s.af2, &s.bc2, &s.de2, &s.hl2};
    for (uint16_t* w : words) *w = in.u16();
    uint8_t* const bytes[] = {&s.a, &s.f, &s.b,  &s.c,  &s.d, &s.e, &s.h,    &s.l,
                              &s.i, &s.r, &s.im, &s.ei, &s.p, &s.q, &s.iff1, &s.iff2};
    for (uint8_t* b : bytes) *b = in.u8();
    const uint16_t n = in.u16();
    for (uint16_t k = 0; k < n && in.ok(); ++k) {
        const uint16_t address = in.u16();
        s.ram.emplace_back(address, in.u8());
    }
    return s;
}

inline Case readCase(ByteCursor& in) {
    Case c;
    c.name = in.text(in.u8());
    c.before = readState(in);
    c.after = readState(in);
    c.cycles = in.u16();
    const uint8_t n = in.u8();
    for (uint8_t k = 0; k < n && in.ok(); ++k) {
        Port p;
        p.port = in.u16();
        p.value = in.u8();
        p.way = static_cast<char>(in.u8());
        c.ports.push_back(p);
    }
    return c;
}

// Every case of the file at path, or none when it is missing or damaged.
inline std::vector<Case> readCases(const char* path) {
    return readCaseFile<Case>(path, "Z80CASES", readCase);
}

// Sets the Z80 to the state s, its memory to the bytes s lists.
inline void load(Z80& z, const State& s) {
    Z80Registers& r = z.regs;
    r.pc = s.pc;
    r.sp = s.sp;
    r.wz = s.wz;
    r.ix = s.ix;
    r.iy = s.iy;
    r.af2 = s.af2;
    r.bc2 = s.bc2;
    r.de2 = s.de2;
    r.hl2 = s.hl2;
    r.a = s.a;
    r.f = s.f;
    r.bc = static_cast<uint16_t>((s.b << 8) | s.c);
    r.de = static_cast<uint16_t>((s.d << 8) | s.e);
    r.hl = static_cast<uint16_t>((s.h << 8) | s.l);
    r.i = s.i;
    r.r = s.r;
    r.im = s.im;
    r.afterEi = s.ei != 0;
    r.afterLoadAir = s.p != 0;
    r.q = s.q;
    r.iff1 = s.iff1 != 0;
    r.iff2 = s.iff2 != 0;
    r.halted = false;
    for (const auto& [address, byte] : s.ram) z.mem[address] = byte;
}

// What differs from the expected state, as "name got/expected" words.
}  // namespace z80cases

#endif
