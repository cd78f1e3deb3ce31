/*
 * Steps through a list of paths with at most one song open. next() and previous() first look for
 * another song inside the open file, and only then call startFrom, which drops the file and
 * searches the list with openFirstFrom. The open callback must be set before that search. Each
 * success raises started_, a restart of the same song included.
 */
#include "tool/song_queue.h"

#include "tool/console_text.h"
#include "tool/song_list.h"

void SongQueue::setList(std::vector<std::string> list, bool wrap) {
    list_ = std::move(list);
    titles_.clear();
    refused_.assign(list_.size(), false);
    wrap_ = wrap;
}

void SongQueue::setList(const std::vector<ListEntry>& list, bool wrap) {
    std::vector<std::string> paths;
    for (const ListEntry& e : list) paths.push_back(e.path);
    setList(std::move(paths), wrap);
    // Added after the call above, which clears the titles.
    for (const ListEntry& e : list) titles_.push_back(e.title);
}

bool SongQueue::startFrom(size_t at, int step) {
    // The old song goes before the next is opened, so a search that finds nothing leaves no song
    // playing. index_ then keeps its old value.
    songDestroy(song_);
    song_ = nullptr;
    size_t opened = 0;
    const auto tryOpen = [this](size_t i) {
        song_ = open_(list_[i]);
        return song_ != nullptr;
    };
    if (!openFirstFrom(refused_, at, step, wrap_, tryOpen, opened)) return false;
    index_ = opened;
    ++started_;
    return true;
}

bool SongQueue::next() {
    if (song_ != nullptr) {
        for (int32_t s = songGetSubsong(song_) + 1; s < songGetSubsongCount(song_); ++s) {
            if (songSetSubsong(song_, s)) {
                ++started_;
                return true;
            }
        }
    }
    // May be one past the last entry; openFirstFrom then starts over or reports the end.
    return startFrom(index_ + 1, 1);
}

bool SongQueue::previous() {
    if (song_ != nullptr) {
        for (int32_t s = songGetSubsong(song_) - 1; s >= 0; --s) {
            if (songSetSubsong(song_, s)) {
                ++started_;
                return true;
            }
        }
        // The list's first song again: its start, the same song of its file.
        if (index_ == 0 && songSetSubsong(song_, songGetSubsong(song_))) {
            ++started_;
            return true;
        }
    }
    // index_ is unsigned, so 0 is handled apart: taking 1 from it would give a huge index.
    return index_ == 0 ? startFrom(0, 1) : startFrom(index_ - 1, -1);
}

std::string SongQueue::title() const {
    if (song_ == nullptr) return "";
    std::string title = index_ < titles_.size() && !titles_[index_].empty()
                            ? printable(titles_[index_].c_str())
                            : titleOf(song_, list_[index_]);
    const int32_t songs = songGetSubsongCount(song_);
    if (songs > 1)
        title += "  (song " + std::to_string(songGetSubsong(song_) + 1) + "/" +
                 std::to_string(songs) + ")";
    if (list_.size() <= 1) return title;
    return std::to_string(index_ + 1) + "/" + std::to_string(list_.size()) + "  " + title;
}
