// SPDX-License-Identifier: Apache-2.0
// Apache httpd as the web server, started by the test (tests/support/
// apache_peer.h), through the client and through the gateway: a protected
// document costs one request for a user without credentials and two (the
// challenge and the answer) for one with them, counted from the server's
// access log; Apache's Redirect is followed to the final URL; the form login
// posts its form and follows the redirect with GET and the session cookie;
// and a relative Location from the scripted peer leads to Apache's page
// (Apache's own Locations are absolute). Skipped when apache2 is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apache_peer.h"
#include "run_command.h"
#include "temp_dir.h"
#include "test_util.h"
#include "client_fixture.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"
#include "containers/chttpparser_tables.h"
#include "http/http_service.h"
#include "script_peer.h"
#include "security/ugw_sec_fetch.h"
#include "stream_fixture.h"

namespace {

using tgwtest::ApachePeer;
using tgwtest::Body;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

// Credentials for the server asked: alice's, or none (an empty name).
struct Login {
    std::string user, password;
    int calls = 0;
    static uint8_t Func(void *arg, const char *, uint16_t, const char *, char *user,
                        uint16_t userSize, char *password, uint16_t passwordSize) {
        auto *self = static_cast<Login *>(arg);
        ++self->calls;
        snprintf(user, userSize, "%s", self->user.c_str());
        snprintf(password, passwordSize, "%s", self->password.c_str());
        return 0;
    }
};

class ApacheClient : public tgwtest::ClientTest {
  protected:
    void SetUp() override {
        const std::string missing = ApachePeer::Missing();
        if (!missing.empty()) GTEST_SKIP() << missing;
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(apache_.StartSite()) << apache_.error();
        ASSERT_EQ(strings_.Init(nullptr), 0);
        ASSERT_EQ(store_.Init(nullptr), 0);
        ASSERT_EQ(parser_.Init(nullptr, &strings_), 0);
    }

    ApachePeer apache_;
    CStringsTree strings_;
    CCookieTree store_;
    CHTTPParser parser_;
};

TEST_F(ApacheClient, BasicCostsOneRequestWithoutCredentialsAndTwoWithThem) {
    static const struct Case {
        const char *name;
        const char *user;
        const char *password;
        HttpError result;
        size_t requests;  // of the document, in the access log
    } kCases[] = {
        {"no credentials", "", "", HttpErrAuthFailed, 1},
        {"alice", "alice", "secret", HttpErrNone, 2},
        {"a wrong password", "alice", "wrong", HttpErrAuthFailed, 2},
        {"a user the area does not take", "bob", "bobs", HttpErrAuthFailed, 2},
    };
    size_t before = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Login login{c.user, c.password};
        options_.authFunc = &Login::Func;
        options_.authArg = &login;
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        EXPECT_EQ(HttpGet(apache_.Url("/basic/doc.html").c_str(), client_), c.result);
        EXPECT_EQ(login.calls, 1);
        const size_t now = apache_.Count("GET /basic/doc.html ");
        EXPECT_EQ(now - before, c.requests) << testing::PrintToString(apache_.Requests());
        before = now;
        if (c.result == HttpErrNone) {
            EXPECT_EQ(Body(client_), ApachePeer::kBasicPage);
            EXPECT_EQ(apache_.Requests().back(), "GET /basic/doc.html 200");
        }
    }
}

TEST_F(ApacheClient, RedirectIsFollowedToTheFinalUrl) {
    ASSERT_EQ(HttpGet2(apache_.Url("/old").c_str(), client_, nullptr, &store_, &parser_),
              HttpErrNone);
    EXPECT_EQ(Body(client_), ApachePeer::kPageA);
    EXPECT_STREQ(client_->url, apache_.Url("/public/a.html").c_str());
    EXPECT_STREQ(client_->firstUrl, apache_.Url("/old").c_str());
    EXPECT_EQ(apache_.Requests(),
              (std::vector<std::string>{"GET /old 302", "GET /public/a.html 200"}));
}

// mod_auth_form: the form posted to /login with the hidden field, the
// redirect that follows it taken with GET and the session cookie from the
// store; without a session the area sends the client to the login page.
TEST_F(ApacheClient, FormLoginPostsTheFormAndFollowsWithTheSessionCookie) {
    ASSERT_EQ(
        HttpGet2(apache_.Url("/private/index.html").c_str(), client_, nullptr, &store_, &parser_),
        HttpErrNone);
    EXPECT_NE(Body(client_).find("name=\"httpd_password\""), std::string::npos) << Body(client_);
    EXPECT_STREQ(client_->url, apache_.Url("/login.html").c_str());

    const std::string form =
        "httpd_username=alice&httpd_password=secret&httpd_location=%2Fprivate%2Findex.html";
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    ASSERT_EQ(HttpServicePost(apache_.Url("/login").c_str(), client_, nullptr, &store_, &parser_,
                              form.data(), form.size()),
              HttpErrNone);
    EXPECT_EQ(Body(client_), ApachePeer::kPrivatePage);
    EXPECT_STREQ(client_->url, apache_.Url("/private/index.html").c_str());
    const std::vector<std::string> log = apache_.Requests();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "POST /login 302");
    EXPECT_EQ(log.back(), "GET /private/index.html 200");
    char *cookies = nullptr;
    ASSERT_EQ(parser_.GetCookieReqHeader(nullptr, "127.0.0.1", "/", &store_, &cookies, 0), 0);
    ASSERT_NE(cookies, nullptr);
    EXPECT_NE(std::string(cookies).find("session="), std::string::npos) << cookies;
    TosHeapFree(nullptr, cookies);

    // The same through the gateway's one fetch, its form passed through.
    TgwFetchRequest request;
    const std::string url = apache_.Url("/login");
    request.url = url.c_str();
    request.postBody = form.data();
    request.postLength = form.size();
    TgwUserFetch fetch;
    EXPECT_EQ(fetch.Run(request), 0) << fetch.why();
    ASSERT_NE(fetch.client(), nullptr);
    EXPECT_EQ(Body(fetch.client()), ApachePeer::kPrivatePage);
    EXPECT_EQ(apache_.Count("POST /login 302"), 2u);
}

// The gateway: the stream of a document as a host asks for it.
class ApacheGateway : public tgwtest::StreamHost {
  protected:
    ApacheGateway() : StreamHost(kRegisterOwnModule) {}
    void SetUp() override {
        const std::string missing = ApachePeer::Missing();
        if (!missing.empty()) GTEST_SKIP() << missing;
        StreamHost::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(apache_.StartSite()) << apache_.error();
    }
    // One repository of the gateway's own module for the URLs of port.
    static std::string Repository(uint16_t port) {
        return "repository \"r" + std::to_string(port) +
               "\" {\n  url \"^http://127.0.0.1:" + std::to_string(port) + "/\"\n}\n";
    }

    ApachePeer apache_;
};

TEST_F(ApacheGateway, BasicCostsOneRequestWithoutCredentialsAndTwoWithThem) {
    open(Repository(apache_.port()));
    const std::string key = apache_.Url("/basic/doc.html");
    tgwtest::Streamed anonymous = streamAs(nullptr, key);
    EXPECT_NE(anonymous.status, 0);
    EXPECT_EQ(apache_.Count("GET /basic/doc.html "), 1u);

    tgwtest::SignedOn alice;
    tgwtest::Streamed r = streamAs(signOn(&alice), key);
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, ApachePeer::kBasicPage);
    EXPECT_EQ(apache_.Count("GET /basic/doc.html 401"), 2u);
    EXPECT_EQ(apache_.Count("GET /basic/doc.html 200"), 1u);
}

// A DOCUMENT check of ten protected documents: each HEAD is challenged and
// answered. With keepAlive the twenty requests share one connection of
// httpd's; without it each has its own.
TEST_F(ApacheGateway, KeptConnectionCarriesChallengesAndAnswers) {
    const std::string key = apache_.Url("/basic/doc.html");
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "keepAlive YES" : "default");
        const size_t before = apache_.Connections();
        const size_t heads = apache_.Count("HEAD /basic/doc.html 401");
        open(std::string(keepAlive ? "security {\n  keepAlive YES\n}\n" : "") +
             Repository(apache_.port()));
        tgwtest::SignedOn alice;
        XamUser *user = signOn(&alice);
        XamDocSet *set = nullptr;
        ASSERT_EQ(XamDocSetNew(&set), 0);
        for (int i = 0; i < 10; i++) {
            uint32_t id = 0;
            ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
            ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", key.c_str()), 0);
        }
        std::string bits;
        EXPECT_EQ(tgwtest::CheckDocs(session, set, 10, user, 0, &bits), 0) << recorder.All();
        XamDocSetFree(set);
        EXPECT_EQ(bits, "1111111111");
        EXPECT_EQ(apache_.Count("HEAD /basic/doc.html 401"), heads + 10);
        EXPECT_EQ(apache_.Connections() - before, keepAlive ? 1u : 20u);
        closeSession();
    }
}

TEST_F(ApacheGateway, RedirectIsFollowedAndTheUrlFieldIsFinal) {
    open(Repository(apache_.port()));
    tgwtest::Streamed r = streamAs(nullptr, apache_.Url("/old"));
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, ApachePeer::kPageA);
    EXPECT_EQ(r.field("URL"), apache_.Url("/public/a.html"));
    EXPECT_EQ(apache_.Requests(),
              (std::vector<std::string>{"GET /old 302", "GET /public/a.html 200"}));
}

// A relative Location from the scripted peer, resolved against the URL
// asked; the peer hands the next connection to Apache whole.
TEST_F(ApacheGateway, RelativeRedirectFromTheScriptedPeerReachesApache) {
    ScriptPeer front;
    ASSERT_TRUE(front.Start({PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: "
                                             "../public/./index.html#top\r\n\r\n"),
                             PeerReply().Relay(apache_.port())}))
        << front.error();
    open(Repository(front.port()));
    const std::string base = "http://127.0.0.1:" + std::to_string(front.port());
    tgwtest::Streamed r = streamAs(nullptr, base + "/dir/start.html");
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, ApachePeer::kPublicPage);
    EXPECT_EQ(r.field("URL"), base + "/public/index.html");
    EXPECT_EQ(apache_.Requests(), (std::vector<std::string>{"GET /public/index.html 200"}));
}

// The form login through xamhost, as an operator runs it: a collection
// whose repository signs users on with Apache's login form. The right
// password gives the user the session cookie and the private page streams;
// a wrong password is refused; without a session the private page is the
// login page's business, never a document: -81 on stream, check and exists.
TEST(ApacheFormSignOn, ThroughXamhost) {
    const std::string missing = ApachePeer::Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ApachePeer apache;
    ASSERT_TRUE(apache.StartSite()) << apache.error();
    tgwtest::TempDir dir;
    ASSERT_TRUE(dir.Make("tgwform-"));
    const std::string coll = dir.path() + "/coll";
    std::filesystem::create_directories(coll);
    std::ofstream(coll + "/tgwhttp.cfg")
        << "repository \"portal\" {\n  url \"^" << apache.Url("/") << "\"\n  loginURL \""
        << apache.Url("/login") << "\"\n  loginForm {\n    formURL \"" << apache.Url("/login.html")
        << "\"\n    userField \"httpd_username\"\n    passwordField \"httpd_password\"\n"
        << "    successCookie \"session\"\n  }\n  cookies {\n    useCookies YES\n  }\n"
        << "  security {\n    mode DOCUMENT\n  }\n}\nsecurity {\n  usePreauthentication YES\n}\n";
    const std::string page = apache.Url("/private/index.html");
    const tgwtest::Env env = {
        {"TGW_PW", "secret"}, {"TGW_BAD", "wrong"}, {"TDIAG_LOG_DIR", dir.path() + "/logs"}};
    struct Row {
        const char *what;
        std::string args;
        int exit;
        const char *status;  // in the JSON status line
    } rows[] = {
        {"stream signed on", "stream --json --user alice --password-env TGW_PW", 0, "0"},
        {"check signed on", "check --json --user alice --password-env TGW_PW", 0, "0"},
        {"wrong password", "stream --json --user alice --password-env TGW_BAD", 1, "-80"},
        {"stream without a session", "stream --json", 1, "-81"},
        {"exists without a session", "exists --json", 1, "-81"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto r = tgwtest::RunXamhost(row.args + " '" + coll + "' '" + page + "' 2>&1", env);
        EXPECT_EQ(r.status, row.exit) << r.out;
        const auto lines = tgwtest::JsonLines(r.out);
        ASSERT_FALSE(lines.empty()) << r.out;
        EXPECT_EQ(lines.back()["status"].dump(), row.status) << r.out;
        EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
    }
    // The streamed page is the private one, and a check without a session
    // does not pass it.
    const auto streamed = tgwtest::RunXamhost(
        "stream --user alice --password-env TGW_PW '" + coll + "' '" + page + "' 2>&1", env);
    EXPECT_NE(streamed.out.find("private page"), std::string::npos) << streamed.out;
    const auto signedOn = tgwtest::RunXamhost(
        "check --json --user alice --password-env TGW_PW '" + coll + "' '" + page + "'", env);
    EXPECT_NE(signedOn.out.find("\"allowed\":true"), std::string::npos) << signedOn.out;
    const auto anonymous = tgwtest::RunXamhost("check --json '" + coll + "' '" + page + "'", env);
    EXPECT_NE(anonymous.out.find("\"allowed\":false"), std::string::npos) << anonymous.out;
    // Each sign-on fetched the form page and posted the form once.
    EXPECT_GE(apache.Count("POST /login 302"), 3u);
}

}  // namespace
