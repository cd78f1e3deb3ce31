// Reads a fuzz input as a sequence of small fields. Past the end every field
// reads as 0, so any input drives the target through its whole script.
#ifndef TARVONEL_FUZZ_FUZZ_INPUT_H
#define TARVONEL_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "song/sndh.h"
#include "song/song_formats.h"
#include "song/subsong_facts.h"
#include "song/zx_ay.h"
#include "tarvonel.h"

// Inputs that may rightly claim far more output than a fuzz run should
// make: an LHA member or a VTX stream claiming more than 1 MB unpacked
// (either may honestly make up to 2 GB), and a PSG song whose 0xFE runs open
// more than 100000 frames (one may honestly last a day), and an AY file with
// a song longer than 6 s. The targets pass them over, keeping to what can
// be made many times a second.
inline bool claimsTooMuch(const uint8_t* data, size_t size) {
    auto le32 = [data](size_t at) {
        return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
               uint32_t{data[at + 3]} << 24;
    };
    if (size >= 15 && data[2] == '-' && data[3] == 'l' && le32(11) > (1u << 20)) return true;
    // A VTX header of any of its ids ("ay", "ym", "AY", "YM"), as the loaders
    // tell one (a YM kind's magic is none), with its size where its form has it.
    if (const SongFormat* format = findSongFormat(data, size, true);
        format != nullptr && format->kind == SONG_VTX) {
        const size_t at = data[0] == 'a' || data[0] == 'y' ? 12 : 10;
        if (size >= at + 4 && le32(at) > (1u << 20)) return true;
    }
    // An AY file's program runs for its songs' lengths and fades, frame by
    // frame the same work: songs of more than 6 s (or of no stated length,
    // 3 minutes) cost the fuzzer time and find nothing more.
    if (ZxAyHeader header; readZxAyHeader(data, size, &header)) {
        for (int32_t i = 0; i < header.songCount; ++i) {
            ZxAySong song;
            if (readZxAySong(data, size, header, i, &song) &&
                (song.length == 0 || song.length + song.fade > 300))
                return true;
        }
    }
    // An SNDH file's the same: tunes of more than 6 s, or of none stated.
    if (SndhHeader header; readSndhHeader(data, size, &header)) {
        for (int32_t i = 0; i < header.tunes; ++i) {
            SubsongFacts facts;
            if (sndhSubsong(data, size, i, &facts) &&
                (!facts.lengthKnown || facts.lengthFrames > 6 * static_cast<int32_t>(header.rate)))
                return true;
        }
    }
    if (size >= 4 && data[0] == 'P' && data[1] == 'S' && data[2] == 'G') {
        uint64_t opened = 0;
        for (size_t at = 16; at + 1 < size; ++at) {
            if (data[at] == 0xFE) opened += 4 * uint64_t{data[at + 1]};
        }
        return opened > 100000;
    }
    return false;
}

// A file of several songs (AY, SNDH) as the fuzz targets of each take it:
// by the play loader, every song of it in turn with what the file says of
// it and a little of each rendered, then a seek back and a little more;
// then the converter's load of its second song, at its own rate and at
// 1 kHz. Inputs of more than 1 MB, or of long songs (claimsTooMuch), are
// left out.
inline void fuzzSongsOfAFile(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // The converter's load prints the header it writes.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    static_cast<void>(quiet);
    if (size > (1u << 20) || claimsTooMuch(data, size)) return;
    YmSong* song = songCreate();
    int16_t samples[4410];
    if (songOpenMemory(song, data, static_cast<int32_t>(size))) {
        const int32_t count = songGetSubsongCount(song);
        for (int32_t i = 0; i < count && i < 4; ++i) {
            SubsongInfo info{};
            info.size = sizeof info;
            songGetSubsongInfo(song, i, &info);
            if (!songSetSubsong(song, i)) continue;
            songRead(song, samples, 4410);
            // Back to an earlier moment and on again (an SNDH tune's run
            // restores its machine).
            songSeekExact(song, 20);
            songRead(song, samples, 4410);
        }
    }
    songConvertSubsong(song, 1);
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    // Once more at a rate of the converter's own.
    songConvertRate(song, 1000);
    songLoadMemory(song, data, static_cast<int32_t>(size), nullptr);
    songDestroy(song);
}

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u16() { return u8() | u8() << 8; }
    uint32_t u24() { return u16() | u8() << 16; }
    uint32_t u32() { return u16() | u16() << 16; }

    // The next n bytes (fewer at the end), and how many there are.
    const uint8_t* bytes(size_t n, size_t& got) {
        got = n < size_ - at_ ? n : size_ - at_;
        const uint8_t* p = data_ + at_;
        at_ += got;
        return p;
    }
    size_t left() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Renders and moves a song as a fuzz input's operations say, within a budget
// of samples rendered: 10 operations, each with a 16-bit argument.
class Transport {
  public:
    static constexpr uint32_t kOperations = 10;

    explicit Transport(int32_t mostSamples) : budget_(mostSamples) {}
    bool spent() const { return budget_ <= 0; }

    void step(YmSong* song, uint32_t op, uint32_t arg) {
        switch (op % kOperations) {
            case 0:  // a whole frame period, as the programs ask
            case 1:
                render(song, op % kOperations == 0 ? 882 : static_cast<int32_t>(arg % 20000));
                break;
            case 2:
                songSeek(song, arg * 71u);
                break;
            case 3:
                songPause(song);
                break;
            case 4:
                songPlay(song);
                break;
            case 5:
                songStop(song);
                break;
            case 6:
                songSetLoop(song, static_cast<int32_t>(arg & 1));
                break;
            case 8: {
                // The output: its rate, channels, layout, voices, chip and
                // quality, all from the argument's bits.
                static const int32_t rates[4] = {44100, 48000, 8000, 192000};
                songSetOutput(song, rates[arg & 3], (arg & 4) ? 2 : 1);
                songSetStereo(song, static_cast<int32_t>((arg >> 3) & 7), 80);
                songSetVoiceMask(song, (arg >> 6) & 7);
                songSetChipModel(song, static_cast<int32_t>((arg >> 9) % 3));
                songSetQuality(song, static_cast<int32_t>((arg >> 11) & 1));
                break;
            }
            case 9:
                read(song, static_cast<int32_t>(arg % 20000), (arg & 0x8000) != 0);
                break;
            default: {
                SongInfo info;
                songGetInfo(song, &info);
                songGetPosition(song);
                songIsSeekable(song);
                songGetRegister(song, static_cast<int32_t>(arg % 20) - 3);
                break;
            }
        }
    }

  private:
    // Two channels at most: room for 20000 sample frames of either.
    void render(YmSong* song, int32_t count) {
        static Sample buffer[2 * 20000];
        songRender(song, buffer, count < budget_ ? count : budget_);
        budget_ -= count;
    }

    void read(YmSong* song, int32_t count, bool floats) {
        static float values[2 * 20000];
        static Sample samples[2 * 20000];
        const int32_t n = count < budget_ ? count : budget_;
        if (floats) {
            songReadFloat(song, values, n);
        } else {
            songRead(song, samples, n);
        }
        budget_ -= count + 1;
    }

    int32_t budget_;
};

#endif
