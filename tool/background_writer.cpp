/*
 * Passes output between two threads through a pair of buffers that both sides visit in the same
 * alternating order. write() marks a buffer busy, run() writes it to the stream and clears the
 * mark, and buffer() blocks while the mark stands. The flags change under mutex_, with a notify
 * after each change.
 */
#include "tool/background_writer.h"

#include <cerrno>

BackgroundWriter::BackgroundWriter(FILE* out, size_t bytes)
    : out_(out),
      buffers_{std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)},
      thread_([this] { run(); }) {}

uint8_t* BackgroundWriter::buffer() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_[next_]; });
    return buffers_[next_].data();
}

void BackgroundWriter::write(size_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_[next_] = true;
        pending_[next_] = count;
    }
    changed_.notify_all();
    // Used by the caller's thread alone, so it needs no lock.
    next_ = 1 - next_;
}

void BackgroundWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int turn = 0;; turn = 1 - turn) {
        changed_.wait(lock, [this, turn] { return busy_[turn] || stop_; });
        if (!busy_[turn]) return;  // stopped with nothing left
        const size_t count = pending_[turn];
        const bool skip = failed_;
        // Unlocked during the slow write; busy_[turn] stays true, which keeps buffer() from giving
        // out these bytes.
        lock.unlock();
        bool ok = true;
        int error = 0;
        if (!skip && count > 0) {
            ok = std::fwrite(buffers_[turn].data(), 1, count, out_) == count;
            if (!ok) error = errno;
        }
        lock.lock();
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        // Cleared after a failure too, otherwise buffer() would wait forever.
        busy_[turn] = false;
        changed_.notify_all();
    }
}

bool BackgroundWriter::waitUntilWritten() {
    // False on a repeated call, such as the destructor's.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    return !failed_;
}

bool BackgroundWriter::failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

int BackgroundWriter::error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}
