// An SNDH tune's timer effects as YM6 effects (see song/sndh_effects.h).
#include "song/sndh_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "song/st_machine.h"

namespace {

constexpr int32_t kTimerChannels[4] = {13, 8, 5, 4};  // timers A to D
constexpr int32_t kPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};
constexpr int32_t kMostDrums = 32;
constexpr uint32_t kLeastDrumLevels = 4;
constexpr uint32_t kMostDrumLevels = 65536;
// A period's writes looked at; a period with more keeps its registers.
constexpr int32_t kMostPeriodWrites = 16384;

enum class Kind : uint8_t { none, sid, drum, buzzer };

// An effect a frame may carry: one timer's in that frame.
struct Candidate {
    Kind kind = Kind::none;
    int8_t voice = -1;
    uint8_t mode = 0, data = 0, level = 0;
    int32_t run = -1;  // a drum's finished run
    uint32_t covers = 0;
};

// A drum's levels, in the pool of finished runs, and the timer's data
// that plays them.
struct FinishedRun {
    size_t at;
    uint32_t length;
    uint8_t mode, data;
};

// A drum in the making: one timer's writes to one voice's volume, a level
// for each of the timer's events.
struct DrumRun {
    bool active = false, tooLong = false;
    int8_t voice = -1;
    uint8_t mode = 0, data = 0;
    int32_t startFrame = 0;
    double period = 0;  // cycles between the timer's events
    int64_t lastCycle = 0;
    uint64_t lastEvent = 0;  // the timer's event of the last level
    uint32_t writes = 0;
    size_t at = 0;  // its levels' start in the pool
};

double timerPeriod(uint8_t mode, uint8_t data) {
    return static_cast<double>(kPrescalers[mode] * data) * static_cast<double>(kStCpuHz) /
           static_cast<double>(kMfpHz);
}

class Recorder {
  public:
    Recorder(int32_t frames, uint32_t rateHz, SndhEffects& out)
        : frames_(frames), rateHz_(static_cast<double>(rateHz)), out_(out) {
        std::fill(numbers_, numbers_ + kMostDrums, -1);
    }

    bool prepare() {
        candidates_.reset(allocateBlock(static_cast<size_t>(frames_) * 4 * sizeof(Candidate)));
        writes_.reset(allocateBlock(kMostPeriodWrites * sizeof(StMachine::Write)));
        out_.rows.reset(allocateBlock(static_cast<size_t>(std::max(frames_, 1)) * 16));
        if (!candidates_ || !writes_ || !out_.rows) return false;
        for (int32_t i = 0; i < 4 * frames_; ++i) new (candidate(i / 4, i % 4)) Candidate;
        return true;
    }

    // Takes a write the period made.
    void take(const StMachine::Write& write) {
        if (count_ == kMostPeriodWrites) {
            overflow_ = true;
            return;
        }
        periodWrites()[count_++] = write;
    }

    // Frame k ends with the machine's registers: its row, and its timers'
    // writes looked at. False when memory is exhausted.
    bool endFrame(int32_t k, const StMachine& m, int64_t end);
    // The runs still going are finished, and the effects kept are written
    // into the rows. False when memory is exhausted.
    bool finish(int32_t made);

  private:
    Candidate* candidate(int32_t frame, int32_t timer) {
        return reinterpret_cast<Candidate*>(candidates_.get()) + 4 * static_cast<size_t>(frame) +
               timer;
    }
    StMachine::Write* periodWrites() { return reinterpret_cast<StMachine::Write*>(writes_.get()); }
    bool feedDrum(int32_t t, int8_t voice, uint8_t mode, uint8_t data,
                  const StMachine::Write& write, int32_t frame);
    bool endRun(int32_t t);
    int32_t drumNumber(int32_t index);
    void writeSlot(uint8_t* row, int32_t slot, const Candidate& c, int32_t voice, uint8_t level);
    void holdDrum(int32_t k, int32_t voice, const FinishedRun& run, int32_t made);

    const int32_t frames_;
    const double rateHz_;
    SndhEffects& out_;
    HeapBytes candidates_, writes_;
    int32_t count_ = 0;
    bool overflow_ = false;
    DrumRun runs_[4];
    Grown<uint8_t> pool_;
    Grown<FinishedRun> finished_;  // each drum once, at most kMostDrums
    int32_t numbers_[kMostDrums];  // each one's in the drum table, -1 before
};

bool Recorder::endFrame(int32_t k, const StMachine& m, int64_t end) {
    uint8_t* row = out_.rows.get() + 16 * static_cast<size_t>(k);
    m.row(row);
    const StMachine::Write* ws = periodWrites();
    for (int32_t t = 0; t < 4; ++t) {
        const int8_t channel = static_cast<int8_t>(kTimerChannels[t]);
        int32_t n = 0, first = -1;
        bool sameRegister = true, sameValue = true, levels = true;
        for (int32_t i = 0; i < count_; ++i) {
            if (ws[i].source != channel) continue;
            if (first < 0) first = i;
            ++n;
            sameRegister = sameRegister && ws[i].reg == ws[first].reg;
            sameValue = sameValue && ws[i].value == ws[first].value;
            levels = levels && ws[i].value <= 15;
        }
        out_.made.timerWrites += static_cast<uint64_t>(n);
        uint8_t mode, data;
        m.timerSetting(t, &mode, &data);
        const bool timed = mode >= 1 && mode <= 7 && data != 0 && !overflow_;
        if (n == 0 || !timed || !sameRegister) {
            // A pause of the timer's writes ends a drum after two events.
            DrumRun& run = runs_[t];
            if (run.active &&
                (n != 0 || static_cast<double>(end - run.lastCycle) > 2.5 * run.period))
                if (!endRun(t)) return false;
            continue;
        }
        const uint8_t reg = ws[first].reg;
        Candidate& c = *candidate(k, t);
        if (reg == 13 && sameValue) {
            if (!endRun(t)) return false;
            c = {Kind::buzzer,
                 -1,
                 mode,
                 data,
                 static_cast<uint8_t>(ws[first].value & 15),
                 -1,
                 static_cast<uint32_t>(n)};
            continue;
        }
        if (reg < 8 || reg > 10 || !levels) {
            if (!endRun(t)) return false;
            continue;
        }
        const int8_t voice = static_cast<int8_t>(reg - 8);
        // A SID: one level and 0 in turn, event after event.
        uint8_t high = 0;
        bool toggles = n >= 2;
        for (int32_t i = first, last = -1; i < count_ && toggles; ++i) {
            if (ws[i].source != channel) continue;
            if (ws[i].value != 0) high = high == 0 ? ws[i].value : high;
            toggles = (ws[i].value == 0 || ws[i].value == high) &&
                      (last < 0 || ws[i].value != ws[last].value);
            last = i;
        }
        if (toggles && high != 0 && !runs_[t].active) {
            c = {Kind::sid, voice, mode, data, high, -1, static_cast<uint32_t>(n)};
            continue;
        }
        for (int32_t i = first; i < count_; ++i) {
            if (ws[i].source != channel) continue;
            if (!feedDrum(t, voice, mode, data, ws[i], k)) return false;
        }
    }
    count_ = 0;
    overflow_ = false;
    return true;
}

bool Recorder::feedDrum(int32_t t, int8_t voice, uint8_t mode, uint8_t data,
                        const StMachine::Write& write, int32_t frame) {
    DrumRun& run = runs_[t];
    const int64_t cycle = write.cycle;
    const uint8_t level = write.value;
    const double period = timerPeriod(mode, data);
    if (run.active && (run.voice != voice || run.mode != mode || run.data != data ||
                       static_cast<double>(cycle - run.lastCycle) > 2.5 * period)) {
        if (!endRun(t)) return false;
    }
    if (!run.active) {
        run = DrumRun{};
        run.active = true;
        run.voice = voice;
        run.mode = mode;
        run.data = data;
        run.period = period;
        run.startFrame = frame;
        run.lastCycle = cycle;
        run.lastEvent = write.event;
        run.writes = 1;
        run.at = pool_.size;
        return pool_.push(level);
    }
    ++run.writes;
    // By the timer's own events, so that a write its handler made late (the
    // rate routine holding the interrupt back) keeps its place.
    const int64_t events =
        write.event > run.lastEvent ? static_cast<int64_t>(write.event - run.lastEvent) : 0;
    run.lastCycle = cycle;
    if (run.tooLong) return true;
    run.lastEvent = std::max(write.event, run.lastEvent);
    if (events <= 0) {
        *pool_.at(pool_.size - 1) = level;  // two writes at one event: the last
        return true;
    }
    const uint8_t held = *pool_.at(pool_.size - 1);
    for (int64_t e = 1; e < events; ++e)
        if (!pool_.push(held)) return false;
    if (!pool_.push(level)) return false;
    if (pool_.size - run.at > kMostDrumLevels) run.tooLong = true;
    return true;
}

// A run that ended is a drum of its start frame, when it is one: kept once
// however often it plays, and only while the drum table has room.
bool Recorder::endRun(int32_t t) {
    DrumRun& run = runs_[t];
    if (!run.active) return true;
    run.active = false;
    const size_t length = pool_.size - run.at;
    if (run.tooLong || length < kLeastDrumLevels) {
        pool_.size = run.at;
        return true;
    }
    int32_t same = -1;
    for (size_t i = 0; i < finished_.size && same < 0; ++i) {
        const FinishedRun& f = *finished_.at(i);
        if (f.length == length && f.mode == run.mode && f.data == run.data &&
            std::memcmp(pool_.at(f.at), pool_.at(run.at), length) == 0)
            same = static_cast<int32_t>(i);
    }
    if (same >= 0 || finished_.size == kMostDrums) pool_.size = run.at;
    if (same < 0 && finished_.size == kMostDrums) return true;
    if (same < 0) {
        same = static_cast<int32_t>(finished_.size);
        if (!finished_.push({run.at, static_cast<uint32_t>(length), run.mode, run.data}))
            return false;
    }
    Candidate& c = *candidate(run.startFrame, t);
    c = {Kind::drum, run.voice, run.mode, run.data, 0, same, run.writes};
    return true;
}

// The drum table's number of a finished run, given the first time it is
// kept.
int32_t Recorder::drumNumber(int32_t index) {
    if (numbers_[index] >= 0) return numbers_[index];
    const FinishedRun& run = *finished_.at(static_cast<size_t>(index));
    size_t at = 0;
    for (int32_t d = 0; d < out_.made.drumCount; ++d) at += out_.made.drumSizes[d];
    void* bigger = std::realloc(out_.made.drumLevels.get(), at + run.length);
    if (bigger == nullptr) return -1;
    out_.made.drumLevels.release();
    out_.made.drumLevels.reset(static_cast<uint8_t*>(bigger));
    std::memcpy(out_.made.drumLevels.get() + at, pool_.at(run.at), run.length);
    out_.made.drumSizes[out_.made.drumCount] = run.length;
    numbers_[index] = out_.made.drumCount;
    return out_.made.drumCount++;
}

// A YM6 slot (0: bytes 1, 6 and 14; 1: bytes 3, 8 and 15): its code (the
// voice and the effect), the timer's prescaler and count, and the voice's
// volume byte's level.
void Recorder::writeSlot(uint8_t* row, int32_t slot, const Candidate& c, int32_t voice,
                         uint8_t level) {
    static constexpr uint8_t kEffectCode[] = {0, 0, 1, 3};  // none, SID, drum, buzzer
    const int32_t codeAt = slot == 0 ? 1 : 3, selectorAt = slot == 0 ? 6 : 8;
    const int32_t countAt = slot == 0 ? 14 : 15;
    const uint8_t code =
        static_cast<uint8_t>((kEffectCode[static_cast<int32_t>(c.kind)] << 6) | ((voice + 1) << 4));
    row[codeAt] = static_cast<uint8_t>((row[codeAt] & 0x0F) | code);
    row[selectorAt] = static_cast<uint8_t>((row[selectorAt] & 0x1F) | (c.mode << 5));
    row[countAt] = c.data;
    uint8_t& volume = row[8 + voice];
    volume = c.kind == Kind::buzzer ? static_cast<uint8_t>((volume & 0xF0) | level)
                                    : static_cast<uint8_t>((volume & 0xE0) | level);
}

// The frames a kept drum plays on through: each sets the voice's volume to
// the level the drum plays at its start, so that the frame's write does not
// break into the drum. Frame j starts (j - k) / rate seconds into it.
void Recorder::holdDrum(int32_t k, int32_t voice, const FinishedRun& run, int32_t made) {
    const double levelsPerFrame = static_cast<double>(kMfpHz) /
                                  (kPrescalers[run.mode] * static_cast<double>(run.data)) / rateHz_;
    for (int32_t j = k + 1; j < made; ++j) {
        const double at = (j - k) * levelsPerFrame;
        if (at >= run.length) break;
        uint8_t& volume = out_.rows.get()[16 * static_cast<size_t>(j) + 8 + voice];
        volume =
            static_cast<uint8_t>((volume & 0xE0) | *pool_.at(run.at + static_cast<size_t>(at)));
    }
}

bool Recorder::finish(int32_t made) {
    for (int32_t t = 0; t < 4; ++t)
        if (!endRun(t)) return false;
    for (int32_t k = 0; k < made; ++k) {
        Candidate* held[4];
        int32_t n = 0;
        for (int32_t t = 0; t < 4; ++t)
            if (candidate(k, t)->kind != Kind::none) held[n++] = candidate(k, t);
        std::stable_sort(held, held + n, [](const Candidate* a, const Candidate* b) {
            return a->covers > b->covers;
        });
        uint8_t* row = out_.rows.get() + 16 * static_cast<size_t>(k);
        int32_t slots = 0;
        uint32_t voices = 0;
        for (int32_t i = 0; i < n && slots < 2; ++i) {
            const Candidate& c = *held[i];
            int32_t voice = c.voice;
            uint8_t level = c.level;
            if (c.kind == Kind::buzzer) {
                // The voice it names holds its shape: one that plays the
                // envelope.
                voice = -1;
                for (int32_t v = 2; v >= 0 && voice < 0; --v)
                    if (!(voices & (1u << v)) && (row[8 + v] & 0x10)) voice = v;
                if (voice < 0) continue;
            } else if (voices & (1u << voice)) {
                continue;
            }
            if (c.kind == Kind::drum) {
                const FinishedRun& run = *finished_.at(static_cast<size_t>(c.run));
                const int32_t number = drumNumber(c.run);
                if (number < 0) continue;
                level = static_cast<uint8_t>(number);
                ++out_.made.drumStarts;
                holdDrum(k, voice, run, made);
            }
            writeSlot(row, slots++, c, voice, level);
            voices |= 1u << voice;
            out_.made.heldWrites += c.covers;
            if (c.kind == Kind::sid) ++out_.made.sidFrames;
            if (c.kind == Kind::buzzer) {
                ++out_.made.buzzerFrames;
                row[13] = 0xFF;  // the buzzer restarts the envelope itself
            }
        }
    }
    out_.frames = made;
    return true;
}

}  // namespace

LoadError recordSndhEffects(const uint8_t* data, size_t size, int32_t index, uint32_t rateHz,
                            int32_t frames, SndhEffects& out) {
    std::unique_ptr<StMachine> m(StMachine::create(data, size));
    std::unique_ptr<Recorder> recorder(new (std::nothrow) Recorder(frames, rateHz, out));
    if (!m || !recorder || !recorder->prepare()) return LoadError::noMemory;
    if (!m->start(index + 1, rateHz)) return LoadError::sndhStartNeverReturns;
    m->clearWritten();
    m->takeWrites();
    int32_t k = 0;
    for (; k < frames; ++k) {
        const int64_t end = m->callTime(k);
        m->runTaking(end, [&recorder](const StMachine::Write& w) { recorder->take(w); });
        if (m->stopped() != StStop::running) {
            out.stoppedText = stoppedText(m->stopped());
            break;
        }
        if (!recorder->endFrame(k, *m, end)) return LoadError::noMemory;
        m->clearWritten();
    }
    return recorder->finish(k) ? LoadError::none : LoadError::noMemory;
}
