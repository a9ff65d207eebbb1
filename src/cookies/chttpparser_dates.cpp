// SPDX-License-Identifier: Apache-2.0
/* HTTP dates (RFC 9110 section 5.6.7: the preferred RFC 1123 form and the
 * obsolete RFC 850 and asctime forms) read at fixed positions into the host
 * kit's date number, the current time in that number, and the space skipper
 * of the cookie parser. */
#define TGW_LOG_MODULE "chttpparser"
#include "cookies/chttpparser_dates.h"

#include <string.h>

#include "base/chars.h"
#include "toscore/tos.h"

const char *const monNameAry[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const dayNameAry[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const uint8_t monDaysAry[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const uint8_t monLeapAry[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr size_t kRfc1123Length = 29; /* Sun, 06 Nov 1994 08:49:37 GMT */
constexpr size_t kAsctimeLength = 24; /* Sun Nov  6 08:49:37 1994 */
constexpr size_t kRfc850Year4 = 26;   /* ", 06-Nov-1994 08:49:37 GMT" from the comma */
constexpr size_t kRfc850Fields = 20;  /* ", 06-Nov-94 08:49:37": the fields, from the comma */

uint8_t two(const char *p) {
    return static_cast<uint8_t>(CHTTPUtil::digitsVal(p, 2));
}

}  // namespace

uint16_t CHTTPUtil::digitsVal(const char *text, int8_t count) {
    if (text == nullptr || count < 1) return 0;
    uint16_t value = 0;
    for (int i = 0; i < count && tgw_is_digit(text[i]); ++i)
        value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
    return value;
}

uint8_t CHTTPUtil::monthFromTri(GsvRec *gsv, const char *text) {
    if (text == nullptr) return 0;
    XamLocale *loc = gsv != nullptr ? XamGsvLocale(gsv) : nullptr;
    for (uint8_t m = 1; m <= 12; ++m)
        if (locStrneq(loc, text, monNameAry[m], 3)) return m;
    return 0;
}

unsigned char CHTTPUtil::parseRFC822date(GsvRec *gsv, const char *text, ExpDate *out) {
    if (text == nullptr || out == nullptr || strlen(text) != kRfc1123Length) return 0;
    out->day = two(text + 5);
    out->month = monthFromTri(gsv, text + 8);
    out->year = digitsVal(text + 12, 4);
    out->hour = two(text + 17);
    out->minute = two(text + 20);
    out->second = two(text + 23);
    return 1;
}

unsigned char CHTTPUtil::parseAsctimeDate(GsvRec *gsv, const char *text, ExpDate *out) {
    if (text == nullptr || out == nullptr || strlen(text) != kAsctimeLength) return 0;
    out->month = monthFromTri(gsv, text + 4);
    /* The day is padded with a space before a single digit. */
    out->day = text[8] == ' ' ? static_cast<uint8_t>(digitsVal(text + 9, 1)) : two(text + 8);
    out->hour = two(text + 11);
    out->minute = two(text + 14);
    out->second = two(text + 17);
    out->year = digitsVal(text + 20, 4);
    return 1;
}

unsigned char CHTTPUtil::parseRFC850date(GsvRec *gsv, const char *text, ExpDate *out) {
    if (text == nullptr || out == nullptr) return 0;
    const char *k = strchr(text, ',');
    if (k == nullptr || k[1] != ' ') return 0;
    /* The fields sit at fixed places after the comma; a text that ends before
     * the last of them is no date (and must not be read past its end). */
    size_t rest = strlen(k);
    if (rest < kRfc850Fields) return 0;
    out->day = two(k + 2);
    out->month = monthFromTri(gsv, k + 5);
    size_t shift = 0;
    if (rest == kRfc850Year4) {
        out->year = digitsVal(k + 9, 4);
        shift = 2;
    } else {
        /* A two-digit year always means 19xx. */
        out->year = static_cast<uint16_t>(digitsVal(k + 9, 2) + 1900);
    }
    out->hour = two(k + 12 + shift);
    out->minute = two(k + 15 + shift);
    out->second = two(k + 18 + shift);
    return 1;
}

unsigned char CHTTPUtil::validDate(const ExpDate *d) {
    if (d == nullptr) return 0;
    if (d->year < 1904 || d->year > 2037) return 0;
    if (d->month < 1 || d->month > 12) return 0;
    /* Every year divisible by 4 in 1904..2037 is a leap year. */
    uint8_t length = (d->year % 4 == 0) ? monLeapAry[d->month] : monDaysAry[d->month];
    if (d->day < 1 || d->day > length) return 0;
    return d->hour < 24 && d->minute < 60 && d->second < 60;
}

uint32_t CHTTPUtil::expToTdate(const ExpDate *d) {
    uint32_t y = static_cast<uint32_t>(d->year) - 1900;
    /* Leap days of the years since 1900 up to this one; this year's own leap
     * day counts only from March on. */
    uint32_t days = (d->month <= 2) ? (y - 1) / 4 : y / 4;
    for (uint8_t m = 1; m < d->month; ++m)
        days += monDaysAry[m];
    days += static_cast<uint32_t>(d->day) - 1;
    return d->second + 60u * d->minute + 3600u * d->hour + 86400u * days + 31536000u * (y - 4);
}

unsigned char CHTTPUtil::structTmToExp(const struct tm *tm, ExpDate *out) {
    if (tm == nullptr || out == nullptr) return 0;
    out->year = static_cast<uint16_t>(tm->tm_year + 1900);
    out->month = static_cast<uint8_t>(tm->tm_mon + 1);
    out->day = static_cast<uint8_t>(tm->tm_mday);
    out->hour = static_cast<uint8_t>(tm->tm_hour);
    out->minute = static_cast<uint8_t>(tm->tm_min);
    out->second = static_cast<uint8_t>(tm->tm_sec);
    out->weekday = static_cast<uint8_t>(tm->tm_wday);
    return 1;
}

unsigned char CHTTPUtil::DateFromStrGmt(GsvRec *gsv, const char *text, uint32_t *out) {
    if (text == nullptr || out == nullptr || strlen(text) < 4) return 0;
    ExpDate d{};
    unsigned char ok;
    if (text[3] == ',')
        ok = parseRFC822date(gsv, text, &d);
    else if (text[3] == ' ')
        ok = parseAsctimeDate(gsv, text, &d);
    else
        ok = parseRFC850date(gsv, text, &d);
    if (!ok || !validDate(&d)) return 0;
    *out = expToTdate(&d);
    return 1;
}

uint32_t CHTTPUtil::DateNow() {
    time_t now = time(nullptr);
    struct tm tm;
    if (now == static_cast<time_t>(-1) || tos_gmtime(&now, &tm) == nullptr) return 0;
    ExpDate d{};
    if (!structTmToExp(&tm, &d) || !validDate(&d)) return 0;
    return expToTdate(&d);
}

char *CHTTPUtil::StripLeadWSpace(char *text) {
    if (text == nullptr) return nullptr;
    while (*text == ' ')
        ++text;
    return text;
}

const char *CHTTPUtil::StripLeadWSpace(const char *text) {
    return StripLeadWSpace(const_cast<char *>(text));
}
