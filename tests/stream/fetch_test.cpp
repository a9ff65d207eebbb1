// SPDX-License-Identifier: Apache-2.0
// Documents fetched from scripted loopback web servers through StreamNew:
// the reply's fields after redirects, the configured header as a line of
// its own, the indexed URL fetched with the cookie credential of its own
// repository, the extra header's shapes, a table of fetches (an empty
// document, a signed-on user's cookies), challenges (the security mark,
// credentials only for the server asked, the client's text on failure).
#include <set>

#include "alloc_fault.h"
#include "client_fixture.h"
#include "script_peer.h"
#include "security/ugw_sec.h"
#include "stream_fixture.h"
#include "xam_security.h"
#include "xam_user.h"

namespace {

using tgwtest::Fields;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::SignedOn;
using tgwtest::Streamed;
using Names = std::vector<std::string>;

const char kDenied[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
const char kHello[] = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
// Base64 of alice:secret.
const char kAliceBasic[] = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";

std::string url(uint16_t port, const std::string &path, const char *host = "127.0.0.1") {
    return std::string("http://") + host + ":" + std::to_string(port) + path;
}

// A repository of the gateway's own module for the URLs of port.
std::string repository(uint16_t port) {
    return "repository \"peer" + std::to_string(port) +
           "\" {\n  url \"^http://127.0.0.1:" + std::to_string(port) + "/\"\n}\n";
}

class Fetch : public tgwtest::StreamHost {
  protected:
    Fetch() : StreamHost(kRegisterOwnModule) {}

    // The assertion needs a function returning void, hence a helper. When it fails it leaves this
    // helper only, and the test body goes on.
    static void start(ScriptPeer &peer, std::vector<PeerReply> script) {
        ASSERT_TRUE(peer.Start(std::move(script))) << peer.error();
    }
};

TEST_F(Fetch, ReplyFieldsAfterARedirectWithTheConfiguredHeaderOnItsOwnLine) {
    ScriptPeer peer;
    // The script starts empty because the Location line needs the port, which is read from the
    // started server. Both replies are queued before the fetch begins: the first request gets the
    // 302, the second the 200.
    start(peer, {});
    peer.Add(PeerReply::Http(
        "HTTP/1.0 302 Found\r\nLocation: " + url(peer.port(), "/d/final.html") + "\r\n\r\n"));
    peer.Add(
        PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                        "Content-Language: de\r\nLast-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n"
                        "Content-Length: 5\r\n\r\nhello"));
    // A configured header is one line without its end; a short time-out
    // bounds the test should the request head stay open.
    open("header \"X-Crawler: tgwhttp\"\ntimeout 3\n");
    Streamed r = streamAs(nullptr, url(peer.port(), "/start"));
    ASSERT_EQ(r.status, 0) << recorder.All();

    // The whole list is compared, so the order counts and an additional field fails the test. No
    // "_SECURITY" appears here, as neither reply is a challenge.
    EXPECT_EQ(r.names(), (Names{"URL", "Mime-Type", "Encoding", "Language", "tlang", "Modified",
                                "_Modified", "Ext", "HTTP_HEADERS", "Size"}));
    EXPECT_EQ(r.field("URL"), url(peer.port(), "/d/final.html"));
    EXPECT_EQ(r.field("Mime-Type"), "text/html");
    EXPECT_EQ(r.field("Encoding"), "gzip");
    EXPECT_EQ(r.field("Language"), "de");
    // The reply has a single language line, yet two fields carry its value: "Language" and
    // "tlang".
    EXPECT_EQ(r.field("tlang"), "de");
    EXPECT_EQ(r.field("_Modified"), "Tue, 15 Nov 1994 08:12:31 GMT");
    // "Modified" is the date as a number, which the fixture turns into decimal text. Only a date
    // that was not understood, 0, is ruled out here; the exact text is held by "_Modified" above.
    EXPECT_NE(r.field("Modified"), "0");
    // The extension comes from the redirect's target, /d/final.html; the key's own path, /start,
    // has none.
    EXPECT_EQ(r.field("Ext"), "html");
    EXPECT_NE(r.field("HTTP_HEADERS").find("Content-Language: de"), std::string::npos);
    EXPECT_EQ(r.field("Size"), "5");
    EXPECT_EQ(r.content, "hello");
    // Request 0 is for /start and request 1 for the redirect's target; the configured header has
    // to be in both.
    for (size_t i = 0; i < 2; i++) {
        const std::string request = peer.Received(i);
        EXPECT_NE(request.find("\r\nX-Crawler: tgwhttp\r\n"), std::string::npos) << request;
        // The head must close with an empty line. The configured text carries no line end, so one
        // has to be supplied before that empty line, or the server would go on waiting for the
        // rest of the head.
        EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n") << request;
    }
}

TEST_F(Fetch, IndexedUrlIsFetchedWithTheCookieCredentialOfItsRepository) {
    ScriptPeer peer;
    start(peer, {PeerReply::Http(kHello)});
    // The key falls in a repository of its own, whose credential must not
    // go to the indexed URL's server.
    open(repository(peer.port()) +
         "repository \"key\" {\n  url \"^http://key.invalid/\"\n}\nheader \"X-Crawler: t\"\n");
    XamUser *user = newUser();
    ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0), "sid", "42"),
              0);
    ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(1), "key", "no"),
              0);
    Streamed r = streamAs(user, "http://key.invalid/doc", {{"URL", url(peer.port(), "/real")}});
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, "hello");
    const std::string request = peer.Received(0);
    EXPECT_EQ(request.rfind("GET /real ", 0), 0u) << request;
    // The configured header first, then the cookie line.
    EXPECT_NE(request.find("\r\nX-Crawler: t\r\nCookie: sid=42\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("key=no"), std::string::npos) << request;
}

TEST_F(Fetch, ExtraHeaderShapes) {
    open("repository \"r\" {\n  url \"^http://r/\"\n}\n");
    SignedOn signedOn;
    XamUser *userObjectOnly = signOn(&signedOn);
    struct Row {
        const char *what;
        const char *cookieName;  // null: no cookie credential
        const char *cookieValue;
        const char *tag;
        const char *oob;  // null: no out-of-band record
        int16_t status;
        const char *header;
    } rows[] = {
        {"cookie alone", "sid", "42", "t00b", nullptr, 0, "Cookie: sid=42\r\n"},
        {"lines first, cookie last", "sid", "42", "t00b", "X-A: 1", 0,
         "X-A: 1\r\nCookie: sid=42\r\n"},
        {"ended lines stay", "sid", "42", "t00b", "X-A: 1\r\nX-B: 2\r\n", 0,
         "X-A: 1\r\nX-B: 2\r\nCookie: sid=42\r\n"},
        {"lines alone are ended", nullptr, nullptr, "t00b", "X-A: 1", 0, "X-A: 1\r\n"},
        {"untagged record", nullptr, nullptr, "t0ob", "X-A: 1", kXamFailed, nullptr},
        {"untagged record, cookie", "sid", "42", "t0ob", "X-A: 1", 0, "Cookie: sid=42\r\n"},
        {"nothing", nullptr, nullptr, "t00b", nullptr, kXamFailed, nullptr},
        {"empty cookie name", "", "42", "t00b", nullptr, kXamFailed, nullptr},
        {"line end in the name", "s\r\nX-Evil: 1", "42", "t00b", nullptr, kXamFailed, nullptr},
        {"line end in the value", "sid", "4\n2", "t00b", "X-A: 1", 0, "X-A: 1\r\n"},
        {"a CR or LF alone ends a line", nullptr, nullptr, "t00b", "X-A: 1\nX-B: 2\rX-C: 3", 0,
         "X-A: 1\r\nX-B: 2\r\nX-C: 3\r\n"},
        {"empty lines ask for nothing", "sid", "42", "t00b", "\r\nX-A: 1\r\n\r\n\nX-B: 2\n\r", 0,
         "X-A: 1\r\nX-B: 2\r\nCookie: sid=42\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        XamUser *user = newUser();
        if (row.cookieName != nullptr) {
            ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0),
                                          row.cookieName, row.cookieValue),
                      0);
        }
        tgwHttpOOBArgRec oob{};
        memcpy(oob.tag, row.tag, 4);
        oob.header = row.oob;
        char *header = reinterpret_cast<char *>(1);
        EXPECT_EQ(tgwHttpBuildHeader(session, "http://r/doc", row.oob != nullptr ? &oob : nullptr,
                                     user, &header),
                  row.status);
        if (row.header == nullptr) {
            EXPECT_EQ(header, nullptr);
        } else {
            ASSERT_NE(header, nullptr);
            EXPECT_STREQ(header, row.header);
        }
        TosHeapFree(nullptr, header);
    }
    // A user object of the security module is no cookie credential.
    char *header = nullptr;
    EXPECT_EQ(tgwHttpBuildHeader(session, "http://r/doc", nullptr, userObjectOnly, &header),
              kXamFailed);
    EXPECT_EQ(header, nullptr);
    // Without a module the host knows there is no credential to look up.
    XamUser *user = newUser();
    ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0), "sid", "42"),
              0);
    TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
    EXPECT_EQ(tgwHttpBuildHeader(session, "http://r/doc", nullptr, user, &header), kXamFailed);
}

// Documents fetched row by row, for nobody or for a signed-on user whose
// cookie store holds the session cookie of the sign-on: the content and its
// Size field, a line the request must carry, and the cookies of the user's
// store afterwards.
TEST_F(Fetch, FetchTable) {
    const struct {
        const char *name;
        std::string reply;
        bool signedOn;
        const char *content;
        const char *size;    // the Size field, which every document has
        const char *sent;    // a line of the request, or null
        const char *stored;  // in the user's cookies afterwards, or null
    } rows[] = {
        {"an empty document", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, "", "0",
         nullptr, nullptr},
        {"a signed-on user's cookies go, and those set come back",
         "HTTP/1.0 200 OK\r\nSet-Cookie: fresh=2; Path=/\r\nContent-Length: 5\r\n\r\nhello", true,
         "hello", "5", "\r\nCookie: session=s1\r\n", "fresh=2"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptPeer peer;
        start(peer, {PeerReply::Http(row.reply)});
        TgwHttpSessionFree(session);
        session = nullptr;
        open(repository(peer.port()));
        SignedOn s;
        CCookieTree store;
        ASSERT_EQ(store.Init(nullptr), 0);
        XamUser *user = nullptr;
        if (row.signedOn) {
            user = tgwtest::SignOn(session, 0, nullptr, &s);
            tgwtest::StoreCookies(&store, "Set-Cookie: session=s1; Domain=127.0.0.1; Path=/\r\n");
            s.object.cookieStore = &store;
        }
        Streamed r = streamAs(user, url(peer.port(), "/doc"));
        ASSERT_EQ(r.status, 0) << recorder.All();
        EXPECT_EQ(r.content, row.content);
        EXPECT_EQ(r.field("Size"), row.size);
        if (row.sent != nullptr) {
            EXPECT_NE(peer.Received(0).find(row.sent), std::string::npos) << peer.Received(0);
        }
        if (row.stored != nullptr) {
            const std::string cookies = tgwtest::CookiesOf(&s.object);
            EXPECT_NE(cookies.find(row.stored), std::string::npos) << cookies;
            EXPECT_NE(cookies.find("session=s1"), std::string::npos) << cookies;
        }
        s.object.cookieStore = nullptr;
        XamUserFree(user);
    }
}

TEST_F(Fetch, ChallengeIsAnsweredForTheOwnServerAndMarked) {
    ScriptPeer peer;
    // The order of the script matters: the first request is refused and the second accepted, so a
    // client that did not ask again would never see "hello".
    start(peer, {PeerReply::Http(kDenied), PeerReply::Http(kHello)});
    open(repository(peer.port()));
    SignedOn s;
    Streamed r = streamAs(signOn(&s), url(peer.port(), "/a"));
    ASSERT_EQ(r.status, 0) << recorder.All();
    EXPECT_EQ(r.content, "hello");
    EXPECT_EQ(r.field("_SECURITY"), std::to_string(TGW_SECURITY_CHALLENGED));
    // Credentials are not offered unasked. Only the repeat after the 401 carries them.
    EXPECT_EQ(peer.Received(0).find("Authorization"), std::string::npos);
    EXPECT_NE(peer.Received(1).find(kAliceBasic), std::string::npos) << peer.Received(1);
}

TEST_F(Fetch, RedirectToAnotherHostGetsNoCredentials) {
    ScriptPeer other, own;
    // This server starts first because its port goes into the other's redirect. Its refusal is a
    // default reply, so it answers any number of attempts.
    start(other, {});
    other.SetDefault(PeerReply::Http(kDenied));
    start(own, {PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " +
                                url(other.port(), "/x", "localhost") + "\r\n\r\n")});
    // autoLogin would send the credentials after every redirect unasked.
    open(repository(own.port()) + "autoLogin \"True\"\n");
    tgwtest::Seed("localhost");
    SignedOn s;
    Streamed r = streamAs(signOn(&s), url(own.port(), "/a"));
    EXPECT_EQ(r.status, kXamFailed);
    // Without at least one connection the loop below would check nothing and pass.
    ASSERT_GE(other.Accepted(), 1u);
    // The search is for the bare Base64 text, so the credentials would be found under any header
    // name and in any repeated request.
    for (size_t i = 0; i < other.Accepted(); i++)
        EXPECT_EQ(other.Received(i).find("YWxpY2U6c2VjcmV0"), std::string::npos)
            << other.Received(i);
}

TEST_F(Fetch, ChallengeWithoutCertificateFailsWithTheClientsText) {
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kDenied));
    start(peer, {});
    open(repository(peer.port()));
    // The user exists but has neither signed on nor been given a cookie, so the challenge cannot
    // be answered from it.
    Streamed r = streamAs(newUser(), url(peer.port(), "/a"));
    EXPECT_EQ(r.status, kXamFailed);
    // The client's own text for a refused authorization, as an error.
    const char text[] = "HTTPError 401 Authorization Failed, missing credentials";
    // The count is exact: the failure is to be reported once, not once for each attempt or layer.
    EXPECT_EQ(recorder.Count(kTgwMsgError, text), 1u) << recorder.All();
}

TEST_F(Fetch, FailuresOfTheFetch) {
    const uint16_t closed = tgwtest::UnusedLoopbackPort();
    ASSERT_NE(closed, 0);
    ScriptPeer peer;
    start(peer, {PeerReply::Http("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
    open();
    EXPECT_EQ(streamAs(nullptr, url(closed, "/a")).status, kXamFailed);
    EXPECT_EQ(streamAs(nullptr, url(peer.port(), "/gone")).status, kXamFailed);
    // Both fetches fail with the same status, but only the closed port may leave this message; the
    // 404 comes from a server that did accept the connection.
    EXPECT_EQ(recorder.Count(kTgwMsgError, "HTTP Connection Refused"), 1u) << recorder.All();
}

// Each allocation of a fetch with an extra header fails in turn: the stream
// is either complete or not made at all (the client's own shortage is a
// failed fetch).
TEST_F(Fetch, MemoryExhaustionAtEveryAllocationOfAFetch) {
    ScriptPeer peer;
    // A default reply serves every run, as the number of runs depends on how many allocations a
    // fetch makes. The type, language, date and cookie lines give the client more to store, and so
    // more places to fail.
    peer.SetDefault(
        PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Language: en\r\n"
                        "Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\nSet-Cookie: s=1\r\n"
                        "Content-Length: 5\r\n\r\nhello"));
    start(peer, {});
    open(repository(peer.port()));
    XamUser *user = newUser();
    ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0), "sid", "42"),
              0);
    tgwHttpOOBArgRec oob{};
    memcpy(oob.tag, TGW_OOB_TAG, 4);
    oob.header = "X-A: 1";
    const std::string key = url(peer.port(), "/a.txt");
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        // The document set is made before arming and freed after disarming, so the failures fall
        // within TgwHttpStreamNew and not in the test's own setup.
        XamDocSet *set = docSet({});
        TgwStreamNewArg a = argument(key.c_str(), set, 0);
        a.oob = &oob;
        void *stream = reinterpret_cast<void *>(1);
        run.Arm();
        int16_t status = TgwHttpStreamNew(session, user, &a, &stream);
        run.Disarm();
        if (status == 0) {
            Streamed r;
            drain(stream, r);
            EXPECT_EQ(r.content, "hello");
            EXPECT_EQ(r.field("Size"), "5");
        } else {
            EXPECT_TRUE(status == kXamNoMemory || status == kXamFailed) << status;
            EXPECT_EQ(stream, nullptr);
        }
        // The counting run sets the number of allocations to try. It has to succeed, or a fetch
        // that stopped early would yield too small a number.
        if (run.counting()) {
            EXPECT_EQ(status, 0) << recorder.All();
        }
        XamDocSetFree(set);
    });
    // A low total would mean that the runs hardly touched the fetch; this keeps the test from
    // passing without having tried anything.
    EXPECT_GE(total, 10);
}

}  // namespace
