// What the serial line does alike on every system (see tool/serial_line.h).
#include "tool/serial_line.h"

std::string SerialLine::applyModem(intptr_t port, const std::string& device) {
    ModemControl& control = control_ != nullptr ? *control_ : systemModemControl();
    const struct {
        LineLevel level;
        const char* name;
        ModemControl::Line line;
    } lines[] = {{modem_.dtr, "DTR", ModemControl::Line::dtr},
                 {modem_.rts, "RTS", ModemControl::Line::rts}};
    // HUPCL first: setting it can itself move the lines on some drivers.
    if (modem_.hangUpOnClose != LineLevel::asItIs &&
        !control.setHangUpOnClose(port, modem_.hangUpOnClose == LineLevel::on)) {
        return "cannot set HUPCL on \"" + device + "\": " + systemErrorText();
    }
    for (const auto& l : lines) {
        if (l.level != LineLevel::asItIs &&
            !control.setLine(port, l.line, l.level == LineLevel::on))
            return std::string("cannot set ") + l.name + " on \"" + device +
                   "\": " + systemErrorText();
    }
    return "";
}
