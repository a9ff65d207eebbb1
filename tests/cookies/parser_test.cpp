// SPDX-License-Identifier: Apache-2.0
// CHTTPParser: the Cookie request header, the Set-Cookie headers of a reply
// (any letter case, anywhere in a line, a bad one skipped), the work buffer,
// and the masked traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_fault.h"
#include "cookies/chttpparser_parser.h"
#include "cookie_test_util.h"
#include "toscore/tos.h"

namespace {

using ck_test::Recorder;

struct Parser : ::testing::Test {
    ck_test::Strings strings;
    CCookieTree store;
    CHTTPParser parser;

    void SetUp() override {
        ASSERT_EQ(store.Init(nullptr), 0);
        ASSERT_EQ(parser.Init(nullptr, &strings.table), 0);
    }
    // The header for a request, or "(none)".
    std::string Header(const char *host, const char *path, unsigned char ssl = 0,
                       const AppDataStruct *app = nullptr) {
        char *h = reinterpret_cast<char *>(1);
        unsigned char rc = parser.GetCookieReqHeader(app, host, path, &store, &h, ssl);
        EXPECT_EQ(rc, 0) << host << path;
        std::string s = h != nullptr ? h : "(none)";
        TosHeapFree(nullptr, h);
        return s;
    }
    void Reply(const std::string &headers, const char *host, const char *path,
               const AppDataStruct *app = nullptr) {
        EXPECT_EQ(parser.GetCookiesFromResp(app, headers.c_str(), host, path, &store, 0), 0)
            << headers;
    }
};

TEST_F(Parser, HeaderInStoreOrder) {
    Reply("HTTP/1.0 200 OK\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: a=1; path=/a\r\n\r\n",
          "h.example.com", "/a");
    EXPECT_EQ(Header("h.example.com", "/a/x"), "Cookie: a=1; b=2\r\n");
    EXPECT_EQ(Header("h.example.com", "/b"), "Cookie: b=2\r\n");
    EXPECT_EQ(Header("other.example.com", "/a/x"), "(none)");
}

TEST_F(Parser, ReplyWithBadDateAndHeaderNames) {
    Recorder rec;
    AppDataStruct app = rec.App();
    Reply(
        "HTTP/1.0 302 Found\r\n"
        "Location: http://h.example.com/next\r\n"
        "Set-Cookie: one=1; path=/\r\n"
        "set-cookie:two=2; expires=someday; path=/\r\n"
        "SET-COOKIE:   three=3; path=/; expires=Thu, 31 Dec 2037 23:59:59 GMT\r\n"
        "X-Set-Cookie: four=4\r\n"
        "Set-Cookie: last=5",
        "h.example.com", "/");
    EXPECT_EQ(rec.Count(2, "Invalid date format"), 0u) << "no context, no messages";
    Reply("HTTP/1.0 200 OK\r\nSet-Cookie: bad=x; expires=Fri, 01 Jan 2038 00:00:00 GMT\r\n\r\n",
          "h.example.com", "/", &app);
    EXPECT_EQ(rec.Count(2, "Invalid date format"), 1u) << rec.All();
    EXPECT_EQ(rec.Count(2, "Cannot initialize Cookie"), 1u) << rec.All();
    // "X-Set-Cookie:" holds the text too; the last value runs to the end.
    // Equal path lengths: the later cookie goes first.
    EXPECT_EQ(Header("h.example.com", "/"), "Cookie: last=5; four=4; three=3; one=1\r\n");
}

TEST_F(Parser, RequestOverSslAndWithoutRequest) {
    // The security module's form: no request, the cookies name domain and path.
    ASSERT_EQ(parser.GetCookiesFromResp(nullptr,
                                        "Set-Cookie: SID=s; domain=.example.org; path=/; secure\r\n"
                                        "Set-Cookie: nopath=1; domain=.example.org\r\n",
                                        nullptr, nullptr, &store, 1),
              0);
    EXPECT_EQ(Header("www.example.org", "/x", 0), "(none)");
    EXPECT_EQ(Header("www.example.org", "/x", 1), "Cookie: SID=s\r\n");
    // A refused domain is skipped; the rest of the reply still counts.
    Reply("Set-Cookie: evil=1; domain=example.org\r\nSet-Cookie: ok=1\r\n", "www.example.net", "");
    EXPECT_EQ(Header("www.example.net", ""), "Cookie: ok=1\r\n");
    EXPECT_EQ(Header("www.example.org", "/x", 0), "(none)");
}

TEST_F(Parser, BadInput) {
    char *h = reinterpret_cast<char *>(1);
    EXPECT_EQ(parser.GetCookieReqHeader(nullptr, "h", "/", nullptr, &h, 0), kCookieBadInput);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<char *>(1);
    EXPECT_EQ(parser.GetCookieReqHeader(nullptr, nullptr, "/", &store, &h, 0), kCookieBadInput);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(parser.GetCookieReqHeader(nullptr, "h", nullptr, &store, &h, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookieReqHeader(nullptr, "h", "/", &store, nullptr, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, nullptr, "h", "/", &store, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, "", "h", "/", nullptr, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, "", nullptr, "/", &store, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, "", "h", nullptr, &store, 0), kCookieBadInput);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, "no cookies here", "h", "/", &store, 0), 0);
    // A parser without a strings table stores nothing, and says why.
    CHTTPParser bare;
    ASSERT_EQ(bare.Init(nullptr, nullptr), 0);
    Recorder rec;
    AppDataStruct app = rec.App();
    EXPECT_EQ(bare.GetCookiesFromResp(&app, "Set-Cookie: a=1", "h", "/", &store, 0), 0);
    EXPECT_EQ(rec.Count(2, "Cannot initialize Cookie"), 1u) << rec.All();
    EXPECT_EQ(Header("h", "/"), "(none)");
    // Init with a null table keeps the one given before.
    ASSERT_EQ(parser.Init(nullptr, nullptr), 0);
    EXPECT_EQ(parser.m_strings, &strings.table);
}

// A failing store query is reported and passed on, with no header.
TEST_F(Parser, StoreFailure) {
    CCookieTree broken;  // never initialised: its mutex cannot be taken
    Recorder rec;
    AppDataStruct app = rec.App();
    char *h = reinterpret_cast<char *>(1);
    EXPECT_EQ(parser.GetCookieReqHeader(&app, "h", "/", &broken, &h, 0), kCookieBadInput);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(rec.Count(2, "Could not query cookie tree for cookies"), 1u) << rec.All();
}

TEST_F(Parser, TempStr) {
    CHTTPParser p;
    EXPECT_EQ(p.GetTempStr(0), nullptr);
    EXPECT_EQ(p.GetTempStr(-5), nullptr);
    char *b = p.GetTempStr(100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(p.m_workSize, 100);
    EXPECT_EQ(b[99], 0);
    strcpy(b, "kept");
    EXPECT_EQ(p.GetTempStr(50), b);
    EXPECT_EQ(p.m_workSize, 100);
    char *g = p.GetTempStr(100000);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g, "kept");
    EXPECT_EQ(p.m_workSize, 100000);
    TosHeapFailAfter(1);
    EXPECT_EQ(p.GetTempStr(200000), nullptr);
    TosHeapFailAfter(0);
    EXPECT_EQ(p.m_work, nullptr);
    EXPECT_EQ(p.m_workSize, 0);
    EXPECT_NE(p.GetTempStr(10), nullptr);
}

// Traces show cookie names and attributes, never values.
TEST_F(Parser, TracesMaskValues) {
    ck_test::DiagLevel level(2);
    Recorder rec;
    AppDataStruct app = rec.App(64);
    Reply("Set-Cookie: SID=hunter2; path=/; domain=h.example.com\r\n", "h.example.com", "/", &app);
    EXPECT_EQ(rec.Count(64, "Set-Cookie value:"), 1u) << rec.All();
    EXPECT_EQ(rec.Count(64, "SID=***; path=/; domain=h.example.com"), 1u) << rec.All();
    EXPECT_EQ(Header("h.example.com", "/", 0, &app), "Cookie: SID=hunter2\r\n");
    EXPECT_EQ(rec.Count(64, "Sending Cookie header:"), 1u) << rec.All();
    EXPECT_EQ(rec.Count(64, "Cookie: SID=***\r\n"), 1u) << rec.All();
    EXPECT_EQ(rec.All().find("hunter2"), std::string::npos) << rec.All();
    std::string log = ck_test::LogText();
    EXPECT_NE(log.find("Set-Cookie value:"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);

    // A long value is masked in full, however long the trace text gets.
    rec.Clear();
    std::string longPath = "/" + std::string(3000, 'p');
    Reply("Set-Cookie: BIG=" + std::string(3000, 'z') + "; path=" + longPath + "\r\n",
          "h.example.com", "/", &app);
    EXPECT_EQ(rec.Count(64, "BIG=***; path=" + longPath), 1u) << rec.All().substr(0, 300);
}

// Every allocation of a reply and a request fails in turn: each run ends in
// success or -22, and nothing leaks (ASan).
TEST_F(Parser, AllocationFailures) {
    const char *reply = "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; domain=.example.com\r\n";
    auto scenario = [&](CHTTPParser &p, CCookieTree &s, unsigned char *r1, unsigned char *r2,
                        char **h) {
        *r1 = p.GetCookiesFromResp(nullptr, reply, "www.example.com", "/", &s, 0);
        *r2 = p.GetCookieReqHeader(nullptr, "www.example.com", "/", &s, h, 0);
    };
    tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        CCookieTree s;
        ASSERT_EQ(s.Init(nullptr), 0);
        CHTTPParser p;
        ASSERT_EQ(p.Init(nullptr, &strings.table), 0);
        unsigned char r1, r2;
        char *h = nullptr;
        run.Arm();
        scenario(p, s, &r1, &r2, &h);
        run.Disarm();
        if (run.counting()) {
            // Two domain levels of equal path length: either order.
            std::string got = h != nullptr ? h : "";
            EXPECT_TRUE(got == "Cookie: a=1; b=2\r\n" || got == "Cookie: b=2; a=1\r\n") << got;
        }
        EXPECT_TRUE(r1 == 0 || r1 == kCookieNoMemory);
        EXPECT_TRUE(r2 == 0 || r2 == kCookieNoMemory);
        if (r2 != 0) {
            EXPECT_EQ(h, nullptr);
        }
        TosHeapFree(nullptr, h);
    });
}

}  // namespace

namespace {

// Every cookie report at once (the reply's values, a replacement, the dumps,
// an expired cookie, the request header), with trace bit 64 and diagnostics
// level 2: no cookie value reaches the error function or the log file.
TEST_F(Parser, NoCookieValueInReports) {
    ck_test::DiagLevel level(2);
    Recorder rec;
    AppDataStruct app = rec.App(64, 2);
    Reply(
        "HTTP/1.0 302 Found\r\n"
        "Set-Cookie: SESSION=s3cr3tA; path=/; secure\r\n"
        "Set-Cookie: OLD=s3cr3tB; expires=Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "Set-Cookie: bad=s3cr3tC; domain=other.example\r\n",
        "h.example.com", "/", &app);
    Reply("Set-Cookie: SESSION=s3cr3tD; path=/; secure\r\n", "h.example.com", "/", &app);
    EXPECT_EQ(Header("h.example.com", "/", 1, &app), "Cookie: SESSION=s3cr3tD\r\n");
    const std::string all = rec.All();
    for (const char *expected :
         {"Set-Cookie value:", "Overwriting old cookie value", "Name/val is SESSION=***",
          "The following cookie timed-out: OLD=***", "Sending Cookie header:",
          "Cookie: SESSION=***", "Domain set in cookie does not match host"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    const std::string log = ck_test::LogText();
    EXPECT_NE(log.find("Overwriting old cookie value"), std::string::npos);
    for (const char *secret : {"s3cr3tA", "s3cr3tB", "s3cr3tC", "s3cr3tD"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
