#include "tool/program_start.h"

#if defined(_WIN32)

void startProgram() {}

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void startProgram() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, since those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

#endif
