// SPDX-License-Identifier: Apache-2.0
// HTTP dates: the shared vectors, the year and month limits, the length rules
// of the fixed-position forms, two-digit years, and the small helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <string>

#include "cookies/chttpparser_dates.h"
#include "cookie_test_util.h"

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEFu;

// Every row of http-dates.tsv: the number, or a rejection that stores nothing.
TEST(HttpDates, Vectors) {
    auto rows = ck_test::ReadTsv("http-dates.tsv");
    ASSERT_GE(rows.size(), 30u);
    for (const auto &r : rows) {
        ASSERT_GE(r.size(), 3u);
        const std::string &text = r[0];
        uint32_t out = kUntouched;
        unsigned char ok = CHTTPUtil::DateFromStrGmt(nullptr, text.c_str(), &out);
        if (r[1] == "reject") {
            EXPECT_EQ(ok, 0) << "[" << text << "] " << r[4];
            EXPECT_EQ(out, kUntouched) << "[" << text << "] nothing stored";
        } else {
            EXPECT_EQ(ok, 1) << "[" << text << "] " << r[4];
            EXPECT_EQ(out, strtoul(r[1].c_str(), nullptr, 10)) << "[" << text << "] " << r[4];
        }
        // The form column names the parser that the character at index 3 picks.
        ExpDate d{};
        if (r[2] == "rfc1123") {
            EXPECT_EQ(text[3], ',') << text;
        } else if (r[2] == "asctime") {
            EXPECT_EQ(text[3], ' ') << text;
        } else if (r[2] == "rfc850" && ok) {
            EXPECT_EQ(CHTTPUtil::parseRFC850date(nullptr, text.c_str(), &d), 1) << text;
        }
    }
}

// Limits and shapes that the vectors leave out or that deserve a row of
// their own.
TEST(HttpDates, LimitsAndLengths) {
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"Sun, 01 Jan 1905 00:00:00 GMT", true, 31622400u},       // 1904 had 366 days
        {"Thu, 29 Feb 1996 23:59:59 GMT", true, 2908483199u},     // leap day
        {"Sun, 29 Feb 1995 00:00:00 GMT", false, 0},              // no leap day
        {"Sun, 06 Nov 1994 08:49:37 GM", false, 0},               // 28 characters
        {"Sun, 06 Nov 1994 08:49:37 GMTX", false, 0},             // 30 characters
        {"Sunday, 06-Nov-1994 08:49:37 GMT", true, 2866956577u},  // RFC 850, four digits
        {"Friday, 01-Jan-37 00:00:00 GMT", true, 1041465600u},    // 37 is 1937, never 2037
        {"Wed, 09-Jun-2021 10:18:14 GMT", true, 3706078694u},     // cookie style
        {"Sun Feb 29 00:00:00 2038", false, 0},                   // asctime, year 2038
        {"Sun Nov  6 08:49:37 1994 ", false, 0},                  // asctime, 25 characters
        // RFC 850 texts that end before their fields: rejected, not read
        // past the end.
        {"Sunday, 06-Nov-94", false, 0},
        {"Sunday, 06-Nov-94 08:49", false, 0},
        {"Sunday, ", false, 0},
        {"Sunday, 06-Nov-94 08:49:3", false, 0},  // one character short
    };
    for (const Case &c : cases) {
        uint32_t out = kUntouched;
        EXPECT_EQ(CHTTPUtil::DateFromStrGmt(nullptr, c.text, &out), c.ok ? 1 : 0) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : kUntouched) << c.text;
    }
    uint32_t out = kUntouched;
    EXPECT_EQ(CHTTPUtil::DateFromStrGmt(nullptr, nullptr, &out), 0);
    EXPECT_EQ(CHTTPUtil::DateFromStrGmt(nullptr, "Sun, 06 Nov 1994 08:49:37 GMT", nullptr), 0);
    EXPECT_EQ(out, kUntouched);
}

// expToTdate against the C library's calendar for random valid dates.
TEST(HttpDates, MatchesSystemCalendar) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        ExpDate d{};
        d.year = static_cast<uint16_t>(1904 + rng() % 134);
        d.month = static_cast<uint8_t>(1 + rng() % 12);
        uint8_t length = d.year % 4 == 0 ? monLeapAry[d.month] : monDaysAry[d.month];
        d.day = static_cast<uint8_t>(1 + rng() % length);
        d.hour = static_cast<uint8_t>(rng() % 24);
        d.minute = static_cast<uint8_t>(rng() % 60);
        d.second = static_cast<uint8_t>(rng() % 60);
        ASSERT_EQ(CHTTPUtil::validDate(&d), 1);
        struct tm tm {};
        tm.tm_year = d.year - 1900;
        tm.tm_mon = d.month - 1;
        tm.tm_mday = d.day;
        tm.tm_hour = d.hour;
        tm.tm_min = d.minute;
        tm.tm_sec = d.second;
        int64_t expected = static_cast<int64_t>(timegm(&tm)) + 2082844800;
        ASSERT_EQ(CHTTPUtil::expToTdate(&d), static_cast<uint32_t>(expected))
            << d.year << "-" << int(d.month) << "-" << int(d.day);
    }
}

TEST(HttpDates, Now) {
    time_t before = time(nullptr);
    uint32_t now = CHTTPUtil::DateNow();
    time_t after = time(nullptr);
    EXPECT_GE(now, static_cast<uint32_t>(before + 2082844800));
    EXPECT_LE(now, static_cast<uint32_t>(after + 2082844800));

    ExpDate d{};
    EXPECT_EQ(CHTTPUtil::structTmToExp(nullptr, &d), 0);
    struct tm tm {};
    tm.tm_year = 138;  // 2038: no longer a valid date number
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_wday = 5;
    EXPECT_EQ(CHTTPUtil::structTmToExp(&tm, nullptr), 0);
    ASSERT_EQ(CHTTPUtil::structTmToExp(&tm, &d), 1);
    EXPECT_EQ(d.year, 2038);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.weekday, 5);
    EXPECT_EQ(CHTTPUtil::validDate(&d), 0);
}

TEST(HttpDates, Helpers) {
    struct Digits {
        const char *text;
        int8_t count;
        uint16_t value;
    };
    const Digits digits[] = {
        {"4a7", 3, 4},       {"12", 2, 12}, {"12", 0, 0},  {"123", 2, 12},  {"x12", 3, 0},
        {"99999", 5, 34463}, {"", 2, 0},    {"12", -1, 0}, {nullptr, 2, 0},
    };
    for (const Digits &c : digits)
        EXPECT_EQ(CHTTPUtil::digitsVal(c.text, c.count), c.value)
            << (c.text ? c.text : "(null)") << " count " << int(c.count);

    struct Month {
        const char *text;
        uint8_t month;
    };
    const Month months[] = {{"Jan", 1}, {"Nov 1994", 11}, {"Dec", 12}, {"Foo", 0},
                            {"Ja", 0},  {"", 0},          {nullptr, 0}};
    for (const Month &c : months)
        EXPECT_EQ(CHTTPUtil::monthFromTri(nullptr, c.text), c.month) << (c.text ? c.text : "");

    const char spaces[] = "   ";
    EXPECT_EQ(CHTTPUtil::StripLeadWSpace(spaces), spaces + 3);
    const char tab[] = "\tx";
    EXPECT_EQ(CHTTPUtil::StripLeadWSpace(tab), tab);
    const char lead[] = "  a b";
    EXPECT_EQ(CHTTPUtil::StripLeadWSpace(lead), lead + 2);
    EXPECT_EQ(CHTTPUtil::StripLeadWSpace(static_cast<const char *>(nullptr)), nullptr);
}

}  // namespace
