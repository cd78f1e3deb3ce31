// tarvonel-play: plays YM songs on the sound device, one after another.
//
//   tarvonel-play [options] SONG|FOLDER...
//
// The songs are played in the order given, folders walked for song files.
// The fill function reads with songRead, as tarvonel-wav does, so what it
// plays is exactly what tarvonel-wav writes with the same output options
// (scaled by the volume, which is full by default). When the list ends, the
// fill gives the stream a short last buffer and the stream ends once the
// device has played it, so the player stops at the end on any device, also
// one that takes sound faster than real time.
//
// On a terminal it shows the song and its progress and takes keys: space
// pauses and resumes, the left and right arrows seek 5 seconds, n and p go to
// the next and previous song, + and - change the volume by 1 dB, l toggles
// looping, 1, 2 and 3 mute and unmute voices A to C, s steps through the
// stereo layouts, c switches between the YM2149 and the AY-3-8910, h or ?
// shows the keys, q quits.
// Every byte read is taken as a key, so keys typed fast,
// repeated or pasted all count. Exit status: 0 when every song played (or it
// was told to quit), 1 when a song was refused or the device cannot be
// opened, 2 for a bad command line.

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/sound_output.h"
#include "audio/wave_out_stream.h"
#include "tarvonel.h"
#include "tool/command_line.h"
#include "tool/console_text.h"
#include "tool/help_text.h"
#include "tool/numbers.h"
#include "tool/output_options.h"
#include "tool/program_start.h"
#include "tool/song_folders.h"
#include "tool/song_kinds.h"
#include "tool/song_open.h"
#include "tool/song_queue.h"
#include "tool/terminal_keys.h"
#include "tool/time_text.h"

namespace {

// The volume goes from full (0 dB, never louder) down by this much.
constexpr int32_t kMostVolumeCut = 60;
const char kProgram[] = "tarvonel-play";

const char kOptionsHelp[] =
    "  --device NAME   the ALSA device to play on (default: default); null plays\n"
    "                  to no device in real time; unpaced plays to no device as\n"
    "                  fast as the songs render (for tests and timing)\n"
    "  --list-devices  list the ALSA devices\n"
    "  --seconds S     play each song for at most S seconds (at most "
    "1000000000)\n" TARVONEL_SLOT_HELP
    "  --start MS      start each song MS milliseconds in\n"
    "  --clock HZ      play on a chip clocked at HZ (100000 to 10000000)\n"
    "  --rate HZ       the output rate (8000 to 192000; default 44100)\n"
    "  --stereo LAYOUT auto (each song's own), mono, abc, acb, bac, bca, cab or\n"
    "                  cba; the letters are the voices heard left, centre, right\n"
    "  --separation PCT  how far apart left and right are (0 to 100; default 80)\n"
    "  --mute VOICES   the voices not heard, as letters a to c\n"
    "  --solo VOICES   the voices heard alone\n"
    "  --chip MODEL    auto (each song's own), ym or ay\n"
    "  --quality MODE  high (default: band-limited) or exact (as tarvonel-wav\n"
    "                  renders by default)\n"
    "  --loop          go on at each song's loop frame at its end\n"
    "  --shuffle       play the songs in a random order\n"
    "  --repeat        play the list again from its start at its end\n"
    "  --              what follows are SONGs, even if they begin with -\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "\n"
    "Keys on a terminal: space pause/resume, left/right seek 5 s, n/p next and\n"
    "previous song, +/- volume, l loop on/off, 1/2/3 voice A/B/C on/off, s next\n"
    "stereo layout, c YM2149/AY-3-8910, h or ? these keys, q quit.\n";

// The usage, the kinds of song and their extensions named from the
// library's table.
std::string usage() {
    return "Usage: tarvonel-play [options] [--] SONG|FOLDER...\n"
           "       tarvonel-play --list-devices\n" +
           wrapText("Plays the SONGs (" + kindNames(SONG_FORMAT_PLAYED, " or ") +
                        ", plain or in an " + containerNames() +
                        " archive) on the sound device, one after another. A FOLDER gives the "
                        "song files in it and below it (" +
                        extensionList() + "), in the byte order of their names.",
                    "\n") +
           "\n" + kOptionsHelp;
}

// What h and ? show while a song plays.
const char kKeys[] =
    "space  pause and resume       left, right  back and on 5 seconds\n"
    "n, p   next and previous song +, -         volume up and down 1 dB\n"
    "l      looping on and off     1, 2, 3      voice A, B, C off and on\n"
    "s      next stereo layout     c            YM2149 or AY-3-8910\n"
    "h, ?   these keys             q            quit\n";

struct Settings {
    std::string device = "default";
    Seconds limit;             // per song; zero: none
    uint64_t limitFrames = 0;  // the limit in sample frames at the output rate
    ListeningSlot slot;
    OutputOptions output;
    uint64_t startMs = 0;
    uint64_t clock = 0;  // 0: each song's own
    bool loop = false;
    bool shuffle = false;
    bool repeat = false;
    bool listDevices = false;
    std::vector<std::string> paths;
};

// Reads one option of tarvonel-play's own into s.
std::string readOption(const std::string& a, const char* value, Settings& s) {
    if (a == "--device") {
        s.device = value;
    } else if (a == "--seconds") {
        return readTimeLimit(a, value, s.limit);
    } else if (a == "--min-seconds" || a == "--fade") {
        return readSlot(a, value, s.slot);
    } else if (isOutputOption(a)) {
        std::string error;
        if (!parseOutputOption(a, value, s.output, error)) return error;
    } else if (a == "--start") {
        return readStart(a, value, s.startMs);
    } else if (a == "--clock") {
        return readClock(a, value, s.clock);
    } else if (a == "--loop") {
        s.loop = true;
    } else if (a == "--shuffle") {
        s.shuffle = true;
    } else if (a == "--repeat") {
        s.repeat = true;
    } else if (a == "--list-devices") {
        s.listDevices = true;
    }
    return "";
}

// Reads the command line; returns -1 to go on, else the status to end with.
int parseOptions(int argc, char** argv, Settings& s) {
    // A listener wants the best sound.
    s.output.quality = QUALITY_HIGH;
    CommandLine line(kProgram, usage());
    line.takeOptions({{"--device", true},
                      {"--seconds", true},
                      {"--min-seconds", true},
                      {"--fade", true},
                      {"--start", true},
                      {"--clock", true},
                      {"--loop", false},
                      {"--shuffle", false},
                      {"--repeat", false},
                      {"--list-devices", false}});
    line.takeOptions(kOutputOptions);
    const int status = line.parse(
        argc, argv,
        [&s](const std::string& a, const char* value) { return readOption(a, value, s); }, s.paths);
    if (status >= 0) return status;
    if (s.listDevices)
        return s.paths.empty() ? -1 : line.usageError("--list-devices takes no songs");
    if (s.paths.empty()) return line.usageError("no song given");
    if (s.slot.given && !s.limit.isZero())
        return line.usageError("--min-seconds does not go with --seconds");
    if (!s.slot.fade.isZero() && !s.slot.given)
        return line.usageError("--fade goes with --min-seconds");
    s.limitFrames =
        s.limit.isZero() ? 0 : s.limit.samplesAt(static_cast<uint32_t>(s.output.outputRate));
    return -1;
}

// --- Keys ----------------------------------------------------------------------

#if defined(_WIN32)
// Waits up to timeoutMs for the stream's end.
void waitForWake(WaveOutStream& stream, int timeoutMs) { stream.waitForTheEnd(timeoutMs); }
#else
void waitForWake(WaveOutStream&, int timeoutMs) { readKeys(timeoutMs, nullptr, 0); }
#endif

// --- Playing -------------------------------------------------------------------

// The list and the song playing, shared by the fill function and the main
// thread, which changes it on keys; every use is under the mutex. Songs are
// opened when their turn comes, on whichever thread gets there; a song that
// cannot be played is reported (through `refusals`, which the main thread
// prints) and taken out of the list, so that going back never meets it.
struct Player {
    std::mutex mutex;
    const Settings* settings = nullptr;
    SongQueue queue;
    uint64_t played = 0;  // sample frames of this song played
    // What every song is heard as; the keys change the layout, the voices and
    // the chip. channels is the device's: 2 once any layout but mono is asked
    // for, and then reopenWanted until the main thread has reopened it.
    int32_t outputRate = REPLAY_RATE;
    int32_t channels = 1;
    int32_t layout = STEREO_MONO;
    int32_t separation = 80;
    uint32_t mask = 7;
    int32_t chip = CHIP_AUTO;
    int32_t quality = QUALITY_HIGH;
    bool reopenWanted = false;
    bool keysWanted = false;  // h or ?: the main thread shows the keys
    bool loop = false;
    bool paused = false;
    int32_t volumeDb = 0;  // 0 down to -kMostVolumeCut
    int32_t gain = 65536;  // 10^(volumeDb / 20), 16.16
    std::vector<std::string> refusals;
    bool anyRefused = false;

    void refuse(const std::string& path, const std::string& reason) {
        refusals.push_back(path + ": " + reason);
        anyRefused = true;
    }

    // Opens the song at path as every song is heard; null, with the refusal
    // kept, when it cannot be played.
    YmSong* open(const std::string& path) {
        std::string reason;
        YmSong* s = tryOpenSong(path.c_str(), reason);
        if (s == nullptr) {
            refuse(path, reason);
            return nullptr;
        }
        reason = playerRateRefusal(s, outputRate);
        if (reason.empty() &&
            (!songSetOutput(s, outputRate, channels) || !songSetStereo(s, layout, separation) ||
             !songSetVoiceMask(s, mask) || !songSetChipModel(s, chip) ||
             !songSetQuality(s, quality))) {
            reason = refusalReason(s);
        }
        if (settings->clock != 0) songSetChipClock(s, static_cast<uint32_t>(settings->clock));
        if (reason.empty() && settings->startMs != 0) {
            reason = startRefusal(s, settings->startMs);
            if (reason.empty()) songSeek(s, static_cast<uint32_t>(settings->startMs));
        }
        if (!reason.empty()) {
            refuse(path, reason);
            songDestroy(s);
            return nullptr;
        }
        songSetLoop(s, loop ? 1 : 0);
        if (settings->slot.given) fillSlot(s);
        if (paused) songPause(s);
        played = 0;
        return s;
    }

    // Whole passes until the slot is filled, then the fade (songs of frames;
    // the others play as they are). The play length counts from the song's
    // start, as songRead does: frame k starts at sample floor(k x rate /
    // player rate).
    void fillSlot(YmSong* s) const {
        const uint32_t rate = static_cast<uint32_t>(outputRate);
        const uint64_t before = static_cast<uint64_t>(std::max(songGetCurrentFrame(s), 0)) * rate /
                                static_cast<uint64_t>(std::max(songGetPlayerRate(s), 1));
        const uint64_t least = settings->slot.least.samplesAt(rate);
        const uint64_t filled = songGetFillingLength(s, before + std::min(least, UINT64_MAX / 4));
        if (filled == 0) return;
        const uint64_t fade = std::min(settings->slot.fade.samplesAt(rate), UINT64_MAX / 4);
        songSetPlayLength(s, filled + fade, fade);
    }

    YmSong* song() const { return queue.song(); }
    // A song of the same file keeps the object, so the count starts again
    // here as open() starts it for a new one.
    void next() {
        queue.next();
        played = 0;
    }
    void previous() {
        queue.previous();
        played = 0;
    }

    // The layout the song playing is heard in, the song's own for auto.
    int32_t layoutHeard() const {
        if (layout != STEREO_AUTO || song() == nullptr) return layout;
        SongDetails details{};
        songGetSongDetails(song(), &details);
        return details.stereoLayout != STEREO_AUTO ? details.stereoLayout : STEREO_MONO;
    }

    int32_t chipHeard() const {
        if (chip != CHIP_AUTO || song() == nullptr) return chip;
        SongDetails details{};
        songGetSongDetails(song(), &details);
        return details.chipModel;
    }

    // The next layout after the one heard: mono, ABC, ACB, ... CBA, mono.
    void nextLayout() {
        layout = layoutHeard() == STEREO_CBA ? STEREO_MONO : layoutHeard() + 1;
        if (layout != STEREO_MONO && channels == 1) reopenWanted = true;
        if (song() != nullptr) songSetStereo(song(), layout, separation);
    }

    void toggleVoice(int voice) {
        mask ^= 1u << voice;
        if (song() != nullptr) songSetVoiceMask(song(), mask);
    }

    void switchChip() {
        chip = chipHeard() == CHIP_AY8910 ? CHIP_YM2149 : CHIP_AY8910;
        if (song() != nullptr) songSetChipModel(song(), chip);
    }

    void setVolume(int32_t db) {
        volumeDb = std::clamp(db, -kMostVolumeCut, 0);
        gain = static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volumeDb / 20.0)));
    }
};

int32_t fill(void* user, void* buffer, int32_t size) {
    Player& p = *static_cast<Player*>(user);
    Sample* out = static_cast<Sample*>(buffer);
    const uint64_t limit = p.settings->limitFrames;
    std::lock_guard<std::mutex> lock(p.mutex);
    const int32_t channels = p.channels;
    const int32_t frames = size / (channels * static_cast<int32_t>(sizeof(Sample)));
    int32_t done = 0;
    while (done < frames && p.song() != nullptr) {
        int32_t wanted = frames - done;
        if (limit != 0) wanted = static_cast<int32_t>(std::min<uint64_t>(wanted, limit - p.played));
        Sample* const at = out + static_cast<size_t>(done) * static_cast<size_t>(channels);
        const int32_t got = songRead(p.song(), at, wanted);
        if (p.gain != 65536) {
            // Rounded to nearest; the gain is at most 1, so nothing clips.
            for (int32_t k = 0; k < got * channels; ++k)
                at[k] = static_cast<Sample>((at[k] * p.gain + 32768) >> 16);
        }
        done += got;
        // A paused song's silence does not count towards its time.
        if (!p.paused) p.played += static_cast<uint64_t>(got);
        // Fewer than asked: the song has ended.
        if (got < wanted || (limit != 0 && p.played >= limit)) p.next();
    }
    // Less than the buffer: the list has ended, and so does the stream.
    return done * channels * static_cast<int32_t>(sizeof(Sample));
}

// The transport's answer to one key; false for q.
bool act(int key, Player& p) {
    YmSong* song = p.song();
    switch (key) {
        case 'q':
            return false;
        case 'n':
            p.next();
            return true;
        case 'p':
            p.previous();
            return true;
        case '+':
        case '=':
            p.setVolume(p.volumeDb + 1);
            return true;
        case '-':
        case '_':
            p.setVolume(p.volumeDb - 1);
            return true;
        case ' ':
            p.paused = !p.paused;
            if (song != nullptr) {
                if (p.paused) {
                    songPause(song);
                } else {
                    songPlay(song);
                }
            }
            return true;
        case '1':
        case '2':
        case '3':
            p.toggleVoice(key - '1');
            return true;
        case 's':
            p.nextLayout();
            return true;
        case 'c':
            p.switchChip();
            return true;
        case 'h':
        case '?':
            p.keysWanted = true;
            return true;
        case 'l':
            p.loop = !p.loop;
            if (song != nullptr) songSetLoop(song, p.loop ? 1 : 0);
            return true;
        case kLeft:
        case kRight: {
            if (song == nullptr) return true;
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

// The backend a --device name picks: the row of systemBackends() it names
// ("null", "unpaced"), else the system's sound, which takes the name as its
// own device's.
const AudioBackend& backendFor(const std::string& device) {
    for (const AudioBackend* backend : systemBackends()) {
        if (backend != &systemSound() && device == backend->name) return *backend;
    }
    return systemSound();
}

int listDevices() {
    std::vector<SoundDevice> devices;
    if (!listSoundDevices(devices)) {
        std::fprintf(stderr, "%s: the sound devices cannot be listed%s\n", kProgram,
                     soundOutputAvailable() ? "" : " (no sound library: install libasound2)");
        return kExitFailed;
    }
    for (const SoundDevice& d : devices) {
        std::printf("%s\n", d.name.c_str());
        // Each line of the description indented beneath the name.
        size_t from = 0;
        while (from < d.description.size()) {
            const size_t end = std::min(d.description.find('\n', from), d.description.size());
            std::printf("    %s\n", d.description.substr(from, end - from).c_str());
            from = end + 1;
        }
    }
    return standardOutputWritten(kProgram) ? 0 : kExitFailed;
}

// What the screen shows and the main thread prints, read under the lock.
struct Shown {
    uint32_t started = 0;
    std::string title;
    std::string progress;
    std::vector<std::string> refusals;
    bool keys = false;
};

Shown look(Player& p) {
    Shown s;
    std::lock_guard<std::mutex> lock(p.mutex);
    s.refusals.swap(p.refusals);
    s.started = p.queue.started();
    s.keys = p.keysWanted;
    p.keysWanted = false;
    if (p.song() == nullptr) return s;
    // The list's numbers stay as given, refused songs counted.
    s.title = p.queue.title();
    SongInfo info{};
    songGetInfo(p.song(), &info);
    s.progress = clockText(songGetPosition(p.song())) + " / " + clockText(songGetLength(p.song())) +
                 "  " + printable(info.typeText);
    if (p.paused) s.progress += "  paused";
    if (p.loop) s.progress += "  loop";
    if (p.volumeDb != 0) s.progress += "  " + std::to_string(p.volumeDb) + " dB";
    if (p.mask != 7) s.progress += "  " + mutedText(p.mask);
    if (const int32_t layout = p.layoutHeard(); layout != STEREO_MONO) {
        std::string name = layoutName(layout);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        s.progress += "  " + name;
    }
    if (p.chipHeard() == CHIP_AY8910) s.progress += "  AY-3-8910";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    startProgram();
    Settings settings;
    if (const int status = parseOptions(argc, argv, settings); status >= 0) return status;
    if (settings.listDevices) return listDevices();

    Player player;
    player.settings = &settings;
    player.loop = settings.loop;
    const OutputOptions& output = settings.output;
    player.outputRate = output.outputRate;
    player.layout = output.stereoGiven ? output.layout : STEREO_MONO;
    // Auto may find stereo songs in the list: two channels from the start.
    player.channels = player.layout == STEREO_MONO ? 1 : 2;
    player.separation = output.separation;
    player.mask = output.mask;
    player.chip = output.chip;
    player.quality = output.quality;
    std::vector<std::string> unread;
    std::vector<ListEntry> list = songList(settings.paths, unread);
    for (const std::string& line : unread) std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    player.anyRefused = !unread.empty();
    if (settings.shuffle) {
        std::mt19937_64 random{std::random_device{}()};
        std::shuffle(list.begin(), list.end(), random);
    }
    player.queue.setList(list, settings.repeat);
    player.queue.setOpen([&player](const std::string& path) { return player.open(path); });
    const bool started = player.queue.startFrom(0, 1);
    for (const std::string& line : player.refusals)
        std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    player.refusals.clear();
    if (!started) {
        if (!player.anyRefused) std::fprintf(stderr, "%s: no song to play\n", kProgram);
        return kExitFailed;
    }

    FILE* const screen = stdout;
    const bool interactive = isTerminal(stdin) && isTerminal(screen);
    WaveOutStream stream;
    if (!makeWakeUp()) return kExitFailed;
    stream.setEndNotice(wakeUp, nullptr);
    const AudioBackend& backend = backendFor(settings.device);
    AudioConfig config;
    config.rate = player.outputRate;
    config.device = settings.device;
    const auto openDevice = [&] {
        config.channels = player.channels;
        if (stream.open(backend, config, fill, &player)) return true;
        const std::string& reason = stream.openError();
        std::fprintf(stderr,
                     "%s: cannot open the sound device \"%s\"%s%s (--device null plays to no "
                     "device; --list-devices lists them)\n",
                     kProgram, settings.device.c_str(), reason.empty() ? "" : ": ", reason.c_str());
        return false;
    };
    if (!openDevice()) return kExitFailed;

    if (interactive) keysOneAtATime();
    uint32_t titled = 0;
    bool quit = false;
    while (!quit) {
        const bool ended = stream.playedToTheEnd();
        if (interactive) {
            int keys[64];
            const int n = ended ? 0 : readKeys(100, keys, 64);
            bool reopen = false;
            {
                std::lock_guard<std::mutex> lock(player.mutex);
                for (int k = 0; k < n && !quit; ++k) quit = !act(keys[k], player);
                reopen = player.reopenWanted && !quit;
            }
            if (reopen) {
                // A stereo layout on a mono device: the device opens again
                // with two channels, the song going on where it was.
                stream.close();
                {
                    std::lock_guard<std::mutex> lock(player.mutex);
                    player.reopenWanted = false;
                    player.channels = 2;
                    if (player.song() != nullptr)
                        songSetOutput(player.song(), player.outputRate, 2);
                }
                if (!openDevice()) {
                    restoreTerminal();
                    return kExitFailed;
                }
            }
        } else if (!ended) {
            waitForWake(stream, 100);
        }
        const Shown shown = look(player);
        if (interactive && (!shown.refusals.empty() || shown.started != titled || shown.keys))
            std::fprintf(screen, "\r%s", kClearToEnd);
        if (interactive && shown.keys) std::fputs(kKeys, screen);
        std::fflush(screen);
        for (const std::string& line : shown.refusals)
            std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
        if (interactive && !shown.title.empty()) {
            if (shown.started != titled) std::fprintf(screen, "%s\n", shown.title.c_str());
            std::fprintf(screen, "\r%s%s", shown.progress.c_str(), kClearToEnd);
            progressShown(true);
            std::fflush(screen);
        }
        titled = shown.started;
        if (ended) break;
    }
    stream.close();
    if (interactive) {
        std::fputc('\n', screen);
        progressShown(false);
    }
    restoreTerminal();
    std::lock_guard<std::mutex> lock(player.mutex);
    return player.anyRefused ? kExitFailed : 0;
}
