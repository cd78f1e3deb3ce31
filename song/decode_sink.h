// DecodeSink: where a decoder's findings go while it reads a song.
//
// The decoders are the same for both loads; what becomes of what they find
// is the sink's. The converter's sink prints each header field on standard
// output and writes the converted YM6 file's header, texts, frames and
// trailer into the output stream (when there is one), call by call, so the
// order of the console lines and of the output bytes is the order of the
// calls. The play loader's sink is silent and takes every refusal as the
// song's last error.
//
// The calls, in the order a converted file is made:
//   begin()    the file's first 12 bytes, "YM6!VoRtIxE!"
//   show()     a header field's line on the console, before the field
//   write()    a header field: frames, attributes, drums, clock, player
//              rate, loop frame and skip count
//   bytes()    the bytes the skip count passes over
//   text()     the name, author and comment, each shown and written
//   frames()   the frames, 16 bytes each, frame-major
//   finish()   the trailer "End!"
// A refusal may come between any two calls.
#ifndef TARVONEL_SONG_DECODE_SINK_H
#define TARVONEL_SONG_DECODE_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

class DecodeSink {
  public:
    virtual ~DecodeSink() = default;

    // True for the converter's load: it takes only the kinds and attributes
    // it converts, and refuses the others with a printed line.
    virtual bool converts() const = 0;

    virtual void begin() = 0;
    // Shows "LABEL:%d \r\n" with value.
    virtual void show(const char* label, int32_t value) = 0;
    // Writes the low `bytes` bytes (1 to 4) of value, most significant first.
    virtual void write(uint32_t value, int bytes) = 0;
    virtual void bytes(const uint8_t* data, size_t count) = 0;
    // A text shown after its label ("Song name:") and written with its NUL.
    virtual void text(const char* label, const char* text) = 0;
    // The register stream was short by `missing` bytes, read as 0.
    virtual void streamShort(uint64_t missing) = 0;
    // A YM5 or YM6 song's 8-byte check string is not the standard one; the
    // converted file gets the standard one.
    virtual void checkStringReplaced(const uint8_t* found) = 0;
    virtual void frames(const uint8_t* rows, size_t count) = 0;
    // Ends the file; false when it could not all be written.
    virtual bool finish() = 0;

    // A kind, attributes or drums the load does not take: printed by the
    // converter's sink; the play loader's gives the message back, to become
    // the last error (null when it printed it).
    virtual const char* refuse(const char* message) = 0;
};

// The converter's sink: prints on standard output and writes into output,
// which may be null (the song is then loaded and printed, not written).
class ConverterSink : public DecodeSink {
  public:
    explicit ConverterSink(FILE* output) : output_(output) {}
    bool converts() const override { return true; }
    void begin() override;
    void show(const char* label, int32_t value) override;
    void write(uint32_t value, int bytes) override;
    void bytes(const uint8_t* data, size_t count) override;
    void text(const char* label, const char* text) override;
    void streamShort(uint64_t missing) override;
    void checkStringReplaced(const uint8_t* found) override;
    void frames(const uint8_t* rows, size_t count) override;
    bool finish() override;
    const char* refuse(const char* message) override;

  private:
    FILE* output_;
};

// The play loader's sink: nothing is printed or written.
class SilentSink : public DecodeSink {
  public:
    bool converts() const override { return false; }
    void begin() override {}
    void show(const char*, int32_t) override {}
    void write(uint32_t, int) override {}
    void bytes(const uint8_t*, size_t) override {}
    void text(const char*, const char*) override {}
    void streamShort(uint64_t) override {}
    void checkStringReplaced(const uint8_t*) override {}
    void frames(const uint8_t*, size_t) override {}
    bool finish() override { return true; }
    const char* refuse(const char* message) override { return message; }
};

#endif
