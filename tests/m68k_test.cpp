// The 68000 against the published per-instruction vectors (tests/data, made
// by tests/data/make_m68k_cases.py): 200 cases for each instruction and
// size, each the whole state before and after one instruction (registers,
// the prefetch queue, the memory it touches) and its clock cycles, address
// errors included as the processor takes them. One test runs them all and
// names every instruction that fails, with its first failing case.

#include "cpu/m68k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/m68k_cases.h"

namespace {

using m68kcases::Case;
using m68kcases::Run;
using m68kcases::State;

// No case reaches past its RAM; a bus call is a fault of the core.
class NoBus : public M68kBus {
  public:
    uint8_t read8(uint32_t) override { return calls++, 0; }
    uint16_t read16(uint32_t) override { return calls++, 0; }
    void write8(uint32_t, uint8_t) override { ++calls; }
    void write16(uint32_t, uint16_t) override { ++calls; }
    int calls = 0;
};

std::string differences(const M68k& m, const uint8_t* ram, const State& s, uint32_t cycles,
                        uint32_t wantCycles) {
    const M68kRegisters& r = m.regs;
    std::ostringstream out;
    out << std::hex;
    const auto check = [&out](const char* name, uint32_t got, uint32_t want) {
        if (got != want) out << ' ' << name << ' ' << got << '/' << want;
    };
    static const char* const dNames[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char* const aNames[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    for (int i = 0; i < 8; ++i) check(dNames[i], r.d[i], s.d[i]);
    for (int i = 0; i < 7; ++i) check(aNames[i], r.a[i], s.a[i]);
    check("usp", r.usp(), s.usp);
    check("ssp", r.ssp(), s.ssp);
    check("sr", r.sr, s.sr);
    check("pc", r.pc, s.pc);
    check("ir", r.ir, s.prefetch[0]);
    check("irc", r.irc, s.prefetch[1]);
    for (const Run& run : s.ram)
        for (size_t k = 0; k < run.bytes.size(); ++k) {
            const uint32_t at = (run.address + static_cast<uint32_t>(k)) & 0xFFFFFF;
            if (ram[at] != run.bytes[k])
                out << " [" << at << "] " << unsigned{ram[at]} << '/' << unsigned{run.bytes[k]};
        }
    out << std::dec;
    if (cycles != wantCycles) out << " cycles " << cycles << '/' << wantCycles;
    return out.str();
}

// Whether a case ends in the address error's handler: its vector is among
// the case's memory and the queue is filled from where it points.
bool takesAddressError(const Case& c) {
    uint32_t vector = 0;
    int found = 0;
    for (const m68kcases::Run& run : c.before.ram)
        for (size_t k = 0; k < run.bytes.size(); ++k) {
            const uint32_t at = run.address + static_cast<uint32_t>(k);
            if (at >= 12 && at < 16) {
                vector = (vector << 8) | run.bytes[k];
                ++found;
            }
        }
    return found == 4 && c.after.pc == vector + 4;
}

TEST(M68kTest, EveryCaseOfEveryInstructionGivesTheStateAndCycles) {
    const std::vector<Case> cases = m68kcases::readCases(TARVONEL_TEST_DATA "/m68k_cases.bin.gz");
    ASSERT_EQ(cases.size(), 127u * 200u) << "tests/data/m68k_cases.bin.gz is missing or damaged";
    std::unique_ptr<uint8_t[]> ram(new uint8_t[1 << 24]());
    NoBus bus;
    M68k m(ram.get(), 1 << 24, bus);
    struct Failures {
        int count = 0, addressErrors = 0;
        std::string first, firstPlain;  // the first, and the first without an address error
    };
    std::map<std::string, Failures> failed;
    for (const Case& c : cases) {
        m68kcases::load(m, ram.get(), c.before);
        const uint32_t cycles = static_cast<uint32_t>(m.step());
        const std::string wrong = differences(m, ram.get(), c.after, cycles, c.cycles);
        if (!wrong.empty()) {
            Failures& f = failed[m68kcases::instructionOf(c)];
            if (f.count++ == 0) f.first = c.name + ":" + wrong;
            if (takesAddressError(c)) {
                ++f.addressErrors;
            } else if (f.firstPlain.empty()) {
                f.firstPlain = c.name + ":" + wrong;
            }
        }
        // Back to zeros, so that no case sees another's memory.
        for (const State* s : {&c.before, &c.after})
            for (const m68kcases::Run& run : s->ram)
                for (size_t k = 0; k < run.bytes.size(); ++k) ram[(run.address + k) & 0xFFFFFF] = 0;
    }
    EXPECT_EQ(bus.calls, 0);
    int total = 0;
    for (const auto& [name, f] : failed) {
        total += f.count;
        ADD_FAILURE() << name << ": " << f.count << " of 200 fail (" << f.addressErrors
                      << " address errors); first " << f.first
                      << (f.firstPlain.empty() || f.firstPlain == f.first
                              ? ""
                              : "; first plain " + f.firstPlain);
    }
    EXPECT_EQ(total, 0) << "cases failing, of " << cases.size();
}

}  // namespace
