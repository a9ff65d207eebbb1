// SPDX-License-Identifier: Apache-2.0
// Host-kit URL escapes: which characters are escaped, decoding, round trips,
// and that no target size ever leads to a write past the target.
#include "xam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct EscapeCase {
    const char *source;
    const char *escaped;
};

const EscapeCase kEscapes[] = {
    {"/docs/index.html", "/docs/index.html"},
    {"/a b/c d", "/a%20b/c%20d"},
    {"/100%", "/100%25"},
    {"/q?x#frag", "/q%3Fx%23frag"},
    {"/~joe/$-_.+!*'(),", "/~joe/$-_.+!*'(),"},
    {"/p;v=1:@&=", "/p;v=1:@&="},  // allowed in an HTTP path segment
    {"/<\"{}|\\^[]`>", "/%3C%22%7B%7D%7C%5C%5E%5B%5D%60%3E"},
    {"/tab\there\r\n", "/tab%09here%0D%0A"},
    {"/\xc3\xa4\x7f\x80\xff", "/%C3%A4%7F%80%FF"},
    {"", ""},
};

TEST(Rfc1738, Escape) {
    for (const auto &c : kEscapes) {
        char out[128];
        int32_t n = rfc1738_escape(c.source, out, sizeof out);
        EXPECT_STREQ(c.escaped, out) << "source " << c.source;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.escaped)), n) << "source " << c.source;
    }
}

TEST(Rfc1738, Unescape) {
    struct Case {
        const char *source;
        const char *plain;
    } cases[] = {
        {"/a%20b", "/a b"},
        {"%2f%2F", "//"},  // either case of hex digits
        {"%41%42%43", "ABC"},
        {"100%", "100%"},            // "%" at the end stays
        {"%4", "%4"},                // one digit only
        {"%zz%g1", "%zz%g1"},        // not hex
        {"a%00.html", "a%00.html"},  // a NUL would cut the text: kept as is
        {"%25%32%30", "%20"},        // decoded once only
        {"%C3%A4", "\xc3\xa4"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        int32_t n = rfc1738_unescape(c.source, out, sizeof out);
        EXPECT_STREQ(c.plain, out) << "source " << c.source;
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.plain)), n) << "source " << c.source;
    }
}

TEST(Rfc1738, RoundTripAllBytes) {
    std::string all = "/";
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    std::vector<char> esc(all.size() * 3 + 1), back(all.size() + 1);
    ASSERT_GT(rfc1738_escape(all.c_str(), esc.data(), static_cast<int32_t>(esc.size())), 0);
    EXPECT_EQ(nullptr, std::strchr(esc.data(), ' '));
    EXPECT_EQ(nullptr, std::strchr(esc.data(), '?'));
    ASSERT_EQ(static_cast<int32_t>(all.size()),
              rfc1738_unescape(esc.data(), back.data(), static_cast<int32_t>(back.size())));
    EXPECT_EQ(all, std::string(back.data()));
}

TEST(Rfc1738, InPlace) {
    char text[] = "/a%20b/%7Ejoe";
    EXPECT_EQ(9, rfc1738_unescape(text, text, sizeof text));
    EXPECT_STREQ("/a b/~joe", text);

    // Escaping into the same buffer reads the whole source first.
    char buf[64] = "a b c";
    EXPECT_EQ(9, rfc1738_escape(buf, buf, sizeof buf));
    EXPECT_STREQ("a%20b%20c", buf);
}

// Every target size from 1 up: never a byte past size, always terminated,
// -1 when cut, and a cut never splits an escape.
TEST(Rfc1738, EverySizeIsBounded) {
    const char *source = "/a b%c/d";
    const std::string full = "/a%20b%25c/d";
    for (int32_t size = 1; size <= static_cast<int32_t>(full.size()) + 2; ++size) {
        std::vector<char> out(size + 8, '#');
        int32_t n = rfc1738_escape(source, out.data(), size);
        std::string got(out.data());
        for (size_t i = size; i < out.size(); ++i)
            ASSERT_EQ('#', out[i]) << "escape size " << size;
        if (size > static_cast<int32_t>(full.size())) {
            EXPECT_EQ(static_cast<int32_t>(full.size()), n);
            EXPECT_EQ(full, got);
        } else {
            EXPECT_EQ(-1, n) << "size " << size;
            EXPECT_LT(got.size(), static_cast<size_t>(size));
            EXPECT_EQ(0u, full.rfind(got, 0)) << "cut is no prefix: " << got;
            size_t pct = got.rfind('%');
            if (pct != std::string::npos) {
                EXPECT_GE(got.size(), pct + 3) << "split escape: " << got;
            }
        }

        std::vector<char> plain(size + 8, '#');
        n = rfc1738_unescape(full.c_str(), plain.data(), size);
        for (size_t i = size; i < plain.size(); ++i)
            ASSERT_EQ('#', plain[i]) << "unescape size " << size;
        if (size > 8) {
            EXPECT_EQ(8, n);
            EXPECT_STREQ(source, plain.data());
        } else {
            EXPECT_EQ(-1, n) << "size " << size;
            EXPECT_EQ(0, std::strncmp(source, plain.data(), std::strlen(plain.data())));
        }
    }
    char one = '#';
    EXPECT_EQ(-1, rfc1738_escape(source, &one, 0));
    EXPECT_EQ('#', one);
    EXPECT_EQ(-1, rfc1738_unescape(source, &one, 0));
    EXPECT_EQ(-1, rfc1738_escape(nullptr, &one, 1));
    EXPECT_EQ('\0', one);
}

}  // namespace
