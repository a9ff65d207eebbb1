// SPDX-License-Identifier: Apache-2.0
/* String functions of the portability layer. Comparisons and case folding
 * are plain ASCII whatever the process locale, and comparison results are
 * narrowed to 16 bits keeping their sign. */
#include <string.h>

#include "toscore/tos.h"

namespace {

// Only A to Z change: 'Q' (81) becomes 'q' (113). Bytes of 128 and above pass through, so accented
// letters match only byte for byte.
inline unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Line feed is not in the set, so TosStrStripWhite stops at one.
inline bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

/* Byte differences lie in -255..255, so they fit 16 bits as they are. */
inline int16_t Diff(unsigned char a, unsigned char b) {
    return static_cast<int16_t>(static_cast<int>(a) - static_cast<int>(b));
}

}  // namespace

extern "C" {

int16_t TosStrCmp(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    // Testing *x alone is enough: if b ends first, the bytes differ and the loop stops. Neither
    // pointer may be null.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return Diff(*x, *y);
}

int16_t TosStrCaseCmp(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x != 0 && Lower(*x) == Lower(*y)) {
        ++x;
        ++y;
    }
    // Both sides are folded before subtracting, so "A" against "_" gives 97 - 95 = 2, while
    // TosStrCmp gives -30.
    return Diff(Lower(*x), Lower(*y));
}

int16_t TosStrCaseCmpN(const char *a, const char *b, int16_t n) {
    /* A count of zero or below compares nothing. */
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (int i = 0; i < n; ++i) {
        unsigned char cx = Lower(x[i]), cy = Lower(y[i]);
        // Equal zero bytes mean both texts ended together; stopping here keeps the loop from
        // reading past the terminators when n is larger.
        if (cx != cy || cx == 0) return Diff(cx, cy);
    }
    return 0;
}

int32_t TosStrLen(const char *s) {
    if (s == nullptr) return 0;
    size_t len = strlen(s);
    return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

char *TosStrCpy(char *d, const char *s) {
    return strcpy(d, s);
}

char *TosStrNCpy(char *d, const char *s, int16_t size) {
    if (size <= 0) return d;
    // strncpy adds no terminator when s fills the count, so the next line does: size 4 with
    // "abcdef" leaves "abc". A shorter s is padded with zeros.
    strncpy(d, s, static_cast<size_t>(size - 1));
    d[size - 1] = '\0';
    return d;
}

char *TosStrCat(char *d, const char *s) {
    return strcat(d, s);
}

// Only the pointer and the count move; the bytes stay untouched and need no terminator. For a
// space, "ab" and a CR, length 4 becomes 2.
void TosStrStripWhite(const char **text, int16_t *length) {
    const char *p = *text;
    int16_t n = *length;
    if (n > 0) {
        while (n > 0 && IsWhite(*p)) {
            ++p;
            --n;
        }
        while (n > 0 && IsWhite(p[n - 1]))
            --n;
    }
    *text = p;
    *length = n;
}

char *TosStrStrICase(const char *text, const char *pattern) {
    // An empty text never matches, even with an empty pattern; an empty pattern matches any other
    // text at its start.
    if (text == nullptr || pattern == nullptr || *text == '\0') return nullptr;
    size_t tlen = strlen(text), plen = strlen(pattern);
    if (tlen < plen) return nullptr;
    for (size_t i = 0; i + plen <= tlen; ++i) {
        size_t k = 0;
        while (k < plen && Lower(static_cast<unsigned char>(text[i + k])) ==
                               Lower(static_cast<unsigned char>(pattern[k])))
            ++k;
        if (k == plen) return const_cast<char *>(text + i);
    }
    return nullptr;
}

}  // extern "C"
