// The line tarvonel-stream sends frames over: a serial device opened raw
// (8 data bits, no parity, one stop bit, no flow control, no echo, no
// translation of any byte) at a given baud rate, or standard output; and
// the clock its frames keep to.
//
// Threads: one thread uses a line; nothing here is shared.
#ifndef TARVONEL_TOOL_SERIAL_LINE_H
#define TARVONEL_TOOL_SERIAL_LINE_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// The baud rates a line can be set to: the rates of termios, which a
// board's firmware is built for, on Windows too.
inline constexpr uint32_t kLineRates[] = {
    1200,   2400,   4800,    9600,    19200,   38400,   57600,   115200,  230400,  460800, 500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

inline bool baudSupported(uint32_t baud) {
    for (uint32_t rate : kLineRates) {
        if (rate == baud) return true;
    }
    return false;
}

// The rates as a refusal lists them: "1200, 2400, ... 3500000 or 4000000".
inline std::string lineRatesText() {
    std::string text;
    for (uint32_t rate : kLineRates) {
        if (!text.empty()) text += rate == kLineRates[std::size(kLineRates) - 1] ? " or " : ", ";
        text += std::to_string(rate);
    }
    return text;
}

// What to do with a modem line (DTR or RTS) once the device is open: leave
// it as opening left it, or set it and keep it so. Many boards reset when
// DTR changes (an Arduino's auto-reset), and some when RTS does.
enum class LineLevel : uint8_t { asItIs, on, off };

// The modem settings of a serial device: DTR, RTS, and whether closing the
// port drops the lines (HUPCL; asItIs leaves the device's own setting).
struct ModemSettings {
    LineLevel dtr = LineLevel::asItIs;
    LineLevel rts = LineLevel::asItIs;
    LineLevel hangUpOnClose = LineLevel::asItIs;
};

// The calls that set them on an open serial device (its descriptor, or its
// HANDLE on Windows), each giving false with errno (or the last error) set
// when the device refuses it. Linux pseudo-terminals refuse the modem-line
// calls: the tests give a double of their own.
class ModemControl {
  public:
    enum class Line : uint8_t { dtr, rts };
    virtual bool setLine(intptr_t port, Line line, bool on) = 0;
    virtual bool setHangUpOnClose(intptr_t port, bool on) = 0;

  protected:
    ~ModemControl() = default;
};

// The system's own calls, and the words of the error the last one left.
ModemControl& systemModemControl();
std::string systemErrorText();

class SerialLine {
  public:
    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine() { close(); }

    // The flag an ending signal sets (null: none). Once it is set, a write or
    // an open that would wait returns at once.
    void setStopFlag(const volatile sig_atomic_t* stop) { stop_ = stop; }
    // Called once when open waits for a FIFO's reader, with the device's
    // name, so that the program can say so.
    void setWaitNotice(void (*notice)(const std::string& device)) { waitNotice_ = notice; }

    // The modem settings the next open applies to a serial device (not to
    // standard output, a FIFO or another device that is no terminal), and
    // the calls that apply them (the system's unless given); control
    // outlives the line.
    void setModem(const ModemSettings& settings, ModemControl* control = nullptr) {
        modem_ = settings;
        control_ = control;
    }

    // Opens `device` ("-" for standard output; on Windows COM1, COM2 ... as
    // well as \\.\COMn) and sets it to `baud`, which baudSupported takes. A
    // device that is no terminal (/dev/null) is written as it is; a FIFO is
    // opened for writing only, and a FIFO no program reads yet is waited for
    // (until the stop flag is set); a regular file is refused, so that a song
    // named last by mistake is never overwritten, and so is standard output
    // on a terminal. False, with the reason in `error` and nothing open, when
    // it cannot be used (error empty when the stop flag ended the wait).
    bool open(const std::string& device, uint32_t baud, std::string& error);

    // Writes all `size` bytes, waiting as long as the line takes them. False,
    // with the reason in `error`, when the device has gone (a FIFO's reader
    // that has left included) or fails; false with `error` empty and
    // interrupted() true when the stop flag was set while the line held the
    // write up.
    bool write(const uint8_t* bytes, size_t size, std::string& error);
    bool interrupted() const { return interrupted_; }

    // Waits until what was written has left (for a serial device), then
    // closes it. Standard output is flushed and left open.
    void close();

    bool isStandardOutput() const { return standardOutput_; }

  private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool standardOutput_ = false;
    bool serial_ = false;
    bool interrupted_ = false;
    const volatile sig_atomic_t* stop_ = nullptr;
    void (*waitNotice_)(const std::string& device) = nullptr;

    ModemSettings modem_;
    ModemControl* control_ = nullptr;

    bool stopped() const { return stop_ != nullptr && *stop_ != 0; }
    // Applies modem_ to the open port: the empty text, or why it failed.
    std::string applyModem(intptr_t port, const std::string& device);
};

// Nanoseconds on a clock that only goes forward (CLOCK_MONOTONIC).
int64_t monotonicNs();
// Sleeps until the clock reads `deadline`; false when a signal ended the
// sleep first.
bool sleepUntil(int64_t deadline);

#endif
