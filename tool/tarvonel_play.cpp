// tarvonel-play: plays a YM song on the sound device.
//
//   tarvonel-play [--device NAME] [--seconds S] [--loop] SONG
//
// The fill function renders with songRender one frame period per call, as
// tarvonel-wav does, so what it plays is exactly what tarvonel-wav writes.
// On a terminal it shows the song and its progress and takes keys: space
// pauses and resumes, the left and right arrows seek 5 seconds, l toggles
// looping, q quits. Every byte read is taken as a key, so keys typed fast,
// repeated or pasted all count. Exit status: 0 when it played to the end (or was told to
// quit), 1 when the song is refused or the device cannot be opened, 2 for a
// bad command line.

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sound_output.h"
#include "audio/wave_out_stream.h"
#include "tarvonel.h"
#include "tool/console_text.h"
#include "tool/program_start.h"
#include "tool/song_open.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr double kMostSeconds = 1e9;

const char kUsage[] =
    "Usage: tarvonel-play [--device NAME] [--seconds S] [--loop] [--] SONG\n"
    "Plays SONG (YM2, YM3, YM3b, YM5 or YM6, with digidrums or not, plain or in an\n"
    "LHA archive) on the sound device.\n"
    "\n"
    "  --device NAME  the ALSA device to play on (default: default)\n"
    "  --seconds S    stop after S seconds (at most 1000000000)\n"
    "  --loop         go on at the song's loop frame at its end\n"
    "  --             what follows is SONG, even if it begins with -\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n"
    "\n"
    "Keys on a terminal: space pause/resume, left/right seek 5 s, l loop on/off, q quit.\n";

int usageError(const char* what) {
    std::fprintf(stderr, "tarvonel-play: %s\n\n%s", what, kUsage);
    return kExitUsage;
}

// Keys read from a terminal; the terminal's settings are restored on every
// way out, a signal included, and set again after a stop and continue.
enum Key { kNoKey, kLeft = 256, kRight };

// Turns the bytes read from the terminal into keys: an arrow comes as ESC [
// or ESC O followed by C or D, possibly split over reads; any other byte is
// a key of its own.
class KeyParser {
  public:
    int feed(unsigned char byte) {
        switch (state_) {
            case 1:
                state_ = byte == '[' || byte == 'O' ? 2 : 0;
                return kNoKey;
            case 2:
                state_ = 0;
                return byte == 'C' ? kRight : byte == 'D' ? kLeft : kNoKey;
            default:
                if (byte == 0x1B) {
                    state_ = 1;
                    return kNoKey;
                }
                return byte;
        }
    }

  private:
    int state_ = 0;  // 1 after ESC, 2 after ESC [ or ESC O
};

#if defined(_WIN32)
bool isTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void keysOneAtATime() {}
void restoreTerminal() {}
const char kClearToEnd[] = "          ";

// Every key typed since the last call, waiting up to timeoutMs for the first.
int readKeys(int timeoutMs, int* keys, int most) {
    for (int waited = 0; !_kbhit(); waited += 10) {
        if (waited >= timeoutMs) return 0;
        Sleep(10);
    }
    int n = 0;
    while (n < most && _kbhit()) {
        const int c = _getch();
        if (c == 0 || c == 0xE0) {
            const int arrow = _getch();
            if (arrow == 'K') keys[n++] = kLeft;
            if (arrow == 'M') keys[n++] = kRight;
        } else {
            keys[n++] = c;
        }
    }
    return n;
}
#else
bool isTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }
const char kClearToEnd[] = "\x1b[K";

struct termios savedTerminal;
struct termios rawTerminal;
// Set while the player wants its keys one at a time; read by the handlers.
volatile sig_atomic_t rawWanted = 0;
KeyParser keyParser;

void restoreTerminal() {
    if (rawWanted) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    rawWanted = 0;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

extern "C" void onSignal(int sig) {
    restoreTerminal();
    handle(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: the shell gets the terminal as it was; the stop itself comes once
// this handler returns, from the default action.
extern "C" void onStop(int) {
    if (rawWanted) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    handle(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
}

// fg: keys one at a time again.
extern "C" void onContinue(int) {
    if (rawWanted) tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
    handle(SIGTSTP, onStop);
}

void keysOneAtATime() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    rawTerminal = savedTerminal;
    rawTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    rawTerminal.c_cc[VMIN] = 0;
    rawTerminal.c_cc[VTIME] = 0;
    rawWanted = 1;
    std::atexit(restoreTerminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) handle(sig, onSignal);
    handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
}

// Every key in the bytes that have arrived, waiting up to timeoutMs for the
// first of them.
int readKeys(int timeoutMs, int* keys, int most) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, timeoutMs) <= 0) return 0;
    unsigned char bytes[64];
    const ssize_t got =
        read(STDIN_FILENO, bytes,
             sizeof bytes < static_cast<size_t>(most) ? sizeof bytes : static_cast<size_t>(most));
    int n = 0;
    for (ssize_t i = 0; i < got; ++i) {
        const int key = keyParser.feed(bytes[i]);
        if (key != kNoKey) keys[n++] = key;
    }
    return n;
}
#endif

// What the fill function plays: the song, one frame period per render call,
// until the song ends (looping off) or the time limit is reached; silence
// after that.
struct Player {
    std::mutex mutex;  // render and transport calls never overlap
    YmSong* song = nullptr;
    std::vector<Sample> period;
    size_t periodUsed = 0;  // samples of `period` already played
    uint64_t limit = 0;     // samples to play; 0: no limit
    uint64_t played = 0;    // song samples handed to the device
    bool ended = false;
    std::atomic<int> fillsSinceEnd{0};
    std::condition_variable endPlayed;  // told when both end buffers are out
};

void fill(void* user, void* buffer, int32_t size) {
    Player& player = *static_cast<Player*>(user);
    Sample* out = static_cast<Sample*>(buffer);
    const size_t count = static_cast<size_t>(size) / 2;
    std::lock_guard<std::mutex> lock(player.mutex);
    if (player.ended && player.fillsSinceEnd.fetch_add(1) + 1 >= 2) player.endPlayed.notify_all();
    for (size_t i = 0; i < count;) {
        if (player.ended) {
            std::memset(out + i, 0, (count - i) * sizeof(Sample));
            break;
        }
        if (player.periodUsed == player.period.size()) {
            songRender(player.song, player.period.data(),
                       static_cast<int32_t>(player.period.size()));
            player.periodUsed = 0;
            // The call that finds the song's end holds only the reset chip's
            // tail: it is not played (tarvonel-wav does not write it either).
            if (songHasEnded(player.song)) {
                player.ended = true;
                continue;
            }
        }
        size_t n = std::min(count - i, player.period.size() - player.periodUsed);
        if (player.limit != 0)
            n = static_cast<size_t>(std::min<uint64_t>(n, player.limit - player.played));
        std::memcpy(out + i, player.period.data() + player.periodUsed, n * sizeof(Sample));
        player.periodUsed += n;
        player.played += n;
        i += n;
        if (player.limit != 0 && player.played >= player.limit) player.ended = true;
    }
}

// mm:ss, or h:mm:ss from an hour on.
std::string clock(uint32_t ms) {
    char text[24];
    const uint32_t s = ms / 1000;
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u", s / 60, s % 60);
    }
    return text;
}

// The transport's answer to one key; false for q.
bool act(int key, YmSong* song, bool& loop) {
    switch (key) {
        case 'q':
            return false;
        case ' ':
            if (songIsPaused(song)) {
                songPlay(song);
            } else {
                songPause(song);
            }
            return true;
        case 'l':
            loop = !loop;
            songSetLoop(song, loop ? 1 : 0);
            return true;
        case kLeft:
        case kRight: {
            // Forward near the end goes to the end, never round to the start.
            const uint64_t now = songGetPosition(song);
            const uint64_t length = songGetLength(song);
            uint64_t target = now > 5000 ? now - 5000 : 0;
            if (key == kRight) target = now + 5000 < length ? now + 5000 : length;
            if (target >= length) target = length > 0 ? length - 1 : 0;
            songSeek(song, static_cast<uint32_t>(target));
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    std::string device = "default";
    double seconds = 0;
    bool loop = false;
    const char* path = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool option = !optionsEnded && a.size() > 1 && a[0] == '-';
        if (option && a == "--") {
            optionsEnded = true;
        } else if (option && (a == "--device" || a == "--seconds")) {
            if (i + 1 >= argc) return usageError(("missing value for " + a).c_str());
            const char* value = argv[++i];
            if (a == "--device") {
                device = value;
            } else {
                char* end = nullptr;
                errno = 0;
                seconds = std::strtod(value, &end);
                // Checked before it becomes a count of samples.
                if (errno != 0 || end == value || *end != '\0' || !std::isfinite(seconds) ||
                    seconds <= 0 || seconds > kMostSeconds) {
                    return usageError(
                        "--seconds needs a number of seconds above 0, at most 1000000000");
                }
            }
        } else if (option && a == "--loop") {
            loop = true;
        } else if (option && (a == "-h" || a == "--help")) {
            std::fputs(kUsage, stderr);
            return 0;
        } else if (option && a == "--version") {
            std::printf("tarvonel-play %s\n", songLibraryVersion());
            return 0;
        } else if (option) {
            return usageError(("unknown option " + a).c_str());
        } else if (path != nullptr) {
            return usageError("too many arguments");
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) return usageError("no song given");

    FILE* const screen = stdout;
    YmSong* song = openSong("tarvonel-play", path);
    if (song == nullptr) return kExitFailed;
    const int32_t rate = songGetPlayerRate(song);
    if (rate <= 0 || rate > REPLAY_RATE) {
        std::fprintf(stderr,
                     "tarvonel-play: %s: cannot be played: its player rate of %d frames a second "
                     "is not from 1 to 44100\n",
                     path, rate);
        songDestroy(song);
        return kExitFailed;
    }
    Player player;
    player.song = song;
    player.period.assign(static_cast<size_t>(REPLAY_RATE / rate), 0);
    player.periodUsed = player.period.size();
    player.limit = seconds > 0 ? static_cast<uint64_t>(std::floor(seconds * REPLAY_RATE)) : 0;
    songSetLoop(song, loop ? 1 : 0);

    enableSoundOutput();
    wave::setOutputDevice(device);
    WaveOutStream stream;
    if (!stream.open(fill, &player, 200)) {
        std::fprintf(stderr, "tarvonel-play: cannot open the sound device \"%s\"%s\n",
                     device.c_str(),
                     soundOutputAvailable() || device.rfind("test", 0) == 0
                         ? ""
                         : " (no sound library: install libasound2)");
        songDestroy(song);
        return kExitFailed;
    }

    const bool interactive = isTerminal(stdin) && isTerminal(screen);
    SongInfo info{};
    songGetInfo(song, &info);
    if (interactive) {
        keysOneAtATime();
        std::fprintf(screen, "%s - %s\n", printable(info.songName).c_str(),
                     printable(info.songAuthor).c_str());
    }
    const std::string length = clock(static_cast<uint32_t>(info.durationMs));
    bool quit = false;
    // Both buffers that hold the end must have played before the stream stops.
    while (!quit && player.fillsSinceEnd.load() < 2) {
        if (interactive) {
            int keys[64];
            const int n = readKeys(100, keys, 64);
            uint32_t position;
            bool paused;
            {
                std::lock_guard<std::mutex> lock(player.mutex);
                for (int k = 0; k < n && !quit; ++k) quit = !act(keys[k], song, loop);
                position = songGetPosition(song);
                paused = songIsPaused(song) != 0;
            }
            std::fprintf(screen, "\r%s / %s%s%s%s", clock(position).c_str(), length.c_str(),
                         paused ? "  paused" : "", loop ? "  loop" : "", kClearToEnd);
            std::fflush(screen);
        } else {
            std::unique_lock<std::mutex> lock(player.mutex);
            player.endPlayed.wait_for(lock, std::chrono::milliseconds(100),
                                      [&player] { return player.fillsSinceEnd.load() >= 2; });
        }
    }
    stream.close();
    if (interactive) std::fputc('\n', screen);
    restoreTerminal();
    songDestroy(song);
    return 0;
}
