// SPDX-License-Identifier: Apache-2.0
// Fuzzes DateFromStrGmt: any text either is refused with nothing stored, or
// gives a date number within 1904..2037 that, written back as an RFC 1123
// date, reads as the same number.
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "cookies/chttpparser_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    const uint32_t untouched = 0xA5A5A5A5u;
    uint32_t value = untouched;
    unsigned char ok = CHTTPUtil::DateFromStrGmt(nullptr, text.c_str(), &value);
    if (!ok) {
        if (value != untouched) abort();
        return 0;
    }
    if (value > 4228761599u) abort();
    /* Seconds since 1904 to the C library's calendar, and back as text. */
    time_t t = static_cast<time_t>(static_cast<int64_t>(value) - 2082844800);
    struct tm tm;
    if (gmtime_r(&t, &tm) == nullptr) abort();
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char again[64];
    snprintf(again, sizeof again, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
             tm.tm_mday, monNameAry[tm.tm_mon + 1], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    uint32_t back = 0;
    if (!CHTTPUtil::DateFromStrGmt(nullptr, again, &back) || back != value) abort();
    return 0;
}
