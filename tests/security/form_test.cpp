// SPDX-License-Identifier: Apache-2.0
// Login forms: a table of pages for the parser (the form chosen by its
// action or by its password input, hidden inputs of that form only,
// character references, base URLs, broken and hostile markup), a table of
// the form encoder, the bodies a login posts, the parser's silence, parses
// on many threads, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "security/ugw_sec_form.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const char kPage[] = "https://portal.example.com/login.html";
const char kLogin[] = "https://portal.example.com/login";

Pairs hidden(const TgwLoginPage &p) {
    Pairs out;
    for (size_t i = 0; i < p.count(); i++)
        out.emplace_back(p.field(i).name, p.field(i).value);
    return out;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

TEST(LoginForm, PageTable) {
    struct Row {
        const char *what;
        std::string html;
        const char *pageUrl;
        const char *loginUrl;
        int16_t status;
        const char *action;  // null: none
        bool byAction, post, password, sameOrigin;
        Pairs fields;
    } rows[] = {
        {"by its action, among two forms",
         "<form action=/search><input type=hidden name=q value=1><input name=s></form>"
         "<form action=\"/login?x=1\" method=POST><input type=hidden name=csrf value=t0k3n>"
         "<input name=httpd_username><input type=password name=httpd_password></form>",
         kPage, kLogin, 0, "https://portal.example.com/login?x=1", true, true, true, true,
         Pairs{{"csrf", "t0k3n"}}},
        {"by its action, without a password input",
         "<form action=https://portal.example.com/login><input type=hidden name=a value=b>"
         "</form><form action=/other><input type=password></form>",
         kPage, kLogin, 0, "https://portal.example.com/login", true, false, false, true,
         Pairs{{"a", "b"}}},
        {"by its password input when no action is the login URL",
         "<form action=/search><input type=hidden name=q></form>"
         "<form action=auth><input type=hidden name=step value=2><input type=PASSWORD></form>",
         kPage, kLogin, 0, "https://portal.example.com/auth", false, false, true, true,
         Pairs{{"step", "2"}}},
        {"a password form of another server",
         "<form action=https://elsewhere.example/steal method=post>"
         "<input type=password name=p></form>",
         kPage, kLogin, 0, "https://elsewhere.example/steal", false, true, true, false, Pairs{}},
        {"without a login URL the password input chooses",
         "<form action=/a></form><form action=/b><input type=password></form>", kPage, nullptr, 0,
         "https://portal.example.com/b", false, false, true, false, Pairs{}},
        {"hidden inputs of the chosen form only",
         "<input type=hidden name=before form=login value=1>"
         "<form id=other action=/x><input type=hidden name=other value=no></form>"
         "<form id=login action=/login>"
         "<input type=hidden name=mine value=2>"
         "<input type=hidden name=theirs form=other value=no>"
         "<input type=hidden name=gone form=missing value=no>"
         "<input type=HIDDEN name=upper value=3>"
         "<input type=hidden name=off value=no disabled>"
         "<input type=hidden value=nameless>"
         "<input type=hidden name=\"\" value=empty-name>"
         "<input type=hidden name=novalue>"
         "<input type=text name=visible value=no>"
         "<input type=hidden name=mine value=again>"
         "</form>"
         "<input type=hidden name=after form=login value=4>",
         kPage, kLogin, 0, "https://portal.example.com/login", true, false, false, true,
         Pairs{{"before", "1"},
               {"mine", "2"},
               {"upper", "3"},
               {"novalue", ""},
               {"mine", "again"},
               {"after", "4"}}},
        {"character references",
         "<form action=\"/log&#105;n\"><input type=hidden name=\"a&amp;b\" "
         "value=\"x&amp;y&lt;&#x41;&#65;&quot;&nbsp;&eacute;\"></form>",
         kPage, kLogin, 0, "https://portal.example.com/login", true, false, false, true,
         Pairs{{"a&b", "x&y<AA\"\xC2\xA0\xC3\xA9"}}},
        {"broken markup: no quotes, no closing tags",
         "<html><body><table><tr><td><form action=/login method=post><input type=hidden "
         "name=t value=1><td><input type=password name=p",
         kPage, kLogin, 0, "https://portal.example.com/login", true, true, true, true,
         Pairs{{"t", "1"}}},
        {"a relative action against the base URL",
         "<head><base href=\"https://portal.example.com/app/\"></head>"
         "<form action=\"login\"><input type=hidden name=h value=v></form>",
         kPage, "https://portal.example.com/app/login", 0, "https://portal.example.com/app/login",
         true, false, false, true, Pairs{{"h", "v"}}},
        {"an empty action is the page itself",
         "<form action=\"  \"><input type=hidden name=h value=v></form>",
         "https://portal.example.com/login", kLogin, 0, "https://portal.example.com/login", true,
         false, false, true, Pairs{{"h", "v"}}},
        {"a missing action is the page itself", "<form><input type=password></form>", kPage, kLogin,
         0, kPage, false, false, true, true, Pairs{}},
        {"a script action is no login", "<form action=\"javascript:go()\"><input type=password>",
         kPage, kLogin, kXamFailed, nullptr, false, false, false, false, Pairs{}},
        {"no form", "<p>Welcome <input type=password></p>", kPage, kLogin, kXamFailed, nullptr,
         false, false, false, false, Pairs{}},
        {"a form without password or login action",
         "<form action=/search><input type=hidden name=q></form>", kPage, kLogin, kXamFailed,
         nullptr, false, false, false, false, Pairs{}},
        {"an empty page", "", kPage, kLogin, kXamFailed, nullptr, false, false, false, false,
         Pairs{}},
        {"a page URL that is no web address", "<form><input type=password></form>",
         "file:///login.html", kLogin, kXamFailed, nullptr, false, false, false, false, Pairs{}},
        {"bytes that are no text",
         std::string("\0\xff\xfe<form\0action=/login>\x80\x81<input type=hidden\0", 40), kPage,
         kLogin, kXamFailed, nullptr, false, false, false, false, Pairs{}},
        {"the 129th form does not count",
         repeat("<form action=/x></form>", 128) + "<form action=/login><input type=password>",
         kPage, kLogin, kXamFailed, nullptr, false, false, false, false, Pairs{}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TgwLoginPage page;
        ASSERT_EQ(page.Parse(row.html.data(), row.html.size(), row.pageUrl, row.loginUrl),
                  row.status);
        if (row.action == nullptr) {
            EXPECT_EQ(page.action(), nullptr);
            EXPECT_EQ(page.count(), 0u);
            continue;
        }
        ASSERT_NE(page.action(), nullptr);
        EXPECT_STREQ(page.action(), row.action);
        EXPECT_EQ(page.byAction(), row.byAction);
        EXPECT_EQ(page.post(), row.post);
        EXPECT_EQ(page.hasPassword(), row.password);
        EXPECT_EQ(page.sameOriginAsLogin(), row.sameOrigin);
        EXPECT_EQ(hidden(page), row.fields);
    }
}

// Markup that nests without end, or never closes anything, is read without
// exhausting the stack; a second Parse replaces the first result.
TEST(LoginForm, HostileMarkupAndReuse) {
    TgwLoginPage page;
    const std::string deep = repeat("<div><span>", 100000) +
                             "<form action=/login><input type=hidden name=deep value=1></form>";
    const int16_t status = page.Parse(deep.data(), deep.size(), kPage, kLogin);
    EXPECT_TRUE(status == 0 || status == kXamFailed) << status;
    const std::string open = repeat("<form action=/login><input type=hidden name=n value=", 5000);
    EXPECT_EQ(page.Parse(open.data(), open.size(), kPage, kLogin), 0);
    EXPECT_STREQ(page.action(), kLogin);

    const std::string plain = "<form action=/login><input type=hidden name=k value=v></form>";
    ASSERT_EQ(page.Parse(plain.data(), plain.size(), kPage, kLogin), 0);
    EXPECT_EQ(hidden(page), (Pairs{{"k", "v"}}));
    ASSERT_EQ(page.Parse("<p>", 3, kPage, kLogin), kXamFailed);
    EXPECT_EQ(page.action(), nullptr);
    EXPECT_EQ(page.count(), 0u);
}

// The parser says nothing about what it read: its messages would quote the
// page's hidden values.
TEST(LoginForm, ParserIsSilent) {
    const std::string broken =
        "<form action=/login><input type=hidden name=csrf value=\"SECRET-TOKEN\" <<<>>> &bogus; "
        "</td></tr></table></form></html></html>\xff\xfe";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    TgwLoginPage page;
    const int16_t status = page.Parse(broken.data(), broken.size(), kPage, kLogin);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out + err, "");
}

TEST(LoginForm, EncoderTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"azAZ09-._~", "azAZ09-._~"},
        {"two words", "two+words"},
        {"a+b", "a%2Bb"},
        {"&=%", "%26%3D%25"},
        {"/?#*", "%2F%3F%23%2A"},
        {"\r\n\t", "%0D%0A%09"},
        {"\xC3\xA9\x7F\xFF", "%C3%A9%7F%FF"},
    };
    for (const auto &row : rows) {
        char *encoded = TgwFormEncode(row.first.c_str());
        ASSERT_NE(encoded, nullptr) << row.first;
        EXPECT_EQ(encoded, row.second) << row.first;
        TosHeapFree(nullptr, encoded);
    }
    EXPECT_EQ(TgwFormEncode(nullptr), nullptr);
}

TEST(LoginForm, Bodies) {
    const std::string html =
        "<form action=/login method=post><input type=hidden name=csrf value=\"a+b/c\">"
        "<input type=hidden name=remember value=0><input type=hidden name=u value=stale>"
        "<input type=hidden name=lang value=fr></form>";
    TgwLoginPage page;
    ASSERT_EQ(page.Parse(html.data(), html.size(), kPage, kLogin), 0);
    char userField[] = "u", passwordField[] = "p w";
    char remember[] = "remember", one[] = "1", lang[] = "lang", de[] = "de en";
    char *fields[] = {remember, one, lang, de, nullptr};
    TgwLoginForm form{};
    form.userField = userField;
    form.passwordField = passwordField;
    form.fields = fields;
    TgwLoginForm bare{};
    bare.userField = userField;
    bare.passwordField = passwordField;
    TgwLoginForm noUser{};
    noUser.passwordField = passwordField;

    struct Row {
        const char *what;
        const TgwLoginPage *page;
        const TgwLoginForm *form;
        const char *user, *password;
        int16_t status;
        const char *body;
    } rows[] = {
        {"hidden, constants, user, password", &page, &form,
         "al\xC3\xAF"
         "ce",
         "p&ss=%", 0, "csrf=a%2Bb%2Fc&remember=1&lang=de+en&u=al%C3%AFce&p+w=p%26ss%3D%25"},
        {"without a page", nullptr, &bare, "alice", nullptr, 0, "u=alice&p+w="},
        {"the hidden inputs alone", &page, &bare, "", "", 0,
         "csrf=a%2Bb%2Fc&remember=0&lang=fr&u=&p+w="},
        {"no user input", &page, &noUser, "u", "p", kXamBadArgument, nullptr},
        {"no form", &page, nullptr, "u", "p", kXamBadArgument, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        char *body = reinterpret_cast<char *>(1);
        ASSERT_EQ(TgwFormBody(row.page, row.form, row.user, row.password, &body), row.status);
        if (row.body == nullptr) {
            EXPECT_EQ(body, nullptr);
            continue;
        }
        ASSERT_NE(body, nullptr);
        EXPECT_STREQ(body, row.body);
        TgwFormBodyFree(body);
    }
    TgwFormBodyFree(nullptr);
}

// Sign-ons parse their pages on many threads at once; each parse is its own.
TEST(LoginForm, PagesParsedOnEightThreads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&wrong, t] {
            const std::string value = "token" + std::to_string(t);
            const std::string html =
                "<form action=/login><input type=hidden name=csrf value=" + value +
                "><input type=password></form>";
            for (int round = 0; round < 50; round++) {
                TgwLoginPage page;
                if (page.Parse(html.data(), html.size(), kPage, kLogin) != 0 ||
                    hidden(page) != Pairs{{"csrf", value}})
                    wrong++;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every allocation of a parse and a body fails in turn: each run ends with
// the form or kXamNoMemory, and leaves nothing behind (the leak checker
// sees the rest).
TEST(LoginForm, EveryAllocationMayFail) {
    const std::string html =
        "<form action=/search><input type=hidden name=q></form>"
        "<form action=/login method=post><input type=hidden name=a value=1>"
        "<input type=hidden name=b value=2><input type=hidden name=c value=3>"
        "<input type=hidden name=d value=4><input type=hidden name=e value=5>"
        "<input type=hidden name=f value=6><input type=hidden name=g value=7>"
        "<input type=hidden name=h value=8><input type=hidden name=i value=9>"
        "<input type=password name=p></form>";
    char userField[] = "u", passwordField[] = "p";
    TgwLoginForm form{};
    form.userField = userField;
    form.passwordField = passwordField;
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        TgwLoginPage page;
        char *body = nullptr;
        run.Arm();
        int16_t status = page.Parse(html.data(), html.size(), kPage, kLogin);
        if (status == 0) status = TgwFormBody(&page, &form, "alice", "secret", &body);
        run.Disarm();
        if (run.counting()) {
            ASSERT_EQ(status, 0);
        }
        if (status != 0) {
            EXPECT_EQ(status, kXamNoMemory);
            EXPECT_EQ(body, nullptr);
            return;
        }
        EXPECT_STREQ(body, "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&u=alice&p=secret");
        TgwFormBodyFree(body);
    });
    EXPECT_GT(total, 10);
}

}  // namespace
