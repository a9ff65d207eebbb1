// SPDX-License-Identifier: Apache-2.0
// CRedirectList: visited URLs, exact comparison, and the trace rule of the
// "Circular link detected for:" message.
#include <gtest/gtest.h>

#include <string>

#include "containers/chttpparser_redirect.h"
#include "container_test_util.h"

namespace {

using cont_test::Recorder;

const char kMsg[] = "Circular link detected for: ";

TEST(CRedirectList, SecondVisitIsCircular) {
    CRedirectList list;
    ASSERT_EQ(list.Init(nullptr), 0);
    Recorder rec;
    AppDataStruct app = rec.App();
    struct Step {
        const char *url;
        int expected;
    };
    const Step steps[] = {
        {"http://a.example.org/x", 0},
        {"http://a.example.org/x", 1},
        {"http://a.example.org/x", 1},
        {"http://A.example.org/x", 0},
        {"http://a.example.org/x/", 0},
        {"http://a.example.org/X", 0},
        {"http://a.example.org/x/", 1},
        {nullptr, 0},
        {nullptr, 0},
    };
    for (const Step &s : steps)
        EXPECT_EQ(list.IsCircular(&app, s.url), s.expected) << (s.url ? s.url : "(null)");
    EXPECT_TRUE(rec.calls.empty()) << "no trace without bit 64 or log level 2";
}

TEST(CRedirectList, TraceRule) {
    struct Case {
        bool withApp;
        uint16_t flags;
        int32_t appLevel;
        int32_t diagLevel;
        bool toErrFunc;
        bool toLog;
    };
    const Case cases[] = {
        {true, 64, 0, 0, true, false},     // trace bit, log level 0: error function only
        {true, 64 | 1, 0, 2, true, true},  // and the log when the diagnostics level is 2
        {true, 0, 2, 2, true, true},       // the context's log level asks for trace too
        {true, 1, 1, 2, false, false},     // no trace asked: no message at all
        {false, 0, 0, 2, false, false},    // no context: no message, still circular
    };
    int i = 0;
    for (const Case &c : cases) {
        cont_test::DiagLevel level(c.diagLevel);
        std::string url = "http://loop" + std::to_string(i++) + ".example.org/a";
        CRedirectList list;
        ASSERT_EQ(list.Init(nullptr), 0);
        Recorder rec;
        AppDataStruct app = rec.App(c.flags, c.appLevel);
        const AppDataStruct *ctx = c.withApp ? &app : nullptr;
        size_t logged = cont_test::LogLinesWith(kMsg + url);
        EXPECT_EQ(list.IsCircular(ctx, url.c_str()), 0);
        EXPECT_EQ(list.IsCircular(ctx, url.c_str()), 1);
        EXPECT_EQ(rec.Count(64, kMsg + url), c.toErrFunc ? 1u : 0u) << url;
        EXPECT_EQ(rec.calls.size(), c.toErrFunc ? 1u : 0u) << url;
        EXPECT_EQ(cont_test::LogLinesWith(kMsg + url), logged + (c.toLog ? 1 : 0)) << url;
    }
}

TEST(CRedirectList, PasswordInUrlIsMasked) {
    cont_test::DiagLevel level(2);
    CRedirectList list;
    ASSERT_EQ(list.Init(nullptr), 0);
    Recorder rec;
    AppDataStruct app = rec.App(64);
    const char url[] = "http://joe:s3cr3t@intra.example.org/a@b";
    size_t secret = cont_test::LogLinesWith("s3cr3t");
    size_t masked = cont_test::LogLinesWith("http://joe:***@intra.example.org/a@b");
    EXPECT_EQ(list.IsCircular(&app, url), 0);
    EXPECT_EQ(list.IsCircular(&app, url), 1);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].second, std::string(kMsg) + "http://joe:***@intra.example.org/a@b");
    EXPECT_EQ(cont_test::LogLinesWith("s3cr3t"), secret);
    EXPECT_EQ(cont_test::LogLinesWith("http://joe:***@intra.example.org/a@b"), masked + 1);
}

TEST(CRedirectList, LongUrlIsCutNotOverrun) {
    CRedirectList list;
    ASSERT_EQ(list.Init(nullptr), 0);
    Recorder rec;
    AppDataStruct app = rec.App(64);
    std::string url = "http://long.example.org/" + std::string(1000, 'p');
    EXPECT_EQ(list.IsCircular(&app, url.c_str()), 0);
    EXPECT_EQ(list.IsCircular(&app, url.c_str()), 1);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].second.size(), 255u);
    EXPECT_EQ(rec.calls[0].second.rfind(kMsg, 0), 0u);
}

TEST(CRedirectList, UninitialisedListReportsNothingCircular) {
    CRedirectList list;  // destroyed cleanly without Init, too
    EXPECT_EQ(list.m_urls, nullptr);
    EXPECT_EQ(list.IsCircular(nullptr, "http://a/"), 0);
}

}  // namespace
