// The list of songs a program plays one after another, each opened when its
// turn comes.
#ifndef TARVONEL_TOOL_SONG_LIST_H
#define TARVONEL_TOOL_SONG_LIST_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Opens the first song from entry `at` on that `open(index)` takes, going
// forward (step 1) or back (step -1), and gives its index in `opened`. A song
// it refuses is marked in `refused` (one flag per entry) and never tried
// again, so the list keeps its length and its numbers: going back steps over
// it, and going back past the first entry goes forward from it instead. Past
// the end going forward it starts over from the first song when `wrap` is
// set. False when no song is left to open: the list has ended.
template <typename Open>
bool openFirstFrom(std::vector<bool>& refused, size_t at, int step, bool wrap, Open open,
                   size_t& opened) {
    const int64_t count = static_cast<int64_t>(refused.size());
    int64_t i = static_cast<int64_t>(at);
    // Every entry is met at most twice: going back, then forward round once.
    for (int64_t steps = 0; steps <= 2 * count + 1; ++steps) {
        if (i < 0) {
            step = 1;
            i = 0;
        }
        if (i >= count) {
            if (step < 0 || !wrap || count == 0) return false;
            i = 0;
        }
        const size_t entry = static_cast<size_t>(i);
        if (!refused[entry]) {
            if (open(entry)) {
                opened = entry;
                return true;
            }
            refused[entry] = true;
        }
        i += step;
    }
    return false;
}

#endif
