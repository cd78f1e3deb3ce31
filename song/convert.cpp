#include "song/convert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "song/byte_order.h"
#include "song/decoders.h"
#include "song/song_formats.h"
#include "song/song_texts.h"
#include "song/song_value.h"

namespace {

constexpr char kOutputMagic[] = "YM6!VoRtIxE!";

// The console and the file, field by field.
class Converted {
  public:
    explicit Converted(FILE* output) : output_(output) {}

    void bytes(const void* data, size_t count) {
        if (output_ != nullptr && count > 0) std::fwrite(data, 1, count, output_);
    }
    // Writes the low `count` bytes (1 to 4) of value, most significant first.
    void write(uint32_t value, int count) {
        if (output_ != nullptr) writeBE(output_, value, count);
    }
    // Shows "LABEL:%d \r\n" and writes the field.
    void field(const char* label, uint32_t value, int count) {
        std::printf("%s:%d \r\n", label, static_cast<int32_t>(value));
        write(value, count);
    }
    // Shows a text between its label and " \r\n", every control byte as "?",
    // so that a song cannot drive the terminal; the file gets it byte for
    // byte, with its NUL.
    void text(const char* label, const char* text) {
        std::fputs(label, stdout);
        for (const char* p = text; *p != '\0'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            std::putchar(c < 0x20 || c == 0x7F ? '?' : c);
        }
        std::fputs(" \r\n", stdout);
        bytes(text, std::strlen(text) + 1);
    }
    // The frames (those before a song's fade, `count` of them) and the
    // trailer; false when the file could not all be written.
    bool writeFrames(const SongValue& song, int32_t count) {
        const uint8_t* frames = song.run ? song.run->row(0) : song.frameData;
        if (count > 0) bytes(frames, 16 * static_cast<size_t>(count));
        bytes("End!", 4);
        return output_ == nullptr || (std::fflush(output_) == 0 && !std::ferror(output_));
    }

  private:
    FILE* output_;
};

bool reached(const SongValue& song, HeaderStage stage) {
    return static_cast<int32_t>(song.header.reached) >= static_cast<int32_t>(stage);
}

// The three texts, as far as they were read.
void texts(const SongValue& song, Converted& c) {
    if (reached(song, HeaderStage::name)) c.text("Song name:", song.name.get());
    if (reached(song, HeaderStage::author)) c.text("Song author:", song.author.get());
    if (reached(song, HeaderStage::comment)) c.text("Song comment:", song.comment.get());
}

// The check string's warning, when the converter takes a song whose check
// string is another.
void checkStringReplaced(const uint8_t* found) {
    char shown[9];
    for (int i = 0; i < 8; ++i)
        shown[i] = found[i] < 0x20 || found[i] == 0x7F ? '?' : static_cast<char>(found[i]);
    shown[8] = '\0';
    std::printf(
        "Warning: the check string is \"%s\", not \"VoRtIxE!\"; the output file has "
        "\"VoRtIxE!\".\r\n",
        shown);
}

// YM5 and YM6: every field as the decoder read it, the converter's refusals
// where they fall.
LoadError asRead(const SongValue& song, LoadError decoded, bool anyCheckString, Converted& c) {
    if (!song.hasCheckString) return decoded;
    if (!isStandardCheckString(song.checkString)) {
        if (!anyCheckString) {
            printRefusal(kRefusedCheckString);
            return LoadError::refusedCheckString;
        }
        checkStringReplaced(song.checkString);
    }
    const SongHeader& h = song.header;
    c.bytes(kOutputMagic, 12);
    if (!reached(song, HeaderStage::frames)) return decoded;
    c.field("Frame", h.frames, 4);
    if (!reached(song, HeaderStage::attributes)) return decoded;
    std::printf("Attribs:%d \r\n", static_cast<int32_t>(h.attributes));
    if (h.attributes != ATTR_INTERLEAVED) {
        printRefusal(kRefusedAttributes);
        return LoadError::refusedAttributes;
    }
    c.write(h.attributes & ~ATTR_INTERLEAVED, 4);
    if (!reached(song, HeaderStage::drums)) return decoded;
    c.field("Drums", h.drums, 2);
    if (h.drums != 0) {
        printRefusal(kRefusedDrums);
        return LoadError::refusedDrums;
    }
    const struct {
        HeaderStage stage;
        const char* label;
        uint32_t value;
        int bytes;
    } fields[] = {
        {HeaderStage::clock, "Clock to", h.clock, 4},
        {HeaderStage::playerRate, "Player rate to", h.playerRate, 2},
        {HeaderStage::loopFrame, "Loop frame", h.loopFrame, 4},
        {HeaderStage::skip, "Skip", h.skip, 2},
    };
    for (const auto& f : fields) {
        if (!reached(song, f.stage)) return decoded;
        c.field(f.label, f.value, f.bytes);
    }
    // The skipped bytes, kept right after their count, so that a reader
    // honouring the count finds the texts where they belong.
    if (!h.skipped) return decoded;
    c.bytes(h.skipped.get(), h.skip);
    texts(song, c);
    if (reached(song, HeaderStage::stream) && h.streamShortBy != 0) {
        std::printf("Warning: the register stream is %d bytes short, the missing bytes are 0.\r\n",
                    static_cast<int32_t>(h.streamShortBy));
    }
    return decoded;
}

// YM3: a fixed header, of which only the clock is shown.
LoadError fixedHeader(const SongValue& song, LoadError decoded, Converted& c) {
    if (!reached(song, HeaderStage::skip)) return decoded;
    const SongHeader& h = song.header;
    c.bytes(kOutputMagic, 12);
    c.write(h.frames, 4);
    c.write(0, 4);
    c.write(0, 2);
    c.field("Clock to", h.clock, 4);
    c.write(h.playerRate, 2);
    c.write(0, 4);
    c.write(0, 2);
    texts(song, c);
    return decoded;
}

// n with its thousands grouped by commas ("1,006"), into out.
void grouped(uint64_t n, char (&out)[32]) {
    char digits[24];
    const int count =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    int at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) out[at++] = ',';
        out[at++] = digits[i];
    }
    out[at] = 0;
}

// What the YM6 effects of an SNDH tune's timers hold, and what they leave.
void effectsWritten(const SongValue& song, int32_t frames) {
    const WrittenEffects& e = song.written;
    char text[320] = "";
    size_t at = 0;
    const auto add = [&](const char* part, uint64_t n, uint64_t m) {
        char a[32], b[32];
        grouped(n, a);
        grouped(m, b);
        at += static_cast<size_t>(
            std::snprintf(text + at, sizeof text - at, "%s", at != 0 ? ", " : ""));
        at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, part, a, b));
        at = std::min(at, sizeof text - 1);
    };
    if (e.sidFrames != 0) add("SID voices in %s frames", e.sidFrames, 0);
    if (e.drumCount != 0)
        add(e.drumCount == 1 ? "%s digidrum started %s times" : "%s digidrums started %s times",
            static_cast<uint64_t>(e.drumCount), e.drumStarts);
    if (e.buzzerFrames != 0) add("the sync-buzzer in %s frames", e.buzzerFrames, 0);
    if (at != 0) std::printf("Effects: %s.\r\n", text);
    const uint64_t left = e.timerWrites - std::min(e.heldWrites, e.timerWrites);
    if (left != 0 && frames > 0) {
        char perSecond[32];
        grouped(left * static_cast<uint64_t>(song.playerRate) / static_cast<uint64_t>(frames),
                perSecond);
        std::printf(
            "Warning: timer effects: %s writes a second between frames fit no YM6 effect and are "
            "not in a YM6 at %d Hz.\r\n",
            perSecond, song.playerRate);
    }
}

// What recording a program's song at the converter's rate did.
// The writes that a later one in the same tick replaced, where any were.
void mergedWarning(const SongValue& song) {
    if (song.mergedWrites == 0) return;
    char merged[32], writes[32];
    grouped(song.mergedWrites, merged);
    grouped(song.rateWrites, writes);
    std::printf(
        "Warning: %s of the %s writes fell in a tick that wrote the same register later, "
        "and are merged into its last value.\r\n",
        merged, writes);
}

void atWantedRate(const SongValue& song) {
    if (song.rateChosen) {
        std::printf(song.mergedWrites * 100 <= song.rateWrites
                        ? "Player rate: %d Hz, the lowest at which at most 1%% of the writes "
                          "merge.\r\n"
                        : "Player rate: %d Hz; at every rate tried more than 1%% of the writes "
                          "merge.\r\n",
                    song.playerRate);
    }
    mergedWarning(song);
}

// Kinds without a YM header of their own (VTX, PSG): the header of a YM6
// song of the value's frames, clock, rate and loop frame, with no drums and
// attributes 0, all at once.
void afterward(const SongValue& song, int32_t frames, Converted& c) {
    const WrittenEffects& e = song.written;
    const int32_t drums = song.effectsWritten ? e.drumCount : 0;
    c.bytes(kOutputMagic, 12);
    c.field("Frame", static_cast<uint32_t>(frames), 4);
    c.field("Attribs", song.effectsWritten ? ATTR_DRUM_4BIT : 0, 4);
    c.field("Drums", static_cast<uint32_t>(drums), 2);
    c.field("Clock to", song.clock, 4);
    c.field("Player rate to", static_cast<uint16_t>(song.playerRate), 2);
    c.field("Loop frame", static_cast<uint32_t>(song.loopFrame), 4);
    c.field("Skip", 0, 2);
    // The drums of the effects, each its size and its 4-bit levels.
    for (int32_t d = 0, at = 0; d < drums; at += static_cast<int32_t>(e.drumSizes[d++])) {
        c.write(e.drumSizes[d], 4);
        c.bytes(e.drumLevels.get() + at, e.drumSizes[d]);
    }
    c.text("Song name:", song.name.get());
    c.text("Song author:", song.author.get());
    c.text("Song comment:", song.comment.get());
    // What recording a program's frames left out (AY and SNDH songs).
    if (song.atWantedRate) {
        atWantedRate(song);
    } else if (song.effectsWritten) {
        effectsWritten(song, frames);
    } else if (song.type == SONG_VGM) {
        // A log's writes at its own rate: those a frame's later ones replace.
        mergedWarning(song);
    } else if (song.run) {
        const uint64_t between = song.run->writesBetween();
        if (between != 0 && frames > 0) {
            char text[32];
            grouped(
                between * static_cast<uint64_t>(song.playerRate) / static_cast<uint64_t>(frames),
                text);
            std::printf(
                "Warning: timer effects: %s writes a second between frames are not in a YM6 at "
                "%d Hz.\r\n",
                text, song.playerRate);
        }
    } else if (song.droppedWrites != 0 && song.frameCount > 0) {
        // Over the frames the program was run for, its fade's included.
        const double seconds = static_cast<double>(song.frameCount) / song.playerRate;
        std::printf(
            "Warning: the program writes registers more than once a frame; %.1f writes "
            "a second are dropped, the last of each frame kept.\r\n",
            static_cast<double>(song.droppedWrites) / seconds);
    }
    // Where a program stopped before the song's length (the YM6 ends there).
    const char* stopped = song.run ? song.run->stoppedText() : song.stoppedText;
    if (stopped != nullptr)
        std::printf("Warning: the tune stops after %d frames: %s.\r\n",
                    song.run ? song.run->frameCount() : song.frameCount, stopped);
    if (song.droppedBeeper)
        std::printf(
            "Warning: the program also plays the beeper, which a YM6 cannot hold: it is "
            "dropped.\r\n");
}

}  // namespace

void printRefusal(const char* line) { std::printf("%s\r\n", line); }

LoadError convertSong(const SongValue& song, LoadError decoded, bool anyCheckString, FILE* output) {
    if (song.format == nullptr) return decoded;
    Converted c(output);
    LoadError result = decoded;
    // A program's song is run through now: the frames before its fade, or
    // up to where it stops.
    int32_t frames = song.frameCount - song.fadeFrames;
    if (song.run && decoded == LoadError::none) {
        frames = song.run->make(frames);
        if (frames < 0) return LoadError::noMemory;
    }
    switch (song.format->headerLines) {
        case HeaderLines::fixed:
            result = fixedHeader(song, decoded, c);
            break;
        case HeaderLines::asRead:
            result = asRead(song, decoded, anyCheckString, c);
            break;
        case HeaderLines::afterward:
            if (decoded == LoadError::none) afterward(song, frames, c);
            break;
    }
    if (result != LoadError::none) return result;
    if (song.wantedRate != 0 && !song.atWantedRate)
        std::printf("Warning: the song's frames are its own; it is converted at its own rate.\r\n");
    return c.writeFrames(song, frames) ? LoadError::none : LoadError::writeFailed;
}
