// The numbers the programs take on their command lines, read one way for
// every option of every program.
//
// A count is decimal digits. A time in seconds is decimal digits with an
// optional fraction (a point followed by 1 to 18 digits: 2, 2.5, 0.031).
// Blanks (spaces and tabs) around the value are allowed; a sign, an
// exponent, hex, a point with no digits after it and anything else is not.
#ifndef TARVONEL_TOOL_NUMBERS_H
#define TARVONEL_TOOL_NUMBERS_H

#include <cstdint>
#include <string>

// A time in seconds as written: whole + fraction / 10^fractionDigits, exactly.
struct Seconds {
    uint64_t whole = 0;
    uint64_t fraction = 0;
    uint32_t fractionDigits = 0;  // 0 to 18

    // floor(seconds x rate), exact; UINT64_MAX when it does not fit.
    uint64_t samplesAt(uint32_t rate) const;
    // The same in milliseconds.
    uint64_t milliseconds() const { return samplesAt(1000); }
    bool isZero() const { return whole == 0 && fraction == 0; }
};

// Reads a count of at most `most`; false when text is not one.
bool parseCount(const char* text, uint64_t most, uint64_t& value);

// Reads a time in seconds; false when text is not one (or its whole part
// does not fit 64 bits).
bool parseSeconds(const char* text, Seconds& value);

// Reads a time limit for each song: a time in seconds above 0 and at most
// 1000000000 (so that it counts in samples at any rate without overflow).
bool parseTimeLimit(const char* text, Seconds& value);

// What the refusal of a value says, naming the option and what it takes:
// `--start takes a whole number of milliseconds, not "0x10"`.
std::string numberRefusal(const std::string& option, const std::string& takes, const char* text);

// What `takes` says of a time in seconds, and of a chip clock.
inline constexpr const char* kTakesSeconds = "a number of seconds such as 2 or 2.5";
inline constexpr const char* kTakesTimeLimit =
    "a number of seconds above 0, at most 1000000000, such as 2 or 2.5";
inline constexpr const char* kTakesClock = "a clock in Hz from 100000 to 10000000";

#endif
