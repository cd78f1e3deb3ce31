// Times as every program shows them: minutes and seconds, and from an hour
// on hours as well.
#ifndef TARVONEL_TOOL_TIME_TEXT_H
#define TARVONEL_TOOL_TIME_TEXT_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

// A position or length on a progress line: "01:23", or "1:02:03" from an
// hour on.
inline std::string clockText(uint64_t ms) {
    char text[32];
    const uint64_t s = ms / 1000;
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600,
                      s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64, s / 60, s % 60);
    }
    return text;
}

// A length to the millisecond: "0:03.250", or "13:31:35.000" from an hour on.
inline std::string lengthText(uint64_t ms) {
    char text[40];
    const uint64_t s = ms / 1000;
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                      s / 3600, s / 60 % 60, s % 60, ms % 1000);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, s / 60, s % 60,
                      ms % 1000);
    }
    return text;
}

#endif
