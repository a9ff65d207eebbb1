// SPDX-License-Identifier: Apache-2.0
/* CHTTPUtil: the stateless helpers of the cookie classes. It turns the date
 * texts that web servers send (RFC 1123, RFC 850 and asctime forms) into the
 * host kit's date number (unsigned seconds since 1904-01-01 00:00:00 UTC),
 * gives the current time in that number, skips leading spaces, and dumps one
 * cookie as trace lines. Only the years 1904 to 2037 are accepted, which keeps
 * every date below 2^32. All operations are reentrant. */
#ifndef TGW_SRC_CHTTPPARSER_DATES_H
#define TGW_SRC_CHTTPPARSER_DATES_H

#include <stdint.h>
#include <time.h>

#include "base/appdata.h"
#include "xam.h"

class CCookie;

/* A broken-down UTC time. After validDate: year 1904..2037, month 1..12, day
 * 1..length of the month, hour 0..23, minute and second 0..59. */
struct ExpDate {
    uint16_t year;   /* full year */
    uint8_t month;   /* 1 = January */
    uint8_t day;     /* day of the month, from 1 */
    uint8_t hour;    /* 0..23 */
    uint8_t minute;  /* 0..59 */
    uint8_t second;  /* 0..59 */
    uint8_t weekday; /* 0 = Sunday; filled only from the system clock, never read */
};

/* Month and day names and month lengths; index 0 of the month tables holds no
 * month, so month m is at index m. */
extern const char *const monNameAry[13];
extern const char *const dayNameAry[7];
extern const uint8_t monDaysAry[13];
extern const uint8_t monLeapAry[13];

class CHTTPUtil {
  public:
    /* Reads an HTTP date. The form is chosen by the character at index 3: a
     * comma selects RFC 1123 (exactly 29 characters), a space asctime (exactly
     * 24), anything else RFC 850 (positions relative to the first comma).
     * Separators, weekday and zone are not checked; the time is taken as UTC.
     * 1 and *out set when the text was understood and valid, else 0 and *out
     * untouched (also for null text or out, or a text shorter than 4). gsv
     * gives the locale of the month comparison and may be null. */
    static unsigned char DateFromStrGmt(GsvRec *gsv, const char *text, uint32_t *out);

    /* The current time as a date number, or 0 when the clock gives no valid
     * date (the year 2038 on, or a failed conversion). */
    static uint32_t DateNow();

    /* The three forms: 1 when the text has the form's shape (fields filled,
     * not yet validated), else 0. */
    static unsigned char parseRFC822date(GsvRec *gsv, const char *text, ExpDate *out);
    static unsigned char parseRFC850date(GsvRec *gsv, const char *text, ExpDate *out);
    static unsigned char parseAsctimeDate(GsvRec *gsv, const char *text, ExpDate *out);

    /* 1..12 for a month abbreviation at the start of text (the host's locStrneq
     * on three characters), 0 otherwise or for null text. */
    static uint8_t monthFromTri(GsvRec *gsv, const char *text);
    /* The value of the leading decimal digits of text, at most count of them
     * (kept to 16 bits); 0 for count < 1, null text or a non-digit first. */
    static uint16_t digitsVal(const char *text, int8_t count);
    /* 1 when every field of d is in range (see ExpDate). */
    static unsigned char validDate(const ExpDate *d);
    /* Seconds since 1904-01-01 00:00:00 UTC of a valid date. */
    static uint32_t expToTdate(const ExpDate *d);
    /* Copies a system broken-down time into *out (year and month made full and
     * one-based). 1, or 0 when either pointer is null. */
    static unsigned char structTmToExp(const struct tm *tm, ExpDate *out);

    /* The first character of text that is not a space (code 32 only), the
     * terminator when there is none; null for null. */
    static char *StripLeadWSpace(char *text);
    static const char *StripLeadWSpace(const char *text);

    /* Trace dump of one cookie: "Cookie Info", "Path is %s", "Domain is %s",
     * "Name/val is %s" (the cookie's name with its value masked) and "Cookie is
     * secure" when marked; each to app's error function (code 64) and to the
     * log at level 2. Nothing for a null cookie. The caller applies the trace
     * rule first. Lives with the cookie store. */
    static void PrintCookieInfo(const AppDataStruct *app, const CCookie *cookie);
};

#endif
