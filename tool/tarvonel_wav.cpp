// tarvonel-wav: renders a YM song into a WAV file (by default 16-bit signed
// mono PCM at 44100 Hz), so that a user can hear what the library plays.
//
//   tarvonel-wav [options] SONG [OUT]
//
// Exit status: 0 when OUT is complete, 1 when the song is refused or OUT
// cannot be written (no OUT is left then), 2 for a bad command line.

#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/background_writer.h"
#include "tool/command_line.h"
#include "tool/console_text.h"
#include "tool/help_text.h"
#include "tool/numbers.h"
#include "tool/output_file.h"
#include "tool/output_options.h"
#include "tool/program_start.h"
#include "tool/song_kinds.h"
#include "tool/song_open.h"
#include "tool/time_text.h"

namespace {

const char kProgram[] = "tarvonel-wav";

const char kOptionsHelp[] =
    "  -o FILE      write the WAV to FILE; - for standard output\n"
    "  --loops N    play the song, then N - 1 more times from its loop frame\n"
    "  --seconds S  render exactly S seconds, looping the song as needed\n"
    "  --fade S     fade the last S seconds out\n"
    "  --min-seconds S  play whole passes until S seconds have played, then fade\n"
    "               over the --fade length from the next loop boundary on\n"
    "  --start MS   start MS milliseconds into the song\n"
    "  --clock HZ   play on a chip clocked at HZ (100000 to 10000000) instead of\n"
    "               the song's own clock\n"
    "  --rate HZ    the WAV's rate, 8000 to 192000 (default 44100)\n"
    "  --stereo LAYOUT  auto (the song's own), mono, abc, acb, bac, bca, cab or\n"
    "               cba: the voices heard left, centre and right; any layout but\n"
    "               mono makes a two-channel WAV\n"
    "  --separation PCT  how far apart left and right are, 0 to 100 (default 80)\n"
    "  --mute VOICES  the voices not heard, as letters a to c (--mute b)\n"
    "  --solo VOICES  the voices heard alone (--solo ac)\n"
    "  --chip MODEL  auto (the song's own), ym (YM2149) or ay (AY-3-8910)\n"
    "  --float      write 32-bit float samples (WAV format 3)\n"
    "  --quality MODE  exact (default: each sample from the chip's state at it)\n"
    "               or high (band-limited, the chip's 32 envelope levels)\n"
    "  --subsong N  play song N (from 1) of a file of several songs (AY)\n"
    "  --stems      write each voice alone too, mono, beside OUT: for OUT.wav,\n"
    "               OUT-A.wav, OUT-B.wav and OUT-C.wav, in the same run\n"
    "  --info       print the song's name, author, comment, type, player and\n"
    "               length, and write no WAV\n"
    "  --json       with --info: print them as one JSON object\n"
    "  -h, --help   print this help\n"
    "  --version    print the version\n"
    "  --           what follows is SONG and OUT, even if it begins with -\n";

// The usage, the kinds of song named from the library's table.
std::string usage() {
    return "Usage: tarvonel-wav [options] SONG [OUT]\n" +
           wrapText("Renders SONG (" + kindNames(SONG_FORMAT_PLAYED, " or ") + ", plain or in an " +
                        containerNames() +
                        " archive) into OUT, a WAV file (by default 16-bit mono PCM at 44100 "
                        "Hz). OUT defaults to SONG with its extension replaced by .wav.",
                    "\n") +
           "\n" + kOptionsHelp;
}

// Bytes handed to the file at a time, at least.
constexpr size_t kWriteBytes = size_t{1} << 20;

// What a 16-bit mono WAV at 44100 Hz can hold: its sizes are 32-bit byte
// counts. Other formats say their own limit.
const char kTooLong[] = "too long for a WAV file (at most 13.5 hours)";

struct Options {
    std::string song;
    std::string out;
    bool outGiven = false;
    uint64_t loops = 0;  // 0: not given
    bool secondsGiven = false;
    Seconds seconds;
    Seconds fade;
    bool fadeGiven = false;
    Seconds least;  // --min-seconds
    bool leastGiven = false;
    uint64_t start = 0;
    uint64_t clock = 0;  // 0: the song's own
    OutputOptions output;
    bool floats = false;
    bool info = false;
    bool json = false;
    bool stems = false;
    uint64_t subsong = 0;  // from 1; 0: the file's own first song
};

// SONG with its last extension replaced by ".wav", beside SONG.
std::string wavNameFor(const std::string& song) {
    std::string name = song;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > base) name.erase(dot);
    return name + ".wav";
}

// Reads one option of tarvonel-wav's own into o.
std::string readOption(const std::string& a, const char* value, Options& o) {
    if (a == "-o") {
        o.out = value;
        o.outGiven = true;
    } else if (a == "--loops") {
        if (!parseCount(value, 1000000, o.loops) || o.loops == 0)
            return numberRefusal(a, "a whole number from 1 to 1000000", value);
    } else if (a == "--seconds") {
        if (!parseSeconds(value, o.seconds)) return numberRefusal(a, kTakesSeconds, value);
        o.secondsGiven = true;
    } else if (a == "--fade") {
        if (!parseSeconds(value, o.fade)) return numberRefusal(a, kTakesSeconds, value);
        o.fadeGiven = true;
    } else if (a == "--min-seconds") {
        if (!parseSeconds(value, o.least)) return numberRefusal(a, kTakesSeconds, value);
        o.leastGiven = true;
    } else if (a == "--start") {
        return readStart(a, value, o.start);
    } else if (a == "--clock") {
        return readClock(a, value, o.clock);
    } else if (isOutputOption(a)) {
        std::string error;
        if (!parseOutputOption(a, value, o.output, error)) return error;
    } else if (a == "--float") {
        o.floats = true;
    } else if (a == "--subsong") {
        if (!parseCount(value, 256, o.subsong) || o.subsong == 0)
            return numberRefusal(a, "a whole number from 1 to 256", value);
    } else if (a == "--info") {
        o.info = true;
    } else if (a == "--json") {
        o.json = true;
    } else if (a == "--stems") {
        o.stems = true;
    }
    return "";
}

// Reads the command line; returns -1 to go on, or the status to end with.
int parseOptions(int argc, char** argv, Options& o) {
    CommandLine line(kProgram, usage());
    line.takeOptions({{"-o", true},
                      {"--loops", true},
                      {"--seconds", true},
                      {"--fade", true},
                      {"--min-seconds", true},
                      {"--start", true},
                      {"--clock", true},
                      {"--float", false},
                      {"--subsong", true},
                      {"--info", false},
                      {"--json", false},
                      {"--stems", false}});
    line.takeOptions(kOutputOptions);
    std::vector<std::string> positional;
    const int status = line.parse(
        argc, argv,
        [&o](const std::string& a, const char* value) { return readOption(a, value, o); },
        positional);
    if (status >= 0) return status;
    if (positional.empty()) return line.usageError("no song given");
    if (positional.size() > 2) return line.usageError("too many arguments");
    if (positional.size() == 2 && o.outGiven) return line.usageError("OUT given twice");
    if (o.loops != 0 && o.secondsGiven)
        return line.usageError("--loops and --seconds do not go together");
    if (o.leastGiven && (o.loops != 0 || o.secondsGiven))
        return line.usageError("--min-seconds goes with neither --loops nor --seconds");
    if (o.json && !o.info) return line.usageError("--json goes with --info");
    o.song = positional[0];
    if (positional.size() == 2) {
        o.out = positional[1];
        o.outGiven = true;
    }
    if (!o.outGiven) o.out = wavNameFor(o.song);
    if (o.stems && o.out == "-") return line.usageError("--stems writes files: not with -o -");
    if (o.stems && o.info) return line.usageError("--stems does not go with --info");
    return -1;
}

// Stem `voice` (0-2) of OUT: OUT with "-A" (and so on) before its ".wav",
// or after it when it has none.
std::string stemName(const std::string& out, int32_t voice) {
    const std::string letter = std::string("-") + static_cast<char>('A' + voice);
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot < base) return out + letter;
    return out.substr(0, dot) + letter + out.substr(dot);
}

// A song text as a JSON string: bytes above 0x7F are Latin-1 characters.
std::string jsonString(const char* text) {
    std::string out = "\"";
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A text or null, as JSON.
std::string jsonText(const char* text) { return text != nullptr ? jsonString(text) : "null"; }

void printInfo(FILE* out, YmSong* song, bool json) {
    // A program's song (SNDH) is run through, so that its length and what
    // it meets on the way are known.
    uint8_t last[16];
    songGetFrame(song, songGetFrameCount(song) - 1, last);
    SongInfo info{};
    songGetInfo(song, &info);
    SongDetails details{};
    songGetSongDetails(song, &details);
    const uint32_t ms = static_cast<uint32_t>(info.durationMs);
    // The song's own chip and layout: what it states, else a YM2149 heard
    // in mono, as YM songs are.
    const int32_t chip = details.chipModel != CHIP_AUTO ? details.chipModel : CHIP_YM2149;
    const int32_t layout = details.stereoLayout != STEREO_AUTO ? details.stereoLayout : STEREO_MONO;
    // What the song does not have is null in JSON, and no line in the text.
    const char* name = ownText(song, info.songName);
    const char* author = ownText(song, info.songAuthor);
    const char* comment = ownText(song, info.songComment);
    const char* player = kindHas(song, SONG_FORMAT_NAMES_PLAYER) ? info.playerText : nullptr;
    const auto textOrNull = [](const char* text) {
        return text != nullptr && *text != '\0' ? text : nullptr;
    };
    const char* program = textOrNull(details.program);
    const char* tracker = textOrNull(details.tracker);
    uint8_t check[8];
    const bool oddCheck = songGetCheckString(song, check) != 0;
    const bool hasCheck = oddCheck || std::memcmp(check, "VoRtIxE!", 8) == 0;
    // A NUL would end the text: it is shown as "?", as control bytes are.
    char checkText[9] = {};
    for (int i = 0; i < 8; ++i) checkText[i] = check[i] == 0 ? '?' : static_cast<char>(check[i]);
    if (json) {
        std::fprintf(
            out,
            "{\"name\": %s, \"author\": %s, \"comment\": %s, \"type\": %s, \"player\": %s, "
            "\"durationMs\": %" PRIu32
            ", \"program\": %s, \"tracker\": %s, \"year\": %d, \"chip\": \"%s\", "
            "\"layout\": \"%s\", \"checkString\": %s, \"standardCheckString\": %s, ",
            jsonText(name).c_str(), jsonText(author).c_str(), jsonText(comment).c_str(),
            jsonText(info.typeText).c_str(), jsonText(player).c_str(), ms,
            jsonText(program).c_str(), jsonText(tracker).c_str(), details.year, chipName(chip),
            layoutName(layout), hasCheck ? jsonText(checkText).c_str() : "null",
            hasCheck ? (oddCheck ? "false" : "true") : "null");
        // The file's songs, counted from 1 as the options count them; a
        // file of one song names it as the song's own name above.
        const int32_t count = songGetSubsongCount(song);
        std::fprintf(out, "\"song\": %d, \"songs\": [", songGetSubsong(song) + 1);
        for (int32_t i = 0; i < count; ++i) {
            SubsongInfo each{};
            each.size = sizeof each;
            if (songGetSubsongInfo(song, i, &each) == 0) continue;
            const char* title = count > 1 ? textOrNull(each.name) : name;
            std::fprintf(out,
                         "%s{\"name\": %s, \"lengthMs\": %" PRIu32 ", \"fadeMs\": %" PRIu32
                         ", \"lengthKnown\": %s}",
                         i > 0 ? ", " : "", jsonText(title).c_str(), each.lengthMs, each.fadeMs,
                         each.lengthKnown ? "true" : "false");
        }
        std::fprintf(out, "]}\n");
        return;
    }
    const auto line = [out](const char* label, const char* text) {
        if (text != nullptr) std::fprintf(out, "%-9s%s\n", label, printable(text).c_str());
    };
    line("Name:", name);
    line("Author:", author);
    line("Comment:", comment);
    // What only some kinds state, shown where the song states it.
    line("Program:", program);
    line("Tracker:", tracker);
    if (details.year != 0) std::fprintf(out, "Year:    %d\n", details.year);
    line("Type:", info.typeText);
    line("Player:", player);
    if (oddCheck) {
        std::fprintf(out, "Check:   \"%s\", not the standard \"VoRtIxE!\"\n",
                     printable(checkText).c_str());
    }
    if (details.chipModel != CHIP_AUTO) std::fprintf(out, "Chip:    %s\n", chipName(chip));
    if (details.stereoLayout != STEREO_AUTO) std::fprintf(out, "Stereo:  %s\n", layoutName(layout));
    SubsongInfo held{};
    held.size = sizeof held;
    const bool facts = songGetSubsongInfo(song, songGetSubsong(song), &held) != 0;
    if (facts && held.lengthKnown == 0) {
        std::fprintf(out, "Length:  unknown (the file gives none): %s played, then a fade of %s\n",
                     lengthText(held.lengthMs).c_str(), lengthText(held.fadeMs).c_str());
    } else if (facts && held.fadeMs != 0) {
        // A song that states its fade (AY): its length, then the fade.
        std::fprintf(out, "Length:  %s, then a fade of %s\n", lengthText(held.lengthMs).c_str(),
                     lengthText(held.fadeMs).c_str());
    } else {
        std::fprintf(out, "Length:  %s\n", lengthText(ms).c_str());
    }
    if (facts && held.stopped != nullptr && *held.stopped != 0) {
        std::fprintf(out, "Stops:   at %s: %s\n", lengthText(ms).c_str(), held.stopped);
    }
    if (facts && held.unknownCalls != 0) {
        std::fprintf(out, "Calls:   %u system call%s the player does not know, each answered 0\n",
                     held.unknownCalls, held.unknownCalls == 1 ? "" : "s");
    }
    const int32_t count = songGetSubsongCount(song);
    if (count > 1) {
        std::fprintf(out, "Songs:   %d (this is song %d; --subsong N plays song N)\n", count,
                     songGetSubsong(song) + 1);
        for (int32_t i = 0; i < count; ++i) {
            SubsongInfo each{};
            each.size = sizeof each;
            if (songGetSubsongInfo(song, i, &each) == 0) continue;
            std::fprintf(out, "  %3d  %s  %s%s\n", i + 1,
                         each.lengthKnown ? lengthText(each.lengthMs).c_str() : "unknown",
                         printable(each.name).c_str(),
                         i == songGetSubsong(song) ? "  (this one)" : "");
        }
    }
}

void putLE(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// What the WAV holds a sample as.
struct WavFormat {
    int32_t rate;
    int32_t channels;
    bool floats;  // 32-bit IEEE float (format 3), else 16-bit PCM
    uint32_t sampleBytes() const { return floats ? 4 : 2; }
    uint32_t frameBytes() const { return sampleBytes() * static_cast<uint32_t>(channels); }
    // PCM's header is 44 bytes; a float WAV's fmt chunk has its extension
    // size and a fact chunk follows, as the format asks of non-PCM data.
    uint32_t headerBytes() const { return floats ? 58 : 44; }
};

// The header of a WAV file of `frames` sample frames.
std::vector<uint8_t> wavHeader(const WavFormat& f, uint32_t frames) {
    const uint32_t dataBytes = frames * f.frameBytes();
    std::vector<uint8_t> h(f.headerBytes());
    uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    putLE(p + 4, f.headerBytes() - 8 + dataBytes, 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    putLE(p + 16, f.floats ? 18 : 16, 4);  // fmt chunk size
    putLE(p + 20, f.floats ? 3 : 1, 2);    // IEEE float or PCM
    putLE(p + 22, static_cast<uint32_t>(f.channels), 2);
    putLE(p + 24, static_cast<uint32_t>(f.rate), 4);
    putLE(p + 28, static_cast<uint32_t>(f.rate) * f.frameBytes(), 4);  // bytes a second
    putLE(p + 32, f.frameBytes(), 2);                                  // bytes a sample frame
    putLE(p + 34, 8 * f.sampleBytes(), 2);                             // bits a sample
    p += 36;
    if (f.floats) {
        putLE(p, 0, 2);  // no extension
        std::memcpy(p + 2, "fact", 4);
        putLE(p + 6, 4, 4);
        putLE(p + 10, frames, 4);
        p += 14;
    }
    std::memcpy(p, "data", 4);
    putLE(p + 4, dataBytes, 4);
    return h;
}

void drawProgress(uint64_t done, uint64_t total) {
    const int width = 40;
    const int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", total == 0 ? 100 : static_cast<int>(done * 100 / total));
}

// A refusal of the song or of what was asked of it: the reason and status 1.
int refused(YmSong* song, const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), reason.c_str());
    songDestroy(song);
    return kExitFailed;
}

// The error a failed call left, or `otherwise` when it left none.
int errnoOr(int otherwise) { return errno != 0 ? errno : otherwise; }

// What the WAV is to hold: its format and its length in sample frames.
struct WavPlan {
    WavFormat format;
    uint64_t total = 0;
};

// What a WAV of this format and rate can hold, as a refusal says it.
std::string tooLongText(const WavFormat& format, uint64_t mostFrames) {
    if (format.rate == REPLAY_RATE && format.frameBytes() == 2) return kTooLong;
    const uint64_t tenthsOfHours = mostFrames * 10 / static_cast<uint64_t>(format.rate) / 3600;
    return "too long for a WAV file (at most " + std::to_string(tenthsOfHours / 10) + "." +
           std::to_string(tenthsOfHours % 10) + " hours at this rate and sample size)";
}

// Sets the song's output, start and play length as the options ask; the
// empty text, or the refusal.
std::string plan(YmSong* song, const Options& o, WavPlan& p) {
    // The output asked for, which the song's own layout may make stereo.
    if (!applyOutputOptions(song, o.output)) return refusalReason(song);
    p.format = {o.output.outputRate, channelsFor(song, o.output), o.floats};
    // Whole frame periods at the output rate; a player rate with no whole
    // sample per frame cannot be played at all.
    if (const std::string refusal = playerRateRefusal(song, p.format.rate); !refusal.empty())
        return refusal;
    if (o.start != 0) {
        if (const std::string refusal = startRefusal(song, o.start); !refusal.empty())
            return refusal;
        songSeekExact(song, static_cast<uint32_t>(o.start));
    }
    // The samples before the start, which the play length counts from the
    // song's start as songRead does: frame k starts at sample
    // floor(k x rate / player rate).
    const uint64_t before = static_cast<uint64_t>(songGetCurrentFrame(song)) *
                            static_cast<uint64_t>(p.format.rate) /
                            static_cast<uint64_t>(songGetPlayerRate(song));
    // The length is checked against what a WAV holds before anything is
    // rendered: S seconds and N passes can ask for any amount.
    const uint64_t mostFrames = (UINT32_MAX - p.format.headerBytes() + 8) / p.format.frameBytes();
    const uint64_t fadeAsked = o.fade.samplesAt(static_cast<uint32_t>(p.format.rate));
    if (o.secondsGiven) {
        p.total = o.seconds.samplesAt(static_cast<uint32_t>(p.format.rate));
        if (p.total > mostFrames) return tooLongText(p.format, mostFrames);
    } else if (o.leastGiven) {
        // Whole passes that fill the slot, then the fade past their end.
        const uint64_t least = o.least.samplesAt(static_cast<uint32_t>(p.format.rate));
        const uint64_t filled = songGetFillingLength(song, before + least);
        if (filled + fadeAsked - before > mostFrames) return tooLongText(p.format, mostFrames);
        p.total = filled + fadeAsked - before;
    } else {
        // At most 2^31 frames a pass and a million passes: exact in 64 bits.
        const uint64_t passes =
            songGetPassLength(song, static_cast<uint32_t>(o.loops > 0 ? o.loops : 1));
        if (passes - before > mostFrames) return tooLongText(p.format, mostFrames);
        p.total = passes - before;
    }
    // A fade longer than the WAV fades all of it. A song played once that
    // states a fade of its own (an AY song) ends with it, unless --fade says
    // another.
    uint64_t fade = fadeAsked;
    SubsongInfo own{};
    own.size = sizeof own;
    if (!o.fadeGiven && !o.secondsGiven && !o.leastGiven && o.loops <= 1 &&
        songGetSubsongInfo(song, songGetSubsong(song), &own) != 0)
        fade = static_cast<uint64_t>(own.fadeMs) * static_cast<uint64_t>(p.format.rate) / 1000;
    fade = std::min(fade, p.total);
    songSetPlayLength(song, before + p.total, fade);
    return "";
}

// One WAV being written: its song, what it holds, where it goes, and the
// file it is made whole in (none for standard output).
struct Target {
    YmSong* song = nullptr;
    WavPlan plan;
    std::string path;
    FILE* out = nullptr;
    OutputFile file;
    std::unique_ptr<BackgroundWriter> writer;
};

// Renders each target's song into its file after its header, chunk by
// chunk in step (so that the song runs once through for all), each buffer
// written in one piece on a thread of its own while the next one is read.
// 0, or the error number of the first failed write, and which target.
int renderInto(std::vector<std::unique_ptr<Target>>& targets, size_t& failed) {
    const uint64_t total = targets[0]->plan.total;
    size_t chunkFrames = 0;
    for (const auto& t : targets) {
        const WavFormat& format = t->plan.format;
        const std::vector<uint8_t> header = wavHeader(format, static_cast<uint32_t>(total));
        if (std::fwrite(header.data(), 1, header.size(), t->out) != header.size()) {
            failed = static_cast<size_t>(&t - &targets[0]);
            return errnoOr(EIO);
        }
        chunkFrames =
            std::max(chunkFrames, (kWriteBytes + format.frameBytes() - 1) / format.frameBytes());
    }
    for (auto& t : targets)
        t->writer =
            std::make_unique<BackgroundWriter>(t->out, chunkFrames * t->plan.format.frameBytes());
    const bool progress = isatty(STDERR_FILENO) != 0;
    uint64_t done = 0;
    int shownPercent = -1;
    const auto anyFailed = [&targets] {
        for (const auto& t : targets)
            if (t->writer->failed()) return true;
        return false;
    };
    while (done < total && !anyFailed()) {
        const int32_t want = static_cast<int32_t>(std::min<uint64_t>(chunkFrames, total - done));
        for (auto& t : targets) {
            const WavFormat& format = t->plan.format;
            uint8_t* const bytes = t->writer->buffer();
            const int32_t got = format.floats
                                    ? songReadFloat(t->song, reinterpret_cast<float*>(bytes), want)
                                    : songRead(t->song, reinterpret_cast<int16_t*>(bytes), want);
            // Only a song of no frames ends before the play length: what is
            // left of the WAV is silence.
            const size_t size = static_cast<size_t>(want) * format.frameBytes();
            const size_t filled = static_cast<size_t>(got) * format.frameBytes();
            std::memset(bytes + filled, 0, size - filled);
            if constexpr (std::endian::native == std::endian::big) {
                // Each sample's bytes in reverse, for a little-endian file.
                for (size_t at = 0; at < size; at += format.sampleBytes()) {
                    std::reverse(bytes + at, bytes + at + format.sampleBytes());
                }
            }
            t->writer->write(size);
        }
        done += static_cast<uint64_t>(want);
        if (progress) {
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            if (percent != shownPercent) drawProgress(done, total);
            shownPercent = percent;
        }
    }
    int error = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        BackgroundWriter& writer = *targets[i]->writer;
        if (!writer.waitUntilWritten() && error == 0) {
            error = writer.error() != 0 ? writer.error() : EIO;
            failed = i;
        }
    }
    if (progress) std::fputc('\n', stderr);
    return error;
}

// Writes each target's WAV (a file made whole only once every byte is in
// it, or standard output), and destroys the songs.
int writeWavs(std::vector<std::unique_ptr<Target>>& targets, const std::string& songPath) {
    const auto destroyAll = [&targets] {
        for (auto& t : targets) {
            t->writer.reset();
            songDestroy(t->song);
            t->song = nullptr;
        }
    };
    for (auto& t : targets) {
        if (t->path == "-") {
#if defined(_WIN32)
            _setmode(_fileno(stdout), _O_BINARY);  // the WAV's bytes untranslated
#endif
            t->out = stdout;
            continue;
        }
        if (sameFile(songPath.c_str(), t->path.c_str())) {
            std::fprintf(stderr, "%s: %s is the song itself; nothing is written\n", kProgram,
                         t->path.c_str());
            destroyAll();
            return kExitFailed;
        }
        if (t->file.create(t->path) != OutputFile::Status::ok) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", kProgram, t->path.c_str(),
                         std::strerror(t->file.error()));
            destroyAll();
            return kExitFailed;
        }
        t->out = t->file.stream();
    }
    size_t failed = 0;
    int writeError = renderInto(targets, failed);
    destroyAll();
    for (size_t i = 0; i < targets.size() && writeError == 0; ++i) {
        Target& t = *targets[i];
        if (t.path == "-" && (std::fflush(t.out) != 0 || std::ferror(t.out))) {
            writeError = errnoOr(EIO);
        } else if (t.path != "-" && t.file.commit() != OutputFile::Status::ok) {
            writeError = t.file.error();
        }
        failed = i;
    }
    if (writeError != 0) {
        const std::string& path = targets[failed]->path;
        std::fprintf(stderr, "%s: error when writing %s: %s\n", kProgram,
                     path == "-" ? "standard output" : path.c_str(), std::strerror(writeError));
        return kExitFailed;
    }
    return 0;
}

// The song opened as the options ask (its song of several, its clock), or
// null, said.
YmSong* openAsAsked(const Options& o) {
    YmSong* song = openSong(kProgram, o.song.c_str());
    if (song == nullptr) return nullptr;
    if (o.subsong != 0) {
        const int32_t count = songGetSubsongCount(song);
        const bool has = static_cast<int64_t>(o.subsong) <= count;
        if (!has || songSetSubsong(song, static_cast<int32_t>(o.subsong - 1)) == 0) {
            if (has)
                std::fprintf(stderr, "%s: %s: song %d: %s\n", kProgram, o.song.c_str(),
                             static_cast<int>(o.subsong), songLastError(song));
            else
                std::fprintf(stderr, "%s: %s holds %d song%s, not a song %d\n", kProgram,
                             o.song.c_str(), count, count == 1 ? "" : "s",
                             static_cast<int>(o.subsong));
            songDestroy(song);
            return nullptr;
        }
    }
    if (o.clock != 0) songSetChipClock(song, static_cast<uint32_t>(o.clock));
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    Options o;
    if (const int status = parseOptions(argc, argv, o); status >= 0) return status;

    std::vector<std::unique_ptr<Target>> targets;
    targets.push_back(std::make_unique<Target>());
    Target& mix = *targets[0];
    mix.song = openAsAsked(o);
    if (mix.song == nullptr) return kExitFailed;
    if (o.info) {
        printInfo(stdout, mix.song, o.json);
        songDestroy(mix.song);
        return standardOutputWritten(kProgram) ? 0 : kExitFailed;
    }
    if (const std::string refusal = plan(mix.song, o, mix.plan); !refusal.empty())
        return refused(mix.song, o.song, refusal);
    mix.path = o.out;
    // Each voice alone, mono, with every other option as given.
    for (int32_t v = 0; o.stems && v < 3; ++v) {
        Options alone = o;
        alone.output.layout = STEREO_MONO;
        alone.output.stereoGiven = true;
        alone.output.mask = 1u << v;
        alone.output.maskGiven = true;
        auto stem = std::make_unique<Target>();
        stem->song = openAsAsked(alone);
        std::string refusal = stem->song == nullptr ? "" : plan(stem->song, alone, stem->plan);
        if (stem->song == nullptr || !refusal.empty()) {
            if (stem->song != nullptr) refused(stem->song, o.song, refusal);
            for (auto& t : targets) songDestroy(t->song);
            return kExitFailed;
        }
        stem->path = stemName(o.out, v);
        targets.push_back(std::move(stem));
    }
    return writeWavs(targets, o.song);
}
