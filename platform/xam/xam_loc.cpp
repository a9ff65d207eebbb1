// SPDX-License-Identifier: Apache-2.0
/* Host-kit locale texts: character size, comparisons, concatenation and
 * search. The null locale (the only one so far) is plain single-byte ASCII;
 * case folding never depends on the process's C locale. */
#include "xam.h"

#include <string.h>

namespace {

inline unsigned char ascii_lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

extern "C" {

int32_t locCharSize(XamLocale *loc, const char *p) {
    (void)loc;
    return p != nullptr ? 1 : 0;
}

int32_t locStrneq(XamLocale *loc, const char *a, const char *b, int32_t n) {
    (void)loc;
    if (n <= 0) return 1;
    if (a == nullptr || b == nullptr) return 0;
    return strncmp(a, b, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

int32_t locStrnicmp(XamLocale *loc, const char *a, const char *b, int32_t n) {
    (void)loc;
    if (n <= 0 || a == b) return 0;
    /* A missing text sorts before any text. */
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char ca = ascii_lower(static_cast<unsigned char>(a[i]));
        unsigned char cb = ascii_lower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == '\0') break;
    }
    return 0;
}

char *locStrcat(XamLocale *loc, char *d, const char *s) {
    (void)loc;
    if (d == nullptr) return nullptr;
    if (s != nullptr) strcat(d, s);
    return d;
}

char *locStrrchr(XamLocale *loc, const char *s, int32_t c) {
    (void)loc;
    if (s == nullptr) return nullptr;
    return const_cast<char *>(strrchr(s, static_cast<char>(c)));
}

}  // extern "C"
