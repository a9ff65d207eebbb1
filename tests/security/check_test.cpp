// SPDX-License-Identifier: Apache-2.0
// The result-set check against scripted loopback web servers: filter mode,
// documents outside any repository, the security modes with and without the
// user's access cache, the limit, failing index reads, the call-status record
// after every return, foreign modules, the credentials that go only to the
// server asked, a login redirect that is no access (and one to another page
// that is), the sign-on's cookies in every mode, and checks for two users on
// many threads at once.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "gateway_host.h"
#include "script_peer.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "signed_on.h"
#include "test_util.h"
#include "tgwhttp/http.h"
#include "xam_args.h"
#include "xam_session.h"
#include "xam_user.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const char kDenied[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";

using tgwtest::SignedOn;

class Check : public tgwtest::GatewayHost {
  protected:
    Check() : GatewayHost("check", "tgwcheck-", kRegisterOwnModule) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
    void SetUp() override {
        GatewayHost::SetUp();
        ASSERT_EQ(table_.Init(nullptr), 0);
    }
    void TearDown() override {
        TSecRegisterModule(5, nullptr);
        for (XamDocSet *s : sets_)
            XamDocSetFree(s);
        GatewayHost::TearDown();
    }

    // A session over config without a driver, whose messages go to the
    // recorder.
    void open(const std::string &config) {
        GatewayHost::open(config);
        if (session == nullptr) return;
        session->context->errFunc = &tgwtest::Recorder::Func;
        session->context->errArg = &recorder;
    }
    // A repository of the HTTP security module with mode for URLs of port.
    static std::string repository(const std::string &name, uint16_t port, const char *mode,
                                  const std::string &more = "") {
        return "repository \"" + name + "\" {\n  url \"^http://127.0.0.1:" + std::to_string(port) +
               "/\"\n" + more + "  security {\n    mode " + mode + "\n  }\n}\n";
    }
    static std::string url(uint16_t port, const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    XamDocSet *docs(const std::vector<std::string> &keys) {
        XamDocSet *set = nullptr;
        EXPECT_EQ(XamDocSetNew(&set), 0);
        sets_.push_back(set);
        for (const std::string &k : keys) {
            uint32_t id = 0;
            EXPECT_EQ(XamDocSetAddDoc(set, &id), 0);
            if (!k.empty()) {
                EXPECT_EQ(XamDocSetSetField(set, id, "XamTgwKey", k.c_str()), 0);
            }
        }
        return set;
    }
    // Runs the check of count documents of set; the passing documents as a
    // string of 0 and 1 in *passed.
    int16_t check(XamDocSet *set, uint32_t count, XamUser *user = nullptr, uint32_t limit = 0,
                  std::string *passed = nullptr, std::vector<uint8_t> *bytes = nullptr) {
        return tgwtest::CheckDocs(session, set, count, user, limit, passed, bytes);
    }
    // A user signed on for repository index r of the configuration, with an
    // access cache when cached.
    XamUser *signOn(size_t r, bool cached, SignedOn *s, const char *name = "alice") {
        XamUser *user = tgwtest::SignOn(session, r, cached ? &table_ : nullptr, s, name);
        users_.push_back(user);
        return user;
    }
    void start(ScriptPeer &peer, std::vector<PeerReply> script, const char *fallback = kOk) {
        peer.SetDefault(PeerReply::Http(fallback));
        ASSERT_TRUE(peer.Start(std::move(script))) << peer.error();
    }

    CACLTree table_;
    std::vector<XamDocSet *> sets_;
};

TEST_F(Check, FilterModeLetsEverythingPassUnasked) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("r", peer.port(), "DOCUMENT"));
    session->filterMode = 1;
    std::vector<std::string> keys(10, url(peer.port(), "/x"));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(check(docs(keys), 10, nullptr, 0, nullptr, &bytes), 0);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(peer.Accepted(), 0u);
    EXPECT_EQ(recorder.Count(64,
                             "*** TgwHttpSecurityCheckDocs (filter documents according to "
                             "user access) ***"),
              1u);
}

TEST_F(Check, ModesWithoutCache) {
    ScriptPeer peer;
    start(peer, {PeerReply::Http(kOk), PeerReply::Http(kDenied),
                 PeerReply::Http("HTTP/1.0 404 Not Found\r\n\r\n")});
    // DOCUMENT on /doc/, NONE on /open/, an unknown mode would be refused.
    open("repository \"doc\" {\n  url \"^http://127.0.0.1:" + std::to_string(peer.port()) +
         "/\"\n}\n" +
         "repository \"none\" {\n  url \"/open/\"\n  security {\n    mode NONE\n  }\n}\n");
    std::string passed;
    XamDocSet *set =
        docs({url(peer.port(), "/doc/a"), url(peer.port(), "/doc/b"), url(peer.port(), "/open/c"),
              "http://elsewhere.example/d", "", url(peer.port(), "/doc/e")});
    EXPECT_EQ(check(set, 6, nullptr, 0, &passed), 0);
    // a 200, b 401 (one HEAD: without a user there is nothing to answer the
    // challenge with), open passes, elsewhere matches no repository, the
    // empty key does not pass, e 404.
    EXPECT_EQ(passed, "101100");
    EXPECT_EQ(peer.Accepted(), 3u);
}

TEST_F(Check, WebServerModeAsksOncePerServer) {
    ScriptPeer peer, denying;
    start(peer, {PeerReply::Http(kOk), PeerReply::Http(kOk)}, kDenied);
    start(denying, {}, kDenied);
    open(repository("a", peer.port(), "WEBSERVER") + repository("b", denying.port(), "WEBSERVER"));
    session->context->traceFlags = 64;
    SignedOn s;
    XamUser *user = signOn(0, true, &s);
    std::string passed;
    XamDocSet *set =
        docs({url(peer.port(), "/1"), url(peer.port(), "/2/x"), url(peer.port(), "/3?q")});
    EXPECT_EQ(check(set, 3, user, 0, &passed), 0);
    EXPECT_EQ(passed, "111");
    // One request for the server, one for the query URL, which is not cached.
    EXPECT_EQ(peer.Accepted(), 2u);
    const std::string head = peer.Received(0);
    EXPECT_EQ(head.rfind("HEAD /1 HTTP/1.", 0), 0u) << head;
    EXPECT_EQ(s.cache.HasAccess(nullptr, 1, url(peer.port(), "/other").c_str()), kCacheGranted);
    EXPECT_NE(recorder.All().find("Adding cache entry: http://127.0.0.1:" +
                                  std::to_string(peer.port()) + " with access 1"),
              std::string::npos)
        << recorder.All();
}

TEST_F(Check, WebServerDenialIsRecordedAndAnswersTheRest) {
    ScriptPeer peer;
    start(peer, {}, kDenied);
    open(repository("a", peer.port(), "WEBSERVER"));
    SignedOn first, second;
    std::string passed;
    EXPECT_EQ(check(docs({url(peer.port(), "/1")}), 1, signOn(0, true, &first), 0, &passed), 0);
    EXPECT_EQ(passed, "0");
    const size_t perDocument = peer.Accepted();
    ASSERT_GE(perDocument, 1u);
    XamDocSet *three =
        docs({url(peer.port(), "/1"), url(peer.port(), "/2"), url(peer.port(), "/3")});
    EXPECT_EQ(check(three, 3, signOn(0, true, &second, "bob"), 0, &passed), 0);
    EXPECT_EQ(passed, "000");
    EXPECT_EQ(peer.Accepted(), 2 * perDocument);  // the first document's requests only
    EXPECT_EQ(second.cache.HasAccess(nullptr, 1, url(peer.port(), "/9").c_str()), kCacheDenied);
}

TEST_F(Check, DocumentModeAsksEveryDocumentAndRecordsNothing) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("a", peer.port(), "DOCUMENT"));
    SignedOn s;
    std::string passed;
    XamDocSet *set = docs({url(peer.port(), "/1"), url(peer.port(), "/1"), url(peer.port(), "/2")});
    EXPECT_EQ(check(set, 3, signOn(0, true, &s), 0, &passed), 0);
    EXPECT_EQ(passed, "111");
    EXPECT_EQ(peer.Accepted(), 3u);
    EXPECT_EQ(s.cache.HasAccess(nullptr, 1, url(peer.port(), "/1").c_str()), kCacheUnknown);
}

TEST_F(Check, LimitStopsAtTheWantedNumber) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("a", peer.port(), "DOCUMENT"));
    std::vector<std::string> keys;
    for (int i = 0; i < 5; i++)
        keys.push_back(url(peer.port(), "/" + std::to_string(i)));
    std::string passed;
    EXPECT_EQ(check(docs(keys), 5, nullptr, 2, &passed), 0);
    EXPECT_EQ(passed, "11000");
    EXPECT_EQ(peer.Accepted(), 2u);
}

TEST_F(Check, IndexReadsAndArguments) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("a", peer.port(), "NONE"));
    XamDocSet *set = docs({url(peer.port(), "/1"), url(peer.port(), "/2")});
    std::string passed;
    // Documents past the end of the set have no key and do not pass.
    EXPECT_EQ(check(set, 4, nullptr, 0, &passed), 0);
    EXPECT_EQ(passed, "1100");
    XamDocSetSetReads(set, kXamReadNoValues, 0);
    EXPECT_EQ(check(set, 2), kXamRefused);
    XamDocSetSetReads(set, kXamReadFail, -1234);
    EXPECT_EQ(check(set, 2), -1234);
    EXPECT_EQ(check(set, 0), 0);  // nothing to read
    TgwSecurityCheckDocsArg a{};
    EXPECT_EQ(TgwHttpSecurityCheckDocs(nullptr, nullptr, &a), kXamBadArgument);
    EXPECT_EQ(TgwHttpSecurityCheckDocs(session, nullptr, nullptr), kXamBadArgument);
    a.docCount = 1;  // no bitmap
    EXPECT_EQ(TgwHttpSecurityCheckDocs(session, nullptr, &a), kXamBadArgument);
    EXPECT_EQ(session->callStatus->entering, 0);  // left on every return
    EXPECT_EQ(peer.Accepted(), 0u);
}

// Every early return of the check leaves the session's call-status record
// with the operation left, as a dump taken after it shows.
TEST_F(Check, EveryReturnLeavesTheCallStatus) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("a", peer.port(), "NONE"));
    const struct {
        const char *name;
        uint32_t count;
        bool bitmap;
        int32_t filterMode;
        XamDocSetReadMode reads;  // how the index answers
        int16_t status;
    } rows[] = {
        {"nothing to check", 0, true, 0, kXamReadValues, 0},
        {"no bitmap", 1, false, 0, kXamReadValues, kXamBadArgument},
        {"filter mode", 2, true, 1, kXamReadValues, 0},
        {"the index read fails", 2, true, 0, kXamReadFail, -1234},
        {"the index answers no values", 2, true, 0, kXamReadNoValues, kXamRefused},
        {"the whole set", 2, true, 0, kXamReadValues, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        XamDocSet *set = docs({url(peer.port(), "/1"), url(peer.port(), "/2")});
        XamDocSetSetReads(set, row.reads, -1234);
        session->filterMode = row.filterMode;
        uint8_t bitmap[2] = {0, 0};
        TgwSecurityCheckDocsArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.docCount = row.count;
        a.bitmap = row.bitmap ? bitmap : nullptr;
        a.docSet = reinterpret_cast<uintptr_t>(set);
        EXPECT_EQ(TgwHttpSecurityCheckDocs(session, nullptr, &a), row.status);
        const std::string dump = tgwtest::DumpNow();
        EXPECT_NE(dump.find("Last function: SecurityCheckDocs\nEntering function?: false\n"),
                  std::string::npos)
            << dump;
    }
}

// The gateway's own repositories are asked of the web server even when the
// host has no module under 57332; a foreign module is asked itself, and one
// that the host lacks lets its documents pass with one warning per call.
TEST_F(Check, ModulesKnownAndUnknown) {
    ScriptPeer peer;
    start(peer, {}, kDenied);
    static const TSecAuthModule foreign = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](TSecCertificate *, TSecAcObject *object, uint8_t *bits) -> int16_t {
            const char *u = static_cast<const char *const *>(object->reference)[0];
            if (object->type == 1 && object->count == 1 && strstr(u, "/yes") != nullptr) *bits |= 1;
            return 0;
        },
        nullptr,
        nullptr};
    open(repository("own", peer.port(), "DOCUMENT") +
         "repository \"f\" {\n  securityModuleId 5\n  url \"^http://foreign/\"\n}\n");
    TSecRegisterModule(57332, nullptr);
    std::string passed;
    XamDocSet *set = docs({url(peer.port(), "/secret"), "http://foreign/yes", "http://foreign/no",
                           "http://foreign/again"});
    EXPECT_EQ(check(set, 4, nullptr, 0, &passed), 0);
    EXPECT_EQ(passed.substr(0, 1), "0");  // asked, and refused
    EXPECT_GE(peer.Accepted(), 1u);
    EXPECT_EQ(passed.substr(1), "111");  // module 5 is not loaded
    const std::string warnings = recorder.All();
    size_t warned = 0;
    for (size_t p = warnings.find("4 Security module 5"); p != std::string::npos;
         p = warnings.find("4 Security module 5", p + 1))
        warned++;
    EXPECT_EQ(warned, 1u) << warnings;

    ASSERT_EQ(TSecRegisterModule(5, &foreign), 0);
    EXPECT_EQ(check(set, 4, nullptr, 0, &passed), 0);
    EXPECT_EQ(passed.substr(1), "100");
}

TEST_F(Check, CredentialsGoOnlyToTheServerAsked) {
    ScriptPeer other, own;
    start(other, {}, kDenied);
    start(own, {PeerReply::Http(kDenied), PeerReply::Http(kOk),
                PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + url(other.port(), "/x") +
                                "\r\n\r\n")});
    open(repository("own", own.port(), "DOCUMENT"));
    SignedOn s;
    XamUser *user = signOn(0, false, &s);
    std::string passed;
    XamDocSet *set = docs({url(own.port(), "/a"), url(own.port(), "/moved")});
    EXPECT_EQ(check(set, 2, user, 0, &passed), 0);
    EXPECT_EQ(passed, "10");
    EXPECT_NE(own.Received(1).find("Authorization: Basic YWxpY2U6c2VjcmV0\r\n"), std::string::npos)
        << own.Received(1);
    ASSERT_GE(other.Accepted(), 1u);
    for (size_t i = 0; i < other.Accepted(); i++)
        EXPECT_EQ(other.Received(i).find("YWxpY2U6c2VjcmV0"), std::string::npos)
            << other.Received(i);
}

TEST_F(Check, AuthCallbackAnswersItsOwnServerOnly) {
    TSecCertificate certificate{};
    TgwSecUser object{};
    char name[] = "EXAMPLE\\ann", password[] = "pw";
    object.certificate = &certificate;
    object.userName = name;
    object.password = password;
    certificate.payload = &object;
    certificate.payloadSize = sizeof object;
    // A cookie credential is a payload too, but no security object.
    TSecCookieCredential cookie{TSEC_CRED_COOKIE, "SID", "1"};
    TSecCertificate cookieCert{};
    cookieCert.payload = &cookie;
    cookieCert.payloadSize = sizeof cookie;
    struct Row {
        TSecCertificate *certificate;
        const char *host;
        uint16_t port;
        uint16_t room;
        const char *user, *password;
    } rows[] = {
        {&certificate, "docs.example", 80, 128, "EXAMPLE\\ann", "pw"},
        {&certificate, "DOCS.example", 80, 128, "EXAMPLE\\ann", "pw"},
        {&certificate, "docs.example", 80, 5, "EXAM", "pw"},  // cut to the room
        {&certificate, "evil.example", 80, 128, "", ""},
        {&certificate, "docs.example", 8080, 128, "", ""},
        {&cookieCert, "docs.example", 80, 128, "", ""},
        {nullptr, "docs.example", 80, 128, "", ""},
    };
    for (const Row &r : rows) {
        TgwSecAuthContext context{r.certificate, "docs.example", 80, 0};
        char user[128] = "stale", pass[128] = "stale";
        EXPECT_EQ(secThcAuthFunc(&context, r.host, r.port, "realm", user, r.room, pass, 128), 0);
        EXPECT_STREQ(user, r.user) << r.host << ":" << r.port;
        EXPECT_STREQ(pass, r.password) << r.host << ":" << r.port;
        EXPECT_EQ(context.challenged, 1);
    }
    EXPECT_NE(secThcAuthFunc(nullptr, "h", 80, nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(TgwSecUserOf(&cookieCert), nullptr);
    EXPECT_EQ(TgwSecUserOf(&certificate), &object);
}

// The login page is recognised on the redirect's absolute URL, whether the
// Location names it whole or relative to the document asked.
TEST_F(Check, RedirectToTheLoginPageIsRefused) {
    SignedOn signedOn[2];  // they outlive the users, which the fixture frees
    for (bool relative : {false, true}) {
        SignedOn &s = signedOn[relative ? 1 : 0];
        SCOPED_TRACE(relative ? "relative Location" : "absolute Location");
        ScriptPeer peer;
        start(peer, {});
        const std::string location = relative ? "login?from=x" : url(peer.port(), "/login?from=x");
        peer.Add(PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n"));
        peer.Add(PeerReply::Http(kOk));
        TgwHttpSessionFree(session);
        session = nullptr;
        open(repository("a", peer.port(), "WEBSERVER",
                        "  loginURL \"" + url(peer.port(), "/login") + "\"\n"));
        std::string passed;
        XamDocSet *set = docs({url(peer.port(), "/1"), url(peer.port(), "/2")});
        EXPECT_EQ(check(set, 2, signOn(0, true, &s), 0, &passed), 0);
        EXPECT_EQ(passed, "00");
        // the first document and its redirect; the second is cached
        EXPECT_EQ(peer.Accepted(), 2u);
        EXPECT_EQ(s.cache.HasAccess(nullptr, 1, url(peer.port(), "/3").c_str()), kCacheDenied);
    }
}

// A redirect ends at the login page only at its very page: another page of
// the login page's server is the document's own answer.
TEST_F(Check, LoginRedirectRows) {
    const struct {
        const char *name;
        const char *target;  // the redirect's path on the login page's server
        const char *passed;
    } rows[] = {
        {"the login page", "/login", "0"},
        {"the login page with a query", "/login?from=x", "0"},
        {"another page of the login page's server", "/public/x", "1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptPeer peer;
        start(peer, {});
        peer.Add(PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + url(peer.port(), row.target) +
                                 "\r\n\r\n"));
        TgwHttpSessionFree(session);
        session = nullptr;
        open(repository("a", peer.port(), "DOCUMENT",
                        "  loginURL \"" + url(peer.port(), "/login") + "\"\n"));
        std::string passed;
        EXPECT_EQ(check(docs({url(peer.port(), "/1")}), 1, nullptr, 0, &passed), 0);
        EXPECT_EQ(passed, row.passed);
        EXPECT_EQ(peer.Accepted(), 2u);  // the document and where it was sent
    }
}

// The check in each mode against a server that grants only a request with
// the session cookie that the user's sign-on stored, and never challenges:
// every mode sends the user's cookies.
TEST_F(Check, EveryModeSendsTheCookiesOfTheSignOn) {
    const char kForbidden[] = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    const char kLogin[] =
        "HTTP/1.0 200 OK\r\nSet-Cookie: session=s1; Path=/\r\nContent-Length: 0\r\n\r\n";
    // The driver holds the tables of the users' cookie stores and caches.
    void *driver = nullptr;
    const XamAttrPair attrs[] = {{"ERRFUNC", reinterpret_cast<void *>(&tgwtest::Recorder::Func)},
                                 {"ERRARG", &recorder},
                                 {nullptr, nullptr}};
    ASSERT_EQ(TgwHttpDriverNew(&driver, nullptr, nullptr, attrs), 0);
    const TSecAuthModule *module = nullptr;
    ASSERT_EQ(httpGetSecurityModule(&module, 0), 0);
    ASSERT_EQ(TSecRegisterModule(57332, module), 0);
    for (const char *mode : {"DOCUMENT", "WEBSERVER", "DIRECTORY", "REALM"}) {
        SCOPED_TRACE(mode);
        ScriptPeer peer;
        // The first connection is the sign-on's login request.
        start(peer, {PeerReply::Http(kLogin)});
        peer.SetDefault(PeerReply::HttpIf("\r\nCookie: session=s1\r\n", kOk, kForbidden));
        TgwHttpSessionFree(session);
        session = nullptr;
        open(repository("site", peer.port(), mode,
                        "  loginURL \"" + url(peer.port(), "/login") + "\"\n") +
             "security {\n  usePreauthentication YES\n}\n");
        XamUser *user = nullptr;
        ASSERT_EQ(XamUserNew(&user, "alice"), 0);
        ASSERT_EQ(
            tgwtest::FrameworkSignOn(user, session->config->repositories[0], "alice", "secret"), 0);
        std::string passed;
        EXPECT_EQ(check(docs({url(peer.port(), "/doc/a")}), 1, user, 0, &passed), 0);
        EXPECT_EQ(passed, "1");
        EXPECT_EQ(peer.Accepted(), 2u);
        XamUserFree(user);
    }
    TgwHttpSessionFree(session);
    session = nullptr;
    TgwHttpDriverFree(driver);
    // The driver's end ends the HTTP client too; the suite's other tests use it.
    ASSERT_EQ(HttpInit(), HttpErrNone);
}

// Two users, each with a cache, checked by 16 threads at once: each user's
// answers stay the user's own.
TEST_F(Check, TwoUsersOnSixteenThreads) {
    ScriptPeer peer;
    start(peer, {});
    open(repository("a", peer.port(), "WEBSERVER"));
    SignedOn alice, bob;
    XamUser *users[2] = {signOn(0, true, &alice), signOn(0, true, &bob, "bob")};
    ASSERT_EQ(alice.cache.AddEntry(nullptr, 1, url(peer.port(), "/").c_str(), 0), 0);
    std::vector<std::string> keys;
    for (int i = 0; i < 40; i++)
        keys.push_back(url(peer.port(), "/d" + std::to_string(i)));
    XamDocSet *set = docs(keys);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++) {
                std::string passed;
                if (check(set, 40, users[t % 2], 0, &passed) != 0) wrong++;
                if (passed != std::string(40, t % 2 == 0 ? '0' : '1')) wrong++;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(peer.Accepted(), 16u);  // bob's first checks race; afterwards the cache answers
}

}  // namespace
