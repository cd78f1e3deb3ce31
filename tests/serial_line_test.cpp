// The serial line's modem settings: DTR, RTS and HUPCL set after the open,
// in that order, on a serial device only, and a refusal said with its line.
#include "tool/serial_line.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A double of the modem calls: what was asked, in order, and a call that
// fails when told to.
class RecordingModem final : public ModemControl {
  public:
    std::vector<std::string> calls;
    std::string failing;  // the call that fails ("DTR", "RTS" or "HUPCL")

    bool setLine(intptr_t, Line line, bool on) override {
        const std::string name = line == Line::dtr ? "DTR" : "RTS";
        calls.push_back(name + (on ? " on" : " off"));
        return fail(name);
    }
    bool setHangUpOnClose(intptr_t, bool on) override {
        calls.push_back(std::string("HUPCL") + (on ? " on" : " off"));
        return fail("HUPCL");
    }

  private:
    bool fail(const std::string& name) {
        if (name != failing) return true;
        errno = EINVAL;
        return false;
    }
};

// A pseudo-terminal's slave side, by name, for as long as it lives.
class Terminal {
  public:
    Terminal() {
        char name[256];
        EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        name_ = name;
    }
    ~Terminal() {
        ::close(slave_);
        ::close(master_);
    }
    const std::string& name() const { return name_; }

  private:
    int master_ = -1, slave_ = -1;
    std::string name_;
};

TEST(SerialLine, TheModemSettingsAreSetAfterTheOpen) {
    struct Case {
        const char* name;
        ModemSettings settings;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"none asked", {}, {}},
        {"DTR off (an Arduino that resets on it)",
         {LineLevel::off, LineLevel::asItIs, LineLevel::asItIs},
         {"DTR off"}},
        {"both lines, and no drop on close",
         {LineLevel::on, LineLevel::off, LineLevel::off},
         {"HUPCL off", "DTR on", "RTS off"}},
        {"the drop on close kept",
         {LineLevel::asItIs, LineLevel::on, LineLevel::on},
         {"HUPCL on", "RTS on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        RecordingModem modem;
        SerialLine line;
        line.setModem(c.settings, &modem);
        std::string error;
        ASSERT_TRUE(line.open(terminal.name(), 57600, error)) << error;
        EXPECT_EQ(modem.calls, c.calls);
    }
}

TEST(SerialLine, AModemSettingTheDeviceRefusesIsSaid) {
    for (const char* failing : {"DTR", "RTS", "HUPCL"}) {
        SCOPED_TRACE(failing);
        Terminal terminal;
        RecordingModem modem;
        modem.failing = failing;
        SerialLine line;
        line.setModem({LineLevel::off, LineLevel::off, LineLevel::off}, &modem);
        std::string error;
        EXPECT_FALSE(line.open(terminal.name(), 57600, error));
        EXPECT_EQ(error, std::string("cannot set ") + failing + " on \"" + terminal.name() +
                             "\": " + std::strerror(EINVAL));
    }
}

// A device that is no terminal has no modem lines: nothing is asked of it.
TEST(SerialLine, ADeviceThatIsNoTerminalIsLeftAsItIs) {
    RecordingModem modem;
    SerialLine line;
    line.setModem({LineLevel::off, LineLevel::on, LineLevel::off}, &modem);
    std::string error;
    ASSERT_TRUE(line.open("/dev/null", 57600, error)) << error;
    EXPECT_TRUE(modem.calls.empty());
}

}  // namespace
