// SPDX-License-Identifier: Apache-2.0
/* Host-kit date import: reads the three HTTP date forms (RFC 9110 section
 * 5.6.7: RFC 1123, RFC 850, asctime) and the asctime text with a trailing
 * line feed that local file dates carry, into a host date number: unsigned
 * 32-bit seconds since 1904-01-01 00:00:00 UTC. */
#include "xam.h"

#include <stdint.h>

namespace {

/* Seconds from the host epoch (1904-01-01) to the Unix epoch (1970-01-01). */
constexpr int64_t kHostEpochToUnix = 2082844800;

const char *const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
const char *const kWeekdays[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                  "friday", "saturday", "sunday"};

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

/* A cursor over the text; every reader advances it only on success. */
struct Cursor {
    const char *p;

    void skip_blanks() {
        while (is_blank(*p))
            ++p;
    }
    /* At least one blank. */
    bool blanks() {
        if (!is_blank(*p)) return false;
        skip_blanks();
        return true;
    }
    bool ch(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }
    /* min to max digits, not followed by another digit. */
    bool number(int min, int max, int *out) {
        int n = 0, v = 0;
        while (n < max && is_digit(p[n]))
            v = v * 10 + (p[n++] - '0');
        if (n < min || is_digit(p[n])) return false;
        p += n;
        *out = v;
        return true;
    }
    /* A run of letters; its lower-case form is compared by the callers. */
    int word(char *out, int cap) {
        int n = 0;
        while (is_alpha(p[n])) {
            if (n + 1 >= cap) return 0;
            out[n] = lower(p[n]);
            ++n;
        }
        out[n] = '\0';
        p += n;
        return n;
    }
};

bool same(const char *a, const char *b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

/* A weekday, by its three-letter or full name; its value is not checked
 * against the date (HTTP recipients do not rely on it). */
bool weekday(Cursor &c, bool allowFull) {
    char w[16];
    int n = c.word(w, sizeof w);
    for (const char *day : kWeekdays) {
        if (n == 3 && w[0] == day[0] && w[1] == day[1] && w[2] == day[2]) return true;
        if (allowFull && same(w, day)) return true;
    }
    return false;
}

bool month(Cursor &c, int *out) {
    char w[8];
    if (c.word(w, sizeof w) != 3) return false;
    for (int m = 0; m < 12; ++m)
        if (same(w, kMonths[m])) {
            *out = m + 1;
            return true;
        }
    return false;
}

/* HH:MM:SS. Leap seconds (60) have no host date number. */
bool clock_time(Cursor &c, int *h, int *m, int *s) {
    return c.number(2, 2, h) && c.ch(':') && c.number(2, 2, m) && c.ch(':') && c.number(2, 2, s) &&
           *h <= 23 && *m <= 59 && *s <= 59;
}

/* The zone of the RFC 1123 and RFC 850 forms: HTTP writes "GMT"; "UT",
 * "UTC" and "Z" name the same zone, and a numeric +hhmm/-hhmm (RFC 822
 * section 5) gives the offset east of UTC in seconds. */
bool zone(Cursor &c, int *offset) {
    *offset = 0;
    if (*c.p == '+' || *c.p == '-') {
        int sign = *c.p == '-' ? -1 : 1;
        ++c.p;
        int hhmm;
        if (!c.number(4, 4, &hhmm) || hhmm % 100 > 59 || hhmm / 100 > 23) return false;
        *offset = sign * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
        return true;
    }
    char w[8];
    c.word(w, sizeof w);
    return same(w, "gmt") || same(w, "ut") || same(w, "utc") || same(w, "z");
}

/* A two-digit year: 70-99 are 1970-1999, 00-69 are 2000-2069 (the usual
 * pivot, as in RFC 6265 section 5.1.1). */
int full_year(int y, int digits) {
    if (digits > 2) return y;
    return y >= 70 ? 1900 + y : 2000 + y;
}

int days_in_month(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

/* Days from 1970-01-01 to the civil date (proleptic Gregorian). */
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
};

/* "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 1123) and "Sunday, 06-Nov-94 08:49:37
 * GMT" (RFC 850); the separators between day, month and year may be blanks
 * or dashes in either form, and the year two or four digits. */
bool parse_comma_form(Cursor &c, Fields *f) {
    if (!weekday(c, true)) return false;
    c.skip_blanks();
    if (!c.ch(',')) return false;
    c.skip_blanks();
    if (!c.number(1, 2, &f->day)) return false;
    if (!c.ch('-') && !c.blanks()) return false;
    if (!month(c, &f->month)) return false;
    if (!c.ch('-') && !c.blanks()) return false;
    const char *yearStart = c.p;
    if (!c.number(2, 4, &f->year) || c.p - yearStart == 3) return false;
    f->year = full_year(f->year, static_cast<int>(c.p - yearStart));
    if (!c.blanks() || !clock_time(c, &f->hour, &f->minute, &f->second)) return false;
    if (!c.blanks()) return false;
    return zone(c, &f->offset);
}

/* "Sun Nov  6 08:49:37 1994" (asctime: the day padded with a blank). */
bool parse_asctime(Cursor &c, Fields *f) {
    if (!weekday(c, false) || !c.blanks()) return false;
    if (!month(c, &f->month) || !c.blanks()) return false;
    if (!c.number(1, 2, &f->day) || !c.blanks()) return false;
    if (!clock_time(c, &f->hour, &f->minute, &f->second) || !c.blanks()) return false;
    return c.number(4, 4, &f->year);
}

bool parse(const char *text, uint32_t *out) {
    Cursor c{text};
    c.skip_blanks();
    /* The form shows after the weekday: a comma (possibly after blanks) for
     * RFC 1123 and RFC 850, a blank and a month name for asctime. */
    Cursor probe = c;
    char w[16];
    probe.word(w, sizeof w);
    probe.skip_blanks();
    Fields f;
    bool ok = *probe.p == ',' ? parse_comma_form(c, &f) : parse_asctime(c, &f);
    if (!ok) return false;
    /* Only trailing white space may follow: the line feed of asctime texts,
     * a CR LF left from a header line. */
    while (is_blank(*c.p) || *c.p == '\r' || *c.p == '\n')
        ++c.p;
    if (*c.p != '\0') return false;
    if (f.day < 1 || f.day > days_in_month(f.year, f.month)) return false;

    int64_t unixSeconds = days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 +
                          f.minute * 60 + f.second - f.offset;
    int64_t host = unixSeconds + kHostEpochToUnix;
    /* Host dates run from 1904-01-01 00:00:00 to 2040-02-06 06:28:15 UTC. */
    if (host < 0 || host > static_cast<int64_t>(UINT32_MAX)) return false;
    *out = static_cast<uint32_t>(host);
    return true;
}

}  // namespace

extern "C" int32_t TDATE_import(GsvRec *gsv, const char *text, uint32_t *date) {
    (void)gsv;
    if (text == nullptr || date == nullptr) return kXamBadArgument;
    uint32_t value;
    if (!parse(text, &value)) return kXamFailed;
    *date = value;
    return 0;
}
