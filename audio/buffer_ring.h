// The queue of buffers a system device holds: the written buffers not yet
// played, oldest first, in a ring of fixed slots. Both system devices (ALSA
// and the Windows wave functions) keep theirs in one of these.
//
// Threads: every call takes the ring's own lock; none waits.
#ifndef TARVONEL_AUDIO_BUFFER_RING_H
#define TARVONEL_AUDIO_BUFFER_RING_H

#include <cstdint>
#include <mutex>

template <class Slot, int kSlots = 8>
class BufferRing {
  public:
    // Adds a slot behind the others, made by make(slot, first) (first: the
    // ring was empty; make gives false to leave the slot out); false when
    // the ring is full or make refuses.
    template <class Make>
    bool push(Make make) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kSlots) return false;
        Slot& slot = slots_[(first_ + count_) % kSlots];
        slot = Slot{};
        if (!make(slot, count_ == 0)) return false;
        ++count_;
        return true;
    }

    // Runs look(oldest) on the oldest slot, if there is one, and forgets it
    // when look gives true. Gives false when the ring is empty.
    template <class Look>
    bool withOldest(Look look) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == 0) return false;
        if (look(slots_[first_])) {
            first_ = (first_ + 1) % kSlots;
            --count_;
        }
        return true;
    }

    bool empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0;
    }

  private:
    std::mutex mutex_;
    Slot slots_[kSlots] = {};
    int first_ = 0;  // the oldest slot
    int count_ = 0;
};

#endif
