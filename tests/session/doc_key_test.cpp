// SPDX-License-Identifier: Apache-2.0
// The access cache key of a URL made without the heap (TgwDocKey::Make from
// the URL) against the key made from the client parser's parts (Make from
// a TgwUrl), for WEBSERVER and DIRECTORY: a table of URLs that reach each
// rule of the parser, and every combination of a set of pieces; the same
// key (or none) every time, and no allocation for an ordinary URL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ugw_doc.h"
#include "config/ugw_url.h"
#include "toscore/tos.h"

namespace {

constexpr int32_t kModes[] = {TGW_SECMODE_WEBSERVER, TGW_SECMODE_DIRECTORY};

// The key as the cache made it before: the URL parsed into a client record.
std::string parsedKey(int32_t mode, const std::string &url, bool *query) {
    TgwUrl parsed;
    TgwDocKey key;
    EXPECT_TRUE(key.Make(mode, url.c_str(), parsed.Parse(url.c_str()) ? &parsed.parts() : nullptr));
    *query = key.query();
    return key.text() != nullptr ? key.text() : "(none)";
}

std::string splitKey(int32_t mode, const std::string &url, bool *query) {
    TgwDocKey key;
    EXPECT_TRUE(key.Make(mode, url.c_str()));
    *query = key.query();
    return key.text() != nullptr ? key.text() : "(none)";
}

// Compares both keys of url under both modes; the number of differences.
int differences(const std::string &url) {
    int wrong = 0;
    for (int32_t mode : kModes) {
        bool parsedQuery = false, splitQuery = true;
        const std::string want = parsedKey(mode, url, &parsedQuery);
        const std::string got = splitKey(mode, url, &splitQuery);
        EXPECT_EQ(got, want) << "mode " << mode << " url \"" << url << "\"";
        EXPECT_EQ(splitQuery, parsedQuery) << url;
        wrong += got != want || splitQuery != parsedQuery;
    }
    return wrong;
}

TEST(DocKey, SameKeyAsTheParserForEachRule) {
    const std::string longHost(300, 'h');
    const std::string hugeHost(1100, 'h');
    const std::string longPath = "/" + std::string(3000, 'p') + "/x.html";
    const char *const urls[] = {
        "http://Example.COM/docs/a.html",
        "HTTPS://example.com/",
        "HtTp://example.com",               // no path
        "http://example.com:8080/a/b/",     // trailing slash
        "http://example.com:80/a",          // a named default port
        "https://example.com:443/a.b/c",    // the extension is "b/c"
        "http://example.com:/a",            // empty port: 0
        "http://example.com:+81/a",         // strtol's sign
        "http://example.com: 82/a",         // and its blanks
        "http://example.com:-1/a",          // 65535
        "http://example.com:99999/a",       // low 16 bits
        "http://example.com:4294967377/a",  // beyond 32 bits
        "http://example.com:12ab/a",        // digits then letters
        "http://example.com:0000080/a",     // leading zeros
        "http://user:pa%3Ass@Host.example/d/e.txt",
        "http://us%40er@host.example/d/",
        "http://@host.example/d/",       // empty user
        "http://user:@host.example/d/",  // empty password
        "http://a@b@host.example/",      // the first "@" splits
        "http://user@/x",                // no host after the user
        "http://:80/x",                  // no host before the port
        "http:///x",                     // empty authority
        "http:/x",
        "http:",
        "https",
        "ftp://example.com/x",
        "httpx://example.com/x",
        "http://example.com/a/./b/../c.html",
        "http://example.com/../a/x",
        "http://example.com/a/%2e%2e/b/x.y",
        "http://example.com/a%2Fb/c%20d.html",
        "http://example.com/a%252F/x",  // unescaped twice
        "http://example.com/%00/x.html",
        "http://example.com/a/b.html?q=1/2&r=%20",
        "http://example.com/a/b?q=x.y",
        "http://example.com/a/b.html#frag/x",
        "https://example.com/a/b.html#frag/x",  // https keeps the fragment
        "http://example.com/a?b#c",
        "http://example.com/a b/c",  // the path ends at a blank
        "http://exa mple.com/a",     // a blank in the host stays
        "http://example.com/a\tb",
        "http://example.com/a\r\n",
        "http://example.com/a\nb\nc",  // cut at the last LF
        "http://exa\rmple.com/a",      // a CR in the host is cut
        "http://example.com\n/a",
        "http://example.com?x/y",  // a query in the authority
        "http://example.com#x",
        "http://EXAMPLE.com:8080",
        "http://Ünïcode.example/é.html",
        "http://[::1]:8080/a",
        "http://example.com//a//b.c",
        "http://example.com/.hidden",  // a dot first: no extension
        "http://example.com/a/.hidden",
        "",
    };
    int wrong = 0;
    for (const char *url : urls)
        wrong += differences(url);
    // Long ones: the key leaves its room, and URLs that do not fit the
    // stack are split by the parser.
    wrong += differences("http://" + longHost + "/a");
    wrong += differences("http://" + hugeHost + "/a");
    wrong += differences("http://example.com" + longPath);
    wrong += differences("http://" + longHost + longPath);
    EXPECT_EQ(wrong, 0);

    TgwDocKey none;
    EXPECT_TRUE(none.Make(TGW_SECMODE_WEBSERVER, nullptr));
    EXPECT_EQ(none.text(), nullptr);
    EXPECT_TRUE(none.Make(TGW_SECMODE_DOCUMENT, "http://example.com/a?x"));
    EXPECT_EQ(none.text(), nullptr);
    EXPECT_TRUE(none.query());
}

// Every combination of the pieces below: about 20,000 URLs.
TEST(DocKey, SameKeyAsTheParserForEveryCombination) {
    const char *const schemes[] = {"http", "HTTPS", "Http"};
    const char *const users[] = {"", "u@", "u:p@", "%41:b%3a@", ":@"};
    const char *const hosts[] = {"host.EXAMPLE", "h", "H%41", ""};
    const char *const ports[] = {"", ":", ":8080", ":80", ":443", ":x1", ":65536"};
    const char *const paths[] = {"",     "/",         "/a/b.c",       "/a/./../b/",
                                 "/a/b", "/%2e./c.d", "/a%2f%252e/e", "/a b.c/d"};
    const char *const tails[] = {"", "?q=1/z.y", "#f/g", "?#", "\r\n", "\n/x"};
    int wrong = 0, count = 0;
    for (const char *s : schemes)
        for (const char *u : users)
            for (const char *h : hosts)
                for (const char *p : ports)
                    for (const char *path : paths)
                        for (const char *t : tails) {
                            wrong += differences(std::string(s) + "://" + u + h + p + path + t);
                            count++;
                        }
    EXPECT_EQ(wrong, 0) << "of " << count;
}

TEST(DocKey, OrdinaryUrlsNeedNoHeap) {
    for (int32_t mode : kModes)
        for (const char *url :
             {"http://user:pw@Example.com:8080/a/./b/c.html?q=1", "https://example.com/a%20b/"}) {
            TgwDocKey key;
            TosHeapFailAfter(1);  // the first allocation would fail
            const bool made = key.Make(mode, url);
            EXPECT_EQ(TosHeapFailAfter(0), 0) << url;
            EXPECT_TRUE(made);
            EXPECT_NE(key.text(), nullptr) << url;
        }
}

TEST(DocKey, AssignCopiesTextAndQuery) {
    const std::string longPath = "http://example.com/" + std::string(400, 'd') + "/x?y";
    for (const std::string &url : {std::string("http://example.com/a/b?q"), longPath}) {
        TgwDocKey from, to;
        ASSERT_TRUE(from.Make(TGW_SECMODE_DIRECTORY, url.c_str()));
        ASSERT_TRUE(to.Assign(from));
        EXPECT_STREQ(to.text(), from.text());
        EXPECT_NE(to.text(), from.text());
        EXPECT_TRUE(to.query());
        EXPECT_EQ(to.Hash(), from.Hash());
    }
}

}  // namespace
