// SerialLine on POSIX systems, with termios: see serial_line.h.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/serial_line.h"

namespace {

struct BaudRate {
    uint32_t baud;
    speed_t speed;
};

constexpr BaudRate kRates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};
static_assert(std::size(kRates) == std::size(kLineRates), "a speed for every rate of the line");

// The termios speed of a rate of kLineRates.
bool speedOf(uint32_t baud, speed_t& speed) {
    for (const BaudRate& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

std::string quoted(const std::string& device) { return "\"" + device + "\""; }

// The line as a board wants it: raw bytes, 8N1, no flow control of either
// kind, no modem lines waited for, and reads that never wait (nothing is
// read, but a board's bytes must not stall the line).
bool setRaw(int fd, speed_t speed) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | CSTOPB | PARENB | CRTSCTS));
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

class SystemModem final : public ModemControl {
  public:
    bool setLine(intptr_t port, Line line, bool on) override {
        int bits = line == Line::dtr ? TIOCM_DTR : TIOCM_RTS;
        return ioctl(static_cast<int>(port), on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
    }
    bool setHangUpOnClose(intptr_t port, bool on) override {
        struct termios t;
        if (tcgetattr(static_cast<int>(port), &t) != 0) return false;
        t.c_cflag = on ? (t.c_cflag | HUPCL) : (t.c_cflag & ~static_cast<tcflag_t>(HUPCL));
        return tcsetattr(static_cast<int>(port), TCSANOW, &t) == 0;
    }
};

}  // namespace

ModemControl& systemModemControl() {
    static SystemModem modem;
    return modem;
}

bool SerialLine::open(const std::string& device, uint32_t baud, std::string& error) {
    close();
    speed_t speed;
    if (!speedOf(baud, speed)) {
        error = "no line runs at " + std::to_string(baud) + " baud";
        return false;
    }
    if (device == "-") {
        if (isatty(STDOUT_FILENO)) {
            error =
                "standard output is a terminal: give a serial device, or send - into a "
                "pipe or a file";
            return false;
        }
        fd_ = STDOUT_FILENO;
        standardOutput_ = true;
        return true;
    }
    // A FIFO is written only: opened for reading too, the program would be
    // its own reader, and one that is missing or leaves would never show.
    struct stat named;
    const bool fifo = ::stat(device.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    // Without O_NONBLOCK the open would wait for a modem's carrier (or a
    // FIFO's reader, beyond the reach of signals). The line stays
    // non-blocking: a write the line holds up waits in poll, where the stop
    // flag is seen.
    const int mode = (fifo ? O_WRONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(device.c_str(), mode);
    for (bool said = false; fd < 0 && fifo && errno == ENXIO && !stopped();
         fd = ::open(device.c_str(), mode)) {
        if (!said && waitNotice_ != nullptr) waitNotice_(device);
        said = true;
        struct timespec pause = {0, 100000000};
        nanosleep(&pause, nullptr);
    }
    if (fd < 0) {
        error = stopped() ? "" : "cannot open " + quoted(device) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::close(fd);
        error = quoted(device) +
                " is a file, not a serial device, and is left as it is (- sends to standard "
                "output)";
        return false;
    }
    if (isatty(fd)) {
        if (!setRaw(fd, speed)) {
            error = "cannot set " + quoted(device) + " to " + std::to_string(baud) +
                    " baud, 8N1: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        serial_ = true;
        if (const std::string failed = applyModem(fd, device); !failed.empty()) {
            error = failed;
            ::close(fd);
            serial_ = false;
            return false;
        }
    }
    fd_ = fd;
    interrupted_ = false;
    return true;
}

std::string systemErrorText() { return std::strerror(errno); }

bool SerialLine::write(const uint8_t* bytes, size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Held up: an ending signal ends the wait (standard output,
            // which is not made non-blocking, is interrupted by it).
            if (stopped()) {
                interrupted_ = true;
                error.clear();
                return false;
            }
            if (errno != EINTR) {
                struct pollfd p = {fd_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
            continue;
        }
        const int code = n < 0 ? errno : EIO;
        if (code == EIO || code == ENXIO || code == ENODEV || code == EPIPE) {
            error = std::string("the device has gone (") + std::strerror(code) + ")";
        } else {
            error = std::string("cannot write to the device: ") + std::strerror(code);
        }
        return false;
    }
    return true;
}

void SerialLine::close() {
    if (fd_ < 0) return;
    if (serial_) tcdrain(fd_);
    if (!standardOutput_) ::close(fd_);
    fd_ = -1;
    standardOutput_ = false;
    serial_ = false;
}

int64_t monotonicNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool sleepUntil(int64_t deadline) {
    struct timespec at;
    at.tv_sec = static_cast<time_t>(deadline / 1000000000);
    at.tv_nsec = static_cast<long>(deadline % 1000000000);
    // Any failure but a signal leaves the deadline unwaited for, not missed.
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != EINTR;
}
