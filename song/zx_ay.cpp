// The AY file's reader and the Spectrum that runs it (see song/zx_ay.h).

#include "song/zx_ay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cpu/z80.h"
#include "song/heap_block.h"
#include "song/song_input.h"
#include "song/song_value.h"
#include "song/subsong_facts.h"
#include "song/tick_rows.h"
#include "song/vtx_psg.h"

namespace {

constexpr int32_t kFrameT = 69888;    // T-states from one interrupt to the next
constexpr int32_t kInterruptT = 32;   // how long the interrupt line is held
constexpr int64_t kInitT = 35000000;  // 10 s at 3.5 MHz: INIT's limit
constexpr uint16_t kLoop = 4;         // the start-up code's loop, where INIT returns
// A song that states no length plays 3 minutes (and fades over 10 s).
constexpr int32_t kUnknownLength = 3 * 60 * kZxAyRate;
constexpr int32_t kUnknownFade = 10 * kZxAyRate;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The target of the pointer at `at`: false when the pointer or its target
// lies outside the size bytes.
bool follow(const uint8_t* data, size_t size, size_t at, size_t* target) {
    if (at + 2 > size) return false;
    const int64_t to = static_cast<int64_t>(at) + static_cast<int16_t>(be16(data + at));
    if (to < 0 || static_cast<uint64_t>(to) >= size) return false;
    *target = static_cast<size_t>(to);
    return true;
}

// True when the text at `at` ends inside the size bytes.
bool textEnds(const uint8_t* data, size_t size, size_t at) {
    return at < size && std::memchr(data + at, 0, size - at) != nullptr;
}

// The Spectrum around the Z80: its RAM and its ports, where the AY and
// the beeper are.
class Spectrum final : public Z80Ports {
  public:
    Spectrum() : cpu(ram, *this) {}

    // A read of the selected register gives the bits the AY keeps of it.
    uint8_t in(uint16_t port) override {
        static constexpr uint8_t kBits[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                              0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
        if ((port & 0xC002) != 0xC000 || selected > 15) return 0xFF;
        return registers[selected] & kBits[selected];
    }
    void out(uint16_t port, uint8_t value) override {
        if ((port & 0xC002) == 0xC000) {
            selected = value;
        } else if ((port & 0xC002) == 0x8000 && selected < 16) {
            registers[selected] = value;
            if (writes[selected]++ > 0) ++run.droppedWrites;
            run.wroteAy = true;
            for (int32_t i = 0; i < sinkCount; ++i) sinks[i]->write(now, selected, value);
        }
        if ((port & 1) == 0) {
            run.toggledBeeper = run.toggledBeeper || ((value ^ beeper) & 0x10) != 0;
            beeper = value;
        }
    }

    // The frame so far into row (none: null); the next frame starts.
    void store(uint8_t* row) {
        if (row != nullptr) {
            std::memcpy(row, registers, 16);
            if (writes[13] == 0) row[13] = 0xFF;
            maskFrame(row);
        }
        std::memset(writes, 0, sizeof writes);
    }

    uint8_t ram[65536];
    Z80 cpu;
    uint8_t registers[16] = {};
    uint8_t writes[16] = {};  // in the frame
    uint8_t selected = 0;
    uint8_t beeper = 0;
    ZxAyRun run;
    // The sinks of the writes once the song has started, and the T-state
    // of the instruction running, from one frame before the first
    // interrupt.
    TickRows* const* sinks = nullptr;
    int32_t sinkCount = 0;
    uint64_t now = 0;
};

// The T-states of one round of the instruction at pc when it is a jump to
// itself (JR $: 12, JP $: 10), else 0.
int32_t selfJumpRound(const uint8_t* ram, uint16_t pc) {
    if (pc >= 0xFFFD) return 0;
    const uint8_t* const at = ram + pc;
    if (at[0] == 0x18 && at[1] == 0xFE) return 12;
    if (at[0] == 0xC3 && at[1] == (pc & 0xFF) && at[2] == (pc >> 8)) return 10;
    return 0;
}

// The machine as the song's players set it up.
void setUp(Spectrum& m, const uint8_t* data, size_t size, const ZxAySong& song) {
    std::memset(m.ram, 0xC9, 0x0100);
    std::memset(m.ram + 0x0100, 0xFF, 0x3F00);
    std::memset(m.ram + 0x4000, 0x00, 0xC000);
    m.ram[0x0038] = 0xFB;
    uint16_t init = song.init;
    bool first = true;
    for (size_t at = song.blocks; at + 6 <= size; at += 6) {
        const uint16_t address = be16(data + at);
        if (address == 0) break;
        if (first && init == 0) init = address;
        first = false;
        size_t from;
        if (!follow(data, size, at + 4, &from)) continue;
        const size_t length =
            std::min<size_t>({be16(data + at + 2), size_t{65536} - address, size - from});
        std::memcpy(m.ram + address, data + from, length);
    }
    const uint8_t lowInit = static_cast<uint8_t>(init), highInit = static_cast<uint8_t>(init >> 8);
    const uint8_t lowInt = static_cast<uint8_t>(song.interrupt);
    const uint8_t highInt = static_cast<uint8_t>(song.interrupt >> 8);
    if (song.interrupt == 0) {
        const uint8_t code[] = {0xF3, 0xCD, lowInit, highInit, 0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA};
        std::memcpy(m.ram, code, sizeof code);
    } else {
        const uint8_t code[] = {0xF3, 0xCD, lowInit, highInit, 0xED, 0x56, 0xFB,
                                0x76, 0xCD, lowInt,  highInt,  0x18, 0xF7};
        std::memcpy(m.ram, code, sizeof code);
    }
    Z80Registers& r = m.cpu.regs;
    const uint16_t pair = static_cast<uint16_t>((song.hiReg << 8) | song.loReg);
    r.a = song.hiReg;
    r.f = song.loReg;
    r.bc = r.de = r.hl = r.ix = r.iy = pair;
    r.af2 = r.bc2 = r.de2 = r.hl2 = pair;
    r.i = 3;
    r.sp = song.stack;
    r.pc = 0;
}

}  // namespace

bool readZxAyHeader(const uint8_t* data, size_t size, ZxAyHeader* out) {
    if (size < 20 || std::memcmp(data, "ZXAYEMUL", 8) != 0) return false;
    ZxAyHeader h;
    h.specialPlayer = be16(data + 10) != 0;
    h.songCount = data[16] + 1;
    h.firstSong = data[17] < h.songCount ? data[17] : 0;
    if (!follow(data, size, 12, &h.author) || !textEnds(data, size, h.author)) return false;
    if (!follow(data, size, 14, &h.misc) || !textEnds(data, size, h.misc)) return false;
    if (!follow(data, size, 18, &h.songTable)) return false;
    if (h.songTable + 4 * static_cast<size_t>(h.songCount) > size) return false;
    if (out != nullptr) *out = h;
    return true;
}

bool readZxAySong(const uint8_t* data, size_t size, const ZxAyHeader& header, int32_t index,
                  ZxAySong* out) {
    if (index < 0 || index >= header.songCount) return false;
    const size_t entry = header.songTable + 4 * static_cast<size_t>(index);
    ZxAySong s;
    size_t song, points;
    if (!follow(data, size, entry, &s.name) || !textEnds(data, size, s.name)) return false;
    if (!follow(data, size, entry + 2, &song) || song + 14 > size) return false;
    s.length = be16(data + song + 4);
    s.fade = be16(data + song + 6);
    s.hiReg = data[song + 8];
    s.loReg = data[song + 9];
    if (!follow(data, size, song + 10, &points) || points + 6 > size) return false;
    s.stack = be16(data + points);
    s.init = be16(data + points + 2);
    s.interrupt = be16(data + points + 4);
    if (!follow(data, size, song + 12, &s.blocks)) return false;
    *out = s;
    return true;
}

int32_t zxAyFrames(const ZxAySong& song) { return song.length != 0 ? song.length : kUnknownLength; }

bool zxAySubsong(const uint8_t* data, size_t size, int32_t index, SubsongFacts* facts) {
    ZxAyHeader header;
    ZxAySong entry;
    if (!readZxAyHeader(data, size, &header) || !readZxAySong(data, size, header, index, &entry))
        return false;
    facts->name = reinterpret_cast<const char*>(data + entry.name);
    facts->lengthKnown = entry.length != 0;
    facts->lengthFrames = zxAyFrames(entry);
    facts->fadeFrames = entry.length != 0 ? entry.fade : kUnknownFade;
    return true;
}

bool runZxAy(const uint8_t* data, size_t size, const ZxAySong& song, int32_t frames, uint8_t* rows,
             ZxAyRun* run, TickRows* const* sinks, int32_t n) {
    Spectrum* const machine = new (std::nothrow) Spectrum;
    if (machine == nullptr) return false;
    Spectrum& m = *machine;
    setUp(m, data, size, song);
    Z80& cpu = m.cpu;
    int64_t elapsed = 0;  // T-states since the start, for INIT's limit
    int32_t t = 0;        // T-states into the Spectrum's frame
    int32_t done = 0;     // frames recorded
    bool started = false;
    bool returned = false;  // INIT came back to the start-up code's loop
    int64_t origin = 0;     // elapsed at one frame before the first interrupt
    const auto rowAt = [rows](int32_t k) {
        return rows != nullptr ? rows + 16 * static_cast<size_t>(k) : nullptr;
    };
    while (done < frames) {
        if (t >= kFrameT) {
            t -= kFrameT;
            if (started) m.store(rowAt(done++));
            continue;
        }
        // Until its first frame the program has INIT's 10 s; a program that
        // has not started by then never will.
        if (!started && elapsed > kInitT) break;
        Z80Registers& r = cpu.regs;
        // A jump to itself waits as HALT does, one round of the jump a step.
        const int32_t round = r.halted ? 0 : selfJumpRound(m.ram, r.pc);
        int32_t spent;
        if (t < kInterruptT && r.iff1 && !r.afterEi) {
            if (!started && returned) {
                for (int32_t i = 0; i < n; ++i) sinks[i]->begin(m.registers, m.writes[13] != 0);
                m.sinks = sinks;
                m.sinkCount = n;
                origin = elapsed - kFrameT;
                m.store(rows);
                done = 1;
                started = true;
                if (done == frames) break;
            }
            m.now = static_cast<uint64_t>(elapsed - origin);
            spent = cpu.interrupt(0xFF);
            m.run.executedT += static_cast<uint64_t>(spent);
        } else if ((r.halted || round != 0) && !r.iff1) {
            // Waiting with interrupts off: nothing changes any more. The rest
            // of the frames are the registers as they are (a program that had
            // not started never will).
            if (!started) break;
            while (done < frames) m.store(rowAt(done++));
            break;
        } else if (r.halted || round != 0) {
            // The wait to the frame's end, a step at a time (4 T-states a
            // HALT's, a round of the jump), R counting each as the Z80 would.
            const int32_t length = r.halted ? 4 : round;
            const int32_t steps = (kFrameT - t + length - 1) / length;
            r.r = static_cast<uint8_t>((r.r & 0x80) | ((r.r + steps) & 0x7F));
            if (!r.halted) {
                r.wz = r.pc;
                r.q = 0;
                r.afterEi = false;
                r.afterLoadAir = false;
                m.run.executedT += static_cast<uint64_t>(length) * static_cast<uint64_t>(steps);
            }
            spent = length * steps;
        } else {
            m.now = static_cast<uint64_t>(elapsed - origin);
            spent = cpu.step();
            m.run.executedT += static_cast<uint64_t>(spent);
            if (!returned && r.pc == kLoop && r.sp == song.stack) returned = true;
        }
        t += spent;
        elapsed += spent;
    }
    m.run.initReturned = started;
    *run = m.run;
    delete machine;
    return true;
}

LoadError decodeZxAySong(const uint8_t* data, size_t size, int32_t index, SongValue& song) {
    ZxAyHeader header;
    ZxAySong entry;
    if (!readZxAyHeader(data, size, &header)) return LoadError::corrupted;
    if (header.specialPlayer) return LoadError::zxAySpecialPlayer;
    if (index < 0 || index >= header.songCount) index = header.firstSong;
    if (!readZxAySong(data, size, header, index, &entry)) return LoadError::corrupted;

    // The song's length, then its fade, which the program plays on through.
    SubsongFacts facts;
    zxAySubsong(data, size, index, &facts);
    const int32_t frames = facts.lengthFrames + facts.fadeFrames;
    HeapBytes rows(allocateBlock(static_cast<size_t>(frames) * 16));
    if (!rows) return LoadError::noMemory;
    ZxAyRun run;
    if (!runZxAy(data, size, entry, frames, rows.get(), &run)) return LoadError::noMemory;
    if (!run.initReturned) return LoadError::zxAyInitNeverReturns;
    if (!run.wroteAy && run.toggledBeeper) return LoadError::zxAyBeeperOnly;

    song.name = copyText(reinterpret_cast<const char*>(data + entry.name));
    song.author = copyText(reinterpret_cast<const char*>(data + header.author));
    song.comment = copyText(reinterpret_cast<const char*>(data + header.misc));
    song.typeText = copyText("AY (ZX Spectrum)");
    song.playerText = copyText("Z80 player routine.");
    if (!song.name || !song.author || !song.comment || !song.typeText || !song.playerText)
        return LoadError::noMemory;
    song.holdProgramFrames(static_cast<HeapBytes&&>(rows), frames, frames, SONG_AY, CHIP_AY8910);
    song.clock = kZxAyClock;
    song.playerRate = kZxAyRate;
    song.droppedWrites = run.droppedWrites;
    song.droppedBeeper = run.toggledBeeper;
    song.fadeFrames = facts.fadeFrames;
    song.subsongCount = header.songCount;
    song.subsong = index;
    if (song.wantedRate == 0) return LoadError::none;

    // The converter's frames at a rate of its own, the song's length (before
    // its fade) at it: the Spectrum's time runs 69,888 T-states a frame, 50
    // frames a second of the song's.
    RateRecording at;
    const LoadError recorded = recordAtRate(
        song.wantedRate, kZxAyRate, facts.lengthFrames, uint64_t{kFrameT} * kZxAyRate,
        [&](TickRows* const* sinks, int32_t n) {
            ZxAyRun again;
            if (!runZxAy(data, size, entry, facts.lengthFrames, nullptr, &again, sinks, n))
                return -1;
            return facts.lengthFrames;
        },
        at);
    if (recorded != LoadError::none) return recorded;
    song.holdProgramFrames(static_cast<HeapBytes&&>(at.rows), at.ticks, at.ticks, SONG_AY,
                           CHIP_AY8910);
    song.playerRate = static_cast<int32_t>(at.hz);
    song.fadeFrames = 0;
    song.droppedWrites = 0;
    song.atWantedRate = true;
    song.rateChosen = at.chosen;
    song.rateWrites = at.writes;
    song.mergedWrites = at.merged;
    return LoadError::none;
}

LoadError decodeZxAy(SongInput& input, SongValue& song) {
    const uint8_t* data = input.data();
    const size_t size = static_cast<size_t>(input.size());
    const LoadError error = decodeZxAySong(data, size, song.wanted, song);
    if (error != LoadError::none) return error;
    // The file stays with the song, for its other songs and what it says of
    // each.
    return song.keepSource(data, size) ? LoadError::none : LoadError::noMemory;
}
