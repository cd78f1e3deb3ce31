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

// Reads the cases through a cursor that refuses to go past the end.
class Reader {
  public:
    explicit Reader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    bool ok() const { return good; }
    uint8_t u8() {
        if (at >= data.size()) {
            good = false;
            return 0;
        }
        return data[at++];
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    State state() {
        State s;
        uint16_t* const words[] = {&s.pc,  &s.sp,  &s.wz,  &s.ix, &s.iy,
                                   &s.af2, &s.bc2, &s.de2, &s.hl2};
        for (uint16_t* w : words) *w = u16();
        uint8_t* const bytes[] = {&s.a, &s.f, &s.b,  &s.c,  &s.d, &s.e, &s.h,    &s.l,
                                  &s.i, &s.r, &s.im, &s.ei, &s.p, &s.q, &s.iff1, &s.iff2};
        for (uint8_t* b : bytes) *b = u8();
        const uint16_t n = u16();
        for (uint16_t k = 0; k < n && good; ++k) {
            const uint16_t address = u16();
            s.ram.emplace_back(address, u8());
        }
        return s;
    }
    Case next() {
        Case c;
        const uint8_t length = u8();
        for (uint8_t k = 0; k < length; ++k) c.name += static_cast<char>(u8());
        c.before = state();
        c.after = state();
        c.cycles = u16();
        const uint8_t n = u8();
        for (uint8_t k = 0; k < n && good; ++k) {
            Port p;
            p.port = u16();
            p.value = u8();
            p.way = static_cast<char>(u8());
            c.ports.push_back(p);
        }
        return c;
    }

  private:
    std::vector<uint8_t> data;
    size_t at = 0;
    bool good = true;
};

// Every case of the file at path, or none when it is missing or damaged.
inline std::vector<Case> readCases(const char* path) {
    Reader in(readGzip(path));
    std::string magic;
    for (int k = 0; k < 8; ++k) magic += static_cast<char>(in.u8());
    std::vector<Case> cases;
    if (magic != "Z80CASES") return cases;
    const uint32_t count = in.u32();
    for (uint32_t k = 0; k < count; ++k) {
        Case c = in.next();
        if (!in.ok()) return {};
        cases.push_back(std::move(c));
    }
    return cases;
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
