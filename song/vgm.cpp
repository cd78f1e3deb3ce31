#include "song/vgm.h"

#include <algorithm>
#include <cstring>

#include "song/byte_order.h"
#include "song/heap_block.h"
#include "song/song_input.h"
#include "song/song_texts.h"
#include "song/song_value.h"
#include "song/tick_rows.h"
#include "song/vgm_format.h"

namespace {

// The play rate of a VGM song: its log in periods of 882 samples.
constexpr int32_t kPlayRate = 50;
constexpr uint32_t kPeriodSamples = vgm::kSampleRate / kPlayRate;
// The longest log taken: 24 hours.
constexpr uint64_t kMostSamples = uint64_t{24} * 3600 * vgm::kSampleRate;

// The clocks of the other chips a header may set, at their offsets.
struct OtherChip {
    uint32_t at;
    const char* refusal;
};

#define VGM_CHIP(at, name) \
    { at, "the VGM file plays a " name " too; Tarvonel plays only an AY-3-8910-family chip" }
constexpr OtherChip kOtherChips[] = {
    VGM_CHIP(0x0C, "SN76489"),      VGM_CHIP(0x10, "YM2413"),
    VGM_CHIP(0x2C, "YM2612"),       VGM_CHIP(0x30, "YM2151"),
    VGM_CHIP(0x38, "Sega PCM"),     VGM_CHIP(0x40, "RF5C68"),
    VGM_CHIP(0x44, "YM2203"),       VGM_CHIP(0x48, "YM2608"),
    VGM_CHIP(0x4C, "YM2610"),       VGM_CHIP(0x50, "YM3812"),
    VGM_CHIP(0x54, "YM3526"),       VGM_CHIP(0x58, "Y8950"),
    VGM_CHIP(0x5C, "YMF262"),       VGM_CHIP(0x60, "YMF278B"),
    VGM_CHIP(0x64, "YMF271"),       VGM_CHIP(0x68, "YMZ280B"),
    VGM_CHIP(0x6C, "RF5C164"),      VGM_CHIP(0x70, "PWM"),
    VGM_CHIP(0x80, "Game Boy DMG"), VGM_CHIP(0x84, "NES APU"),
    VGM_CHIP(0x88, "MultiPCM"),     VGM_CHIP(0x8C, "uPD7759"),
    VGM_CHIP(0x90, "OKIM6258"),     VGM_CHIP(0x98, "OKIM6295"),
    VGM_CHIP(0x9C, "K051649"),      VGM_CHIP(0xA0, "K054539"),
    VGM_CHIP(0xA4, "HuC6280"),      VGM_CHIP(0xA8, "C140"),
    VGM_CHIP(0xAC, "K053260"),      VGM_CHIP(0xB0, "Pokey"),
    VGM_CHIP(0xB4, "QSound"),       VGM_CHIP(0xB8, "SCSP"),
    VGM_CHIP(0xC0, "WonderSwan"),   VGM_CHIP(0xC4, "Virtual Boy VSU"),
    VGM_CHIP(0xC8, "SAA1099"),      VGM_CHIP(0xCC, "ES5503"),
    VGM_CHIP(0xD0, "ES5506"),       VGM_CHIP(0xD8, "X1-010"),
    VGM_CHIP(0xDC, "C352"),         VGM_CHIP(0xE0, "GA20"),
};
#undef VGM_CHIP

struct VgmWrite {
    uint32_t sample;
    uint8_t reg, value;
};

// The bytes of a command other than a write to the AY or a wait, past its
// first: 0 for one it does not know (a data block's are its own).
uint32_t operandBytes(uint8_t c) {
    if (c >= 0x30 && c <= 0x3F) return 1;
    if (c >= 0x40 && c <= 0x4E) return 2;
    if (c == 0x4F || c == 0x50) return 1;
    if (c >= 0x51 && c <= 0x5F) return 2;
    if (c == 0x68) return 11;
    static constexpr uint8_t kStream[6] = {4, 4, 5, 10, 1, 4};
    if (c >= 0x90 && c <= 0x95) return kStream[c - 0x90];
    if (c >= 0xA1 && c <= 0xBF) return 2;
    if (c >= 0xC0 && c <= 0xDF) return 3;
    if (c >= 0xE0) return 4;
    return 0;
}

// What the header says, read from the file as the version has it.
struct Header {
    uint32_t version = 0;
    uint32_t dataStart = 0, dataEnd = 0;
    uint32_t clock = 0;
    uint8_t type = 0, flags = 0;
    uint32_t loopAt = 0;  // 0: no loop
    uint32_t gd3At = 0;   // 0: no tag
};

// A header field of 4 bytes at `at`: 0 where it lies at or past the data's
// start (or the file's end).
uint32_t field(const uint8_t* data, size_t size, uint32_t dataStart, uint32_t at) {
    if (uint64_t{at} + 4 > dataStart || uint64_t{at} + 4 > size) return 0;
    return readLE32(data + at);
}

// The file's header checked: null, or the reason it is refused.
const char* readHeader(const uint8_t* data, size_t size, Header& h) {
    if (size < vgm::kOldDataStart) return kPlayVgmShortHeader;
    h.version = readLE32(data + vgm::kVersion);
    const uint32_t dataOffset = readLE32(data + vgm::kDataOffset);
    const uint64_t start = h.version >= vgm::kDataOffsetVersion && dataOffset != 0
                               ? uint64_t{vgm::kDataOffset} + dataOffset
                               : vgm::kOldDataStart;
    if (start < vgm::kOldDataStart || start > size) return kPlayVgmDataOutside;
    h.dataStart = static_cast<uint32_t>(start);
    // The data ends where the file says it does, or where the file does.
    const uint64_t eof = uint64_t{vgm::kEofOffset} + readLE32(data + vgm::kEofOffset);
    h.dataEnd = static_cast<uint32_t>(eof > start && eof <= size ? eof : size);

    for (const OtherChip& chip : kOtherChips) {
        if (field(data, size, h.dataStart, chip.at) != 0) return chip.refusal;
    }
    const uint32_t ay =
        h.version >= vgm::kAyVersion ? field(data, size, h.dataStart, vgm::kAyClock) : 0;
    if ((ay & vgm::kClockMask) == 0) return kPlayVgmNoAy;
    if (ay & vgm::kTwoChips) return kPlayVgmTwoAy;
    h.clock = ay & vgm::kClockMask;
    if (vgm::kAyType < h.dataStart) h.type = data[vgm::kAyType];
    if (vgm::kAyFlags < h.dataStart) h.flags = data[vgm::kAyFlags];
    if (h.type > vgm::kLastYmType || (h.type > vgm::kLastAyType && h.type < vgm::kTypeYm2149))
        return kPlayVgmAyType;
    // A YM2149 whose clock-divider pin is held low runs at half its clock.
    if (h.type >= vgm::kTypeYm2149 && (h.flags & vgm::kFlagHalfClock)) h.clock /= 2;

    const uint32_t loop = field(data, size, h.dataStart, vgm::kLoopOffset);
    if (loop != 0) {
        const uint64_t at = uint64_t{vgm::kLoopOffset} + loop;
        if (at < h.dataStart || at >= h.dataEnd) return kPlayVgmLoopOutside;
        h.loopAt = static_cast<uint32_t>(at);
    }
    const uint32_t gd3 = field(data, size, h.dataStart, vgm::kGd3Offset);
    if (gd3 != 0) {
        const uint64_t at = uint64_t{vgm::kGd3Offset} + gd3;
        if (at + 12 > size || std::memcmp(data + at, vgm::kGd3Magic, 4) != 0 ||
            at + 12 + readLE32(data + at + 8) > size)
            return kPlayVgmGd3Lies;
        h.gd3At = static_cast<uint32_t>(at);
    }
    return nullptr;
}

// The log: every write to the AY, with its sample, in order; the samples
// it lasts, where its loop starts, and the most writes of one period. Of
// the writes in the song's periods: how many, and how many a later one of
// the same register in the same period replaces (what frames at the log's
// own rate leave out).
struct Log {
    Grown<VgmWrite> writes;
    uint64_t samples = 0;
    uint64_t loopSample = 0;
    uint32_t mostInPeriod = 0;
    uint64_t periodWrites = 0, merged = 0;
};

const char* readLog(const uint8_t* data, const Header& h, Log& log, LoadError& memory) {
    uint32_t at = h.dataStart;
    bool loopFound = h.loopAt == 0;
    uint64_t period = 0;
    uint32_t inPeriod = 0;
    uint16_t written = 0;  // the registers the period has written
    uint64_t mergedInPeriod = 0;
    while (at < h.dataEnd) {
        if (at == h.loopAt) {
            loopFound = true;
            log.loopSample = log.samples;
        }
        const uint8_t c = data[at];
        const uint32_t left = h.dataEnd - at - 1;
        uint64_t wait = 0;
        uint32_t length = 1;
        if (c == vgm::kEnd) break;
        if (c == vgm::kAyWrite) {
            if (left < 2) return kPlayVgmCutShort;
            length = 3;
            const uint8_t reg = data[at + 1];
            const uint8_t value = data[at + 2];
            // The second chip's writes (register bit 7), which the header
            // does not have, and the I/O ports, are not the sound's.
            if (reg < 14) {
                if (reg == 13 && h.type == vgm::kTypeAy8930 && (value & 0xE0) == 0xA0)
                    return kPlayVgmAy8930Extended;
                if (log.samples / kPeriodSamples != period) {
                    period = log.samples / kPeriodSamples;
                    log.merged += mergedInPeriod;
                    inPeriod = 0;
                    written = 0;
                    mergedInPeriod = 0;
                }
                log.mostInPeriod = std::max(log.mostInPeriod, ++inPeriod);
                if (written & (1u << reg)) ++mergedInPeriod;
                written = static_cast<uint16_t>(written | 1u << reg);
                ++log.periodWrites;
                if (!log.writes.push({static_cast<uint32_t>(log.samples), reg, value})) {
                    memory = LoadError::noMemory;
                    return nullptr;
                }
            }
        } else if (c == vgm::kWait) {
            if (left < 2) return kPlayVgmCutShort;
            length = 3;
            wait = data[at + 1] | (uint32_t{data[at + 2]} << 8);
        } else if (c == vgm::kWait735 || c == vgm::kWait882) {
            wait = c == vgm::kWait735 ? 735 : 882;
        } else if (c >= vgm::kShortWait && c <= 0x8F) {
            // 0x80 to 0x8F: another chip's sample byte, then a wait of 0-15.
            wait = c < 0x80 ? (c & 15) + 1 : (c & 15);
        } else if (c == vgm::kDataBlock) {
            if (left < 6) return kPlayVgmCutShort;
            const uint32_t blockSize = readLE32(data + at + 3) & 0x7FFFFFFF;
            if (blockSize > left - 6) return kPlayVgmCutShort;
            length = 7 + blockSize;
        } else {
            const uint32_t operands = operandBytes(c);
            if (operands == 0) return kPlayVgmUnknownCommand;
            if (left < operands) return kPlayVgmCutShort;
            length = 1 + operands;
        }
        log.samples += wait;
        if (log.samples > kMostSamples) return kPlayVgmTooLong;
        // A loop offset that the commands step over lies inside one.
        if (!loopFound && h.loopAt > at && h.loopAt < at + length) return kPlayVgmLoopInside;
        at += length;
    }
    if (!loopFound) return kPlayVgmLoopOutside;
    if (log.samples == 0) return kPlayVgmNoTime;
    // Writes at the log's very end, in a period past its last, are in no
    // frame.
    if (inPeriod != 0 && period * kPeriodSamples >= log.samples) {
        log.periodWrites -= inPeriod;
    } else {
        log.merged += mergedInPeriod;
    }
    return nullptr;
}

// A GD3 string: UTF-16LE to its 0 word, at most `end`; as UTF-8, into a
// heap text. Gives the position after it.
size_t gd3Text(const uint8_t* data, size_t at, size_t end, HeapText& out) {
    size_t stop = at;
    while (stop + 1 < end && (data[stop] | data[stop + 1]) != 0) stop += 2;
    // At most 3 bytes of UTF-8 for each word (4 for a pair of two).
    out.reset(static_cast<char*>(std::malloc((stop - at) / 2 * 3 + 1)));
    if (!out) return end;
    char* p = out.get();
    for (size_t i = at; i < stop; i += 2) {
        uint32_t c = data[i] | (uint32_t{data[i + 1]} << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < stop) {
            const uint32_t low = data[i + 2] | (uint32_t{data[i + 3]} << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c == '\r') continue;
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *p = '\0';
    return std::min(stop + 2, end);
}

// The GD3 tag's texts into the song: the English title, author and notes
// (the Japanese where the English is empty), the date's year.
bool readGd3(const uint8_t* data, const Header& h, SongValue& song) {
    HeapText texts[vgm::kGd3Strings];
    if (h.gd3At != 0) {
        const size_t end = h.gd3At + 12 + readLE32(data + h.gd3At + 8);
        size_t at = h.gd3At + 12;
        for (HeapText& text : texts) {
            at = gd3Text(data, at, end, text);
            if (!text) return false;
        }
    }
    const auto pick = [&](int english, int japanese) {
        const HeapText& e = texts[english];
        const HeapText& j = texts[japanese];
        return copyText(e && e.get()[0] != '\0' ? e.get() : j ? j.get() : "");
    };
    song.name = pick(vgm::gd3Title, vgm::gd3TitleJapanese);
    song.author = pick(vgm::gd3Author, vgm::gd3AuthorJapanese);
    song.comment = copyText(texts[vgm::gd3Notes] ? texts[vgm::gd3Notes].get() : "");
    // The date's year, where it starts with one ("1987", "1987/05/01").
    if (texts[vgm::gd3Date]) {
        const char* date = texts[vgm::gd3Date].get();
        int32_t year = 0, digits = 0;
        while (digits < 4 && date[digits] >= '0' && date[digits] <= '9')
            year = year * 10 + (date[digits++] - '0');
        if (digits == 4 && (date[4] < '0' || date[4] > '9') && year >= 1000) song.year = year;
    }
    return song.name && song.author && song.comment;
}

// The log played: period k's row is the registers at its end (13 as 0xFF
// where the period did not write it); a period starts from the row before
// and makes its writes at their samples.
//
// State: rows_ holds made_ rows; next_ is the first write after them, and
// regs_ the registers the writes before it leave (13: the last written,
// 0xFF before any), which shape_ keeps for each row made.
class VgmRun final : public ProgramRun {
  public:
    VgmRun(Log&& log, int32_t frames) : log_(static_cast<Log&&>(log)), frames_(frames) {
        std::memset(regs_, 0, sizeof regs_);
        regs_[7] = 0xFF;
        regs_[13] = 0xFF;
    }
    bool init() {
        periodWrites_.reset(allocateBlock(4 * size_t{std::max(log_.mostInPeriod, 1u)}));
        return static_cast<bool>(periodWrites_);
    }

    int32_t frameCount() const override { return frames_; }
    int32_t make(int32_t frames) override {
        frames = std::min(frames, frames_);
        while (made_ < frames) {
            uint8_t row[16];
            const uint64_t end = uint64_t{kPeriodSamples} * static_cast<uint64_t>(made_ + 1);
            uint8_t written13 = 0xFF;
            for (; next_ < log_.writes.size && log_.writes.at(next_)->sample < end; ++next_) {
                const VgmWrite& w = *log_.writes.at(next_);
                regs_[w.reg] = w.value;
                if (w.reg == 13) written13 = w.value;
            }
            std::memcpy(row, regs_, 13);
            row[13] = written13;
            row[14] = row[15] = 0;
            if (!rows_.push(Row{}) || !shapes_.push(regs_[13])) return -1;
            std::memcpy(rows_.at(static_cast<size_t>(made_))->bytes, row, 16);
            ++made_;
        }
        return frames;
    }
    const uint8_t* row(int32_t k) override {
        if (k < 0 || k >= frames_ || make(k + 1) < k + 1) return nullptr;
        return rows_.at(static_cast<size_t>(k))->bytes;
    }
    bool period(int32_t k, TimedPeriod& out) override {
        if (k < 0 || k >= frames_ || make(k) < k) return false;
        if (k == 0) {
            std::memset(before_, 0, sizeof before_);
            before_[7] = 0xFF;
            before_[13] = 0xFF;
        } else {
            std::memcpy(before_, rows_.at(static_cast<size_t>(k - 1))->bytes, 13);
            before_[13] = *shapes_.at(static_cast<size_t>(k - 1));
        }
        const uint64_t start = uint64_t{kPeriodSamples} * static_cast<uint64_t>(k);
        const VgmWrite* first = log_.writes.at(0);
        const VgmWrite* last = first + log_.writes.size;
        const VgmWrite* from = std::lower_bound(
            first, last, start, [](const VgmWrite& w, uint64_t s) { return w.sample < s; });
        uint32_t count = 0;
        uint8_t* p = periodWrites_.get();
        for (; from != last && from->sample < start + kPeriodSamples; ++from, ++count) {
            // The first position whose sample is the write's (the player
            // places a write before the sample its time reaches).
            const uint64_t into = from->sample - start;
            const uint32_t position =
                static_cast<uint32_t>((into * 65536 + kPeriodSamples - 1) / kPeriodSamples);
            *p++ = static_cast<uint8_t>(position >> 8);
            *p++ = static_cast<uint8_t>(position);
            *p++ = from->reg;
            *p++ = from->value;
        }
        out.before = before_;
        out.writes = periodWrites_.get();
        out.count = count;
        return true;
    }
    const char* stoppedText() const override { return nullptr; }
    uint64_t writesBetween() const override { return 0; }
    uint64_t unknownCalls() const override { return 0; }

    // Feeds every write to the sinks, from the start; the frames.
    int32_t feed(TickRows* const* sinks, int32_t n) const {
        uint8_t start[16] = {};
        start[7] = 0xFF;
        for (int32_t i = 0; i < n; ++i) sinks[i]->begin(start, false);
        for (size_t w = 0; w < log_.writes.size; ++w) {
            const VgmWrite& write = *log_.writes.at(w);
            for (int32_t i = 0; i < n; ++i) sinks[i]->write(write.sample, write.reg, write.value);
        }
        for (int32_t i = 0; i < n; ++i) sinks[i]->finish();
        return frames_;
    }

  private:
    struct Row {
        uint8_t bytes[16];
    };
    Log log_;
    const int32_t frames_;
    Grown<Row> rows_;
    Grown<uint8_t> shapes_;
    int32_t made_ = 0;
    size_t next_ = 0;
    uint8_t regs_[14];
    uint8_t before_[14] = {};
    HeapBytes periodWrites_;
};

LoadError refuse(SongValue& song, const char* why) {
    song.refusal = why;
    return LoadError::namedRefusal;
}

}  // namespace

bool isVgm(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "Vgm ", 4) == 0;
}

LoadError decodeVgm(SongInput& input, SongValue& song) {
    const uint8_t* data = input.data();
    const size_t size = static_cast<size_t>(input.size());
    Header h;
    if (const char* why = readHeader(data, size, h)) return refuse(song, why);
    Log log;
    LoadError memory = LoadError::none;
    const char* why = readLog(data, h, log, memory);
    if (memory != LoadError::none) return memory;
    if (why != nullptr) return refuse(song, why);
    if (!readGd3(data, h, song)) return LoadError::noMemory;

    const uint64_t samples = log.samples;
    const uint64_t loopSample = log.loopSample;
    const uint64_t periodWrites = log.periodWrites, merged = log.merged;
    const bool loops = h.loopAt != 0;
    const int32_t frames = static_cast<int32_t>((samples + kPeriodSamples - 1) / kPeriodSamples);
    VgmRun* run = new (std::nothrow) VgmRun(static_cast<Log&&>(log), frames);
    if (run == nullptr) return LoadError::noMemory;
    song.run.reset(run);
    if (!run->init()) return LoadError::noMemory;
    song.typeText = copyText("VGM");
    song.playerText = copyText("VGM register log.");
    if (!song.typeText || !song.playerText) return LoadError::noMemory;
    const int32_t chip = h.type >= vgm::kTypeYm2149 ? CHIP_YM2149 : CHIP_AY8910;
    song.holdProgramRun(frames, SONG_VGM, chip);
    song.clock = h.clock;
    song.playerRate = kPlayRate;
    song.loopFrame = loops ? static_cast<int32_t>(loopSample / kPeriodSamples) : 0;
    if (song.wantedRate == 0) {
        // What the frames at its own rate leave out, for the converter to say.
        song.rateWrites = periodWrites;
        song.mergedWrites = merged;
        return LoadError::none;
    }

    // The converter's frames at a rate of its own.
    RateRecording at;
    const LoadError recorded = recordAtRate(
        song.wantedRate, kPlayRate, frames, vgm::kSampleRate,
        [&](TickRows* const* sinks, int32_t n) { return run->feed(sinks, n); }, at);
    if (recorded != LoadError::none) return recorded;
    const int32_t loopTick =
        loops ? static_cast<int32_t>(loopSample * at.hz / vgm::kSampleRate) : 0;
    song.run.reset();
    song.holdProgramFrames(static_cast<HeapBytes&&>(at.rows), at.ticks, at.ticks, SONG_VGM, chip);
    song.playerRate = static_cast<int32_t>(at.hz);
    song.loopFrame = loopTick < at.ticks ? loopTick : 0;
    song.atWantedRate = true;
    song.rateChosen = at.chosen;
    song.rateWrites = at.writes;
    song.mergedWrites = at.merged;
    return LoadError::none;
}
