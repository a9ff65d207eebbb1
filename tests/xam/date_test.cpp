// SPDX-License-Identifier: Apache-2.0
// TDATE_import: the three HTTP date forms, the asctime text of local file
// dates with its line feed, the host date range, and texts that are no date.
#include "xam.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kHostEpochToUnix = 2082844800;  // 1904-01-01 to 1970-01-01

struct DateCase {
    const char *text;
    int64_t expected;  // host date, or -1 for "no date"
};

const DateCase kCases[] = {
    // The three forms of RFC 9110 section 5.6.7, and the local file form.
    {"Sun, 06 Nov 1994 08:49:37 GMT", 2866956577},
    {"Sunday, 06-Nov-94 08:49:37 GMT", 2866956577},
    {"Sun Nov  6 08:49:37 1994", 2866956577},
    {"Sun Nov  6 08:49:37 1994\n", 2866956577},
    {"Mon Jan  5 09:03:07 2004\n", 3156138187},
    // Tolerated variations: header CR LF, letter case, one-digit day, dashes
    // in the RFC 1123 form, four-digit RFC 850 year, other names of UTC,
    // numeric zones.
    {"Sun, 06 Nov 1994 08:49:37 GMT\r\n", 2866956577},
    {"sun, 06 NOV 1994 08:49:37 gmt", 2866956577},
    {"Sun, 6 Nov 1994 08:49:37 GMT", 2866956577},
    {"Sun, 06-Nov-1994 08:49:37 GMT", 2866956577},
    {"Sunday, 06-Nov-1994 08:49:37 UTC", 2866956577},
    {"Sun Nov 06 08:49:37 1994", 2866956577},
    {"Sat, 15 Apr 2017 21:01:22 -0400", 3575149282},
    {"Sun, 06 Nov 1994 09:49:37 +0100", 2866956577},
    // Two-digit years: 70-99 are the 1900s, 00-69 the 2000s.
    {"Friday, 31-Dec-99 23:59:59 GMT", 3029529599},
    {"Tuesday, 29-Feb-00 12:00:00 GMT", 3034670400},
    // The ends of the host range.
    {"Fri, 01 Jan 1904 00:00:00 GMT", 0},
    {"Mon, 06 Feb 2040 06:28:15 GMT", 4294967295},
    {"Tue Jan 19 03:14:08 2038\n", 4230328448},
    {"Mon, 06 Feb 2040 06:28:16 GMT", -1},
    {"Thu, 31 Dec 1903 23:59:59 GMT", -1},
    {"Fri, 01 Jan 1904 00:59:59 +0100", -1},
    {"Wednesday, 31-Dec-69 00:00:00 GMT", -1},  // 2069
    // Calendar and clock checks.
    {"Tue, 29 Feb 2000 12:00:00 GMT", 3034670400},
    {"Mon, 29 Feb 1900 12:00:00 GMT", -1},
    {"Fri, 29 Feb 1905 00:00:00 GMT", -1},
    {"Thu, 31 Apr 1994 00:00:00 GMT", -1},
    {"Sun, 00 Nov 1994 08:49:37 GMT", -1},
    {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:60:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:60 GMT", -1},
    // Texts that are no date.
    {"", -1},
    {"\n", -1},
    {"Sun", -1},
    {"yesterday", -1},
    {"784111777", -1},
    {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
    {"Xyz, 06 Nov 1994 08:49:37 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:37", -1},      // RFC 1123 without a zone
    {"Sun, 06 Nov 1994 08:49:37 EST", -1},  // zone names other than UTC
    {"Sun, 06 Nov 1994 08:49:37 GMT x", -1},
    {"Sun, 06 Nov 94 08:49:37 GMT junk", -1},
    {"Sun, 06 Nov 199 08:49:37 GMT", -1},
    {"Sun, 06 Nov 1994 8:49:37 GMT", -1},
    {"Sun Nov  6 08:49:37 94", -1},
    {"Sun Nov  6 08:49:37", -1},
    {"Sun Nov  6 08:49:37 1994 extra", -1},
    {"Sun, 4a Nov 1994 08:49:37 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:37 +2500", -1},
};

TEST(TdateImport, Table) {
    for (const auto &c : kCases) {
        uint32_t date = 0xdeadbeef;
        int32_t rc = TDATE_import(nullptr, c.text, &date);
        if (c.expected < 0) {
            EXPECT_NE(0, rc) << "accepted \"" << c.text << "\" as " << date;
            EXPECT_EQ(0xdeadbeefu, date) << "date changed for \"" << c.text << "\"";
        } else {
            EXPECT_EQ(0, rc) << "rejected \"" << c.text << "\"";
            EXPECT_EQ(static_cast<uint32_t>(c.expected), date) << "for \"" << c.text << "\"";
        }
    }
}

TEST(TdateImport, NullArguments) {
    uint32_t date = 7;
    EXPECT_NE(0, TDATE_import(nullptr, nullptr, &date));
    EXPECT_EQ(7u, date);
    EXPECT_NE(0, TDATE_import(nullptr, "Sun, 06 Nov 1994 08:49:37 GMT", nullptr));
}

// Texts made by the C library for many instants, in every form, read back
// to the same instant: what local files and web servers actually write.
TEST(TdateImport, ReadsWhatTheLibraryWrites) {
    const char *formats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT"};
    for (int64_t host = 0; host <= 4294967295LL; host += 86399LL * 37 + 12345) {
        time_t t = static_cast<time_t>(host - kHostEpochToUnix);
        struct tm tm;
        ASSERT_NE(nullptr, gmtime_r(&t, &tm));
        char buf[64];
        ASSERT_NE(nullptr, asctime_r(&tm, buf));  // ends with "\n"
        std::string texts[3] = {buf, "", ""};
        for (int f = 0; f < 2; ++f) {
            strftime(buf, sizeof buf, formats[f], &tm);
            texts[f + 1] = buf;
        }
        // Two-digit years only name 1970-2069.
        int forms = (tm.tm_year >= 70 && tm.tm_year < 170) ? 3 : 2;
        for (int f = 0; f < forms; ++f) {
            uint32_t date = 0;
            ASSERT_EQ(0, TDATE_import(nullptr, texts[f].c_str(), &date)) << texts[f];
            ASSERT_EQ(static_cast<uint32_t>(host), date) << texts[f];
        }
    }
}

}  // namespace
