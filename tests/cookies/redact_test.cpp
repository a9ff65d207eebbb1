// SPDX-License-Identifier: Apache-2.0
// Redaction: passwords in URLs, cookie values, authorization credentials, and
// the snprintf-like cutting that never shows a masked part.
#include <gtest/gtest.h>

#include <string>

#include "base/redact.h"

namespace {

template <typename F>
std::string Redacted(F f, const char *in) {
    char out[512];
    size_t n = f(in, out, sizeof out);
    EXPECT_EQ(n, strlen(out)) << in;
    return out;
}

struct Case {
    const char *in;
    const char *out;
};

TEST(Redact, Url) {
    const Case cases[] = {
        {"http://user:secret@host/x", "http://user:***@host/x"},
        {"https://u:p@ss:w@h:8443/a?b=c", "https://u:***@h:8443/a?b=c"},  // the last '@' ends it
        {"http://user@host/x", "http://user@host/x"},
        {"http://host/a:b@c", "http://host/a:b@c"},  // '@' in the path is no user part
        {"http://host:80/", "http://host:80/"},
        {"GET http://u:pw@proxyed.example/ HTTP/1.0", "GET http://u:***@proxyed.example/ HTTP/1.0"},
        {"a http://a:1@x b https://b:2@y c", "a http://a:***@x b https://b:***@y c"},
        {"no url here", "no url here"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Redacted(redact_url, c.in), c.out) << c.in;
    EXPECT_EQ(Redacted(redact_url, nullptr), "");
}

TEST(Redact, Cookies) {
    const Case pairs[] = {
        {"a=1; b=2", "a=***; b=***"},
        {"SID=abc", "SID=***"},
        {"a=; b", "a=***; ***"},
        {"x=1;;y=2 ", "x=***;;y=***"},
        {"", ""},
    };
    for (const Case &c : pairs)
        EXPECT_EQ(Redacted(redact_cookie_pairs, c.in), c.out) << c.in;
    const Case sets[] = {
        {"SID=abc; path=/; domain=.example.com", "SID=***; path=/; domain=.example.com"},
        {"SID=abc; Expires=Wed, 09-Jun-2021 10:18:14 GMT; Secure; HttpOnly",
         "SID=***; Expires=Wed, 09-Jun-2021 10:18:14 GMT; Secure; HttpOnly"},
        {"path=/x; SID=abc", "path=***; SID=***"},  // the first piece is always the cookie
        {"a=1; other=secret; Max-Age=5; SameSite=Lax", "a=***; other=***; Max-Age=5; SameSite=Lax"},
        {"a=1; secureX=v", "a=***; secureX=***"},
        {"token", "***"},
    };
    for (const Case &c : sets)
        EXPECT_EQ(Redacted(redact_set_cookie, c.in), c.out) << c.in;
}

TEST(Redact, HeaderText) {
    const Case cases[] = {
        {"Authorization: Basic dXNlcjpwYXNz\r\n", "Authorization: Basic ***\r\n"},
        {"proxy-authorization:Digest username=\"u\", response=\"r\"",
         "proxy-authorization:Digest ***"},
        {"Authorization: Basic", "Authorization: Basic"},
        {"Cookie: a=1; b=2\r\n", "Cookie: a=***; b=***\r\n"},
        {"Set-Cookie: SID=abc; path=/\nX-Set-Cookie: t=1\n",
         "Set-Cookie: SID=***; path=/\nX-Set-Cookie: t=***\n"},
        {"Location: http://u:p@h/next\r\n", "Location: http://u:***@h/next\r\n"},
        {"GET http://u:p@h/ HTTP/1.0\r\nHost: h\r\nUser-Agent: x:y\r\n\r\n",
         "GET http://u:***@h/ HTTP/1.0\r\nHost: h\r\nUser-Agent: x:y\r\n\r\n"},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Redacted(redact_header_text, c.in), c.out) << c.in;
}

// A small buffer cuts the text, never past the mark into a secret.
TEST(Redact, CutToBuffer) {
    const char *in = "Authorization: Basic c2VjcmV0c2VjcmV0\r\nCookie: k=verysecret\r\n";
    std::string full = Redacted(redact_header_text, in);
    for (size_t size = 0; size <= full.size() + 2; ++size) {
        char out[128];
        memset(out, 'Q', sizeof out);
        size_t n = redact_header_text(in, out, size);
        EXPECT_EQ(n, full.size()) << size;
        EXPECT_EQ(redact_header_text(in, nullptr, 0), full.size());
        if (size == 0) {
            EXPECT_EQ(out[0], 'Q');
            continue;
        }
        std::string got(out);
        EXPECT_EQ(got, full.substr(0, size - 1)) << size;
        EXPECT_EQ(got.find("c2Vj"), std::string::npos);
        EXPECT_EQ(got.find("verysecret"), std::string::npos);
    }
}

}  // namespace
