// tarvonel-wav: renders a YM song into a WAV file (16-bit signed mono PCM at
// 44100 Hz), so that a user can hear what the library plays.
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
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/background_writer.h"
#include "tool/console_text.h"
#include "tool/numbers.h"
#include "tool/output_file.h"
#include "tool/program_start.h"
#include "tool/song_open.h"
#include "tool/time_text.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: tarvonel-wav [options] SONG [OUT]\n"
    "Renders SONG (YM2, YM3, YM3b, YM5 or YM6, with digidrums or not, VTX or PSG,\n"
    "plain or in an LHA archive) into OUT, a WAV file of 16-bit mono PCM at\n"
    "44100 Hz. OUT defaults to SONG with its extension replaced by .wav.\n"
    "\n"
    "  -o FILE      write the WAV to FILE; - for standard output\n"
    "  --loops N    play the song, then N - 1 more times from its loop frame\n"
    "  --seconds S  render exactly S seconds, looping the song as needed\n"
    "  --fade S     fade the last S seconds out\n"
    "  --start MS   start MS milliseconds into the song\n"
    "  --clock HZ   play on a chip clocked at HZ (100000 to 10000000) instead of\n"
    "               the song's own clock\n"
    "  --info       print the song's name, author, comment, type, player and\n"
    "               length, and write no WAV\n"
    "  --json       with --info: print them as one JSON object\n"
    "  -h, --help   print this help\n"
    "  --version    print the version\n"
    "  --           what follows is SONG and OUT, even if it begins with -\n";

// Bytes handed to the file at a time, at least.
constexpr size_t kWriteBytes = size_t{1} << 20;

// The most samples a WAV file can hold: its sizes are 32-bit byte counts.
constexpr uint64_t kMaxWavSamples = (UINT32_MAX - 36) / 2;
const char kTooLong[] = "too long for a WAV file (at most 13.5 hours)";

struct Options {
    const char* song = nullptr;
    std::string out;
    bool outGiven = false;
    uint64_t loops = 0;  // 0: not given
    bool secondsGiven = false;
    Seconds seconds;
    Seconds fade;
    uint64_t start = 0;
    uint64_t clock = 0;  // 0: the song's own
    bool info = false;
    bool json = false;
};

int usageError(const std::string& what) {
    std::fprintf(stderr, "tarvonel-wav: %s\n\n%s", what.c_str(), kUsage);
    return kExitUsage;
}

// Reads the command line; returns 0, or the status to end with.
int parseOptions(int argc, char** argv, Options& o) {
    std::vector<const char*> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnded) {
            positional.push_back(argv[i]);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const bool takesValue = a == "-o" || a == "--loops" || a == "--seconds" || a == "--fade" ||
                                a == "--start" || a == "--clock";
        if (takesValue && i + 1 >= argc) return usageError(("missing value for " + a).c_str());
        const char* value = takesValue ? argv[++i] : nullptr;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return standardOutputWritten("tarvonel-wav") ? -1 : kExitFailed;
        } else if (a == "--version") {
            std::printf("tarvonel-wav %s\n", songLibraryVersion());
            return standardOutputWritten("tarvonel-wav") ? -1 : kExitFailed;
        } else if (a == "-o") {
            o.out = value;
            o.outGiven = true;
        } else if (a == "--loops") {
            if (!parseCount(value, 1000000, o.loops) || o.loops == 0)
                return usageError(numberRefusal(a, "a whole number from 1 to 1000000", value));
        } else if (a == "--seconds") {
            if (!parseSeconds(value, o.seconds))
                return usageError(numberRefusal(a, kTakesSeconds, value));
            o.secondsGiven = true;
        } else if (a == "--fade") {
            if (!parseSeconds(value, o.fade))
                return usageError(numberRefusal(a, kTakesSeconds, value));
        } else if (a == "--start") {
            if (!parseCount(value, UINT32_MAX, o.start))
                return usageError(numberRefusal(a, "a whole number of milliseconds", value));
        } else if (a == "--clock") {
            if (!parseCount(value, CHIP_CLOCK_HIGHEST, o.clock) || o.clock < CHIP_CLOCK_LOWEST)
                return usageError(numberRefusal(a, kTakesClock, value));
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(("unknown option " + a).c_str());
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.empty()) return usageError("no song given");
    if (positional.size() > 2) return usageError("too many arguments");
    if (positional.size() == 2 && o.outGiven) return usageError("OUT given twice");
    if (o.loops != 0 && o.secondsGiven)
        return usageError("--loops and --seconds do not go together");
    if (o.json && !o.info) return usageError("--json goes with --info");
    o.song = positional[0];
    if (positional.size() == 2) {
        o.out = positional[1];
        o.outGiven = true;
    }
    if (!o.outGiven) {
        // SONG with its last extension replaced by ".wav", beside SONG.
        std::string name = o.song;
        const size_t slash = name.find_last_of('/');
        const size_t dot = name.find_last_of('.');
        const size_t base = slash == std::string::npos ? 0 : slash + 1;
        if (dot != std::string::npos && dot > base) name.erase(dot);
        o.out = name + ".wav";
    }
    return 0;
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

void printInfo(FILE* out, const SongInfo& info, const SongDetails& details, bool json) {
    const uint32_t ms = static_cast<uint32_t>(info.durationMs);
    // The song's own chip and layout: what it states, else a YM2149 heard
    // in mono, as YM songs are.
    const int32_t chip = details.chipModel != CHIP_AUTO ? details.chipModel : CHIP_YM2149;
    const int32_t layout = details.stereoLayout != STEREO_AUTO ? details.stereoLayout : STEREO_MONO;
    if (json) {
        std::fprintf(
            out,
            "{\"name\": %s, \"author\": %s, \"comment\": %s, \"type\": %s, \"player\": %s, "
            "\"durationMs\": %" PRIu32
            ", \"program\": %s, \"tracker\": %s, \"year\": %d, \"chip\": \"%s\", "
            "\"layout\": \"%s\"}\n",
            jsonString(info.songName).c_str(), jsonString(info.songAuthor).c_str(),
            jsonString(info.songComment).c_str(), jsonString(info.typeText).c_str(),
            jsonString(info.playerText).c_str(), ms, jsonText(details.program).c_str(),
            jsonText(details.tracker).c_str(), details.year, chipName(chip), layoutName(layout));
        return;
    }
    std::fprintf(out, "Name:    %s\n", printable(info.songName).c_str());
    std::fprintf(out, "Author:  %s\n", printable(info.songAuthor).c_str());
    std::fprintf(out, "Comment: %s\n", printable(info.songComment).c_str());
    // What only some kinds state, shown where the song states it.
    if (details.program != nullptr)
        std::fprintf(out, "Program: %s\n", printable(details.program).c_str());
    if (details.tracker != nullptr)
        std::fprintf(out, "Tracker: %s\n", printable(details.tracker).c_str());
    if (details.year != 0) std::fprintf(out, "Year:    %d\n", details.year);
    std::fprintf(out, "Type:    %s\n", printable(info.typeText).c_str());
    std::fprintf(out, "Player:  %s\n", printable(info.playerText).c_str());
    if (details.chipModel != CHIP_AUTO) std::fprintf(out, "Chip:    %s\n", chipName(chip));
    if (details.stereoLayout != STEREO_AUTO) std::fprintf(out, "Stereo:  %s\n", layoutName(layout));
    std::fprintf(out, "Length:  %s\n", lengthText(ms).c_str());
}

void putLE(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte header of a WAV file of `samples` 16-bit mono samples at 44100 Hz.
void wavHeader(uint8_t header[44], uint32_t samples) {
    const uint32_t dataBytes = samples * 2;
    std::memcpy(header, "RIFF", 4);
    putLE(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE(header + 16, 16, 4);     // fmt chunk size
    putLE(header + 20, 1, 2);      // PCM
    putLE(header + 22, 1, 2);      // mono
    putLE(header + 24, 44100, 4);  // samples per second
    putLE(header + 28, 88200, 4);  // bytes per second
    putLE(header + 32, 2, 2);      // bytes per sample frame
    putLE(header + 34, 16, 2);     // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLE(header + 40, dataBytes, 4);
}

void drawProgress(uint64_t done, uint64_t total) {
    const int width = 40;
    const int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", total == 0 ? 100 : static_cast<int>(done * 100 / total));
}

// A refusal of the song or of what was asked of it: the reason and status 1.
int refused(YmSong* song, const char* path, const std::string& reason) {
    std::fprintf(stderr, "tarvonel-wav: %s: %s\n", path, reason.c_str());
    songDestroy(song);
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    Options o;
    if (const int status = parseOptions(argc, argv, o); status != 0) return status < 0 ? 0 : status;

    YmSong* song = openSong("tarvonel-wav", o.song);
    if (song == nullptr) return kExitFailed;
    SongInfo info{};
    songGetInfo(song, &info);
    SongDetails details{};
    songGetSongDetails(song, &details);
    if (o.clock != 0) songSetChipClock(song, static_cast<uint32_t>(o.clock));
    if (o.info) {
        printInfo(stdout, info, details, o.json);
        songDestroy(song);
        return standardOutputWritten("tarvonel-wav") ? 0 : kExitFailed;
    }

    // One frame period per render call: each frame's registers take effect at
    // the first sample of its period. A rate with no whole sample per frame
    // cannot be played at all.
    const int32_t rate = songGetPlayerRate(song);
    if (rate <= 0 || rate > REPLAY_RATE) {
        return refused(song, o.song,
                       "cannot be played: its player rate of " + std::to_string(rate) +
                           " frames a second is not from 1 to 44100");
    }
    const int32_t samplesPerFrame = REPLAY_RATE / rate;
    if (o.start != 0) {
        if (o.start >= songGetLength(song)) {
            return refused(song, o.song,
                           "--start " + std::to_string(o.start) +
                               " is not before the song's end (" + lengthText(songGetLength(song)) +
                               ")");
        }
        songSeek(song, static_cast<uint32_t>(o.start));
    }
    const int64_t startFrame = songGetCurrentFrame(song);
    const int64_t frames = songGetFrameCount(song);
    const int64_t loopFrame =
        songGetLoopFrame(song) >= 0 && songGetLoopFrame(song) < frames ? songGetLoopFrame(song) : 0;
    // The length is checked against what a WAV holds before it is converted
    // to a count: S seconds and N passes can ask for any amount.
    uint64_t total = 0;
    if (o.secondsGiven) {
        total = o.seconds.samplesAt(REPLAY_RATE);
        if (total > kMaxWavSamples) return refused(song, o.song, kTooLong);
        songSetLoop(song, 1);
    } else {
        // At most 2^31 frames a pass and a million passes: exact in 64 bits.
        const int64_t passes = o.loops > 0 ? static_cast<int64_t>(o.loops) : 1;
        const uint64_t framesPlayed =
            static_cast<uint64_t>((frames - startFrame) + (passes - 1) * (frames - loopFrame));
        if (framesPlayed > kMaxWavSamples / static_cast<uint64_t>(samplesPerFrame)) {
            return refused(song, o.song, kTooLong);
        }
        total = framesPlayed * static_cast<uint64_t>(samplesPerFrame);
        songSetLoop(song, o.loops > 0 ? 1 : 0);
    }
    // A fade longer than the WAV fades all of it.
    const uint64_t fade = std::min(o.fade.samplesAt(REPLAY_RATE), total);

    OutputFile file;
    const bool toStdout = o.out == "-";
    FILE* out = stdout;
    if (toStdout) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);  // the WAV's bytes untranslated
#endif
    } else {
        if (sameFile(o.song, o.out.c_str())) {
            std::fprintf(stderr, "tarvonel-wav: %s is the song itself; nothing is written\n",
                         o.out.c_str());
            songDestroy(song);
            return kExitFailed;
        }
        if (file.create(o.out) != OutputFile::Status::ok) {
            std::fprintf(stderr, "tarvonel-wav: cannot create %s: %s\n", o.out.c_str(),
                         std::strerror(file.error()));
            songDestroy(song);
            return kExitFailed;
        }
        out = file.stream();
    }

    uint8_t header[44];
    wavHeader(header, static_cast<uint32_t>(total));
    bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    int writeError = written ? 0 : errno;

    // Frames are rendered a period at a time, straight into a buffer of at
    // least 1 MB that is written in one piece, on a thread of its own while
    // the next one is rendered: the WAV's samples are the library's,
    // little-endian.
    const int32_t period = samplesPerFrame;
    const size_t periodsPerWrite =
        (kWriteBytes + 2 * static_cast<size_t>(period) - 1) / (2 * static_cast<size_t>(period));
    const bool progress = isatty(STDERR_FILENO) != 0;
    const uint64_t fadeStart = total - fade;
    uint64_t done = 0;
    int shownPercent = -1;
    BackgroundWriter writer(out, static_cast<size_t>(period) * periodsPerWrite);
    while (written && done < total && !writer.failed()) {
        Sample* const samples = writer.buffer();
        const uint64_t runStart = done;
        size_t n = 0;
        // Whole periods, the last one cut: a shorter WAV is the start of a
        // longer one, sample for sample.
        for (size_t p = 0; p < periodsPerWrite && done < total; ++p) {
            songRender(song, samples + n, period);
            const int32_t kept = static_cast<int32_t>(
                std::min<uint64_t>(total - done, static_cast<uint64_t>(period)));
            n += static_cast<size_t>(kept);
            done += static_cast<uint64_t>(kept);
        }
        // A straight ramp from 1 at the fade's first sample to 0 at its last.
        for (uint64_t at = std::max(runStart, fadeStart); at < done; ++at) {
            Sample& value = samples[static_cast<size_t>(at - runStart)];
            value = fade > 1 ? static_cast<Sample>(
                                   value * static_cast<int64_t>(fade - 1 - (at - fadeStart)) /
                                   static_cast<int64_t>(fade - 1))
                             : Sample{0};
        }
        if constexpr (std::endian::native == std::endian::big) {
            for (size_t i = 0; i < n; ++i) {
                const uint16_t value = static_cast<uint16_t>(samples[i]);
                samples[i] = static_cast<Sample>(static_cast<uint16_t>(value << 8 | value >> 8));
            }
        }
        writer.write(n);
        if (progress) {
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            if (percent != shownPercent) drawProgress(done, total);
            shownPercent = percent;
        }
    }
    if (written && !writer.finish()) {
        written = false;
        writeError = writer.error();
    }
    if (progress) std::fputc('\n', stderr);
    songDestroy(song);

    if (written && toStdout && (std::fflush(out) != 0 || std::ferror(out))) {
        written = false;
        writeError = errno;
    }
    if (written && !toStdout && file.commit() != OutputFile::Status::ok) {
        written = false;
        writeError = file.error();
    }
    if (!written) {
        std::fprintf(stderr, "tarvonel-wav: error when writing %s: %s\n",
                     toStdout ? "standard output" : o.out.c_str(), std::strerror(writeError));
        return kExitFailed;
    }
    return 0;
}
