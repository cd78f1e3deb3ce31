// Writes buffers to a stream on a thread of its own, so that the program
// renders the next buffer while the last one is written.
//
// Two buffers are used in turn: the caller fills the one that buffer() gives
// and hands it over with write(); buffer() waits until the other has been
// written. The first failure stops all writing; failed() and error() tell
// it. waitUntilWritten() waits for the last write. Used from one thread only, besides
// its own.
#ifndef TARVONEL_TOOL_BACKGROUND_WRITER_H
#define TARVONEL_TOOL_BACKGROUND_WRITER_H

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundWriter {
  public:
    // Buffers of `bytes` bytes each (aligned for any sample type), written
    // to out.
    BackgroundWriter(FILE* out, size_t bytes);
    ~BackgroundWriter() { waitUntilWritten(); }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // The buffer to fill next, once its last write is done.
    uint8_t* buffer();
    // Writes the first count bytes of the buffer buffer() gave.
    void write(size_t count);
    // Waits until everything handed over is written; true when all of it was.
    bool waitUntilWritten();
    bool failed();
    int error();  // the errno of the first failure

  private:
    void run();

    FILE* const out_;
    std::vector<uint8_t> buffers_[2];
    int next_ = 0;  // the buffer the caller fills next

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t pending_[2] = {0, 0};  // Samples handed over and not yet written
    bool busy_[2] = {false, false};
    bool stop_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::thread thread_;  // last: it starts once the rest is made
};

#endif
