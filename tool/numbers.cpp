/*
 * Parses decimal text into integers and never goes through floating point, so a time such as 0.1
 * stays exact until samplesAt() scales it. The parsers share one path: trim() finds the bounds,
 * readDigits() advances a pointer through the digits, and the caller then requires that pointer to
 * have reached the end, which rejects trailing characters.
 */
#include "tool/numbers.h"

namespace {

// Wide enough for a 64-bit count of seconds times a 32-bit rate.
__extension__ typedef unsigned __int128 Wide;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text between the blanks around it, as [begin, end).
void trim(const char* text, const char*& begin, const char*& end) {
    begin = text;
    while (isBlank(*begin)) ++begin;
    end = begin;
    while (*end != '\0') ++end;
    while (end > begin && isBlank(end[-1])) --end;
}

// Reads the digits from p on into value; false when there are none or they
// do not fit 64 bits.
bool readDigits(const char*& p, const char* end, uint64_t& value, uint32_t& digits) {
    value = 0;
    digits = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, as the product could wrap: after 1844674407370955161 a 5 still
        // fits, giving UINT64_MAX, but a 6 is refused.
        if (value > (UINT64_MAX - d) / 10) return false;
        value = value * 10 + d;
    }
    return digits > 0;
}

}  // namespace

uint64_t Seconds::samplesAt(uint32_t rate) const {
    Wide scale = 1;
    for (uint32_t i = 0; i < fractionDigits; ++i) scale *= 10;
    // Only the fraction's part is rounded down, since whole * rate is an integer. 2.5 at 44100
    // gives 88200 + 5 * 44100 / 10 = 110250.
    const Wide total = static_cast<Wide>(whole) * rate + static_cast<Wide>(fraction) * rate / scale;
    return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

bool parseCount(const char* text, uint64_t most, uint64_t& value) {
    if (text == nullptr) return false;
    const char *p, *end;
    trim(text, p, end);
    uint32_t digits = 0;
    // value may already be overwritten when this returns false.
    return readDigits(p, end, value, digits) && p == end && value <= most;
}

bool parseSeconds(const char* text, Seconds& value) {
    if (text == nullptr) return false;
    const char *p, *end;
    trim(text, p, end);
    // Parsed into a local, so a refused text leaves the caller's value untouched.
    Seconds s;
    uint32_t digits = 0;
    if (!readDigits(p, end, s.whole, digits)) return false;
    if (p < end && *p == '.') {
        ++p;
        if (!readDigits(p, end, s.fraction, s.fractionDigits) || s.fractionDigits > 18)
            return false;
    }
    if (p != end) return false;
    value = s;
    return true;
}

std::string numberRefusal(const std::string& option, const std::string& takes, const char* text) {
    return option + " takes " + takes + ", not \"" + (text != nullptr ? text : "") + "\"";
}

bool parseTimeLimit(const char* text, Seconds& value) {
    constexpr uint64_t kMostMilliseconds = 1000000000ull * 1000;
    // milliseconds() saturates instead of wrapping, so an enormous whole part still exceeds the
    // limit.
    return parseSeconds(text, value) && !value.isZero() &&
           value.milliseconds() <= kMostMilliseconds;
}
