// SPDX-License-Identifier: Apache-2.0
// The request loop against the scripted peer: the circular-redirect rule and
// the bound on redirect chains, cookies through redirects with and without a
// store, one authorization answer, the HEAD-to-GET retry, the method of a
// reused client, the status traces, and what a redirect to another origin
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "frame/ugw_drvr.h"
#include "http/credentials.h"
#include "http/http_request.h"
#include "service_fixture.h"
#include "toscore/tos.h"

namespace {

using svctest::Challenge;
using svctest::Document;
using svctest::Login;
using svctest::Occurrences;
using svctest::Redirect;
using svctest::Reply;
using svctest::RequestLine;
using svctest::Url;
using tgwtest::Body;
using tgwtest::ScriptPeer;
using tgwtest::Text;

using Service = svctest::Service;

TEST_F(Service, EntryChecksAndUnparsableUrls) {
    EXPECT_EQ(HttpGet("http://docs.example/", nullptr), HttpErrInvalidCall);
    EXPECT_EQ(HttpDocExists("http://docs.example/", nullptr), HttpErrInvalidCall);
    EXPECT_EQ(HttpDocExists2("http://docs.example/", nullptr, &app_, nullptr, nullptr),
              HttpErrInvalidCall);
    EXPECT_EQ(HttpGet2("http://docs.example/", nullptr, &app_, nullptr, nullptr),
              HttpErrInvalidCall);
    HttpClientRec bare{};  // no options
    bare.socket = -1;
    EXPECT_EQ(HttpGet("http://docs.example/", &bare), HttpErrInvalidCall);
    EXPECT_EQ(HttpDocExists("http://docs.example/", &bare), HttpErrInvalidCall);
    EXPECT_EQ(bare.headOnly, 0);

    static const struct {
        const char *url;
        HttpError result;
    } kCases[] = {
        {"ftp://docs.example/x", HttpErrBadScheme},
        {"http//docs.example", HttpErrBadUrl},
        {nullptr, HttpErrInvalidCall},
    };
    for (const auto &c : kCases) {
        recorder_.Clear();
        EXPECT_EQ(HttpGet2(c.url, client_, &app_, &store_, &parser_), c.result)
            << (c.url ? c.url : "(null)");
        EXPECT_EQ(recorder_.Count(2, "Cannot parse URL into its components"), 1u)
            << recorder_.All();
        EXPECT_EQ(client_->socket, -1);
    }
}

// A to B, B to A, A to B again (B circular: the mark is set and B is asked
// once more), and B's next redirect ends the call.
TEST_F(Service, SecondRedirectAfterACircularOneEnds) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    const std::string a = Url(port, "/a"), b = Url(port, "/b");
    for (const std::string &target : {b, a, b, b})
        peer.Add(Redirect(target));

    EXPECT_EQ(Get(a, false), HttpErrRedirect);
    ASSERT_EQ(peer.Accepted(), 4u);
    const char *const kPaths[] = {"/a", "/b", "/a", "/b"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(RequestLine(peer.Received(i)), std::string("GET ") + kPaths[i] + " HTTP/1.0");
    // B is circular when A leads to it again, and again at B's own redirect.
    EXPECT_EQ(recorder_.Count(64, "Circular link detected for: " + b), 2u) << recorder_.All();
    EXPECT_EQ(recorder_.Count(64, "Redirecting...: " + b), 3u) << recorder_.All();
    EXPECT_EQ(recorder_.Count(64, "Redirecting...: " + a), 1u) << recorder_.All();
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(client_->replyHeaders, nullptr);
    EXPECT_STREQ(client_->url, b.c_str());
    EXPECT_STREQ(client_->firstUrl, a.c_str());
}

// Redirects to ever new URLs: 20 are followed, the 21st ends the call.
TEST_F(Service, RedirectChainIsBounded) {
    for (int redirects : {kHttpMaxRedirects, kHttpMaxRedirects + 1}) {
        SCOPED_TRACE(redirects);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        for (int i = 0; i < redirects; ++i)
            peer.Add(Redirect(Url(port, "/r" + std::to_string(i + 1))));
        peer.Add(Document("end of chain"));
        const HttpError result = Get(Url(port, "/r0"), true);
        if (redirects <= kHttpMaxRedirects) {
            EXPECT_EQ(result, HttpErrNone);
            EXPECT_EQ(Body(client_), "end of chain");
            EXPECT_EQ(peer.Accepted(), static_cast<size_t>(redirects + 1));
        } else {
            EXPECT_EQ(result, HttpErrRedirect);
            EXPECT_EQ(peer.Accepted(), static_cast<size_t>(kHttpMaxRedirects + 1));
        }
        EXPECT_EQ(recorder_.Count(64, "Circular link detected for: " + Url(port, "/r1")), 0u);
        recorder_.Clear();
    }
}

// The login scheme: A sets a cookie and redirects to B in the same
// directory, B redirects back to A, and A delivers. With a store the cookie
// is stored from the redirect reply and sent from the store; without one it
// is echoed from the reply into addedHeaders. Either way each later request
// carries it exactly once.
TEST_F(Service, CookieOfARedirectReplyGoesWithTheNextRequests) {
    for (bool cookies : {false, true}) {  // the echo first, while the store is empty
        SCOPED_TRACE(cookies ? "store" : "echo");
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        const std::string a = Url(port, "/dir/a.html"), b = Url(port, "/dir/b.html");
        peer.Add(Redirect(b, "Set-Cookie: sid=42\r\n"));
        peer.Add(Redirect(a));
        peer.Add(Document("the document"));

        EXPECT_EQ(Get(a, cookies), HttpErrNone);
        ASSERT_EQ(peer.Accepted(), 3u);
        EXPECT_EQ(Occurrences(peer.Received(0), "Cookie:"), 0u);
        for (size_t i : {1u, 2u}) {
            const std::string request = peer.Received(i);
            EXPECT_EQ(Occurrences(request, "Cookie:"), 1u) << request;
            EXPECT_EQ(Occurrences(request, "Cookie: sid=42\r\n"), 1u) << request;
        }
        EXPECT_EQ(RequestLine(peer.Received(2)), "GET /dir/a.html HTTP/1.0");
        EXPECT_EQ(Body(client_), "the document");
        // The store holds the cookie; the echo leaves the store alone.
        char *line = nullptr;
        ASSERT_EQ(parser_.GetCookieReqHeader(nullptr, "docs.example", "/dir", &store_, &line, 0),
                  0);
        EXPECT_EQ(line != nullptr, cookies);
        TosHeapFree(nullptr, line);
        if (cookies) {
            // The last pass sent the stored cookie and kept its value.
            EXPECT_STREQ(client_->cookie, "sid=42");
            EXPECT_EQ(client_->addedHeaders, nullptr);
        } else {
            EXPECT_NE(std::string(client_->addedHeaders).find("Cookie: sid=42\r\n"),
                      std::string::npos);
        }
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// Cookies of a challenge reply and of the final document are stored too.
TEST_F(Service, CookiesOfEveryReplyWithHeadersAreStored) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(Reply("401 Unauthorized",
                   "Set-Cookie: c1=a\r\nWWW-Authenticate: Basic realm=\"Docs\"\r\n"));
    peer.Add(Reply("200 OK", "Set-Cookie: c2=b\r\n", "x"));
    Login login;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;
    EXPECT_EQ(Get(Url(port, "/p/doc.html"), true), HttpErrNone);
    EXPECT_NE(peer.Received(1).find("Cookie: c1=a\r\n"), std::string::npos) << peer.Received(1);
    char *line = nullptr;
    ASSERT_EQ(parser_.GetCookieReqHeader(nullptr, "docs.example", "/p", &store_, &line, 0), 0);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(std::string(line).find("c2=b"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("c1=a"), std::string::npos) << line;
    TosHeapFree(nullptr, line);
}

TEST_F(Service, OneAuthorizationAnswer) {
    enum Callback { Gives, Refuses, None };
    static const struct Case {
        const char *name;
        int challenges;  // 401 replies before the document
        Callback callback;
        HttpError result;
        size_t requests;
        int calls;
    } kCases[] = {
        {"401 then 200", 1, Gives, HttpErrNone, 2, 1},
        {"401 twice", 2, Gives, HttpErrAuthFailed, 2, 1},
        {"callback refuses", 1, Refuses, HttpErrAuthFailed, 1, 1},
        {"no callback", 1, None, HttpErrAuthFailed, 1, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        for (int i = 0; i < c.challenges; ++i)
            peer.Add(Challenge());
        peer.Add(Document());
        Login login;
        login.give = c.callback == Gives;
        options_.authFunc = c.callback == None ? nullptr : &Login::Func;
        options_.authArg = &login;
        recorder_.Clear();
        tgwtest::DiagLevel level(2);

        EXPECT_EQ(Get(Url(port, "/doc"), false), c.result);
        EXPECT_EQ(peer.Accepted(), c.requests);
        EXPECT_EQ(login.calls, c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(login.realm, "Docs");
        }
        EXPECT_EQ(Occurrences(peer.Received(0), "Authorization:"), 0u);
        if (c.requests > 1) {
            EXPECT_NE(peer.Received(1).find("Authorization: Basic dTpw\r\n"), std::string::npos)
                << peer.Received(1);
            EXPECT_EQ(client_->sendAuth, 1);
        }
        EXPECT_GE(tgwtest::LogLinesWith("Authorizing..."), 1u);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// A callback that has no user name for the challenging server ends the call
// as refused after the one request: no empty credential (Basic ":") is sent,
// neither in answer to the challenge nor ahead of it with autoLogin. A user
// with credentials still gets the two-request exchange.
TEST_F(Service, NoEmptyCredentials) {
    static const struct Case {
        const char *name;
        bool autoLogin;
        const char *user;
        const char *password;
        HttpError result;
        std::vector<std::string> authorization;  // each request's line, "" for none
    } kCases[] = {
        {"no name", false, "", "", HttpErrAuthFailed, {""}},
        {"a password without a name", false, "", "p", HttpErrAuthFailed, {""}},
        {"a user", false, "u", "p", HttpErrNone, {"", "Authorization: Basic dTpw\r\n"}},
        {"autoLogin without credentials", true, "", "", HttpErrAuthFailed, {""}},
        {"autoLogin with credentials",
         true,
         "u",
         "p",
         HttpErrNone,
         {"Authorization: Basic dTpw\r\n", "Authorization: Basic dTpw\r\n"}},
    };
    TgwHttpConfig config{};
    TgwAppSession session{};
    session.config = &config;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Challenge());
        peer.Add(Document());
        Login login;
        login.user = c.user;
        login.password = c.password;
        options_.authFunc = &Login::Func;
        options_.authArg = &login;
        config.autoLogin = c.autoLogin ? 1 : 0;
        options_.session = &session;

        EXPECT_EQ(Get(Url(port, "/doc"), false), c.result);
        ASSERT_EQ(peer.Accepted(), c.authorization.size());
        for (size_t i = 0; i < c.authorization.size(); ++i) {
            const std::string request = peer.Received(i);
            if (c.authorization[i].empty())
                EXPECT_EQ(Occurrences(request, "Authorization"), 0u) << request;
            else
                EXPECT_EQ(Occurrences(request, c.authorization[i]), 1u) << request;
        }
        EXPECT_EQ(client_->sendAuth, c.result == HttpErrNone ? 1 : 0);
        options_.session = nullptr;
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

TEST_F(Service, HeadRetriedOnceAsGet) {
    static const struct Case {
        const char *status;
        uint16_t code;
        HttpError result;
        std::vector<std::string> methods;
    } kCases[] = {
        {"405 Method Not Allowed", 405, HttpErrNone, {"HEAD", "GET"}},
        {"500 Internal Error", 500, HttpErrNone, {"HEAD", "GET"}},
        {"404 Not Found", 404, HttpErrStatus, {"HEAD"}},
        {"403 Forbidden", 403, HttpErrStatus, {"HEAD"}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.status);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Reply(c.status));
        peer.Add(Document());
        const std::string url = Url(port, "/doc");
        recorder_.Clear();

        EXPECT_EQ(HttpDocExists2(url.c_str(), client_, &app_, nullptr, nullptr), c.result);
        ASSERT_EQ(peer.Accepted(), c.methods.size());
        for (size_t i = 0; i < c.methods.size(); ++i)
            EXPECT_EQ(RequestLine(peer.Received(i)), c.methods[i] + " /doc HTTP/1.0");
        const std::string code = std::to_string(c.code);
        EXPECT_EQ(recorder_.Count(64, "HTTP error status: " + code + " for URL: " + url), 1u)
            << recorder_.All();
        const bool retried = c.methods.size() > 1;
        EXPECT_EQ(recorder_.Count(64, "Retrying error " + code + " GET METHOD for URL: " + url),
                  retried ? 1u : 0u)
            << recorder_.All();
        EXPECT_EQ(client_->headOnly, retried ? 0 : 1);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// headOnly stays set after HttpDocExists, so HttpGet on the same client
// asks with HEAD again.
TEST_F(Service, ReusedClientKeepsHead) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(Document());
    peer.Add(Document());
    EXPECT_EQ(HttpDocExists(Url(port, "/one").c_str(), client_), HttpErrNone);
    EXPECT_EQ(HttpGet(Url(port, "/two").c_str(), client_), HttpErrNone);
    EXPECT_EQ(RequestLine(peer.Received(0)), "HEAD /one HTTP/1.0");
    EXPECT_EQ(RequestLine(peer.Received(1)), "HEAD /two HTTP/1.0");
}

TEST_F(Service, ReusedClientDescribesItsNewDocument) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(Document());
    peer.Add(Document());
    ASSERT_EQ(HttpGet(Url(port, "/docs/report.pdf").c_str(), client_), HttpErrNone);
    ASSERT_NE(client_->extension, nullptr);
    EXPECT_STREQ(client_->extension, "pdf");
    // The next document has no extension: the old one must not stay.
    ASSERT_EQ(HttpGet(Url(port, "/docs/index").c_str(), client_), HttpErrNone);
    EXPECT_EQ(client_->extension, nullptr);
    // A URL that does not parse leaves the client as it was.
    EXPECT_NE(HttpGet("nonsense", client_), HttpErrNone);
    EXPECT_EQ(client_->extension, nullptr);
}

TEST_F(Service, StatusTraceOnlyForOtherThan200) {
    for (const char *status : {"200 OK", "204 No Content", "203 Non-Authoritative"}) {
        SCOPED_TRACE(status);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Reply(status, "", "body"));
        const std::string url = Url(port, "/doc");
        recorder_.Clear();
        EXPECT_EQ(Get(url, false), HttpErrNone);
        const std::string code = std::string(status).substr(0, 3);
        EXPECT_EQ(recorder_.Count(64, "HTTP error status: " + code + " for URL: " + url),
                  code == "200" ? 0u : 1u)
            << recorder_.All();
    }
}

// Without trace flags or log level nothing reaches the error function on
// the way to a document.
TEST_F(Service, NoTracesWithoutTheTraceRule) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(Redirect(Url(port, "/b")));
    peer.Add(Reply("204 No Content"));
    app_ = recorder_.App(0, 0);
    EXPECT_EQ(Get(Url(port, "/a"), true), HttpErrNone);
    EXPECT_EQ(recorder_.All(), "");
}

// A redirect to another origin (here: another port) takes neither the
// credentials of the first URL nor the Cookie and Authorization lines of the
// extra headers and of the echo along; other extra lines and the store's
// cookies still go. A new URL with its own user part brings its own
// credentials; a redirect on the same origin keeps everything. A redirect
// back to the first origin brings nothing back, and the cookie that the other
// origin's redirect set is not echoed to it.
TEST_F(Service, RedirectToAnotherOriginLeavesCredentialsBehind) {
    static const struct Case {
        const char *name;
        bool sameOrigin;
        bool back;               // the target redirects back to the first origin
        const char *targetUser;  // user part of the redirect target
        bool cookies;
        std::vector<std::string> present;  // in the last request
        std::vector<std::string> absent;
    } kCases[] = {
        {"other origin, store",
         false,
         false,
         "",
         true,
         {"X-Keep: yes\r\n", "Cookie: sid=7\r\n"},
         {"Authorization", "x=1", "tok"}},
        {"other origin, echo",
         false,
         false,
         "",
         false,
         {"X-Keep: yes\r\n"},
         {"Authorization", "Cookie", "tok"}},
        {"other origin with its own user",
         false,
         false,
         "v:w@",
         false,
         {"X-Keep: yes\r\n", "Authorization: Basic djp3\r\n"},
         {"dTpw", "Bearer", "Cookie"}},
        {"same origin",
         true,
         false,
         "",
         false,
         {"X-Keep: yes\r\n", "Authorization: Basic dTpw\r\n", "Authorization: Bearer tok\r\n",
          "Cookie: x=1\r\n", "Cookie: sid=7\r\n"},
         {}},
        {"back to the first origin, echo",
         false,
         true,
         "",
         false,
         {"X-Keep: yes\r\n"},
         {"Authorization", "Cookie", "tok"}},
    };
    static char extra[] = "Cookie: x=1\r\nAuthorization: Bearer tok\r\nX-Keep: yes\r\n";
    options_.extraHeaders = extra;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer first, second;
        const uint16_t port1 = Listen(first);
        const uint16_t port2 = Listen(second);
        ScriptPeer &target = c.sameOrigin ? first : second;
        const uint16_t targetPort = c.sameOrigin ? port1 : port2;
        first.Add(Redirect(Url(targetPort, "/b", "docs.example", c.targetUser),
                           "Set-Cookie: sid=7; path=/\r\n"));
        if (c.back) {
            target.Add(Redirect(Url(port1, "/c"), "Set-Cookie: b=2\r\n"));
            first.Add(Document());
        } else {
            target.Add(Document());
        }

        EXPECT_EQ(Get(Url(port1, "/a", "docs.example", "u:p@"), c.cookies), HttpErrNone);
        const std::string sent = first.Received(0);
        for (const char *line : {"Authorization: Basic dTpw\r\n", "Authorization: Bearer tok\r\n",
                                 "Cookie: x=1\r\n", "X-Keep: yes\r\n"})
            EXPECT_NE(sent.find(line), std::string::npos) << line << "\n" << sent;
        const std::string next = target.Received(c.sameOrigin ? 1 : 0);
        ASSERT_EQ(RequestLine(next), "GET /b HTTP/1.0");
        const std::string last = c.back ? first.Received(1) : next;
        if (c.back) {
            ASSERT_EQ(RequestLine(last), "GET /c HTTP/1.0");
        }
        for (const std::string &text : c.present)
            EXPECT_NE(last.find(text), std::string::npos) << text << "\n" << last;
        for (const std::string &text : c.absent)
            EXPECT_EQ(last.find(text), std::string::npos) << text << "\n" << last;
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// A client used again keeps its credentials and echoed cookie for the same
// origin; a call to another origin leaves them behind, as a redirect does.
// So does a client whose last call ended on a redirect whose target did not
// parse: its URL fields are empty, so it names no origin to keep them for.
TEST_F(Service, ReusedClientKeepsCredentialsOnlyForItsOrigin) {
    static const struct Case {
        const char *name;
        bool sameOrigin;
        bool unparsedRedirect;  // the first call ends on a Location of another scheme
    } kCases[] = {
        {"same origin", true, false},
        {"other origin", false, false},
        {"other origin after a redirect that did not parse", false, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer first, second;
        const uint16_t port1 = Listen(first);
        const uint16_t port2 = Listen(second);
        if (c.unparsedRedirect) {
            first.Add(Redirect("ftp://docs.example/b", "Set-Cookie: sid=7\r\n"));
        } else {
            first.Add(Challenge());
            first.Add(Redirect(Url(port1, "/b"), "Set-Cookie: sid=7\r\n"));
            first.Add(Document());
        }
        ScriptPeer &next = c.sameOrigin ? first : second;
        next.Add(Challenge());
        next.Add(Document());
        Login login;
        options_.authFunc = &Login::Func;
        options_.authArg = &login;

        EXPECT_EQ(Get(Url(port1, "/a", "docs.example", "u:p@"), false), HttpErrNone);
        const int asked = login.calls;
        const HttpError second_call = Get(Url(c.sameOrigin ? port1 : port2, "/c"), false);
        const std::string request = next.Received(c.sameOrigin ? 3 : 0);
        ASSERT_EQ(RequestLine(request), "GET /c HTTP/1.0");
        if (c.sameOrigin) {
            EXPECT_NE(request.find("Authorization: Basic dTpw\r\n"), std::string::npos) << request;
            EXPECT_NE(request.find("Cookie: sid=7\r\n"), std::string::npos) << request;
            // The realm is known: the challenge is a refusal.
            EXPECT_EQ(second_call, HttpErrAuthFailed);
            EXPECT_EQ(login.calls, asked);
        } else {
            EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
            EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
            // A new server's challenge is asked of the callback.
            EXPECT_EQ(second_call, HttpErrNone);
            EXPECT_EQ(login.calls, asked + 1);
        }
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// A challenge from the second server after a redirect is not answered
// again: one answer per call.
TEST_F(Service, NoSecondAnswerAfterARedirect) {
    ScriptPeer first, second;
    const uint16_t port1 = Listen(first);
    const uint16_t port2 = Listen(second);
    first.Add(Challenge());
    first.Add(Redirect(Url(port2, "/b")));
    second.Add(Challenge());
    second.Add(Document());
    Login login;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;
    EXPECT_EQ(Get(Url(port1, "/a"), false), HttpErrAuthFailed);
    EXPECT_EQ(login.calls, 1);
    EXPECT_EQ(second.Accepted(), 1u);
    EXPECT_EQ(Occurrences(second.Received(0), "Authorization:"), 0u) << second.Received(0);
}

// Relative Locations resolve against the URL of the request that got them;
// the loop sees only the absolute URL: what is requested, the circle, the
// final URL and firstUrl.
TEST_F(Service, RelativeRedirectsAreFollowedAsTheirAbsoluteUrls) {
    static const struct Case {
        const char *name;
        std::vector<std::string> locations;  // the replies before the document
        HttpError result;
        std::vector<std::string> targets;  // the request targets, in order
    } kCases[] = {
        {"a document beside it", {"b.html"}, HttpErrNone, {"/dir/a.html", "/dir/b.html"}},
        {"dot segments, query, fragment",
         {"../up/./c?x=1#part"},
         HttpErrNone,
         {"/dir/a.html", "/up/c?x=1"}},
        {"a query alone", {"?page=2"}, HttpErrNone, {"/dir/a.html", "/dir/a.html?page=2"}},
        {"an absolute path, then a relative one from there",
         {"/login/", "form.html"},
         HttpErrNone,
         {"/dir/a.html", "/login/", "/login/form.html"}},
        // As with absolute Locations: B is circular when A leads to it
        // again, and B's next redirect ends the call.
        {"a circle",
         {"b.html", "./a.html", "b.html", "/dir/b.html"},
         HttpErrRedirect,
         {"/dir/a.html", "/dir/b.html", "/dir/a.html", "/dir/b.html"}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        for (const std::string &location : c.locations)
            peer.Add(Redirect(location));
        peer.Add(Document("the document"));
        recorder_.Clear();
        const std::string first = Url(port, "/dir/a.html");

        EXPECT_EQ(Get(first, true), c.result);
        ASSERT_EQ(peer.Accepted(), c.targets.size());
        for (size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_EQ(RequestLine(peer.Received(i)), "GET " + c.targets[i] + " HTTP/1.0");
        const std::string last = Url(port, c.targets.back());
        EXPECT_STREQ(client_->url, last.c_str());
        EXPECT_STREQ(client_->firstUrl, first.c_str());
        // Each redirect is traced with its absolute URL; the one that ends a
        // circle too.
        const size_t toLast = static_cast<size_t>(
            std::count(c.targets.begin() + 1, c.targets.end(), c.targets.back()));
        EXPECT_EQ(recorder_.Count(64, "Redirecting...: " + last),
                  toLast + (c.result == HttpErrRedirect ? 1u : 0u))
            << recorder_.All();
        if (c.result == HttpErrNone) {
            EXPECT_EQ(Body(client_), "the document");
        } else {
            EXPECT_EQ(recorder_.Count(64, "Circular link detected for: " + last), 2u)
                << recorder_.All();
        }
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// A chain of relative hops to ever new URLs is bounded like any other: 20
// are followed, the 21st ends the call.
TEST_F(Service, RelativeRedirectChainIsBounded) {
    for (int redirects : {kHttpMaxRedirects, kHttpMaxRedirects + 1}) {
        SCOPED_TRACE(redirects);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        for (int i = 0; i < redirects; ++i)
            peer.Add(Redirect("r" + std::to_string(i + 1)));
        peer.Add(Document("end of chain"));
        const HttpError result = Get(Url(port, "/chain/r0"), false);
        const int followed = redirects <= kHttpMaxRedirects ? redirects : kHttpMaxRedirects + 1;
        EXPECT_EQ(result, redirects <= kHttpMaxRedirects ? HttpErrNone : HttpErrRedirect);
        EXPECT_EQ(peer.Accepted(), static_cast<size_t>(followed + (result == HttpErrNone)));
        EXPECT_EQ(RequestLine(peer.Received(static_cast<size_t>(kHttpMaxRedirects))),
                  "GET /chain/r" + std::to_string(kHttpMaxRedirects) + " HTTP/1.0");
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// The credentials of the URL, those a challenge brought, the Cookie lines
// of the extra headers and the echoed cookie follow a relative Location on
// the same origin, and none of them a network-path reference
// ("//host:port/...") to another origin; the store's cookies go by their own
// rules. The user part of the URL asked never gets into the new URL.
TEST_F(Service, RelativeRedirectsKeepCredentialsOnTheirOriginOnly) {
    static char extra[] = "Cookie: x=1\r\nX-Keep: yes\r\n";
    options_.extraHeaders = extra;
    for (bool sameOrigin : {true, false}) {
        for (bool cookies : {false, true}) {
            Login login;
            options_.authFunc = &Login::Func;
            options_.authArg = &login;
            SCOPED_TRACE(std::string(sameOrigin ? "same origin" : "other origin") +
                         (cookies ? ", store" : ", echo"));
            ScriptPeer first, second;
            const uint16_t port1 = Listen(first);
            const uint16_t port2 = Listen(second);
            ScriptPeer &target = sameOrigin ? first : second;
            const std::string location =
                sameOrigin ? "../b/next" : "//docs.example:" + std::to_string(port2) + "/b/next";
            first.Add(Challenge());
            first.Add(Redirect(location, "Set-Cookie: sid=7; path=/\r\n"));
            target.Add(Document());

            EXPECT_EQ(Get(Url(port1, "/a/doc", "docs.example", "u:p@"), cookies), HttpErrNone);
            EXPECT_EQ(login.calls, 1);
            const std::string next = target.Received(sameOrigin ? 2 : 0);
            ASSERT_EQ(RequestLine(next), "GET /b/next HTTP/1.0");
            EXPECT_STREQ(client_->url, Url(sameOrigin ? port1 : port2, "/b/next").c_str());
            EXPECT_NE(next.find("X-Keep: yes\r\n"), std::string::npos) << next;
            for (const char *line : {"Authorization: Basic dTpw\r\n", "Cookie: x=1\r\n"})
                EXPECT_EQ(next.find(line) != std::string::npos, sameOrigin) << line << next;
            // The store sends its cookie for the host (path=/) to either port;
            // the echo only to the origin whose reply set it.
            EXPECT_EQ(next.find("sid=7") != std::string::npos, sameOrigin || cookies) << next;
            ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        }
    }
}

// A form login by POST: the form goes with the first request alone, with
// its Content-Type and Content-Length; a 301, 302 or 303 after it is
// followed with a GET without a body, and the cookie each reply sets lands
// in the store and goes with the next request.
TEST_F(Service, PostSendsTheFormOnceAndFollowsItsRedirectWithGet) {
    static const std::string kForm = "httpd_username=alice&httpd_password=s3cret&next=%2Fa";
    for (const char *status : {"301 Moved Permanently", "302 Found", "303 See Other"}) {
        SCOPED_TRACE(status);
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Reply(status, "Location: /private/\r\nSet-Cookie: session=s1; path=/\r\n"));
        peer.Add(Redirect("a.html", "Set-Cookie: seen=1; path=/\r\n"));
        peer.Add(Document("the private page"));

        EXPECT_EQ(HttpServicePost(Url(port, "/login").c_str(), client_, &app_, &store_, &parser_,
                                  kForm.data(), kForm.size()),
                  HttpErrNone);
        ASSERT_EQ(peer.Accepted(), 3u);
        const std::string post = peer.Received(0);
        const std::string head = post.substr(0, post.find("\r\n\r\n") + 4);
        EXPECT_EQ(RequestLine(post), "POST /login HTTP/1.0");
        EXPECT_EQ(Occurrences(head, "Content-Type: application/x-www-form-urlencoded\r\n"), 1u);
        EXPECT_EQ(Occurrences(head, "Content-Length: " + std::to_string(kForm.size()) + "\r\n"),
                  1u);
        EXPECT_EQ(post.substr(head.size()), kForm) << "the form, and nothing after it";
        EXPECT_EQ(RequestLine(peer.Received(1)), "GET /private/ HTTP/1.0");
        EXPECT_EQ(RequestLine(peer.Received(2)), "GET /private/a.html HTTP/1.0");
        for (size_t i : {1u, 2u}) {
            const std::string get = peer.Received(i);
            EXPECT_EQ(Occurrences(get, "Content-"), 0u) << get;
            EXPECT_EQ(get.substr(get.find("\r\n\r\n") + 4), "") << "no body after a redirect";
            EXPECT_EQ(Occurrences(get, "session=s1"), 1u) << get;
        }
        EXPECT_EQ(Occurrences(peer.Received(2), "seen=1"), 1u) << peer.Received(2);
        EXPECT_EQ(Body(client_), "the private page");
        EXPECT_STREQ(client_->url, Url(port, "/private/a.html").c_str());
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

// A challenge to the POST itself is not answered (the form would go out a
// second time); a challenge to the GET after its redirect is answered once.
// A POST on a HEAD client, without a form or with one beyond the bound sends
// nothing.
TEST_F(Service, PostChallengesAndWrongCalls) {
    Login login;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;
    const char kForm[] = "a=1";
    {
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Challenge());
        peer.Add(Document());
        EXPECT_EQ(HttpServicePost(Url(port, "/login").c_str(), client_, &app_, nullptr, nullptr,
                                  kForm, 3),
                  HttpErrAuthFailed);
        EXPECT_EQ(peer.Accepted(), 1u);
        EXPECT_EQ(login.calls, 0);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
    {
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Redirect("/private/"));
        peer.Add(Challenge());
        peer.Add(Document("behind Basic"));
        EXPECT_EQ(HttpServicePost(Url(port, "/login").c_str(), client_, &app_, nullptr, nullptr,
                                  kForm, 3),
                  HttpErrNone);
        ASSERT_EQ(peer.Accepted(), 3u);
        EXPECT_EQ(RequestLine(peer.Received(2)), "GET /private/ HTTP/1.0");
        EXPECT_EQ(Occurrences(peer.Received(2), "Authorization: Basic dTpw\r\n"), 1u);
        EXPECT_EQ(login.calls, 1);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    const std::string url = Url(port, "/login");
    const std::string huge(kHttpMaxBody + 1, 'x');
    EXPECT_EQ(HttpServicePost(url.c_str(), nullptr, &app_, nullptr, nullptr, kForm, 3),
              HttpErrInvalidCall);
    EXPECT_EQ(HttpServicePost(url.c_str(), client_, &app_, nullptr, nullptr, nullptr, 0),
              HttpErrInvalidCall);
    EXPECT_EQ(
        HttpServicePost(url.c_str(), client_, &app_, nullptr, nullptr, huge.data(), huge.size()),
        HttpErrInvalidCall);
    client_->headOnly = 1;
    EXPECT_EQ(HttpServicePost(url.c_str(), client_, &app_, nullptr, nullptr, kForm, 3),
              HttpErrInvalidCall);
    peer.Stop();
    EXPECT_EQ(peer.Accepted(), 0u);
}

// Memory exhaustion at every allocation of a login exchange (challenge,
// cookie-setting redirect, document, with a store): each run ends with the
// whole document or with 2, and leaves no connection open.
TEST_F(Service, MemoryExhaustionAtEveryAllocation) {
    Login login;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;
    static char extra[] = "X-Extra: 1\r\n";
    options_.extraHeaders = extra;
    auto exchange = [&](tgwtest::AllocRun &run) {
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Challenge());
        peer.Add(Redirect(Url(port, "/dir/b.html"), "Set-Cookie: sid=1; path=/\r\n"));
        peer.Add(Document("the document"));
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const std::string url = Url(port, "/dir/a.html");
        run.Arm();
        const HttpError result = Get(url, true);
        run.Disarm();
        EXPECT_EQ(client_->socket, -1);
        peer.Stop();
        if (run.counting()) {
            ASSERT_EQ(result, HttpErrNone);
        }
        if (result == HttpErrNone) {
            EXPECT_EQ(Body(client_), "the document")
                << "status " << client_->statusCode << " url " << Text(client_->url);
        } else {
            EXPECT_EQ(result, HttpErrNoMemory);
        }
    };
    {
        tgwtest::AllocRun first(0);  // the store has its cookie from now on
        exchange(first);
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(tgwtest::EveryAllocationFailsInTurn(exchange), 20);
}

// Memory exhaustion at every allocation of a form login (the POST, its
// cookie-setting redirect, the document, with a store): each run ends with
// the whole document or with 2, and leaves no connection open.
TEST_F(Service, PostMemoryExhaustionAtEveryAllocation) {
    static const char kForm[] = "user=alice&password=s3cret";
    auto exchange = [&](tgwtest::AllocRun &run) {
        ScriptPeer peer;
        const uint16_t port = Listen(peer);
        peer.Add(Reply("302 Found", "Location: /private/\r\nSet-Cookie: session=s1; path=/\r\n"));
        peer.Add(Document("the document"));
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const std::string url = Url(port, "/login");
        run.Arm();
        const HttpError result = HttpServicePost(url.c_str(), client_, &app_, &store_, &parser_,
                                                 kForm, sizeof kForm - 1);
        run.Disarm();
        EXPECT_EQ(client_->socket, -1);
        peer.Stop();
        if (run.counting()) {
            ASSERT_EQ(result, HttpErrNone);
        }
        if (result == HttpErrNone)
            EXPECT_EQ(Body(client_), "the document");
        else
            EXPECT_EQ(result, HttpErrNoMemory);
    };
    {
        tgwtest::AllocRun first(0);  // the store has its cookie from now on
        exchange(first);
    }
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(tgwtest::EveryAllocationFailsInTurn(exchange), 10);
}

TEST(DropCredentialLines, Table) {
    static const struct {
        const char *in;
        const char *out;  // "(null)" when nothing is left
    } kCases[] = {
        {"Cookie: a=1\r\nX-A: 1\r\n", "X-A: 1\r\n"},
        {"X-A: 1\r\ncookie: a=1\r\nAUTHORIZATION: Basic x\r\nX-B: 2\r\n", "X-A: 1\r\nX-B: 2\r\n"},
        {"Authorization : Bearer t\r\n", "(null)"},
        {"Cookie: a=1\r\n b=2\r\nX-A: 1\r\n", "X-A: 1\r\n"},  // with its continuation line
        {"X-Cookie: 1\r\nCookie2: a\r\nProxy-Authorization: Basic p\r\n",
         "X-Cookie: 1\r\nCookie2: a\r\nProxy-Authorization: Basic p\r\n"},
        {"X-A: 1\nCookie: a=1", "X-A: 1\n"},
        {"", "(null)"},
    };
    for (const auto &c : kCases) {
        char *text = TosHeapStrCpy(nullptr, c.in);
        ASSERT_NE(text, nullptr);
        const size_t size = strlen(c.in);
        http_drop_credential_lines(&text);
        EXPECT_EQ(text != nullptr ? std::string(text) : "(null)", c.out) << c.in;
        // The removed lines are wiped, not left behind the kept text.
        for (size_t i = text != nullptr ? strlen(text) : size; i < size; ++i)
            EXPECT_EQ(text[i], '\0') << c.in << " at " << i;
        TosHeapFree(nullptr, text);
    }
    char *none = nullptr;
    http_drop_credential_lines(&none);
    http_drop_credential_lines(nullptr);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
