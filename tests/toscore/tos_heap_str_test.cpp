// SPDX-License-Identifier: Apache-2.0
// Heap functions (zero fill, realloc contract, fault injection), string
// helpers and the time wrappers of the portability layer.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toscore/tos.h"

namespace {

TEST(TosHeap, AllocIsZeroFilledAndSized) {
    for (int32_t size : {1, 3, 64, 4096}) {
        unsigned char *p = static_cast<unsigned char *>(TosHeapAlloc(nullptr, size));
        ASSERT_NE(p, nullptr) << size;
        for (int32_t i = 0; i < size; ++i)
            ASSERT_EQ(p[i], 0) << "size " << size << " byte " << i;
        memset(p, 0xAB, static_cast<size_t>(size));  // the whole size is ours (ASan checks)
        TosHeapFree(nullptr, p);
    }
    EXPECT_EQ(TosHeapAlloc(nullptr, -1), nullptr);
    void *zero = TosHeapAlloc(nullptr, 0);
    EXPECT_NE(zero, nullptr);
    TosHeapFree(nullptr, zero);
    TosHeapFree(nullptr, nullptr);  // ignored
}

TEST(TosHeap, ReallocNullIsZeroFilledAndGrowKeepsContents) {
    char *p = static_cast<char *>(TosHeapRealloc(nullptr, nullptr, 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], 0);
    memcpy(p, "0123456789abcdef", 16);
    char *q = static_cast<char *>(TosHeapRealloc(nullptr, p, 1 << 20));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q, 16), "0123456789abcdef");
    char *r = static_cast<char *>(TosHeapRealloc(nullptr, q, 4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, 4), "0123");
    // A size of 0 keeps a valid block rather than freeing behind the caller.
    char *s = static_cast<char *>(TosHeapRealloc(nullptr, r, 0));
    ASSERT_NE(s, nullptr);
    TosHeapFree(nullptr, s);
}

TEST(TosHeap, StrCpy) {
    EXPECT_EQ(TosHeapStrCpy(nullptr, nullptr), nullptr);
    for (const char *s : {"", "a", "hello world"}) {
        char *c = TosHeapStrCpy(nullptr, s);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c, s);
        EXPECT_NE(c, s);
        TosHeapFree(nullptr, c);
    }
}

// A scenario of several allocations, each made to fail in turn: the hook
// counts them first, then fails exactly the n-th and no other.
TEST(TosHeap, FailAfterCountsAndFailsEachInTurn) {
    auto scenario = [](std::vector<bool> *ok) {
        void *a = TosHeapAlloc(nullptr, 8);
        void *b = TosHeapRealloc(nullptr, nullptr, 8);
        char *c = TosHeapStrCpy(nullptr, "x");
        void *d = TosHeapAlloc(nullptr, 8);
        void *e = TosHeapRealloc(nullptr, d, 64);  // null d: a fresh block
        ok->assign({a != nullptr, b != nullptr, c != nullptr, d != nullptr, e != nullptr});
        TosHeapFree(nullptr, a);
        TosHeapFree(nullptr, b);
        TosHeapFree(nullptr, c);
        TosHeapFree(nullptr, e ? e : d);  // a failed realloc leaves d valid
    };
    std::vector<bool> ok;
    TosHeapFailAfter(0);
    scenario(&ok);
    ASSERT_EQ(TosHeapFailAfter(0), 5);
    EXPECT_EQ(ok, std::vector<bool>(5, true));
    for (int n = 1; n <= 5; ++n) {
        TosHeapFailAfter(n);
        scenario(&ok);
        EXPECT_EQ(TosHeapFailAfter(0), 5) << n;
        std::vector<bool> want(5, true);
        want[n - 1] = false;
        EXPECT_EQ(ok, want) << "failing allocation " << n;
    }
    // Off: nothing fails, the count still runs.
    scenario(&ok);
    EXPECT_EQ(ok, std::vector<bool>(5, true));
    EXPECT_EQ(TosHeapFailAfter(0), 5);
}

TEST(TosStr, Comparisons) {
    struct Case {
        const char *a, *b;
        int cmp, caseCmp;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"b", "a", 1, 1},
        {"ABC", "abc", -1, 0},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"\xff", "a", 1, 1},
        {"[", "a", -1, -1},  // '[' sorts below 'a' but above 'A'
        {"Content-Length", "content-length", -1, 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(TosStrCmp(c.a, c.b)), c.cmp) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(TosStrCaseCmp(c.a, c.b)), c.caseCmp) << c.a << " vs " << c.b;
    }
    struct NCase {
        const char *a, *b;
        int16_t n;
        int want;
    } ncases[] = {
        {"HTTP/1.1", "http/1.0", 6, 0},
        {"HTTP/1.1", "http/1.0", 8, 1},
        {"abc", "ABD", 2, 0},
        {"abc", "ABD", 3, -1},
        {"ab", "abc", 5, -1},
        {"x", "y", 0, 0},
        {"x", "y", -3, 0},
    };
    for (const NCase &c : ncases)
        EXPECT_EQ(sign(TosStrCaseCmpN(c.a, c.b, c.n)), c.want) << c.a << " " << c.b << " " << c.n;
}

TEST(TosStr, LenCpyCat) {
    EXPECT_EQ(TosStrLen(nullptr), 0);
    EXPECT_EQ(TosStrLen(""), 0);
    EXPECT_EQ(TosStrLen("abc"), 3);
    char buf[16] = "ab";
    EXPECT_EQ(TosStrCat(buf, "cd"), buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(TosStrCpy(buf, "xyz"), buf);
    EXPECT_STREQ(buf, "xyz");
}

TEST(TosStr, NCpyTable) {
    struct Case {
        const char *src;
        int16_t size;
        const char *want;  // expected 8 bytes of the destination, '#' = untouched
    } cases[] = {
        {"hello", 0, "########"},  {"hello", -1, "########"}, {"hello", 1, "\0#######"},
        {"hello", 3, "he\0#####"}, {"hello", 6, "hello\0##"}, {"hello", 5, "hell\0###"},
        {"hi", 6, "hi\0\0\0\0##"},  // padded to size - 1, terminator at size - 1
        {"", 4, "\0\0\0\0####"},
    };
    for (const Case &c : cases) {
        char buf[8];
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(TosStrNCpy(buf, c.src, c.size), buf);
        EXPECT_EQ(std::string(buf, 8), std::string(c.want, 8)) << c.src << " size " << c.size;
    }
}

TEST(TosStr, StripWhiteTable) {
    struct Case {
        const char *text;
        int16_t len;
        int16_t wantOffset, wantLen;
    } cases[] = {
        {" \tab\r", 5, 2, 2},  // white at both ends
        {"   ", 3, 3, 0},      // blanks only: pointer advanced past them
        {"\nab\n", 4, 0, 4},   // line feed is not white
        {" a b ", 5, 1, 3},    // inner blanks stay
        {"ab", 2, 0, 2},       // nothing to trim
        {"  xy  ", 3, 2, 1},   // only the counted part is looked at
        {" a", 0, 0, 0},       // zero length unchanged
        {" a", -4, 0, -4},     // negative length unchanged
    };
    for (const Case &c : cases) {
        std::string before(c.text);
        const char *p = c.text;
        int16_t n = c.len;
        TosStrStripWhite(&p, &n);
        EXPECT_EQ(p - c.text, c.wantOffset) << '"' << c.text << "\" len " << c.len;
        EXPECT_EQ(n, c.wantLen) << '"' << c.text << "\" len " << c.len;
        EXPECT_EQ(before, c.text);  // text never modified
    }
}

TEST(TosStr, StrICaseTable) {
    struct Case {
        const char *text, *pattern;
        int want;  // offset of the match, -1 for null
    } cases[] = {
        {"Content-Type: text/HTML", "text/html", 14},
        {"abcABC", "CA", 2},
        {"abc", "abc", 0},
        {"abc", "abcd", -1},  // text shorter than pattern
        {"", "", -1},         // empty text
        {"abc", "", 0},       // empty pattern matches at the start
        {"aaab", "AAB", 1},   // restart after a partial match
        {"abc", "x", -1},
        {"[", "{", -1},  // only letters fold
    };
    for (const Case &c : cases) {
        const char *got = TosStrStrICase(c.text, c.pattern);
        EXPECT_EQ(got ? got - c.text : -1, c.want)
            << '"' << c.text << "\" / \"" << c.pattern << '"';
    }
    EXPECT_EQ(TosStrStrICase(nullptr, "a"), nullptr);
    EXPECT_EQ(TosStrStrICase("a", nullptr), nullptr);
}

TEST(TosTime, GmtimeAndAsctime) {
    struct Case {
        time_t t;
        const char *want;
    } cases[] = {
        {0, "Thu Jan  1 00:00:00 1970\n"},
        {1073293387, "Mon Jan  5 09:03:07 2004\n"},
        {951782400, "Tue Feb 29 00:00:00 2000\n"},
    };
    for (const Case &c : cases) {
        struct tm tm;
        ASSERT_EQ(tos_gmtime(&c.t, &tm), &tm);
        char buf[26];
        EXPECT_EQ(tos_asctime(&tm, buf), buf);
        EXPECT_STREQ(buf, c.want);
    }
    // A year whose text does not fit 26 bytes gives the empty text.
    struct tm big = {};
    big.tm_year = 20000;
    char buf[26] = "stale";
    EXPECT_EQ(tos_asctime(&big, buf), buf);
    EXPECT_STREQ(buf, "");
}

}  // namespace
