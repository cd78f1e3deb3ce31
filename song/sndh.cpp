// The SNDH file's reader and its recording into frames (see song/sndh.h).
#include "song/sndh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "song/heap_block.h"
#include "song/sndh_effects.h"
#include "song/sndh_run.h"
#include "song/song_input.h"
#include "song/song_texts.h"
#include "song/song_value.h"
#include "song/st_machine.h"
#include "song/subsong_facts.h"
#include "song/tick_rows.h"

namespace {

constexpr size_t kMostHeader = 32768;
// A tune that states no length plays 3 minutes and fades over 10 s.
constexpr int32_t kUnknownSeconds = 180;
constexpr int32_t kUnknownFadeSeconds = 10;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(be16(p)) << 16) | be16(p + 2); }

bool tagIs(const uint8_t* p, const char* tag, size_t n) { return std::memcmp(p, tag, n) == 0; }

// The end of the text at `at` (past its NUL) inside bound, or 0 when it
// does not end there.
size_t textEnd(const uint8_t* data, size_t at, size_t bound) {
    if (at >= bound) return 0;
    const void* nul = std::memchr(data + at, 0, bound - at);
    return nul == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
}

// The decimal number of up to 5 digits at `at`, -1 when there is none.
int32_t decimal(const uint8_t* data, size_t at, size_t bound) {
    int32_t v = 0, digits = 0;
    while (at < bound && data[at] >= '0' && data[at] <= '9' && digits < 5) {
        v = v * 10 + (data[at++] - '0');
        ++digits;
    }
    return digits == 0 ? -1 : v;
}

// The end of a table of word offsets (from `tag`) to texts, one for each
// tune: past the last text; 0 when an offset or a text lies outside bound.
size_t tableEnd(const uint8_t* data, size_t tag, int32_t tunes, size_t bound) {
    size_t end = tag + 4 + 2 * static_cast<size_t>(tunes);
    if (end > bound) return 0;
    for (int32_t i = 0; i < tunes; ++i) {
        const size_t text = textEnd(data, tag + be16(data + tag + 4 + 2 * i), bound);
        if (text == 0) return 0;
        end = std::max(end, text);
    }
    return end;
}

// One tag at `at`: its facts into h, and where the next one starts (0 when
// the tag does not end inside the header).
size_t readTag(const uint8_t* data, size_t at, size_t bound, SndhHeader& h) {
    const uint8_t* p = data + at;
    const size_t text = at + 4;
    // A text is taken only when it ends inside the header.
    size_t* const texts[] = {&h.title, &h.composer, &h.ripper, &h.converter, &h.year};
    static const char* const kTextTags[] = {"TITL", "COMM", "RIPP", "CONV", "YEAR"};
    for (size_t k = 0; k < std::size(kTextTags); ++k) {
        if (!tagIs(p, kTextTags[k], 4)) continue;
        const size_t end = textEnd(data, text, bound);
        if (end != 0) *texts[k] = text;
        return end;
    }
    if (tagIs(p, "##", 2)) {
        const int32_t n = decimal(data, at + 2, bound);
        if (n >= 1) h.tunes = std::min(n, kSndhMostTunes);
    } else if (tagIs(p, "!#SN", 4)) {
        const size_t end = tableEnd(data, at, h.tunes, bound);
        if (end != 0) h.names = at;
        return end;
    } else if (tagIs(p, "!#", 2)) {
        const int32_t n = decimal(data, at + 2, bound);
        if (n >= 1) h.defaultTune = n - 1;
    } else if ((p[0] == 'T' && p[1] >= 'A' && p[1] <= 'D' && p[2] >= '0' && p[2] <= '9') ||
               tagIs(p, "!V", 2)) {
        const int32_t n = decimal(data, at + 2, bound);
        if (n >= 1) {
            h.rate = static_cast<uint32_t>(n);
            h.timer = p[0] == '!' ? 'V' : static_cast<char>(p[1]);
        }
    } else if (tagIs(p, "TIME", 4)) {
        const size_t end = text + 2 * static_cast<size_t>(h.tunes);
        if (end > bound) return 0;
        h.times = text;
        return end;
    } else if (tagIs(p, "FRMS", 4)) {
        const size_t end = text + 4 * static_cast<size_t>(h.tunes);
        if (end > bound) return 0;
        h.frames = text;
        return end;
    } else if (tagIs(p, "FLAG", 4)) {
        // Either one text of letters for the whole file, or a table.
        const bool oneText =
            text < bound && (data[text] == '~' || (data[text] >= 'a' && data[text] <= 'z'));
        const size_t end =
            oneText ? textEnd(data, text, bound) : tableEnd(data, at, h.tunes, bound);
        if (end != 0) h.flags = at;
        return end;
    }
    return textEnd(data, at, bound);
}

}  // namespace

bool isIcePacked(const uint8_t* data, size_t size) {
    return size >= 4 && (tagIs(data, "ICE!", 4) || tagIs(data, "Ice!", 4));
}

bool readSndhHeader(const uint8_t* data, size_t size, SndhHeader* header) {
    if (size < 16 || !tagIs(data + 12, "SNDH", 4)) return false;
    SndhHeader h;
    h.end = std::min(size, kMostHeader);
    for (size_t at = 16; at + 4 <= h.end; ++at) {
        if (tagIs(data + at, "HDNS", 4)) {
            h.end = at;
            break;
        }
    }
    size_t at = 16;
    while (at + 4 <= h.end) {
        const size_t next = readTag(data, at, h.end, h);
        if (next == 0) break;  // a tag cut by the header's end: the rest is not read
        at = next;
        while (at < h.end && data[at] == 0) ++at;  // the padding
    }
    if (h.defaultTune >= h.tunes) h.defaultTune = 0;
    if (h.rate > 1000) h.rate = 50;
    if (header != nullptr) *header = h;
    return true;
}

size_t sndhTuneName(const uint8_t* data, const SndhHeader& h, int32_t index) {
    if (h.names == 0 || index < 0 || index >= h.tunes) return 0;
    return h.names + be16(data + h.names + 4 + 2 * static_cast<size_t>(index));
}

bool sndhNeedsDma(const uint8_t* data, const SndhHeader& h, int32_t index) {
    if (h.flags == 0) return false;
    size_t text = h.flags + 4;
    if (!(data[text] == '~' || (data[text] >= 'a' && data[text] <= 'z')))
        text = h.flags + be16(data + h.flags + 4 + 2 * static_cast<size_t>(index));
    for (size_t at = text; at < h.end && data[at] != 0; ++at)
        if (data[at] == 'e') return true;
    return false;
}

bool sndhSubsong(const uint8_t* data, size_t size, int32_t index, SubsongFacts* facts) {
    SndhHeader h;
    if (!readSndhHeader(data, size, &h) || index < 0 || index >= h.tunes) return false;
    const size_t name = sndhTuneName(data, h, index);
    const size_t text = name != 0 ? name : h.title;
    facts->name = text != 0 ? reinterpret_cast<const char*>(data + text) : "";
    const int64_t calls =
        h.frames != 0 ? be32(data + h.frames + 4 * static_cast<size_t>(index)) : 0;
    const int64_t seconds =
        h.times != 0 ? be16(data + h.times + 2 * static_cast<size_t>(index)) : 0;
    const int64_t rate = h.rate;
    int64_t frames = calls != 0 ? calls : seconds * rate;
    facts->lengthKnown = frames != 0;
    if (frames == 0) frames = kUnknownSeconds * rate;
    // At most 24 hours.
    facts->lengthFrames = static_cast<int32_t>(std::min<int64_t>(frames, 24 * 3600 * rate));
    facts->fadeFrames = facts->lengthKnown ? 0 : static_cast<int32_t>(kUnknownFadeSeconds * rate);
    return true;
}

namespace {

// The comment of a tune's YM6: the year and the ripper.
HeapText commentOf(const uint8_t* data, const SndhHeader& h) {
    char text[600];
    const char* year = h.year != 0 ? reinterpret_cast<const char*>(data + h.year) : "";
    const char* ripper = h.ripper != 0 ? reinterpret_cast<const char*>(data + h.ripper) : "";
    if (*year != 0 && *ripper != 0) {
        std::snprintf(text, sizeof text, "%.255s, ripped by %.255s", year, ripper);
    } else if (*ripper != 0) {
        std::snprintf(text, sizeof text, "Ripped by %.255s", ripper);
    } else {
        std::snprintf(text, sizeof text, "%.255s", year);
    }
    return copyText(text);
}

}  // namespace

namespace {

// Runs tune `index` from its start through `frames` calls of its rate
// routine, giving the registers the start left and then every write, at its
// cycle from the start's return, to each of the n sinks: the frames' time
// it ran (fewer where the program stops, *stop then saying why), -1 when
// memory is exhausted.
int32_t feedTicks(const uint8_t* data, size_t size, int32_t index, uint32_t rate, int32_t frames,
                  TickRows* const* sinks, int32_t n, const char** stop) {
    std::unique_ptr<StMachine> m(StMachine::create(data, size));
    if (!m) return -1;
    if (!m->start(index + 1, rate)) {
        *stop = stoppedText(m->stopped());
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) sinks[i]->begin(m->ym, (m->written & (1u << 13)) != 0);
    m->takeWrites();
    const int64_t origin = m->callTime(-1);
    int32_t k = 0;
    for (; k < frames && m->stopped() == StStop::running; ++k) {
        m->runTaking(m->callTime(k), [&](const StMachine::Write& write) {
            for (int32_t i = 0; i < n; ++i)
                sinks[i]->write(static_cast<uint64_t>(write.cycle - origin), write.reg,
                                write.value);
        });
    }
    if (m->stopped() != StStop::running) {
        *stop = stoppedText(m->stopped());
        --k;
    }
    return k;
}

// The converter's frames with the timer effects as YM6 effects, the tune's
// length before its fade; `drums` then plays them.
LoadError withEffects(const uint8_t* data, size_t size, int32_t index, uint32_t rate,
                      int32_t frames, SongValue& song) {
    SndhEffects made;
    const LoadError error = recordSndhEffects(data, size, index, rate, frames, made);
    if (error != LoadError::none) return error;
    const WrittenEffects& e = made.made;
    // A tune whose timers make no effect keeps the frames it has.
    if (e.sidFrames == 0 && e.drumStarts == 0 && e.buzzerFrames == 0) return LoadError::none;
    if (!song.drums.make(e.drumCount)) return LoadError::noMemory;
    size_t at = 0;
    for (int32_t d = 0; d < e.drumCount; ++d) {
        DrumSample& drum = song.drums.entries[d];
        drum.data = allocateBlock(e.drumSizes[d]);
        if (drum.data == nullptr) return LoadError::noMemory;
        drum.size = e.drumSizes[d];
        std::memcpy(drum.data, e.drumLevels.get() + at, drum.size);
        at += drum.size;
    }
    song.run.reset();
    song.holdProgramFrames(static_cast<HeapBytes&&>(made.rows), made.frames, made.frames, SONG_SNDH,
                           CHIP_YM2149);
    song.effects = FrameEffects::ym6;
    song.fadeFrames = 0;
    song.stoppedText = made.stoppedText;
    song.effectsWritten = true;
    song.written = static_cast<WrittenEffects&&>(made.made);
    return LoadError::none;
}

}  // namespace

LoadError decodeSndhSong(const uint8_t* data, size_t size, int32_t index, SongValue& song) {
    if (isIcePacked(data, size)) return LoadError::sndhIcePacked;
    SndhHeader h;
    if (!readSndhHeader(data, size, &h)) return LoadError::corrupted;
    if (size > kStRam - kStLoad) return LoadError::sndhTooLarge;
    if (index < 0 || index >= h.tunes) index = h.defaultTune;
    if (sndhNeedsDma(data, h, index)) return LoadError::sndhDmaSound;
    SubsongFacts facts;
    sndhSubsong(data, size, index, &facts);
    const int32_t frames = facts.lengthFrames + facts.fadeFrames;
    StMachine* machine = StMachine::create(data, size);
    if (machine == nullptr) return LoadError::noMemory;
    if (!machine->start(index + 1, h.rate)) {
        const bool dma = machine->stopped() == StStop::dmaSound;
        delete machine;
        return dma ? LoadError::sndhDmaSound : LoadError::sndhStartNeverReturns;
    }
    song.run.reset(newSndhRun(machine, frames, h.rate));
    if (!song.run) return LoadError::noMemory;
    // A tune is taken when its first period plays: the rest is run as it
    // is asked for.
    const int32_t first = song.run->make(1);
    if (first < 0) return LoadError::noMemory;
    if (first == 0) {
        return song.run->stoppedText() == kStoppedSndhDmaSound ? LoadError::sndhDmaSound
                                                               : LoadError::sndhStartNeverReturns;
    }

    song.name = copyText(facts.name);
    song.author = copyText(h.composer != 0 ? reinterpret_cast<const char*>(data + h.composer) : "");
    song.comment = commentOf(data, h);
    song.typeText = copyText("SNDH (Atari ST)");
    song.playerText = copyText("68000 player routine.");
    if (!song.name || !song.author || !song.comment || !song.typeText || !song.playerText)
        return LoadError::noMemory;
    song.holdProgramRun(frames, SONG_SNDH, CHIP_YM2149);
    song.clock = kStYmClock;
    song.playerRate = static_cast<int32_t>(h.rate);
    song.fadeFrames = facts.fadeFrames;
    song.subsongCount = h.tunes;
    song.subsong = index;
    if (song.wantedRate == 0) {
        return song.wantedEffects ? withEffects(data, size, index, h.rate, facts.lengthFrames, song)
                                  : LoadError::none;
    }

    // The converter's frames at a rate of its own, the tune's length (before
    // its fade) at it.
    RateRecording at;
    const char* stop = nullptr;
    const LoadError recorded = recordAtRate(
        song.wantedRate, h.rate, facts.lengthFrames, static_cast<uint64_t>(kStCpuHz),
        [&](TickRows* const* sinks, int32_t n) {
            return feedTicks(data, size, index, h.rate, facts.lengthFrames, sinks, n, &stop);
        },
        at);
    if (recorded != LoadError::none) return recorded;
    song.run.reset();
    song.holdProgramFrames(static_cast<HeapBytes&&>(at.rows), at.ticks, at.ticks, SONG_SNDH,
                           CHIP_YM2149);
    song.playerRate = static_cast<int32_t>(at.hz);
    song.fadeFrames = 0;
    song.atWantedRate = true;
    song.rateChosen = at.chosen;
    song.rateWrites = at.writes;
    song.mergedWrites = at.merged;
    song.stoppedText = stop;
    return LoadError::none;
}

LoadError decodeSndh(SongInput& input, SongValue& song) {
    const uint8_t* data = input.data();
    const size_t size = static_cast<size_t>(input.size());
    const LoadError error = decodeSndhSong(data, size, song.wanted, song);
    if (error != LoadError::none) return error;
    return song.keepSource(data, size) ? LoadError::none : LoadError::noMemory;
}
