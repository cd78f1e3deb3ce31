// The run of an SNDH tune (see song/sndh_run.h).
#include "song/sndh_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "song/heap_block.h"
#include "song/st_machine.h"

namespace {

// Makes an SNDH tune's register rows one period at a time on an emulated ST, and reaches any
// earlier period again by going back to a kept snapshot and running on from there. make and row
// extend the rows in order, while period seeks to one frame and hands out its writes with their
// times; all share one machine, whose place is pos_. Snapshots of the machine are kept as it runs
// forward, sharing unchanged memory pages by reference count, and are thinned when they grow too
// many or too large. Replays rely on the machine doing the same from the same state.
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kPages = kStRam / kPageBytes;
constexpr int32_t kMostMoments = 256;
constexpr uint64_t kMostPageBytes = 64u << 20;

const uint8_t kZeros[kPageBytes] = {};

struct Page {
    // How many moments point to this page; it is freed when the last lets it go.
    int32_t refs;
    uint8_t bytes[kPageBytes];
};

// The machine at the start of period `frame`; a null page is all zeros.
struct Moment {
    int32_t frame = 0;
    StMoment state;
    Page* pages[kPages] = {};
};

class SndhRun final : public ProgramRun {
  public:
    SndhRun(StMachine* machine, int32_t frames, uint32_t rateHz)
        : machine_(machine),
          stated_(frames),
          spacing_(static_cast<int32_t>(10 * rateHz)),
          startCycle_(machine->now()) {
        machine->row(startRow_);
        machine->clearWritten();
        machine->takeWrites();
    }
    ~SndhRun() override {
        while (momentCount_ > 0) letGo(--momentCount_);
    }
    SndhRun(const SndhRun&) = delete;
    SndhRun& operator=(const SndhRun&) = delete;

    // The moment of frame 0, which every run has: false when memory is
    // exhausted.
    bool keepFirst() {
        keepMoment();
        return momentCount_ == 1;
    }

    int32_t frameCount() const override { return stop_ >= 0 ? stop_ : stated_; }

    // Each turn seeks to made_ first, since a call of period may have left the machine elsewhere.
    // A stop in period 300 leaves 300 rows, whatever was asked for. -1 means memory ran out.
    int32_t make(int32_t frames) override {
        frames = std::min(frames, frameCount());
        while (made_ < frames) {
            if (!moveTo(made_) || !runPeriod(false)) break;
            frames = std::min(frames, frameCount());
        }
        return failed_ ? -1 : std::min(made_, frames);
    }

    // The pointer holds only until more rows are made, as growing may move them.
    const uint8_t* row(int32_t k) override {
        if (k < 0) return nullptr;
        if (k >= made_) make(k + 1);
        return k < made_ ? rows_.get() + 16 * static_cast<size_t>(k) : nullptr;
    }

    // out points into this object: the next call that succeeds overwrites its writes. Row k - 1
    // exists by then, because the first pass to k made each row on the way.
    bool period(int32_t k, TimedPeriod& out) override {
        if (k < 0 || k >= frameCount() || !moveTo(k) || !runPeriod(true)) return false;
        out.before = k == 0 ? startRow_ : rows_.get() + 16 * static_cast<size_t>(k - 1);
        out.writes = writes_;
        out.count = writeCount_;
        return true;
    }

    const char* stoppedText() const override { return stoppedText_; }
    uint64_t writesBetween() const override { return machine_->writesBetween; }
    uint64_t unknownCalls() const override { return machine_->unknownCalls; }

  private:
    // Runs period pos, keeping its row the first time and, when asked, its
    // writes; false when the program stops in it or memory is exhausted.
    bool runPeriod(bool keepWrites);
    // Brings the machine to the start of period k, from where it stands or
    // from the last moment at or before k, whichever is nearer.
    bool moveTo(int32_t k);
    void keepMoment();
    void backTo(const Moment& moment);
    void letGo(int32_t index);
    void thin();

    std::unique_ptr<StMachine> machine_;
    const int32_t stated_;
    int32_t spacing_;
    const int64_t startCycle_;
    int32_t pos_ = 0;
    int32_t nextMoment_ = 0;  // the first frame a moment may be kept at
    // The frame the program stopped in, so also the number of whole frames; -1 while no stop is
    // known.
    int32_t stop_ = -1;
    const char* stoppedText_ = nullptr;
    bool failed_ = false;
    uint8_t startRow_[16] = {};
    HeapBytes rows_;
    int32_t made_ = 0, rowCapacity_ = 0;
    Moment* moments_[kMostMoments] = {};
    int32_t momentCount_ = 0;
    uint64_t pageBytes_ = 0;
    uint8_t writes_[4 * StMachine::kMostWrites] = {};
    uint32_t writeCount_ = 0;
};

bool SndhRun::runPeriod(bool keepWrites) {
    // Before the period runs, so that the moment is the state at its start.
    if (pos_ >= nextMoment_) keepMoment();
    StMachine& m = *machine_;
    const int64_t start = m.callTime(pos_ - 1);
    const int64_t end = m.callTime(pos_);
    m.runUntil(end);
    if (m.stopped() != StStop::running) {
        if (stop_ < 0) {
            stop_ = pos_;
            stoppedText_ = ::stoppedText(m.stopped());
        }
        return false;
    }
    if (keepWrites) {
        const int64_t length = std::max<int64_t>(end - start, 1);
        writeCount_ = 0;
        for (int32_t w = 0; w < m.writeCount; ++w) {
            const StMachine::Write& write = m.writes[w];
            // Clamped to the period, so that the position stays below 65536. With 160,000 cycles,
            // a write 40,000 in gives 16384, stored high byte first as 0x40, 0x00.
            const int64_t at = std::clamp<int64_t>(write.cycle - start, 0, length - 1);
            const uint32_t position = static_cast<uint32_t>(at * 65536 / length);
            uint8_t* e = writes_ + 4 * writeCount_++;
            e[0] = static_cast<uint8_t>(position >> 8);
            e[1] = static_cast<uint8_t>(position);
            e[2] = write.reg;
            e[3] = write.value;
        }
    }
    m.takeWrites();
    // False on a replay, whose row is already there.
    if (pos_ == made_) {
        if (made_ == rowCapacity_) {
            // Room for 4096 rows, then doubled, but never beyond the stated frames: 15,000 frames
            // grow as 4096, 8192, 15,000.
            const int32_t grown = std::min(stated_, std::max(2 * rowCapacity_, 4096));
            void* bigger = std::realloc(rows_.get(), 16 * static_cast<size_t>(grown));
            if (bigger == nullptr) {
                failed_ = true;
                return false;
            }
            // realloc has already freed or moved the old block, so the owner must forget it, not
            // free it.
            rows_.release();
            rows_.reset(static_cast<uint8_t*>(bigger));
            rowCapacity_ = grown;
        }
        m.row(rows_.get() + 16 * static_cast<size_t>(made_++));
    }
    m.clearWritten();
    ++pos_;
    return true;
}

bool SndhRun::moveTo(int32_t k) {
    if (k == pos_) return true;
    int32_t best = momentCount_ - 1;
    while (best > 0 && moments_[best]->frame > k) --best;
    // Runs on from where it stands unless k lies behind or a moment lies between. With moments at
    // 0, 500 and 1000, going from 1200 to 700 restores 500 and runs 200 periods.
    if (k < pos_ || moments_[best]->frame > pos_) backTo(*moments_[best]);
    while (pos_ < k) {
        if (!runPeriod(false)) return false;
    }
    return true;
}

// Adds a moment at pos_, which is later than all those kept: nextMoment_ does not go back on a
// seek, so the list stays sorted by frame, as moveTo needs.
void SndhRun::keepMoment() {
    if (momentCount_ == kMostMoments) thin();
    // Tried once for each spacing: without it the seeks run from the
    // moment before.
    nextMoment_ = pos_ + spacing_;
    std::unique_ptr<Moment> moment(new (std::nothrow) Moment);
    if (!moment) return;
    const Moment* last = momentCount_ > 0 ? moments_[momentCount_ - 1] : nullptr;
    const uint8_t* ram = machine_->memory();
    for (uint32_t i = 0; i < kPages; ++i) {
        const uint8_t* now = ram + i * kPageBytes;
        Page* before = last != nullptr ? last->pages[i] : nullptr;
        if (std::memcmp(now, before != nullptr ? before->bytes : kZeros, kPageBytes) == 0) {
            moment->pages[i] = before;
            if (before != nullptr) ++before->refs;
            continue;
        }
        Page* page = reinterpret_cast<Page*>(allocateBlock(sizeof(Page)));
        if (page == nullptr) {
            // Deleting a Moment does not free its pages, so the references taken so far are given
            // back here.
            for (uint32_t j = 0; j < i; ++j) {
                Page* taken = moment->pages[j];
                if (taken != nullptr && --taken->refs == 0) {
                    releaseBlock(taken);
                    pageBytes_ -= sizeof(Page);
                }
            }
            return;
        }
        page->refs = 1;
        std::memcpy(page->bytes, now, kPageBytes);
        pageBytes_ += sizeof(Page);
        moment->pages[i] = page;
    }
    moment->frame = pos_;
    moment->state = machine_->save();
    moments_[momentCount_++] = moment.release();
    while (pageBytes_ > kMostPageBytes && momentCount_ > 2) thin();
    // Set again, since thin may have doubled the spacing.
    nextMoment_ = pos_ + spacing_;
}

// Later moments stay valid and are not made again on the way forward.
void SndhRun::backTo(const Moment& moment) {
    uint8_t* ram = machine_->memory();
    for (uint32_t i = 0; i < kPages; ++i) {
        uint8_t* now = ram + i * kPageBytes;
        const uint8_t* then = moment.pages[i] != nullptr ? moment.pages[i]->bytes : kZeros;
        if (std::memcmp(now, then, kPageBytes) != 0) std::memcpy(now, then, kPageBytes);
    }
    machine_->restore(moment.state);
    pos_ = moment.frame;
}

void SndhRun::letGo(int32_t index) {
    Moment* moment = moments_[index];
    for (Page*& page : moment->pages) {
        if (page != nullptr && --page->refs == 0) {
            releaseBlock(page);
            pageBytes_ -= sizeof(Page);
        }
    }
    delete moment;
    moments_[index] = nullptr;
}

// Lets every other moment go (never the first), doubling the spacing.
void SndhRun::thin() {
    int32_t kept = 1;
    for (int32_t i = 1; i < momentCount_; ++i) {
        if (i % 2 == 1) {
            letGo(i);
        } else {
            // With 256 moments 500 frames apart, those at 0, 1000, up to 127,000 stay, and the
            // next falls at 128,000.
            moments_[kept++] = moments_[i];
        }
    }
    for (int32_t i = kept; i < momentCount_; ++i) moments_[i] = nullptr;
    momentCount_ = kept;
    spacing_ *= 2;
}

}  // namespace

// Takes ownership of a machine already started, even on failure: it is deleted by hand when no run
// was made to own it, otherwise by the run's destructor.
ProgramRun* newSndhRun(StMachine* machine, int32_t frames, uint32_t rateHz) {
    std::unique_ptr<SndhRun> run(new (std::nothrow) SndhRun(machine, frames, rateHz));
    if (!run) {
        delete machine;
        return nullptr;
    }
    return run->keepFirst() ? run.release() : nullptr;
}
