// tarvonel-play: plays a YM song on the sound device.
//
//   tarvonel-play [--device NAME] [--seconds S] [--loop] SONG
//
// The fill function renders with songRender one frame period per call, as
// tarvonel-wav does, so what it plays is exactly what tarvonel-wav writes.
// On a terminal it shows the song and its progress and takes keys: space
// pauses and resumes, the left and right arrows seek 5 seconds, l toggles
// looping, q quits. Exit status: 0 when it played to the end (or was told to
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
#include "song/tarvonel.h"
#include "song/ym_song.h"
#include "tool/console_text.h"
#include "tool/quiet_load.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: tarvonel-play [--device NAME] [--seconds S] [--loop] SONG\n"
    "Plays SONG (YM3, YM5 or YM6, plain or LH5-packed) on the sound device.\n"
    "\n"
    "  --device NAME  the ALSA device to play on (default: default)\n"
    "  --seconds S    stop after S seconds\n"
    "  --loop         go on at the song's loop frame at its end\n"
    "\n"
    "Keys on a terminal: space pause/resume, left/right seek 5 s, l loop on/off, q quit.\n";

int usageError(const char* what) {
    std::fprintf(stderr, "tarvonel-play: %s\n\n%s", what, kUsage);
    return kExitUsage;
}

// Keys, read one at a time from a terminal; the terminal's settings are
// restored on every way out, a signal included.
enum Key { kNoKey, kLeft = 256, kRight };

#if defined(_WIN32)
bool isTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void keysOneAtATime() {}
void restoreTerminal() {}

int readKey(int timeoutMs) {
    for (int waited = 0; !_kbhit(); waited += 10) {
        if (waited >= timeoutMs) return kNoKey;
        Sleep(10);
    }
    const int c = _getch();
    if (c == 0 || c == 0xE0) {
        const int arrow = _getch();
        return arrow == 'K' ? kLeft : arrow == 'M' ? kRight : kNoKey;
    }
    return c;
}
#else
bool isTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

struct termios savedTerminal;
std::atomic<bool> terminalChanged{false};

void restoreTerminal() {
    if (terminalChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

extern "C" void onSignal(int sig) {
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void keysOneAtATime() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminalChanged = true;
    std::atexit(restoreTerminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, onSignal);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

int readKey(int timeoutMs) {
    struct pollfd keys = {STDIN_FILENO, POLLIN, 0};
    if (poll(&keys, 1, timeoutMs) <= 0) return kNoKey;
    unsigned char key[8] = {};
    const ssize_t got = read(STDIN_FILENO, key, sizeof key);
    if (got == 3 && key[0] == 0x1B && key[1] == '[')
        return key[2] == 'C' ? kRight : key[2] == 'D' ? kLeft : kNoKey;
    return got == 1 ? static_cast<int>(key[0]) : static_cast<int>(kNoKey);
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
Player player;

void fill(void* buffer, int32_t size) {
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
            if (player.song->endReached) {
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

std::string clock(uint32_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", ms / 60000, ms / 1000 % 60);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device = "default";
    double seconds = 0;
    bool loop = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--device" || a == "--seconds") {
            if (i + 1 >= argc) return usageError(("missing value for " + a).c_str());
            const char* value = argv[++i];
            if (a == "--device") {
                device = value;
            } else {
                char* end = nullptr;
                errno = 0;
                seconds = std::strtod(value, &end);
                if (errno != 0 || end == value || *end != '\0' || !std::isfinite(seconds) ||
                    seconds <= 0) {
                    return usageError("--seconds needs a number of seconds above 0");
                }
            }
        } else if (a == "--loop") {
            loop = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stderr);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(("unknown option " + a).c_str());
        } else if (path != nullptr) {
            return usageError("too many arguments");
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) return usageError("no song given");

    FILE* screen = nullptr;
    YmSong* song = loadQuietly("tarvonel-play", path, &screen);
    if (song == nullptr) return kExitFailed;
    const int32_t samplesPerFrame = song->playerRate > 0 && song->playerRate <= song->replayRate
                                        ? song->replayRate / song->playerRate
                                        : 882;
    player.song = song;
    player.period.assign(static_cast<size_t>(samplesPerFrame), 0);
    player.periodUsed = player.period.size();
    player.limit = seconds > 0 ? static_cast<uint64_t>(std::floor(seconds * REPLAY_RATE)) : 0;
    songSetLoop(song, loop ? 1 : 0);

    enableSoundOutput();
    wave::setOutputDevice(device);
    WaveOutStream stream;
    if (!stream.open(fill, 200)) {
        std::fprintf(stderr, "tarvonel-play: cannot open the sound device \"%s\"%s\n",
                     device.c_str(),
                     soundOutputAvailable() || device.rfind("test", 0) == 0
                         ? ""
                         : " (no sound library: install libasound2)");
        songDestroy(song);
        return kExitFailed;
    }

    const bool interactive = isTerminal(stdin) && screen != nullptr && isTerminal(screen);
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
            const int key = readKey(100);
            if (key != kNoKey) {
                std::lock_guard<std::mutex> lock(player.mutex);
                if (key == 'q') {
                    quit = true;
                } else if (key == ' ') {
                    if (song->paused) {
                        songPlay(song);
                    } else {
                        songPause(song);
                    }
                } else if (key == 'l') {
                    loop = !loop;
                    songSetLoop(song, loop ? 1 : 0);
                } else if (key == kLeft || key == kRight) {
                    const uint32_t now = songGetPosition(song);
                    songSeek(song, key == kRight ? now + 5000 : (now > 5000 ? now - 5000 : 0));
                }
            }
            uint32_t position;
            bool paused;
            {
                std::lock_guard<std::mutex> lock(player.mutex);
                position = songGetPosition(song);
                paused = song->paused != 0;
            }
            std::fprintf(screen, "\r%s / %s%s%s   ", clock(position).c_str(), length.c_str(),
                         paused ? "  paused" : "", loop ? "  loop" : "");
            std::fflush(screen);
        } else {
            std::unique_lock<std::mutex> lock(player.mutex);
            player.endPlayed.wait_for(lock, std::chrono::milliseconds(100),
                                      [] { return player.fillsSinceEnd.load() >= 2; });
        }
    }
    stream.close();
    if (interactive) std::fputc('\n', screen);
    restoreTerminal();
    songDestroy(song);
    return 0;
}
