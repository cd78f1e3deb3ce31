/*
 * Prepares the process's descriptors and signals at the start, lists the signals that end it, and
 * checks standard output at the end. startProgram has to run before the program opens files of its
 * own, or one of them could take a closed standard number.
 */
#include "tool/program_start.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

void startProgram() {}

const std::vector<int>& endingSignals() {
    static const std::vector<int> signals = {SIGINT, SIGTERM, SIGABRT, SIGBREAK};
    return signals;
}

#else

void startProgram() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the descriptor is closed. Going upwards from 0 matters, because open
        // gives the lowest free number.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, since those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

const std::vector<int>& endingSignals() {
    // Built once, on the first call, since SIGRTMIN and SIGRTMAX may be known only at run time.
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                                 SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#if defined(SIGSTKFLT)
        list.push_back(SIGSTKFLT);
#endif
#if defined(SIGIO)
        list.push_back(SIGIO);
#endif
#if defined(SIGPWR)
        list.push_back(SIGPWR);
#endif
#if defined(SIGRTMIN)
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) list.push_back(sig);
#endif
        return list;
    }();
    return signals;
}

#endif

bool standardOutputWritten(const char* program) {
    // An earlier failed write can leave the stream's error mark set while this flush succeeds.
    // errno then stays 0, and EIO is reported instead of a stale value.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: error when writing standard output: %s\n", program,
                 std::strerror(error));
    return false;
}
