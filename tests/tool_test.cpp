// The programs' shared pieces: numbers as the command lines take them, and
// times as the programs show them.
#include <gtest/gtest.h>

#include "tool/numbers.h"
#include "tool/time_text.h"

namespace {

TEST(Numbers, SecondsAreDigitsWithAnOptionalFraction) {
    struct Case {
        const char* text;
        bool taken;
        uint64_t samples;  // at 44100 Hz
    };
    const Case cases[] = {
        {"2", true, 88200},
        {"2.5", true, 110250},
        {"0.7", true, 30870},  // a double would give 30869.999...
        {" 2\t", true, 88200},
        {"0.000000000000000001", true, 0},
        {"00010", true, 441000},
        {"18446744073709551615", true, UINT64_MAX},  // saturates, no wrap
        {"18446744073709551616", false, 0},
        {"0.1234567890123456789", false, 0},  // 19 fraction digits
        {"", false, 0},
        {"  ", false, 0},
        {"2.", false, 0},
        {".5", false, 0},
        {"+2", false, 0},
        {"-2", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"2 s", false, 0},
        {"2,5", false, 0},
        {"inf", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Seconds s;
        EXPECT_EQ(parseSeconds(c.text, s), c.taken);
        if (c.taken) {
            EXPECT_EQ(s.samplesAt(44100), c.samples);
        }
    }
}

TEST(Numbers, CountsAreDigitsUpToTheirLimit) {
    struct Case {
        const char* text;
        uint64_t most;
        bool taken;
        uint64_t value;
    };
    const Case cases[] = {
        {"40", 100, true, 40},
        {" 40 ", 100, true, 40},
        {"100", 100, true, 100},
        {"101", 100, false, 0},
        {"4.0", 100, false, 0},
        {"0x10", UINT32_MAX, false, 0},
        {"-1", UINT32_MAX, false, 0},
        {"+1", UINT32_MAX, false, 0},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"99999999999999999999", UINT64_MAX, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t value = 0;
        EXPECT_EQ(parseCount(c.text, c.most, value), c.taken);
        if (c.taken) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Numbers, TimeLimitsAreAboveZeroAndAtMostABillionSeconds) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false},         {"0.000", false},          {"0.001", true},
        {"1000000000", true}, {"1000000000.001", false}, {"2.5", true},
        {"-1", false},
    };
    for (const auto& [text, taken] : cases) {
        SCOPED_TRACE(text);
        Seconds s;
        EXPECT_EQ(parseTimeLimit(text, s), taken);
    }
}

TEST(TimeText, HoursFromAnHourOn) {
    EXPECT_EQ(clockText(0), "00:00");
    EXPECT_EQ(clockText(83999), "01:23");
    EXPECT_EQ(clockText(3599999), "59:59");
    EXPECT_EQ(clockText(3600000), "1:00:00");
    EXPECT_EQ(clockText(48695000), "13:31:35");
    EXPECT_EQ(lengthText(80), "0:00.080");
    EXPECT_EQ(lengthText(3599999), "59:59.999");
    EXPECT_EQ(lengthText(3723004), "1:02:03.004");
}

}  // namespace
