// SPDX-License-Identifier: Apache-2.0
// CCookie and CCookieList: Set-Cookie parsing with its defaults and the
// domain rule, the duplicate, path, expiry and secure tests, and the order of
// the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cookies/chttpparser_cookie.h"
#include "cookie_test_util.h"
#include "toscore/tos.h"

namespace {

using ck_test::Recorder;

constexpr unsigned char kBad = kCookieBadInput;

const char kDomainWarning[] = "Domain set in cookie does not match host";
const char kCannotInit[] = "Cannot initialize Cookie";

struct InitCase {
    const char *value;
    const char *host;
    const char *path;
    unsigned char withoutRequest;
    unsigned char rc;
    // Expected fields when rc is 0.
    const char *nameValue;
    int nameLength;
    const char *cookiePath;
    const char *domain;
    uint32_t expiry;
    int secure;
    // A message expected through the error function (code, text), or none.
    int16_t code;
    const char *message;
};

const InitCase kInitCases[] = {
    {"SID=abc; path=/; domain=.example.com", "shop.example.com", "/a/b.html", 0, 0, "SID=abc", 4,
     "/", ".example.com", 0, 0, 0, nullptr},
    // Defaults from the request.
    {"SID=abc", "shop.example.com", "/a/b.html", 0, 0, "SID=abc", 4, "/a/b.html",
     "shop.example.com", 0, 0, 0, nullptr},
    // The site's root has an empty cookie path; the cookie's path is "/".
    {"SID=abc", "shop.example.com", "", 0, 0, "SID=abc", 4, "/", "shop.example.com", 0, 0, 0,
     nullptr},
    // Domain rule: label boundary, letter case ignored, text kept as given.
    {"SID=abc; domain=example.com", "shop.EXAMPLE.com", "/", 0, 0, "SID=abc", 4, "/", "example.com",
     0, 0, 0, nullptr},
    {"SID=abc; domain=SHOP.example.COM", "shop.example.com", "/", 0, 0, "SID=abc", 4, "/",
     "SHOP.example.COM", 0, 0, 0, nullptr},
    {"SID=abc; domain=.shop.example.com", "shop.example.com", "/", 0, 0, "SID=abc", 4, "/",
     ".shop.example.com", 0, 0, 0, nullptr},
    {"SID=abc; domain=example.com", "example.com.evil.net", "/", 0, kBad, nullptr, 0, nullptr,
     nullptr, 0, 0, 4, kDomainWarning},
    // A bare suffix that does not end at a dot is refused (the plain suffix
    // test would let evilexample.com set cookies for example.com).
    {"SID=abc; domain=op.example.com", "shop.example.com", "/", 0, kBad, nullptr, 0, nullptr,
     nullptr, 0, 0, 4, kDomainWarning},
    {"SID=abc; domain=example.com", "evilexample.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr,
     0, 0, 4, kDomainWarning},
    {"SID=abc; domain=shop.example.com", "example.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr,
     0, 0, 4, kDomainWarning},
    {"SID=abc; domain=..example.com", "shop.example.com", "/", 0, kBad, nullptr, 0, nullptr,
     nullptr, 0, 0, 4, kDomainWarning},
    {"SID=abc; domain=", "shop.example.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 4,
     kDomainWarning},
    // Two unknown parts: the name-value is dropped; a third one is taken.
    {"SID=abc; flag", "h.example.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 2,
     kCannotInit},
    {"SID=abc; flag; x=y", "h.example.com", "/", 0, 0, "x=y", 2, "/", "h.example.com", 0, 0, 0,
     nullptr},
    // The attributes that today's servers add are skipped, not unknown parts.
    {"SID=abc; path=/; HttpOnly", "h.example.com", "/", 0, 0, "SID=abc", 4, "/", "h.example.com", 0,
     0, 0, nullptr},
    {"SID=abc; Max-Age=3600; SameSite=Lax; httponly ; Priority=High; Partitioned", "h.example.com",
     "/", 0, 0, "SID=abc", 4, "/", "h.example.com", 0, 0, 0, nullptr},
    // Attribute names in any case; "secure" as a prefix; later ones win;
    // trailing spaces kept.
    {"SID=abc; PATH=/x; Domain=h.example.com", "h.example.com", "/", 0, 0, "SID=abc", 4, "/x",
     "h.example.com", 0, 0, 0, nullptr},
    {"SID=abc; secureX", "h.example.com", "/", 0, 0, "SID=abc", 4, "/", "h.example.com", 0, 1, 0,
     nullptr},
    {"SID=abc; path=/a; path=/b", "h.example.com", "/", 0, 0, "SID=abc", 4, "/b", "h.example.com",
     0, 0, 0, nullptr},
    {"  SID=abc ;path=  /x ", "h.example.com", "/", 0, 0, "SID=abc ", 4, "/x ", "h.example.com", 0,
     0, 0, nullptr},
    // Expiry.
    {"SID=abc; expires=Wed, 09-Jun-2021 10:18:14 GMT", "h.example.com", "/", 0, 0, "SID=abc", 4,
     "/", "h.example.com", 3706078694u, 0, 0, nullptr},
    {"SID=abc; expires=tomorrow", "h.example.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0,
     2, "Invalid date format"},
    // Without a request the value brings its own domain and path.
    {"SID=abc; domain=.example.com", nullptr, nullptr, 1, kBad, nullptr, 0, nullptr, nullptr, 0, 0,
     2, kCannotInit},
    {"SID=abc; domain=x.example.org; path=/", nullptr, nullptr, 1, 0, "SID=abc", 4, "/",
     "x.example.org", 0, 0, 0, nullptr},
    // Bad input.
    {"novalue; path=/", "h.example.com", "/", 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 2,
     "Missing '=' in cookie name value pair"},
    {"SID=abc", nullptr, "/", 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr},
    {"SID=abc", "h.example.com", nullptr, 0, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr},
    {nullptr, "h.example.com", "/", 1, kBad, nullptr, 0, nullptr, nullptr, 0, 0, 0, nullptr},
};

TEST(CCookie, InitFromSetCookie) {
    ck_test::Strings strings;
    for (const InitCase &c : kInitCases) {
        std::string label = c.value != nullptr ? c.value : "(null)";
        label += std::string(" @ ") + (c.host ? c.host : "(null)");
        Recorder rec;
        AppDataStruct app = rec.App();
        std::vector<char> buf;
        if (c.value != nullptr) buf.assign(c.value, c.value + strlen(c.value) + 1);
        CCookie cookie;
        unsigned char rc = cookie.Init(&app, &strings.table, c.value ? buf.data() : nullptr, c.host,
                                       c.path, c.withoutRequest);
        EXPECT_EQ(rc, c.rc) << label;
        if (c.message != nullptr)
            EXPECT_EQ(rec.Count(c.code, c.message), 1u) << label << "\n" << rec.All();
        else
            EXPECT_TRUE(rec.calls.empty()) << label << "\n" << rec.All();
        if (c.rc != 0 || rc != 0) continue;
        EXPECT_STREQ(cookie.m_nameValue, c.nameValue) << label;
        EXPECT_EQ(cookie.m_nameLength, c.nameLength) << label;
        EXPECT_STREQ(cookie.m_path, c.cookiePath) << label;
        EXPECT_EQ(cookie.m_pathLength, static_cast<int>(strlen(c.cookiePath))) << label;
        EXPECT_STREQ(cookie.m_domain, c.domain) << label;
        EXPECT_EQ(cookie.m_expiry, c.expiry) << label;
        EXPECT_EQ(cookie.m_secure, c.secure) << label;
        // Domain and path are the table's interned copies.
        EXPECT_EQ(cookie.m_domain, strings.table.GetString(nullptr, c.domain)) << label;
        EXPECT_EQ(cookie.m_path, strings.table.GetString(nullptr, c.cookiePath)) << label;
    }
}

// A path longer than 16 bits can count would wrap its length and match every
// request path; such a cookie is refused.
TEST(CCookie, OverlongPathRefused) {
    ck_test::Strings strings;
    CCookie cookie;
    std::string path(40000, 'p');
    path[0] = '/';
    EXPECT_EQ(
        cookie.Init(nullptr, &strings.table, "a=1", "h.example.com", path.c_str(), nullptr, 0),
        kBad);
    CCookie missing;
    EXPECT_EQ(missing.Init(nullptr, nullptr, "a=1", "h", "/", nullptr, 0), kBad);
}

CCookie *Make(ck_test::Strings &s, const char *nv, const char *path, const char *expiry = nullptr,
              unsigned char secure = 0) {
    auto *c = new CCookie;
    EXPECT_EQ(c->Init(nullptr, &s.table, nv, "h.example.com", path, expiry, secure), 0) << nv;
    return c;
}

TEST(CCookie, IsDup) {
    ck_test::Strings s;
    struct Case {
        const char *nv1, *path1, *nv2, *path2;
        int dup;
    };
    const Case cases[] = {
        {"a=1", "/", "a=2", "/", 1},  {"a=1", "/", "ab=2", "/", 0},  {"ab=1", "/", "a=2", "/", 0},
        {"a=1", "/", "a=1", "/x", 0}, {"a=1", "/x", "A=1", "/x", 0},  // names are case-sensitive
    };
    for (const Case &c : cases) {
        std::unique_ptr<CCookie> x(Make(s, c.nv1, c.path1)), y(Make(s, c.nv2, c.path2));
        EXPECT_EQ(x->IsDup(nullptr, y.get()), c.dup)
            << c.nv1 << c.path1 << " vs " << c.nv2 << c.path2;
    }
    std::unique_ptr<CCookie> a(Make(s, "SID=old", "/")), b(Make(s, "SID=new", "/"));
    EXPECT_EQ(a->IsDup(nullptr, nullptr), 0);
    CCookie empty;
    EXPECT_EQ(empty.IsDup(nullptr, b.get()), 0);
    EXPECT_EQ(b->IsDup(nullptr, &empty), 0);

    // The trace names the cookie but never shows its values.
    Recorder rec;
    AppDataStruct app = rec.App(64);
    EXPECT_EQ(a->IsDup(&app, b.get()), 1);
    std::vector<std::pair<int16_t, std::string>> expected = {
        {64, "Overwriting old cookie value"}, {64, "SID=***"}, {64, "with"}, {64, "SID=***"}};
    EXPECT_EQ(rec.calls, expected);
}

TEST(CCookie, MatchPath) {
    ck_test::Strings s;
    struct Case {
        const char *cookiePath;
        const char *request;
        int match;
    };
    const Case cases[] = {
        {"/docs", "/docs", 1},
        {"/docs", "/docs/a.html", 1},
        {"/docs", "/docsearch", 1},
        {"/docs", "/doc", 0},
        {"/docs", "/Docs", 0},
        {"/", "/anything", 1},
        {"/", "", 1},  // the root's empty cookie path
        {"/docs", "", 0},
        {"", "/x", 1},
        {"/docs", nullptr, 0},
    };
    for (const Case &c : cases) {
        std::unique_ptr<CCookie> k(Make(s, "a=1", c.cookiePath));
        EXPECT_EQ(k->MatchPath(nullptr, c.request), c.match)
            << c.cookiePath << " vs " << (c.request ? c.request : "(null)");
    }
    CCookie empty;
    EXPECT_EQ(empty.MatchPath(nullptr, "/"), 0);
}

TEST(CCookie, IsValidExpiryAndSecureRule) {
    ck_test::Strings s;
    std::unique_ptr<CCookie> plain(Make(s, "a=1", "/"));
    std::unique_ptr<CCookie> secure(Make(s, "b=2", "/", nullptr, 1));
    std::unique_ptr<CCookie> dated(Make(s, "c=3", "/", "Sun, 06 Nov 1994 08:49:37 GMT"));
    const uint32_t t = 2866956577u;
    struct Case {
        const CCookie *cookie;
        uint32_t now;
        unsigned char ssl;
        int valid;
    };
    const Case cases[] = {
        {plain.get(), 0xFFFFFFFFu, 0, 1},  // no expiry: never times out
        {plain.get(), 5, 1, 1},            // unmarked cookies go with SSL requests too
        {secure.get(), 5, 0, 0},           // marked ones only over SSL
        {secure.get(), 5, 1, 1},          {dated.get(), t - 1, 0, 1},
        {dated.get(), t, 0, 0},  // an expiry equal to now has expired
        {dated.get(), t + 1, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.cookie->IsValid(nullptr, c.now, c.ssl), c.valid)
            << c.cookie->m_nameValue << " now " << c.now << " ssl " << int(c.ssl);

    Recorder rec;
    AppDataStruct app = rec.App(64);
    EXPECT_EQ(dated->IsValid(&app, t, 0), 0);
    EXPECT_EQ(rec.Count(64, "The following cookie timed-out: c=***"), 1u) << rec.All();
    AppDataStruct quiet = rec.App(0, 1);
    rec.Clear();
    EXPECT_EQ(dated->IsValid(&quiet, t, 0), 0);
    EXPECT_TRUE(rec.calls.empty()) << rec.All();
}

TEST(CCookie, CopyAndSetNameValue) {
    ck_test::Strings s;
    std::unique_ptr<CCookie> src(Make(s, "SID=abc", "/p", "Sun, 06 Nov 1994 08:49:37 GMT", 1));
    CCookie copy(nullptr, src.get());
    ASSERT_NE(copy.m_nameValue, nullptr);
    EXPECT_NE(copy.m_nameValue, src->m_nameValue);
    EXPECT_STREQ(copy.m_nameValue, "SID=abc");
    EXPECT_EQ(copy.m_path, src->m_path);
    EXPECT_EQ(copy.m_domain, src->m_domain);
    EXPECT_EQ(copy.m_expiry, src->m_expiry);
    EXPECT_EQ(copy.m_secure, 1);
    EXPECT_EQ(copy.m_nameLength, 4);
    EXPECT_EQ(copy.m_pathLength, 2);
    EXPECT_EQ(copy.m_next, nullptr);
    CCookie none(nullptr, nullptr);
    EXPECT_EQ(none.m_nameValue, nullptr);

    EXPECT_EQ(copy.SetNameValue("SID=xyz"), 0);
    EXPECT_STREQ(copy.m_nameValue, "SID=xyz");
    EXPECT_EQ(copy.SetNameValue(nullptr), 0);
    EXPECT_STREQ(copy.m_nameValue, "SID=xyz");
    TosHeapFailAfter(1);
    EXPECT_EQ(copy.SetNameValue("SID=lost"), kCookieNoMemory);
    TosHeapFailAfter(0);
    EXPECT_STREQ(copy.m_nameValue, "SID=xyz") << "the old value stays when the copy fails";
}

TEST(CCookieList, PathLengthOrder) {
    ck_test::Strings s;
    CCookieList list;
    EXPECT_EQ(list.GetNext(), nullptr);
    const char *paths[] = {"/", "/abcd", "/ab", "/wxyz"};
    const char *names[] = {"p1=1", "p5a=1", "p3=1", "p5b=1"};
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<CCookie> c(Make(s, names[i], paths[i]));
        CCookie *stored = list.AddCookie(nullptr, c.get());
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, c.get()) << "the list keeps a copy";
    }
    std::vector<std::string> order;
    list.m_cursor = list.m_first;
    for (CCookie *c = list.m_cursor; c != nullptr; c = list.GetNext())
        order.push_back(c->m_nameValue);
    EXPECT_EQ(order, (std::vector<std::string>{"p5b=1", "p5a=1", "p3=1", "p1=1"}));
    EXPECT_STREQ(list.m_last->m_nameValue, "p1=1");
    EXPECT_EQ(list.m_last->m_next, nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_EQ(list.AddCookie(nullptr, nullptr), nullptr);

    // A copy whose text cannot be had is not added.
    std::unique_ptr<CCookie> c(Make(s, "late=1", "/"));
    TosHeapFailAfter(1);
    EXPECT_EQ(list.AddCookie(nullptr, c.get()), nullptr);
    TosHeapFailAfter(0);
    EXPECT_STREQ(list.m_last->m_nameValue, "p1=1");
}

}  // namespace
