// tarvonel-stream: feeds a YM2149 or AY-3-8910 on a board over a serial
// line, frame by frame, at each song's player rate.
//
//   tarvonel-stream [options] [--] SONG... DEVICE
//
// For each frame it reads what the frame writes with songGetFrameWrites, turns
// it into the registers a plain chip receives (tool/stream_frames.h: the bits
// the chip does not keep taken out, register 13 0xFF where the frame writes
// none) and
// sends them in the chosen protocol. Frame k of a run is sent at t0 + k / rate
// on the monotonic clock, slept to with absolute deadlines, so the rate never
// drifts; a deadline missed by more than a frame (the machine was busy) is
// skipped to, the frames between it not sent, and counted.
//
// The chip is silenced (mixer 0x3F, every volume 0) at the end of the list,
// on q, on SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\ on the terminal), and
// while paused; an ending signal also ends a write the line holds up. Songs are opened
// when their turn comes; one that cannot be streamed is reported and passed.
// Exit status: 0 when every song was streamed (or it was told to quit), 1
// when a song was refused or the device cannot be opened or went away, 2 for
// a bad command line; a signal ends it as that signal, after the silence.
//
// On a terminal it shows the song and its progress and takes the keys of
// tarvonel-play that a chip on a line can follow: space pauses and resumes,
// the arrows seek 5 seconds, n and p go to the next and previous song, l
// toggles looping, 1, 2 and 3 mute and unmute voices A to C, q quits. The
// screen is standard output, or standard error when the frames go there.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarvonel.h"
#include "tool/command_line.h"
#include "tool/console_text.h"
#include "tool/frame_schedule.h"
#include "tool/help_text.h"
#include "tool/numbers.h"
#include "tool/output_options.h"
#include "tool/program_start.h"
#include "tool/serial_line.h"
#include "tool/song_kinds.h"
#include "tool/song_open.h"
#include "tool/song_queue.h"
#include "tool/stream_frames.h"
#include "tool/terminal_keys.h"
#include "tool/time_text.h"

namespace {

constexpr uint64_t kMostResetWaitMs = 60000;
constexpr int64_t kSecond = 1000000000;
// Bits a byte takes on an 8N1 line: a start bit, 8 data bits, a stop bit.
constexpr uint64_t kBitsPerByte = 10;
const char kProgram[] = "tarvonel-stream";

// The usage, the kinds of song named from the library's table and the line
// rates from the serial line's.
std::string usage() {
    return "Usage: tarvonel-stream [options] [--] SONG... DEVICE\n" +
           wrapText(
               "Sends the SONGs' registers, frame by frame at each song's player rate, to "
               "a YM2149 or AY-3-8910 on a board on the serial DEVICE (such as "
               "/dev/ttyUSB0, or COM3 on Windows), or to standard output for DEVICE -. The "
               "SONGs are any that tarvonel-play plays (" +
                   kindNames(SONG_FORMAT_PLAYED, " or ") + ", plain or in an " + containerNames() +
                   " archive), in the order given.",
               "\n") +
           "\n" +
           optionHelp("--baud N", "the line's rate (default 57600): " + lineRatesText(), 18, "\n") +
           "  --protocol P    raw16 (default: 16 bytes a frame, registers 0 to 13 then 0,\n"
           "                  0, with 0xFF for a register 13 not written) or pairs (0xFF,\n"
           "                  then a register and its value for each register changed)\n"
           "  --board-reset-wait MS  wait MS milliseconds after opening the DEVICE, while\n"
           "                  a board that resets when its port opens starts (default\n"
           "                  2000, at most 60000; none for -)\n"
           "  --dtr on|off    set the DTR line after opening and keep it (many boards\n"
           "                  reset when DTR changes; off keeps an Arduino from it)\n"
           "  --rts on|off    set the RTS line after opening and keep it\n"
           "  --hupcl on|off  off: leave the lines as they are when the port closes, so\n"
           "                  that the next open does not reset the board either\n"
           "  --test-tone     a wiring check instead of songs: 1 s of 440 Hz on voice A,\n"
           "                  then B, then C, then noise, then an envelope, each named\n"
           "                  as it plays\n"
           "  --clock HZ      the board's crystal, for the test tone's periods (default\n"
           "                  2000000, 100000 to 10000000)\n"
           "  --seconds S     stream each song for at most S seconds (at most "
           "1000000000)\n" TARVONEL_SLOT_HELP
           "                  (a fade lowers the fixed volumes, 3 dB a step; a voice on\n"
           "                  the envelope keeps it)\n"
           "  --start MS      start each song MS milliseconds in\n"
           "  --loop          go on at each song's loop frame at its end\n"
           "  --report        at the end, tell how late the frames were sent\n"
           "  --              what follows are SONGs and the DEVICE, even if they begin\n"
           "                  with -\n"
           "  -h, --help      print this help\n"
           "  --version       print the version\n"
           "\n"
           "Keys on a terminal: space pause/resume, left/right seek 5 s, n/p next and\n"
           "previous song, l loop on/off, 1/2/3 voice A/B/C on/off, q quit.\n";
}

struct Settings {
    uint32_t baud = 57600;
    Protocol protocol = Protocol::raw16;
    uint64_t resetWaitMs = 2000;
    Seconds limit;  // per song; zero: none
    ListeningSlot slot;
    uint64_t startMs = 0;
    bool loop = false;
    bool report = false;
    ModemSettings modem;
    bool testTone = false;
    uint64_t clock = 0;  // 0: not given (2,000,000)
    std::vector<std::string> songs;
    std::string device;
};

// An option's on or off, into level.
std::string readLevel(const std::string& a, const char* value, LineLevel& level) {
    if (std::strcmp(value, "on") == 0) {
        level = LineLevel::on;
    } else if (std::strcmp(value, "off") == 0) {
        level = LineLevel::off;
    } else {
        return a + " takes on or off, not \"" + value + "\"";
    }
    return "";
}

// Reads one option of tarvonel-stream's into s.
std::string readOption(const std::string& a, const char* value, Settings& s) {
    if (a == "--baud") {
        uint64_t baud = 0;
        if (!parseCount(value, UINT32_MAX, baud) || !baudSupported(static_cast<uint32_t>(baud)))
            return numberRefusal(a, "one of " + lineRatesText(), value);
        s.baud = static_cast<uint32_t>(baud);
    } else if (a == "--protocol") {
        if (std::strcmp(value, "raw16") == 0) {
            s.protocol = Protocol::raw16;
        } else if (std::strcmp(value, "pairs") == 0) {
            s.protocol = Protocol::pairs;
        } else {
            return std::string("--protocol takes raw16 or pairs, not \"") + value + "\"";
        }
    } else if (a == "--board-reset-wait") {
        if (!parseCount(value, kMostResetWaitMs, s.resetWaitMs))
            return numberRefusal(a, "a whole number of milliseconds up to 60000", value);
    } else if (a == "--seconds") {
        return readTimeLimit(a, value, s.limit);
    } else if (a == "--min-seconds" || a == "--fade") {
        return readSlot(a, value, s.slot);
    } else if (a == "--start") {
        return readStart(a, value, s.startMs);
    } else if (a == "--loop") {
        s.loop = true;
    } else if (a == "--report") {
        s.report = true;
    } else if (a == "--dtr") {
        return readLevel(a, value, s.modem.dtr);
    } else if (a == "--rts") {
        return readLevel(a, value, s.modem.rts);
    } else if (a == "--hupcl") {
        return readLevel(a, value, s.modem.hangUpOnClose);
    } else if (a == "--test-tone") {
        s.testTone = true;
    } else if (a == "--clock") {
        return readClock(a, value, s.clock);
    }
    return "";
}

// Reads the command line; returns -1 to go on, else the status to end with.
int parseOptions(int argc, char** argv, Settings& s) {
    CommandLine line(kProgram, usage());
    line.takeOptions({{"--baud", true},
                      {"--protocol", true},
                      {"--board-reset-wait", true},
                      {"--seconds", true},
                      {"--min-seconds", true},
                      {"--fade", true},
                      {"--start", true},
                      {"--loop", false},
                      {"--report", false},
                      {"--dtr", true},
                      {"--rts", true},
                      {"--hupcl", true},
                      {"--test-tone", false},
                      {"--clock", true}});
    std::vector<std::string> operands;
    const int status = line.parse(
        argc, argv,
        [&s](const std::string& a, const char* value) { return readOption(a, value, s); },
        operands);
    if (status >= 0) return status;
    if (s.clock != 0 && !s.testTone) return line.usageError("--clock goes with --test-tone");
    if (s.slot.given && !s.limit.isZero())
        return line.usageError("--min-seconds does not go with --seconds");
    if (!s.slot.fade.isZero() && !s.slot.given)
        return line.usageError("--fade goes with --min-seconds");
    if (s.testTone) {
        if (operands.size() != 1)
            return line.usageError("--test-tone plays no song: give the DEVICE alone");
        s.device = operands.back();
        return -1;
    }
    if (operands.empty()) return line.usageError("no song and no device given");
    if (operands.size() == 1)
        return line.usageError("no device given (the last name is the device)");
    s.device = operands.back();
    operands.pop_back();
    s.songs = std::move(operands);
    return -1;
}

// --- Signals -----------------------------------------------------------------

// The ending signal that arrived (0: none). A second one ends the program
// at once, in case the line has stopped taking bytes.
volatile sig_atomic_t stopSignal = 0;

extern "C" void onStreamStop(int sig) {
    if (stopSignal != 0) {
        restoreTerminal();
#if defined(_WIN32)
        std::signal(sig, SIG_DFL);
#else
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
#endif
        std::raise(sig);
        return;
    }
    stopSignal = sig;
}

void catchStops() {
#if defined(_WIN32)
    for (int sig : {SIGINT, SIGTERM, SIGBREAK}) std::signal(sig, onStreamStop);
#else
    // No SA_RESTART: a signal ends the sleep to the next deadline at once.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action = {};
        action.sa_handler = onStreamStop;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    // A pipe's reader that has gone shows as a failed write.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// --- Lateness ----------------------------------------------------------------

// How late frames were sent after their deadlines, in 1 µs steps up to
// 100 ms (later ones share the last step), kept to give its percentiles.
class Lateness {
  public:
    void start() { counts_.assign(kSteps, 0); }
    void add(int64_t ns) {
        if (counts_.empty()) return;
        const int64_t us = std::max<int64_t>(ns, 0) / 1000;
        ++counts_[static_cast<size_t>(std::min<int64_t>(us, kSteps - 1))];
        largest_ = std::max(largest_, ns);
        ++total_;
    }
    uint64_t total() const { return total_; }
    // The lateness in ms that `fraction` of the frames were sent within.
    double percentile(double fraction) const {
        const uint64_t wanted = static_cast<uint64_t>(fraction * static_cast<double>(total_));
        uint64_t seen = 0;
        for (size_t us = 0; us < counts_.size(); ++us) {
            seen += counts_[us];
            if (seen > wanted || seen == total_) return static_cast<double>(us) / 1000.0;
        }
        return 0;
    }
    double largestMs() const { return static_cast<double>(largest_) / 1e6; }

  private:
    static constexpr int64_t kSteps = 100000;
    std::vector<uint32_t> counts_;
    int64_t largest_ = 0;
    uint64_t total_ = 0;
};

// --- Streaming -----------------------------------------------------------------

struct Streamer {
    const Settings* settings = nullptr;
    SerialLine line;
    FILE* screen = stdout;
    bool interactive = false;
    bool lineOnScreen = false;  // a progress line waits to be ended

    // The list and the song streaming.
    SongQueue queue;
    int32_t rate = 0;
    int32_t frameCount = 0;
    int32_t loopStart = 0;
    int32_t frame = 0;          // the frame sent next
    uint64_t framesPassed = 0;  // frames of this song sent or skipped
    // With --seconds: the frames of this song that fit in it (0 when not one
    // does), at its rate.
    bool limited = false;
    uint64_t limitFrames = 0;
    // With --min-seconds: the frames of whole passes that fill the slot,
    // then those of the fade; the song goes on through its loop until both
    // have passed.
    bool slotted = false;
    uint64_t slotFrames = 0, fadeFrames = 0;
    bool loop = false;
    bool paused = false;
    uint32_t voiceMask = 7;

    // The chip's registers as the frames have written them, and the line's.
    ChipRegisters chip;
    LineRegisters sent;

    FrameSchedule schedule;

    uint64_t skipped = 0;  // of this song, for the screen
    uint64_t skippedInAll = 0;
    Lateness lateness;
    bool anyRefused = false;
    std::string lineError;  // set when the device failed

    // A line on the terminal, ending the progress line first.
    void say(const std::string& text) {
        endProgressLine();
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    }

    void endProgressLine() {
        if (!lineOnScreen) return;
        std::fprintf(screen, "\r%s", kClearToEnd);
        std::fflush(screen);
        lineOnScreen = false;
        progressShown(false, screen);
    }

    void refuse(const std::string& path, const std::string& reason) {
        say(path + ": " + reason);
        anyRefused = true;
    }

    // The refusal of a song that cannot be streamed as the settings ask, or
    // the empty text.
    std::string streamRefusal(YmSong* s) const {
        const int32_t count = songGetFrameCount(s);
        if (count <= 0 || songGetFrameWrites(s, 0, nullptr, nullptr, nullptr) == 0)
            return "cannot be streamed: it holds no frames of registers";
        const int32_t playerRate = songGetPlayerRate(s);
        if (playerRate <= 0) return "cannot be streamed: its player rate is 0 frames a second";
        const uint64_t frameBytes = mostFrameBytes(settings->protocol);
        const uint64_t needed = frameBytes * kBitsPerByte * static_cast<uint64_t>(playerRate);
        if (needed > settings->baud) {
            return "cannot be streamed at " + std::to_string(settings->baud) + " baud: its " +
                   std::to_string(playerRate) + " frames a second of " +
                   std::to_string(frameBytes) + " bytes (" +
                   (settings->protocol == Protocol::raw16 ? "raw16" : "pairs, at most") +
                   ") need " + std::to_string(needed) +
                   " baud (10 bits a byte); give a higher --baud";
        }
        return settings->startMs != 0 ? startRefusal(s, settings->startMs) : "";
    }

    // Opens the song at path as the song streaming; null, with the refusal
    // said, when it cannot be streamed.
    YmSong* open(const std::string& path) {
        std::string reason;
        YmSong* s = tryOpenSong(path.c_str(), reason);
        if (s == nullptr) {
            refuse(path, reason);
            return nullptr;
        }
        if (reason = streamRefusal(s); !reason.empty()) {
            refuse(path, reason);
            songDestroy(s);
            return nullptr;
        }
        const int32_t count = songGetFrameCount(s);
        int32_t first = 0;
        if (settings->startMs != 0) {
            songSeek(s, static_cast<uint32_t>(settings->startMs));
            first = std::clamp(songGetCurrentFrame(s), 0, count - 1);
        }
        uint32_t effects = 0;
        for (int32_t f = 0; f < count; ++f) {
            uint32_t started = 0;
            if (songGetFrameWrites(s, f, nullptr, nullptr, &started) == 0) break;
            effects |= started;
        }
        if (effects != 0) {
            say(path + ": plays without its " + effectsText(effects) +
                ", which a chip on a line cannot play");
        }
        // An SNDH tune's program has now run through: where it stopped is
        // its end.
        frameCount = std::min(count, songGetFrameCount(s));
        const int32_t loopFrame = songGetLoopFrame(s);
        loopStart = loopFrame >= 0 && loopFrame < frameCount ? loopFrame : 0;
        frame = std::min(first, frameCount - 1);
        framesPassed = 0;
        skipped = 0;
        rate = songGetPlayerRate(s);
        limited = !settings->limit.isZero();
        limitFrames = limited ? settings->limit.samplesAt(static_cast<uint32_t>(rate)) : 0;
        slotted = settings->slot.given;
        if (slotted) {
            // The first pass from where the song starts, then whole loops.
            const uint64_t least = settings->slot.least.samplesAt(static_cast<uint32_t>(rate));
            const uint64_t first = static_cast<uint64_t>(frameCount - frame);
            const uint64_t looped = static_cast<uint64_t>(frameCount - loopStart);
            slotFrames = first;
            if (least > first) slotFrames += (least - first + looped - 1) / looped * looped;
            fadeFrames = settings->slot.fade.samplesAt(static_cast<uint32_t>(rate));
        }
        sent.all = true;
        schedule.follow(monotonicNs(), rate);
        return s;
    }

    // The song streaming, or null once the list has ended.
    YmSong* song() const { return queue.song(); }
    void next() { queue.next(); }
    void previous() { queue.previous(); }

    // True once the song has had the frames --seconds gives it, which may
    // be none.
    bool limitReached() const { return limited && framesPassed >= limitFrames; }

    void restartSchedule() { schedule.start(monotonicNs(), rate); }

    // Moves on by n frames, through the loop or to the next song.
    void advance(uint64_t n) {
        framesPassed += n;
        if (limitReached() || (slotted && framesPassed >= slotFrames + fadeFrames)) {
            next();
            return;
        }
        uint64_t to = static_cast<uint64_t>(frame) + n;
        if (to >= static_cast<uint64_t>(frameCount)) {
            if (!loop && !slotted) {
                next();
                return;
            }
            const uint64_t looped = static_cast<uint64_t>(frameCount - loopStart);
            to = static_cast<uint64_t>(loopStart) +
                 (to - static_cast<uint64_t>(frameCount)) % looped;
        }
        frame = static_cast<int32_t>(to);
    }

    bool send(const ChipRegisters& registers, uint32_t alwaysSend = 0) {
        uint8_t bytes[kMostFrameBytes];
        const size_t n = encodeFrame(settings->protocol, registers, sent, bytes, alwaysSend);
        if (!line.write(bytes, n, lineError)) return false;
        return true;
    }

    // The frame due now: sent, and the song moved on.
    bool sendFrame() {
        uint8_t values[14];
        uint32_t written = 0;
        uint32_t effects = 0;
        if (songGetFrameWrites(song(), frame, values, &written, &effects))
            playWrites(values, written, effects, chip);
        const int64_t late = monotonicNs() - schedule.deadline();
        ChipRegisters heard = withVoices(chip, voiceMask);
        if (slotted && framesPassed >= slotFrames)
            heard = faded(heard, fadeSteps(framesPassed - slotFrames, fadeFrames));
        if (!send(heard)) return false;
        lateness.add(late);
        schedule.sent();
        advance(1);
        return true;
    }

    // Registers 7 to 10 go out even when unchanged, so that the silence
    // holds on a board that missed a byte.
    bool sendSilence() {
        // Only what silences: the other registers hold what was sent last.
        sent.all = false;
        const bool ok = send(silenced(withVoices(chip, voiceMask)), 0x780);
        // Resuming sends every register again.
        sent.all = true;
        return ok;
    }

    void seek(int key) {
        const uint64_t now = static_cast<uint64_t>(frame) * 1000 / static_cast<uint64_t>(rate);
        const uint64_t length = songGetLength(song());
        uint64_t target = now > 5000 ? now - 5000 : 0;
        if (key == kRight) target = now + 5000 < length ? now + 5000 : length;
        if (target >= length) target = length > 0 ? length - 1 : 0;
        songSeek(song(), static_cast<uint32_t>(target));
        frame = std::clamp(songGetCurrentFrame(song()), 0, frameCount - 1);
    }

    // The answer to one key; false for q.
    bool act(int key) {
        switch (key) {
            case 'q':
                return false;
            case 'n':
                next();
                return true;
            case 'p':
                previous();
                return true;
            case ' ':
                paused = !paused;
                if (paused) {
                    if (!sendSilence()) return false;
                } else {
                    restartSchedule();
                }
                return true;
            case 'l':
                loop = !loop;
                return true;
            case '1':
            case '2':
            case '3':
                voiceMask ^= 1u << (key - '1');
                return true;
            case kLeft:
            case kRight:
                seek(key);
                return true;
            default:
                return true;
        }
    }

    void showProgress(uint32_t& titled) {
        if (!interactive || song() == nullptr) return;
        if (queue.started() != titled) {
            endProgressLine();
            std::fprintf(screen, "%s\n", queue.title().c_str());
            titled = queue.started();
        }
        std::string progress =
            clockText(static_cast<uint64_t>(frame) * 1000 / static_cast<uint64_t>(rate)) + " / " +
            clockText(songGetLength(song()));
        if (paused) progress += "  paused";
        if (loop) progress += "  loop";
        if (voiceMask != 7) progress += "  " + mutedText(voiceMask);
        if (skipped != 0) progress += "  " + std::to_string(skipped) + " skipped";
        std::fprintf(screen, "\r%s%s", progress.c_str(), kClearToEnd);
        std::fflush(screen);
        lineOnScreen = true;
        progressShown(true, screen);
    }
};

// Streams until the list ends, q, a signal or a failed write. False when the
// device failed.
bool stream(Streamer& st) {
    uint32_t titled = 0;
    int64_t shownAt = 0;
    while (st.song() != nullptr && stopSignal == 0) {
        // A limit shorter than one frame sends none.
        if (st.limitReached()) {
            st.next();
            continue;
        }
        const int64_t now = monotonicNs();
        if (st.interactive && now - shownAt >= kSecond / 4) {
            st.showProgress(titled);
            shownAt = now;
        }
        if (st.paused) {
            int keys[64];
            const int n = st.interactive ? readKeys(100, keys, 64) : 0;
            for (int k = 0; k < n; ++k) {
                if (!st.act(keys[k])) return st.lineError.empty();
                shownAt = 0;
            }
            continue;
        }
        const int64_t deadline = st.schedule.deadline();
        // Keys are read while the wait is long; the last stretch is slept
        // to the deadline exactly.
        if (st.interactive && deadline - now > 2000000) {
            int keys[64];
            const int64_t waitMs = std::min<int64_t>((deadline - now) / 1000000 - 1, 100);
            const int n = readKeys(static_cast<int>(waitMs), keys, 64);
            for (int k = 0; k < n; ++k) {
                if (!st.act(keys[k])) return st.lineError.empty();
                shownAt = 0;
                if (st.song() == nullptr) break;
            }
            continue;
        }
        if (!sleepUntil(deadline)) continue;
        if (const uint64_t missed = st.schedule.skipTo(monotonicNs()); missed != 0) {
            st.skipped += missed;
            st.skippedInAll += missed;
            const uint32_t before = st.queue.started();
            st.advance(missed);
            if (st.song() == nullptr || st.queue.started() != before) continue;
        }
        if (!st.sendFrame()) return false;
    }
    return true;
}

// The wiring check: a second each of 440 Hz on voice A, B and C, noise on
// A, and 440 Hz on A under an envelope (a triangle of four ramps a second),
// each named on the screen as it starts, at 50 frames a second; then
// silence. The periods are worked out for the board's clock.
struct ToneStep {
    const char* name;
    uint8_t mixer;
    int32_t voice;   // whose tone period is set, and whose volume
    uint8_t volume;  // 15, or 16 for the envelope
    bool noise, envelope;
};
constexpr ToneStep kToneSteps[] = {
    {"voice A, 440 Hz", 0x3E, 0, 15, false, false},
    {"voice B, 440 Hz", 0x3D, 1, 15, false, false},
    {"voice C, 440 Hz", 0x3B, 2, 15, false, false},
    {"noise on voice A", 0x37, 0, 15, true, false},
    {"voice A, 440 Hz under the envelope", 0x3E, 0, 16, false, true},
};

// Frame f (0-49) of a test tone step, on a chip clocked at clock Hz.
ChipRegisters toneFrame(const ToneStep& step, uint32_t f, uint64_t clock) {
    ChipRegisters chip;
    const uint64_t tone = std::min<uint64_t>((clock + 16 * 440 / 2) / (16 * 440), 4095);
    const uint64_t noise = std::clamp<uint64_t>((clock + 62500) / 125000, 1, 31);
    const uint64_t envelope = std::min<uint64_t>((clock + 512) / 1024, 65535);
    chip.r[2 * step.voice] = static_cast<uint8_t>(tone);
    chip.r[2 * step.voice + 1] = static_cast<uint8_t>(tone >> 8);
    if (step.noise) chip.r[6] = static_cast<uint8_t>(noise);
    chip.r[7] = step.mixer;
    chip.r[8 + step.voice] = step.volume;
    if (step.envelope) {
        chip.r[11] = static_cast<uint8_t>(envelope);
        chip.r[12] = static_cast<uint8_t>(envelope >> 8);
        chip.r[13] = f == 0 ? 0x0E : 0xFF;  // the triangle, started once
    }
    return chip;
}

int playTestTone(const Settings& settings) {
    SerialLine line;
    line.setStopFlag(&stopSignal);
    line.setModem(settings.modem);
    std::string error;
    if (!line.open(settings.device, settings.baud, error)) {
        if (!error.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kExitFailed;
    }
    FILE* screen = line.isStandardOutput() ? stderr : stdout;
    const uint64_t clock = settings.clock != 0 ? settings.clock : 2000000;
    int64_t deadline = monotonicNs();
    if (!line.isStandardOutput()) deadline += static_cast<int64_t>(settings.resetWaitMs) * 1000000;
    LineRegisters sent;
    uint8_t bytes[kMostFrameBytes];
    ChipRegisters last;
    bool kept = true;
    for (const ToneStep& step : kToneSteps) {
        for (uint32_t f = 0; f < 50 && kept && stopSignal == 0; ++f) {
            while (stopSignal == 0 && !sleepUntil(deadline)) {
            }
            if (f == 0) {
                std::fprintf(screen, "test tone: %s\n", step.name);
                std::fflush(screen);
            }
            last = toneFrame(step, f, clock);
            const size_t n = encodeFrame(settings.protocol, last, sent, bytes);
            kept = line.write(bytes, n, error);
            deadline += 20000000;
        }
    }
    if (kept && !line.interrupted()) {
        const size_t n = encodeFrame(settings.protocol, silenced(last), sent, bytes);
        kept = line.write(bytes, n, error);
    }
    line.close();
    if (!kept && !error.empty())
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, settings.device.c_str(), error.c_str());
    if (stopSignal != 0) {
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    return kept ? 0 : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    Settings settings;
    if (const int status = parseOptions(argc, argv, settings); status >= 0) return status;
    catchStops();
    if (settings.testTone) return playTestTone(settings);

    Streamer st;
    st.settings = &settings;
    st.loop = settings.loop;
    // A playlist gives its entries, with their titles.
    std::vector<ListEntry> list;
    std::vector<std::string> unread;
    for (const std::string& song : settings.songs) {
        if (isPlaylist(song)) {
            readPlaylist(song, list, unread);
        } else {
            list.push_back({song, ""});
        }
    }
    for (const std::string& line : unread) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    st.anyRefused = !unread.empty();
    st.queue.setList(list, false);
    st.queue.setOpen([&st](const std::string& path) { return st.open(path); });
    st.line.setStopFlag(&stopSignal);
    st.line.setModem(settings.modem);
    if (!st.queue.startFrom(0, 1)) {
        if (!st.anyRefused) std::fprintf(stderr, "%s: no song to stream\n", kProgram);
        return kExitFailed;
    }
    std::string error;
    st.line.setWaitNotice([](const std::string& device) {
        std::fprintf(stderr, "%s: waiting for a program to read the FIFO \"%s\"\n", kProgram,
                     device.c_str());
    });
    if (!st.line.open(settings.device, settings.baud, error)) {
        if (stopSignal != 0) {
            std::signal(stopSignal, SIG_DFL);
            std::raise(stopSignal);
        }
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kExitFailed;
    }
    st.screen = st.line.isStandardOutput() ? stderr : stdout;
    st.interactive = isTerminal(stdin) && isTerminal(st.screen);
    if (!st.line.isStandardOutput() && settings.resetWaitMs != 0) {
        // Many boards restart when their port opens and miss what comes first.
        if (st.interactive) {
            std::fprintf(
                st.screen, "\rwaiting %llu.%llu s for the board to start (--board-reset-wait)%s",
                static_cast<unsigned long long>(settings.resetWaitMs / 1000),
                static_cast<unsigned long long>(settings.resetWaitMs % 1000 / 100), kClearToEnd);
            std::fflush(st.screen);
            st.lineOnScreen = true;
        }
        const int64_t ready = monotonicNs() + static_cast<int64_t>(settings.resetWaitMs) * 1000000;
        while (stopSignal == 0 && !sleepUntil(ready)) {
        }
        if (stopSignal != 0) {
            st.line.close();
            std::signal(stopSignal, SIG_DFL);
            std::raise(stopSignal);
            return kExitFailed;
        }
    }
    // The first frame goes out now: the line may have taken its time to
    // open (a FIFO's reader), or to start (a board's reset).
    st.restartSchedule();
    if (settings.report) st.lateness.start();

    if (st.interactive) {
        st.endProgressLine();
        keysOneAtATime();
    }

    const bool lineKept = stream(st);
    // Silence, unless the device is what failed or a signal ended a write
    // the line held up (it would hold the silence up too).
    if (lineKept && !st.line.interrupted()) st.sendSilence();
    st.line.close();
    if (st.interactive) {
        if (st.lineOnScreen) std::fputc('\n', st.screen);
        progressShown(false, st.screen);
    }
    restoreTerminal();
    if (!st.lineError.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, settings.device.c_str(),
                     st.lineError.c_str());
    }
    if (settings.report) {
        std::fprintf(stderr,
                     "%s: %llu %s sent, %llu skipped; lateness at the sender: median %.3f "
                     "ms, 99th percentile %.3f ms, largest %.3f ms\n",
                     kProgram, static_cast<unsigned long long>(st.lateness.total()),
                     st.lateness.total() == 1 ? "frame" : "frames",
                     static_cast<unsigned long long>(st.skippedInAll), st.lateness.percentile(0.5),
                     st.lateness.percentile(0.99), st.lateness.largestMs());
    }
    if (!settings.report && st.skippedInAll != 0) {
        std::fprintf(stderr, "%s: %s\n", kProgram, skippedText(st.skippedInAll).c_str());
    }
    if (stopSignal != 0) {
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    return st.anyRefused || !st.lineError.empty() ? kExitFailed : 0;
}
