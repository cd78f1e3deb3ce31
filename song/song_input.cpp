#include "song/song_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Moves the file's position to offset; false when it cannot be moved there.
bool seekTo(FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
#if defined(_WIN32)
    return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

SongInput::Result SongInput::hold(uint64_t end) {
    if (end > size_) return Result::beyondEnd;
    if (end <= held_) return Result::ok;
    // Grow in steps that at least double, so that a decoder asking for a
    // little more at a time reads the file a bounded number of times.
    const uint64_t target = std::min(size_, std::max(end, 2 * held_));
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(block_.get(), static_cast<size_t>(target)));
    if (grown == nullptr) return Result::noMemory;
    static_cast<void>(block_.release());
    block_.reset(grown);
    if (next_ != held_ && !seekTo(file_, held_)) return Result::unreadable;
    const size_t want = static_cast<size_t>(target - held_);
    const size_t got = std::fread(block_.get() + held_, 1, want, file_);
    next_ = held_ + got;
    if (got != want) return Result::unreadable;
    held_ = target;
    return Result::ok;
}

SongInput::Result SongInput::read(uint64_t offset, uint64_t count, uint8_t* out) {
    if (offset > size_ || count > size_ - offset) return Result::beyondEnd;
    if (count == 0) return Result::ok;
    if (offset + count <= held_) {
        std::memcpy(out, block_.get() + offset, static_cast<size_t>(count));
        return Result::ok;
    }
    // Whatever lies in the part held comes from there, the rest from the file.
    uint64_t from = offset;
    if (from < held_) {
        const uint64_t inBlock = held_ - from;
        std::memcpy(out, block_.get() + from, static_cast<size_t>(inBlock));
        out += inBlock;
        count -= inBlock;
        from = held_;
    }
    if (next_ != from && !seekTo(file_, from)) return Result::unreadable;
    const size_t got = std::fread(out, 1, static_cast<size_t>(count), file_);
    next_ = from + got;
    return got == count ? Result::ok : Result::unreadable;
}
