// SerialLine on Windows, with the COM port calls: see serial_line.h.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tool/serial_line.h"

namespace {

HANDLE handleOf(void* h) { return static_cast<HANDLE>(h); }

// The reason for the last failed system call. GetLastError holds one value per thread that later
// calls may replace, so callers read it before they close a handle. Trailing line ends and full
// stops go, as the text ends up inside longer messages, and an error with no message gives an
// empty text.
std::string lastErrorText() {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

}  // namespace

bool SerialLine::open(const std::string& device, uint32_t baud, std::string& error) {
    close();
    // Checked before any device is touched, so a wrong rate leaves nothing to release. The earlier
    // line is closed by then, even when this open fails.
    if (!baudSupported(baud)) {
        error = "no line runs at " + std::to_string(baud) + " baud";
        return false;
    }
    if (device == "-") {
        if (_isatty(_fileno(stdout))) {
            error =
                "standard output is a terminal: give a serial device, or send - into a "
                "pipe or a file";
            return false;
        }
        // In text mode the C library would send each byte 0x0A as 0x0D 0x0A and upset the frames.
        _setmode(_fileno(stdout), _O_BINARY);
        standardOutput_ = true;
        return true;
    }
    // COM1 to COM9 open by name; from COM10 on only as \\.\COMn, which
    // works for all of them.
    const std::string path = device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
    // A share mode of 0 keeps other programs off the port while it is open. Without the overlapped
    // flag each WriteFile blocks until it ends, which write() relies on when it passes no
    // OVERLAPPED.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open \"" + device + "\": " + lastErrorText();
        return false;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // The fields left at 0 count too: with both read totals at 0, an interval of MAXDWORD makes a
    // read return at once with whatever has arrived.
    COMMTIMEOUTS timeouts = {};
    // Reads never wait; a write may take up to 5 s before the device counts
    // as gone.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    // The multiplier stays 0, so the limit is the same for each WriteFile, however many bytes it
    // has.
    timeouts.WriteTotalTimeoutConstant = 5000;
    // Reads the driver's present settings first, so that fields not set below keep their values.
    bool ok = GetCommState(h, &dcb) != 0;
    if (ok) {
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        // Both lines are raised and then left to the program. Under the handshake settings the
        // driver would run them, and EscapeCommFunction could not set them.
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        // Stops at the first call that fails, so the error text below belongs to that call.
        ok = SetCommState(h, &dcb) != 0 && SetCommTimeouts(h, &timeouts) != 0;
    }
    if (!ok) {
        error = "cannot set \"" + device + "\" to " + std::to_string(baud) +
                " baud, 8N1: " + lastErrorText();
        CloseHandle(h);
        return false;
    }
    // Comes after SetCommState, which raises DTR and RTS itself and would undo an earlier choice.
    if (const std::string failed = applyModem(reinterpret_cast<intptr_t>(h), device);
        !failed.empty()) {
        error = failed;
        CloseHandle(h);
        return false;
    }
    // The members change only once every step has worked. A failed open leaves the object closed,
    // and the handle has been released here.
    handle_ = h;
    serial_ = true;
    return true;
}

namespace {

// Windows keeps no HUPCL: the lines stay as set until the port closes, when
// the driver drops them.
class SystemModem final : public ModemControl {
  public:
    bool setLine(intptr_t port, Line line, bool on) override {
        const DWORD function = line == Line::dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
        return EscapeCommFunction(reinterpret_cast<HANDLE>(port), function) != 0;
    }
    // Answers true although nothing is set, so that the request does not count as a failure.
    bool setHangUpOnClose(intptr_t, bool) override { return true; }
};

}  // namespace

ModemControl& systemModemControl() {
    static SystemModem modem;
    return modem;
}

std::string systemErrorText() { return lastErrorText(); }

bool SerialLine::write(const uint8_t* bytes, size_t size, std::string& error) {
    if (standardOutput_) {
        // Flushed at every call, so that a frame reaches the pipe when it is due and does not wait
        // in the stdio buffer.
        if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0) {
            error = "the device has gone (standard output cannot be written)";
            return false;
        }
        return true;
    }
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(size);
        // A write that times out still succeeds, with fewer bytes counted. Some progress continues
        // the loop with the rest; none in 5 s ends it, where it would otherwise repeat for as long
        // as the device is stuck.
        if (!WriteFile(handleOf(handle_), bytes, chunk, &written, nullptr) || written == 0) {
            error = "the device has gone (" + lastErrorText() + ")";
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

// May be called at any time: with neither flag set it only resets the members. The flush waits
// until the port has sent what it holds, so the last frame is not cut off. Standard output belongs
// to the process and is flushed but not closed.
void SerialLine::close() {
    if (serial_) {
        FlushFileBuffers(handleOf(handle_));
        CloseHandle(handleOf(handle_));
    }
    if (standardOutput_) std::fflush(stdout);
    handle_ = nullptr;
    serial_ = false;
    standardOutput_ = false;
}

// Counts on the same clock as sleepUntil, so a deadline is a value from here plus a delay. The
// steady clock does not jump when the system time is changed.
int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// No signal cuts this wait short, so the answer is true each time. A deadline already past returns
// at once.
bool sleepUntil(int64_t deadline) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(deadline))));
    return true;
}
