// SPDX-License-Identifier: Apache-2.0
/* Host-kit URL escapes (RFC 1738). Both directions write into a bounded
 * target, never past its size, always terminated, and cut only between whole
 * characters or whole %XX escapes. */
#include "xam.h"

#include <stdlib.h>
#include <string.h>

namespace {

/* Characters that stay as they are in a URL path: RFC 1738 section 2.2
 * alphanumerics, "safe" ($-_.+) and "extra" (!*'(),); the path separator
 * "/"; the characters section 3.3 allows inside an HTTP path segment
 * (;:@&=); and "~", which RFC 3986 section 2.3 made unreserved and which web
 * servers treat the same escaped or not. Everything else, including "%",
 * "?", "#", blanks, controls and bytes above 127, becomes %XX. */
bool keep_in_path(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && strchr("$-_.+!*'(),/;:@&=~", c) != nullptr;
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t escape_into(const char *source, char *target, int32_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    int32_t out = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(source); *p; ++p) {
        if (keep_in_path(*p)) {
            if (out + 1 >= size) goto cut;
            target[out++] = static_cast<char>(*p);
        } else {
            if (out + 3 >= size) goto cut;
            target[out++] = '%';
            target[out++] = kHex[*p >> 4];
            target[out++] = kHex[*p & 15];
        }
    }
    target[out] = '\0';
    return out;
cut:
    target[out] = '\0';
    return -1;
}

}  // namespace

extern "C" {

int32_t rfc1738_escape(const char *source, char *target, int32_t size) {
    if (target == nullptr || size <= 0) return -1;
    if (source == nullptr) {
        target[0] = '\0';
        return -1;
    }
    /* The result is longer than its source, so an overlapping target would
     * overwrite characters not yet read: escape from a private copy then. */
    size_t len = strlen(source);
    uintptr_t s0 = reinterpret_cast<uintptr_t>(source), t0 = reinterpret_cast<uintptr_t>(target);
    bool overlap = s0 < t0 + static_cast<size_t>(size) && t0 < s0 + len + 1;
    if (!overlap) return escape_into(source, target, size);
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr) {
        target[0] = '\0';
        return -1;
    }
    memcpy(copy, source, len + 1);
    int32_t result = escape_into(copy, target, size);
    free(copy);
    return result;
}

int32_t rfc1738_unescape(const char *source, char *target, int32_t size) {
    if (target == nullptr || size <= 0) return -1;
    if (source == nullptr) {
        target[0] = '\0';
        return -1;
    }
    /* Writing never gets ahead of reading, so source and target may be the
     * same text. */
    int32_t out = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(source);
    while (*p) {
        unsigned char c = *p;
        int step = 1;
        if (c == '%') {
            int hi = hex_value(p[1]);
            int lo = hi >= 0 ? hex_value(p[2]) : -1;
            /* %00 stays as it is: a decoded NUL would silently cut the text
             * (a path "a%00.html" would name "a"). A "%" without two hex
             * digits is kept literally too. */
            if (lo >= 0 && (hi | lo) != 0) {
                c = static_cast<unsigned char>(hi * 16 + lo);
                step = 3;
            }
        }
        if (out + 1 >= size) {
            target[out] = '\0';
            return -1;
        }
        target[out++] = static_cast<char>(c);
        p += step;
    }
    target[out] = '\0';
    return out;
}

}  // extern "C"
