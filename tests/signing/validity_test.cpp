// ssh-keygen -V time forms at a fixed moment, and the ones refused.
#include <gtest/gtest.h>

#include "signing/validity.h"

#include <cstdlib>

namespace {

using namespace hvn::sig;

// The time zone is process-wide state, so it is saved before each test, fixed for its duration and
// put back afterwards.
class Validity : public ::testing::Test {
protected:
    void SetUp() override {
        // Local-time forms are checked in a zone with an offset, so UTC mix-ups show.
        const char* tz = std::getenv("TZ");
        m_savedTz = tz ? tz : "";
        // Tells an unset TZ from an empty one, which mean different things and are restored
        // differently.
        m_hadTz = tz != nullptr;
        // In POSIX notation EST5 is five hours behind UTC, with no daylight saving, so local
        // midnight is 05:00 UTC all year. tzset makes the C library take up the change.
        setenv("TZ", "EST5", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string m_savedTz;
    bool m_hadTz = false;
};

constexpr std::time_t kNow = 1767225600;  // 2026-01-01T00:00:00Z

TEST_F(Validity, TimesAndIntervals) {
    // Forms ending in Z are UTC and the others local, hence the 5 * 3600 on the plain date. The
    // value 4294944000 lies 23296 seconds below 2^32, close to the top of a 32-bit time.
    const struct {
        const char* text;
        uint64_t after, before;  // for intervals
    } intervals[] = {
        {"always:forever", kValidAlways, kValidForever},
        {"20200101Z:20300101Z", 1577836800, 1893456000},
        {"20200101:forever", 1577836800 + 5 * 3600, kValidForever},  // local midnight in EST
        {"202001011230Z:20200101123059Z", 1577881800, 1577881859},
        {"-1d:+5d", kNow - 86400, kNow + 5 * 86400},
        {"-1w2d3h4m5s:+1W", kNow - (604800 + 2 * 86400 + 3 * 3600 + 4 * 60 + 5), kNow + 604800},
        {"+10:+1h", kNow + 10, kNow + 3600},
        {"+52w", kNow - 60, kNow + 52 * 604800},
        {"+1m", kNow - 60, kNow + 60},
        {"always:21060207Z", kValidAlways, 4294944000},
        {"20240229Z:forever", 1709164800, kValidForever},
    };
    for (const auto& c : intervals) {
        // Starts from 1, which no row expects, so an output left unwritten shows up.
        uint64_t after = 1, before = 1;
        ASSERT_TRUE(ParseValidityInterval(c.text, kNow, after, before)) << c.text;
        EXPECT_EQ(after, c.after) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
    }
    // "+TIME" alone starts a minute back, on a whole minute.
    uint64_t after, before;
    // The minute holding kNow + 59 starts at kNow, and one minute before that is kNow - 60;
    // without the rounding the result would be kNow - 1.
    ASSERT_TRUE(ParseValidityInterval("+1h", kNow + 59, after, before));
    EXPECT_EQ(after, static_cast<uint64_t>(kNow - 60));

    // Among these are an end before or equal to its start, dates before 1970 or past the accepted
    // range, a month 13, a 29 February outside a leap year and a minute 60. -60000w is 36288000000
    // seconds, more than kNow, so it would fall below zero.
    for (const char* bad : {"", "20300101", "-1d", "forever", "always", ":+1d", "+1d:", "forever:always",
                            "20200101:20100101", "+1d:+1d", "19691231Z:forever", "always:21070101Z",
                            "always:+200000w", "20201301:forever", "20230229:forever", "202001011260:forever",
                            "2020-01-01:forever", "20200101X:forever", "+1y", "+-1d", "+:+1d", "-60000w:forever"}) {
        uint64_t a = 7, b = 7;
        EXPECT_FALSE(ParseValidityInterval(bad, kNow, a, b)) << bad;
        // Both outputs must keep their 7 after a refusal.
        EXPECT_EQ(a + b, 14u) << bad;
    }
}

TEST_F(Validity, Described) {
    // An open end drops out of the wording. 1577836800 is midnight UTC on 2020-01-01, shown as
    // 19:00 the evening before because descriptions use local time.
    EXPECT_EQ(DescribeValidity(kValidAlways, kValidForever), "forever");
    EXPECT_EQ(DescribeValidity(kValidAlways, 1577836800), "before 2019-12-31T19:00:00");
    EXPECT_EQ(DescribeValidity(1577836800, kValidForever), "after 2019-12-31T19:00:00");
    EXPECT_EQ(DescribeValidity(1577836800, 1577836801), "from 2019-12-31T19:00:00 to 2019-12-31T19:00:01");
}

}  // namespace
