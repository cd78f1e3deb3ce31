#include "tool/song_queue.h"

#include "tool/console_text.h"
#include "tool/song_list.h"

void SongQueue::setList(std::vector<std::string> list, bool wrap) {
    list_ = std::move(list);
    refused_.assign(list_.size(), false);
    wrap_ = wrap;
}

bool SongQueue::startFrom(size_t at, int step) {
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

std::string SongQueue::title() const {
    if (song_ == nullptr) return "";
    const std::string title = titleOf(song_, list_[index_]);
    if (list_.size() <= 1) return title;
    return std::to_string(index_ + 1) + "/" + std::to_string(list_.size()) + "  " + title;
}
