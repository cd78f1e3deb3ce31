// The keys of the programs that play on a terminal: see terminal_keys.h.

#include "tool/terminal_keys.h"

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

#include <csignal>
#include <cstdlib>

#include "tool/program_start.h"

namespace {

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

}  // namespace

#if defined(_WIN32)
bool isTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }
void keysOneAtATime() {}
void restoreTerminal() {}
void progressShown(bool, FILE*) {}
extern const char kClearToEnd[] = "          ";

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

void wakeUp(void*) {}
bool makeWakeUp() { return true; }
#else
bool isTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }
extern const char kClearToEnd[] = "\x1b[K";

struct termios savedTerminal;
struct termios rawTerminal;
// Set while the player wants its keys one at a time, and while a progress
// line is on the screen; read by the handlers.
volatile sig_atomic_t rawWanted = 0;
volatile sig_atomic_t lineShown = 0;
volatile sig_atomic_t screenFd = STDOUT_FILENO;
KeyParser keyParser;
// The stream's end notice writes into wakeFds[1], so that the main loop's
// wait ends at once.
int wakeFds[2] = {-1, -1};

void progressShown(bool shown, FILE* screen) {
    screenFd = fileno(screen);
    lineShown = shown ? 1 : 0;
}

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

// A signal that ends the player: the shell's prompt starts on a line of its
// own, and the terminal is as it was.
extern "C" void onSignal(int sig) {
    if (lineShown) {
        const ssize_t ignored = write(screenFd, "\n", 1);
        static_cast<void>(ignored);
        lineShown = 0;
    }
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
    for (int sig : endingSignals()) {
        struct sigaction current;
        // What something else handles (a sanitizer, say) is left to it.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            handle(sig, onSignal);
    }
    handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    tcsetattr(STDIN_FILENO, TCSANOW, &rawTerminal);
}

bool makeWakeUp() {
    if (pipe(wakeFds) != 0) return false;
    for (int fd : wakeFds) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(wakeFds[1], F_SETFL, O_NONBLOCK);
    return true;
}

void wakeUp(void*) {
    const ssize_t ignored = write(wakeFds[1], "!", 1);
    static_cast<void>(ignored);
}

// Every key in the bytes that have arrived (none when keys is null: no
// terminal), waiting up to timeoutMs for the first of them or for the
// stream's end.
int readKeys(int timeoutMs, int* keys, int most) {
    struct pollfd waits[2] = {{wakeFds[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = keys != nullptr ? 2 : 1;
    if (poll(waits, count, timeoutMs) <= 0 || keys == nullptr || !(waits[1].revents & POLLIN))
        return 0;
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