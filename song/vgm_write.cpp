#include "song/vgm_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/frame_player.h"
#include "song/song_value.h"
#include "song/vgm_format.h"

namespace {

// The file as it is made: bytes pushed at its end, header fields set in
// place once known. `ok` turns false, and stays so, when memory runs out.
struct FileBytes {
    Grown<uint8_t>& bytes;
    bool ok = true;

    void put(uint8_t b) { ok = ok && bytes.push(b); }
    void put16(uint32_t v) {
        put(static_cast<uint8_t>(v));
        put(static_cast<uint8_t>(v >> 8));
    }
    void put32(uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size); }
    void set32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) *bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    }
};

// Waits of n samples: 1 to 16 in one byte, a 60th and a 50th of a second in
// one byte each, otherwise 16-bit counts.
void putWait(FileBytes& file, uint64_t n) {
    while (n > 0) {
        if (n <= 16) {
            file.put(static_cast<uint8_t>(vgm::kShortWait + n - 1));
            return;
        }
        if (n == 735 || n == 882) {
            file.put(n == 735 ? vgm::kWait735 : vgm::kWait882);
            return;
        }
        // Never leave a remainder of 0 to 16 that a long wait would have
        // taken whole: at most 65535 at a time.
        const uint64_t part = n > 65535 ? 65535 : n;
        file.put(vgm::kWait);
        file.put16(static_cast<uint32_t>(part));
        n -= part;
    }
}

// The next code point of a text: UTF-8 where its bytes are that, otherwise
// the byte alone as Latin-1 (the texts of older songs).
uint32_t nextCodePoint(const unsigned char*& p) {
    const uint32_t b = *p;
    int more = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b < 0x80 || more == 0) {
        ++p;
        return b;
    }
    uint32_t c = b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return b;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    const bool shortest = (more == 2 && c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) ||
                          (more == 3 && c >= 0x10000 && c <= 0x10FFFF) || more == 1;
    if (!shortest) {
        ++p;
        return b;
    }
    p += more + 1;
    return c;
}

// A text as a GD3 string: UTF-16LE and its 0 word. Line ends are CR LF, as
// the tag's readers show them.
void putText(FileBytes& file, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*p != 0) {
        const uint32_t c = nextCodePoint(p);
        if (c == '\n') file.put16('\r');
        if (c >= 0x10000) {
            file.put16(0xD800 + ((c - 0x10000) >> 10));
            file.put16(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else if (c != '\r') {
            file.put16(c);
        }
    }
    file.put16(0);
}

// The machine a song was made for, where its kind or its clock tells.
const char* systemOf(const SongValue& song, uint32_t clock) {
    if (song.type == SONG_SNDH) return "Atari ST";
    if (song.type == SONG_AY) return "ZX Spectrum";
    switch (clock) {
        case 2000000:
            return "Atari ST";
        case 1773400:
            return "ZX Spectrum";
        case 1000000:
            return "Amstrad CPC";
        case 1789772:
        case 1789773:
            return "MSX";
    }
    return "";
}

void putGd3(FileBytes& file, const SongValue& song, uint32_t clock) {
    file.put(vgm::kGd3Magic[0]);
    file.put(vgm::kGd3Magic[1]);
    file.put(vgm::kGd3Magic[2]);
    file.put(vgm::kGd3Magic[3]);
    file.put32(vgm::kGd3Version);
    const uint32_t lengthAt = file.size();
    file.put32(0);
    char date[16] = "";
    if (song.year > 0) std::snprintf(date, sizeof date, "%d", static_cast<int>(song.year));
    // The notes: the converter's words, then the song's comment.
    const char* comment = song.comment ? song.comment.get() : "";
    const size_t commentLength = std::strlen(comment);
    HeapText notes(static_cast<char*>(std::malloc(commentLength + 32)));
    if (!notes) {
        file.ok = false;
        return;
    }
    std::snprintf(notes.get(), commentLength + 32, "made with Tarvonel%s%s",
                  commentLength > 0 ? "\n" : "", comment);
    const char* texts[vgm::kGd3Strings] = {};
    texts[vgm::gd3Title] = song.name.get();
    texts[vgm::gd3System] = systemOf(song, clock);
    texts[vgm::gd3Author] = song.author.get();
    texts[vgm::gd3Date] = date;
    texts[vgm::gd3Notes] = notes.get();
    for (const char* text : texts) putText(file, text);
    if (file.ok) file.set32(lengthAt, file.size() - lengthAt - 4);
}

// The volume of the 16 nearest to a level, the lower on a tie.
uint8_t nearestVolume(const Ym2149Chip& chip, int32_t level) {
    uint8_t best = 0;
    for (uint8_t i = 1; i < 16; ++i) {
        if (std::abs(chip.volumes[i] - level) < std::abs(chip.volumes[best] - level)) best = i;
    }
    return best;
}

// Follows the frame player's chip sample by sample and says what it plays
// as the registers of a chip that only takes writes.
//
// State: `file`, the registers it holds (once `known`) and the envelope
// shape it plays; `wait`, the samples since the last writes, not yet put;
// `restartNext`, the sync-buzzer restarted the envelope after the last
// sample, so the file's chip restarts it before the next.
class Follower {
  public:
    Follower(Ym2149Chip& chip, FileBytes& out, VgmWritten& written)
        : chip_(chip), out_(out), written_(written) {}

    // Whether the chip does anything its registers do not show, or the
    // file's chip is still to follow a shape set without a restart: then
    // it is followed sample by sample.
    bool effectsPlaying() const {
        for (const SpecialVoice& v : chip_.voices) {
            if (v.sidActive || v.drumActive) return true;
        }
        return chip_.buzzerIncrement != 0 || chip_.envelopeShape != fileShape_;
    }

    // After the chip has made `samples` samples, with what the tap saw: the
    // writes before the first of them (after it, none: the caller takes
    // more than one only while no effect plays and no timed write falls).
    // `all` writes every register, as at a loop's start.
    void samplesMade(const ChipTap& tap, bool all, int32_t samples) {
        // The file's chip starts as a reset chip does (shape 0, its envelope
        // at its start): register 13 is written only where it restarts.
        const bool restart = restartNext_ || tap.envelopeWritten;
        restartNext_ = tap.buzzerRestarted;
        if (restart) fileShape_ = static_cast<uint8_t>(chip_.envelopeShape);
        uint8_t heard[13];
        heardRegisters(heard);
        for (uint32_t r = 0; r < 13; ++r) {
            if (!known_ || all || heard[r] != fileRegs_[r]) put(r, heard[r]);
        }
        if (restart) put(13, fileShape_);
        known_ = true;
        wait_ += static_cast<uint64_t>(samples);
    }

    // The waits not yet put, before a write, the loop's start or the end.
    void flushWait() {
        putWait(out_, wait_);
        wait_ = 0;
    }

  private:
    // The registers the file's chip needs to make the sample the chip has
    // just made: those it holds, but the mixer bits and volumes a drum has
    // forced, and, while the sync-buzzer has set a shape it has not yet
    // restarted (which a write of register 13 cannot do), the envelope's
    // level as a fixed volume.
    void heardRegisters(uint8_t heard[13]) {
        std::memcpy(heard, chip_.registerValues, 13);
        uint8_t mixer = chip_.registerValues[7] & 0xC0;
        for (int v = 0; v < 3; ++v) {
            if (chip_.toneMask[v] != 0) mixer |= static_cast<uint8_t>(1u << v);
            if (chip_.noiseMask[v] != 0) mixer |= static_cast<uint8_t>(8u << v);
        }
        heard[7] = mixer;
        const bool shapeHeld = chip_.envelopeShape != fileShape_;
        for (int v = 0; v < 3; ++v) {
            if (chip_.volumeSource[v] == &chip_.envelopeVolume) {
                if (shapeHeld) heard[8 + v] = nearestVolume(chip_, chip_.envelopeVolume);
                drumLevel_[v] = -1;
            } else if (chip_.fixedFromDrum[v]) {
                const int32_t level = chip_.fixedVolume[v];
                heard[8 + v] = nearestVolume(chip_, level);
                if (level != drumLevel_[v]) {
                    ++written_.drumSteps;
                    if (chip_.volumes[heard[8 + v]] != level) ++written_.roundedDrumSteps;
                }
                drumLevel_[v] = level;
            } else {
                drumLevel_[v] = -1;
            }
        }
    }

    void put(uint32_t r, uint8_t value) {
        flushWait();
        out_.put(vgm::kAyWrite);
        out_.put(static_cast<uint8_t>(r));
        out_.put(value);
        if (r < 13) fileRegs_[r] = value;
        ++written_.writes;
    }

    Ym2149Chip& chip_;
    FileBytes& out_;
    VgmWritten& written_;
    bool known_ = false;
    uint8_t fileRegs_[13] = {};
    uint8_t fileShape_ = 0;
    bool restartNext_ = false;
    int32_t drumLevel_[3] = {-1, -1, -1};
    uint64_t wait_ = 0;
};

}  // namespace

VgmResult makeVgm(const SongValue& song, ChipModel model, uint32_t clockHz, Grown<uint8_t>& out,
                  VgmWritten& written) {
    written = VgmWritten{};
    FileBytes file{out};
    for (uint32_t i = 0; i < vgm::kHeaderSize; ++i) file.put(0);
    if (!file.ok) return VgmResult::noMemory;

    const int32_t rate = static_cast<int32_t>(vgm::kSampleRate);
    Ym2149Chip chip(DEFAULT_MASTER_CLOCK, 1, rate);
    chip.setChipClock(clockHz);
    chip.resetChip();
    chip.setModel(model);
    PlayControl control;
    control.outputRate = rate;
    control.quality = QUALITY_EXACT;
    FramePlayer player(song, chip, control);
    if (player.periodFrames() == 0) return VgmResult::noWholeSamples;
    ChipTap tap;
    chip.tap = &tap;
    Follower follower(chip, file, written);
    // Room for a period, for the spans the follower need not follow sample
    // by sample.
    HeapBytes scratch(allocateBlock(sizeof(Sample) * static_cast<size_t>(player.periodFrames())));
    if (!scratch) return VgmResult::noMemory;
    Sample* const rendered = reinterpret_cast<Sample*>(scratch.get());

    const int32_t frames = song.run ? song.run->frameCount() : song.frameCount;
    const bool loops = song.loopFrame >= 0 && song.loopFrame < frames;
    const uint64_t loopSample =
        loops ? periodStart(static_cast<uint64_t>(song.loopFrame), rate, song.playerRate) : 0;
    uint32_t loopAt = 0;
    uint64_t n = 0;
    for (;;) {
        player.playFrame();
        if (player.ended()) break;
        const int32_t period = player.playedPeriod();
        // The tap holds what happened since the last sample: the frame's
        // writes, made as it was played, count for the period's first.
        for (int32_t i = 0; i < period;) {
            // The rest of the period in one span where nothing changes in
            // it but what the generators do on their own.
            const int32_t span =
                player.timedWritesLeft() || follower.effectsPlaying() ? 1 : period - i;
            player.renderSpan(rendered, span);
            const bool loopStart = loops && n == loopSample;
            if (loopStart) {
                follower.flushWait();
                loopAt = file.size();
            }
            follower.samplesMade(tap, loopStart, span);
            tap = ChipTap{};
            i += span;
            n += static_cast<uint64_t>(span);
        }
        if (!file.ok) return VgmResult::noMemory;
        // The header counts samples in 32 bits, and the file's offsets
        // bytes.
        if (n > UINT32_MAX || file.size() > UINT32_MAX / 2) return VgmResult::tooLong;
    }
    chip.tap = nullptr;
    follower.flushWait();
    file.put(vgm::kEnd);
    const uint32_t gd3At = file.size();
    putGd3(file, song, clockHz);
    if (!file.ok) return VgmResult::noMemory;

    written.samples = n;
    const uint32_t samples = static_cast<uint32_t>(n);
    file.bytes.at(0)[0] = 'V';
    file.bytes.at(0)[1] = 'g';
    file.bytes.at(0)[2] = 'm';
    file.bytes.at(0)[3] = ' ';
    file.set32(vgm::kEofOffset, file.size() - vgm::kEofOffset);
    file.set32(vgm::kVersion, vgm::kWrittenVersion);
    file.set32(vgm::kGd3Offset, gd3At - vgm::kGd3Offset);
    file.set32(vgm::kTotalSamples, samples);
    if (loopAt != 0) {
        file.set32(vgm::kLoopOffset, loopAt - vgm::kLoopOffset);
        file.set32(vgm::kLoopSamples, samples - static_cast<uint32_t>(loopSample));
    }
    file.set32(vgm::kRate, song.playerRate == 50 || song.playerRate == 60
                               ? static_cast<uint32_t>(song.playerRate)
                               : 0);
    file.set32(vgm::kDataOffset, vgm::kHeaderSize - vgm::kDataOffset);
    file.set32(vgm::kAyClock, clockHz & vgm::kClockMask);
    *file.bytes.at(vgm::kAyType) = model == ChipModel::ay8910 ? vgm::kTypeAy8910 : vgm::kTypeYm2149;
    *file.bytes.at(vgm::kAyFlags) = vgm::kFlagLegacyOutput;
    return VgmResult::ok;
}
