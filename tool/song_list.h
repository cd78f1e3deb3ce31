// The list of songs a program plays one after another, each opened when its
// turn comes.
#ifndef TARVONEL_TOOL_SONG_LIST_H
#define TARVONEL_TOOL_SONG_LIST_H

#include <cstddef>
#include <string>
#include <vector>

// Opens the first song from list[at] on that `open(index)` takes, going
// forward (step 1) or back (step -1). Every song it refuses is taken out of
// the list, so that going back never meets it again; going back from the
// first refused song goes forward instead. Past the end going forward it
// starts over from the first song when `wrap` is set. False when no song is
// left to open: the list has ended.
template <typename Open>
bool openFirstFrom(std::vector<std::string>& list, size_t at, int step, bool wrap, Open open) {
    while (!list.empty()) {
        if (at >= list.size()) {
            if (step < 0 || !wrap) return false;
            at = 0;
        }
        if (open(at)) return true;
        list.erase(list.begin() + static_cast<long>(at));
        if (step < 0) {
            if (at == 0)
                step = 1;
            else
                --at;
        }
    }
    return false;
}

#endif
