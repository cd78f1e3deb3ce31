// The Z80 against the published per-instruction vectors (tests/data, made by
// tests/data/make_z80_cases.py): 25 cases for each of its 1,604 instruction
// sequences, each the whole state before and after one instruction, its
// T-states and its port traffic. One test runs them all and names every
// sequence that fails, with its first failing case.

#include "cpu/z80.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/z80_cases.h"

namespace {

using z80cases::Case;
using z80cases::load;
using z80cases::Port;
using z80cases::State;

// The case's port reads given in order; every access noted.
class CasePorts : public Z80Ports {
  public:
    explicit CasePorts(const std::vector<Port>& expected) : given(expected) {}
    uint8_t in(uint16_t port) override {
        uint8_t value = 0xFF;
        for (size_t k = next; k < given.size(); ++k) {
            if (given[k].way == 'r') {
                value = given[k].value;
                next = k + 1;
                break;
            }
        }
        seen.push_back({port, value, 'r'});
        return value;
    }
    void out(uint16_t port, uint8_t value) override { seen.push_back({port, value, 'w'}); }
    std::vector<Port> seen;

  private:
    const std::vector<Port>& given;
    size_t next = 0;
};

std::string differences(const Z80& z, const State& s, const Case& c, int32_t cycles,
                        const std::vector<Port>& seen) {
    const Z80Registers& r = z.regs;
    std::ostringstream out;
    const auto check = [&out](const char* name, unsigned got, unsigned want) {
        if (got != want) out << ' ' << name << ' ' << got << '/' << want;
    };
    check("pc", r.pc, s.pc);
    check("sp", r.sp, s.sp);
    check("wz", r.wz, s.wz);
    check("ix", r.ix, s.ix);
    check("iy", r.iy, s.iy);
    check("af'", r.af2, s.af2);
    check("bc'", r.bc2, s.bc2);
    check("de'", r.de2, s.de2);
    check("hl'", r.hl2, s.hl2);
    check("a", r.a, s.a);
    check("f", r.f, s.f);
    check("bc", r.bc, static_cast<unsigned>((s.b << 8) | s.c));
    check("de", r.de, static_cast<unsigned>((s.d << 8) | s.e));
    check("hl", r.hl, static_cast<unsigned>((s.h << 8) | s.l));
    check("i", r.i, s.i);
    check("r", r.r, s.r);
    check("im", r.im, s.im);
    check("ei", r.afterEi, s.ei);
    check("p", r.afterLoadAir, s.p);
    check("q", r.q, s.q);
    check("iff1", r.iff1, s.iff1);
    check("iff2", r.iff2, s.iff2);
    for (const auto& [address, byte] : s.ram) {
        if (z.mem[address] != byte)
            out << " mem[" << address << "] " << unsigned{z.mem[address]} << '/' << unsigned{byte};
    }
    check("T-states", static_cast<unsigned>(cycles), static_cast<unsigned>(c.cycles));
    bool portsSame = seen.size() == c.ports.size();
    for (size_t k = 0; portsSame && k < seen.size(); ++k)
        portsSame = seen[k].port == c.ports[k].port && seen[k].value == c.ports[k].value &&
                    seen[k].way == c.ports[k].way;
    if (!portsSame) out << " ports (" << seen.size() << " of " << c.ports.size() << " or other)";
    return out.str();
}

TEST(Z80, EveryPublishedCasePasses) {
    const std::vector<Case> cases = z80cases::readCases(TARVONEL_TEST_DATA "/z80_cases.bin.gz");
    ASSERT_GT(cases.size(), 40000u) << "the cases file is missing or damaged";

    std::vector<uint8_t> memory(65536);
    // Per sequence (the name's opcode part): cases failed, the first one.
    std::map<std::string, std::pair<int, std::string>> failed;
    for (const Case& c : cases) {
        std::fill(memory.begin(), memory.end(), uint8_t{0});
        CasePorts ports(c.ports);
        Z80 z(memory.data(), ports);
        load(z, c.before);
        const int32_t cycles = z.step();
        const std::string wrong = differences(z, c.after, c, cycles, ports.seen);
        if (!wrong.empty()) {
            auto& entry = failed[c.name.substr(0, c.name.rfind(' '))];
            if (entry.first++ == 0) entry.second = c.name + ":" + wrong;
        }
    }
    std::ostringstream report;
    for (const auto& [sequence, entry] : failed)
        report << "\n  " << entry.first << " of 25: " << entry.second;
    EXPECT_TRUE(failed.empty()) << failed.size() << " instruction sequences fail:" << report.str();
}

}  // namespace

class NoPorts : public Z80Ports {
  public:
    uint8_t in(uint16_t) override { return 0xFF; }
    void out(uint16_t, uint8_t) override {}
};

// What the vectors do not hold: the maskable interrupt in each mode, its
// delay after EI, and HALT's wait, as a player's frame loop meets them.
TEST(Z80, TakesInterruptsAsTheModesSay) {
    struct Mode {
        const char* name;
        uint8_t setMode;  // the ED opcode that sets it
        uint8_t bus;
        uint16_t to;
        int32_t cycles;
    };
    const Mode modes[] = {
        {"mode 0, RST 38h on the bus", 0x46, 0xFF, 0x0038, 13},
        {"mode 0, RST 08h on the bus", 0x46, 0xCF, 0x0008, 13},
        {"mode 0, no RST on the bus", 0x46, 0x00, 0x0038, 13},
        {"mode 1", 0x56, 0x12, 0x0038, 13},
        {"mode 2, the vector at I x 256 + bus", 0x5E, 0xFE, 0x4321, 19},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        std::vector<uint8_t> memory(65536, 0);
        // IM n; LD A,0x80; LD I,A; EI; HALT, and the vector at 0x80FE.
        const uint8_t program[] = {0xED, m.setMode, 0x3E, 0x80, 0xED, 0x47, 0xFB, 0x76};
        std::copy(std::begin(program), std::end(program), memory.begin());
        memory[0x80FE] = 0x21;
        memory[0x80FF] = 0x43;
        NoPorts ports;
        Z80 z(memory.data(), ports);
        z.regs.sp = 0xF000;
        for (int k = 0; k < 3; ++k) z.step();
        EXPECT_EQ(z.interrupt(m.bus), 0) << "interrupts are off after a reset";
        EXPECT_EQ(z.step(), 4);  // EI
        EXPECT_EQ(z.interrupt(m.bus), 0) << "not taken straight after EI";
        EXPECT_EQ(z.step(), 4);  // HALT
        EXPECT_TRUE(z.regs.halted);
        const uint8_t r = z.regs.r;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(z.step(), 4);
            EXPECT_EQ(z.regs.pc, 8) << "a halted Z80 stays past its HALT";
        }
        EXPECT_EQ(z.regs.r, static_cast<uint8_t>(r + 3)) << "R counts the waits";
        EXPECT_EQ(z.interrupt(m.bus), m.cycles);
        EXPECT_FALSE(z.regs.halted);
        EXPECT_FALSE(z.regs.iff1);
        EXPECT_FALSE(z.regs.iff2);
        EXPECT_EQ(z.regs.pc, m.to);
        EXPECT_EQ(z.regs.wz, m.to);
        EXPECT_EQ(z.regs.sp, 0xEFFE);
        EXPECT_EQ(memory[0xEFFE] | (memory[0xEFFF] << 8), 8) << "returns past the HALT";
        EXPECT_EQ(z.interrupt(m.bus), 0) << "an interrupt turns interrupts off";
    }
}
