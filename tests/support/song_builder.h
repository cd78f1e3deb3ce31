// Small builders for the tests: song files made in memory, a memory output
// stream and a capture of standard output.
#ifndef TARVONEL_TESTS_SONG_BUILDER_H
#define TARVONEL_TESTS_SONG_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void appendBE(Bytes& out, uint32_t value, int count) {
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

inline void appendText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline void appendBytes(Bytes& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Register value r of frame f in the test songs: distinct for every pair in
// the first 256 frames, so that a byte out of place shows.
inline uint8_t testRegister(uint32_t frame, uint32_t reg) {
    return static_cast<uint8_t>(frame * 16 + reg * 7 + 1);
}

// rows x frames register bytes, register-major (row r holds register r of
// every frame), with the values of testRegister.
inline Bytes interleavedStream(uint32_t frames, uint32_t rows) {
    Bytes out;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t f = 0; f < frames; ++f) out.push_back(testRegister(f, r));
    }
    return out;
}

// The same registers frame-major, 16 bytes a frame; registers at and beyond
// rowsPresent are 0.
inline Bytes frameMajorStream(uint32_t frames, uint32_t rowsPresent = 16) {
    Bytes out;
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t r = 0; r < 16; ++r) out.push_back(r < rowsPresent ? testRegister(f, r) : 0);
    }
    return out;
}

inline Bytes ym3Song(uint32_t frames, uint32_t extraBytes = 0) {
    Bytes out;
    appendText(out, "YM3!");
    appendBytes(out, interleavedStream(frames, 14));
    out.resize(out.size() + extraBytes, 0xEE);
    return out;
}

// The fields of a YM5 or YM6 song file, with the defaults of a plain one.
struct Ym5Song {
    std::string magic = "YM6!";
    std::string check = "VoRtIxE!";
    uint32_t frames = 3;
    uint32_t attributes = 1;
    uint16_t drums = 0;
    uint32_t clock = 2000000;
    uint16_t rate = 50;
    uint32_t loop = 1;
    Bytes skipped;
    Bytes drumBytes;  // the digidrums as stored: each a 4-byte size, then its bytes
    std::string name = "Name";
    std::string author = "Author";
    std::string comment = "Comment";
    bool streamGiven = false;
    Bytes stream;  // the interleaved stream of testRegister when not given
    Bytes trailer;

    Bytes bytes() const {
        Bytes out;
        appendText(out, magic);
        appendText(out, check);
        appendBE(out, frames, 4);
        appendBE(out, attributes, 4);
        appendBE(out, drums, 2);
        appendBE(out, clock, 4);
        appendBE(out, rate, 2);
        appendBE(out, loop, 4);
        appendBE(out, static_cast<uint32_t>(skipped.size()), 2);
        appendBytes(out, skipped);
        appendBytes(out, drumBytes);
        for (const std::string* t : {&name, &author, &comment}) {
            appendText(out, *t);
            out.push_back(0);
        }
        appendBytes(out, streamGiven ? stream : interleavedStream(frames, 16));
        appendBytes(out, trailer);
        return out;
    }
};

// The converted file the loader must write, built field by field.
struct Ym6Output {
    uint32_t frames = 0;
    uint32_t clock = 2000000;
    uint16_t rate = 50;
    uint32_t loop = 0;
    Bytes skipped;
    std::string name, author, comment;
    Bytes frameBytes;

    // The file converted from a plain YM5 or YM6 test song (one whose stream
    // is the interleaved stream of testRegister).
    static Ym6Output of(const Ym5Song& song) {
        Ym6Output out;
        out.frames = song.frames;
        out.clock = song.clock;
        out.rate = song.rate;
        out.loop = song.loop;
        out.skipped = song.skipped;
        out.name = song.name;
        out.author = song.author;
        out.comment = song.comment;
        out.frameBytes = frameMajorStream(song.frames);
        return out;
    }

    Bytes bytes() const {
        Bytes out;
        appendText(out, "YM6!VoRtIxE!");
        appendBE(out, frames, 4);
        appendBE(out, 0, 4);
        appendBE(out, 0, 2);
        appendBE(out, clock, 4);
        appendBE(out, rate, 2);
        appendBE(out, loop, 4);
        appendBE(out, static_cast<uint32_t>(skipped.size()), 2);
        appendBytes(out, skipped);
        for (const std::string* t : {&name, &author, &comment}) {
            appendText(out, *t);
            out.push_back(0);
        }
        appendBytes(out, frameBytes);
        appendText(out, "End!");
        return out;
    }
};

// A FILE* whose bytes end up in memory.
class MemoryStream {
  public:
    MemoryStream() { stream_ = open_memstream(&data_, &size_); }
    ~MemoryStream() {
        if (stream_ != nullptr) std::fclose(stream_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    FILE* get() const { return stream_; }
    Bytes bytes() {
        std::fflush(stream_);
        return Bytes(data_, data_ + size_);
    }

  private:
    FILE* stream_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Captures what is printed on standard output while it lives.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything printed so far; ends the capture.
    std::string text();

  private:
    FILE* file_ = nullptr;
    int savedFd_ = -1;
};

#endif
