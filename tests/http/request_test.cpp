// SPDX-License-Identifier: Apache-2.0
// The request header in both forms, byte for byte: line order, the Host
// line's port, proxies, credentials (from the URL, ahead of a challenge, after
// one), extra headers and the cookie line; and the exported pair
// HttpPrepRequest and HttpGetReply against the scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "alloc_fault.h"
#include "http/buffer.h"
#include "http_exchange.h"
#include "http/http_request.h"
#include "toscore/tos.h"
#include "frame/ugw_drvr.h"

namespace {

using tgwtest::Body;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::Text;
using tgwtest::Url;
using Clock = std::chrono::steady_clock;

class Requests : public tgwtest::Exchange {
  protected:
    // Parses url, decides the proxy and builds the header; "" on failure.
    std::string Build(const char *url, bool http11, HttpError *result = nullptr) {
        EXPECT_EQ(url_parse(url, client_), HttpErrNone) << url;
        EXPECT_EQ(HttpIsProxied(client_), HttpErrNone);
        growable_buffer *request = nullptr;
        HttpError r = http_build_request(
            client_, http11 ? HttpRequestForm::kHttp11 : HttpRequestForm::kHttp10, &request);
        if (result != nullptr) *result = r;
        std::string text = request != nullptr ? std::string(request->data, request->length) : "";
        http_free_request(request);
        return text;
    }
};

TEST_F(Requests, HeaderLinesInOrder) {
    // Each row holds a client's whole setup and the exact header it must give. User u and password
    // p are joined as u:p and encoded to dTpw; with no password the colon stays, and u: gives
    // dTo=.
    static const struct {
        const char *name;
        const char *url;
        bool http11;
        bool proxy;
        // Needed together with proxyPassword: with one of them null the request still takes the
        // proxy form but has no Proxy-Authorization line.
        const char *proxyUser;
        const char *proxyPassword;
        bool headOnly;
        const char *userAgent;
        // Complete lines with their own CR LF, since they go into the header unchanged.
        const char *added;
        const char *cookie;
        // Set together with authScheme to put the client in the state it has after a challenge,
        // without running one.
        const char *realm;
        const char *authScheme;
        // Includes the empty line that ends the header, so a missing or doubled line end fails the
        // row.
        const char *expected;
    } kCases[] = {
        {"GET on port 80 names no port", "http://docs.example/page.html", false, false, nullptr,
         nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET /page.html HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example\r\n"
         "Accept: */*\r\n\r\n"},
        {"port 8000 is named", "http://docs.example:8000/a/b.html?x=1&y=2", false, false, nullptr,
         nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET /a/b.html?x=1&y=2 HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\n"
         "Host: docs.example:8000\r\nAccept: */*\r\n\r\n"},
        {"HTTP/1.1 always names the port", "http://docs.example/page.html", true, false, nullptr,
         nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET /page.html HTTP/1.1\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example:80\r\n"
         "Accept: */*\r\n\r\n"},
        {"https on 443", "https://docs.example/x", false, false, nullptr, nullptr, false, nullptr,
         nullptr, nullptr, nullptr, nullptr,
         "GET /x HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example:443\r\n"
         "Accept: */*\r\n\r\n"},
        {"http through a proxy: whole URL and proxy credentials", "http://docs.example/page.html",
         false, true, "u", "p", false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET http://docs.example/page.html HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\n"
         "Host: docs.example\r\nAccept: */*\r\nProxy-Authorization: Basic dTpw\r\n\r\n"},
        {"proxy credentials only when both are set", "http://docs.example/page.html", false, true,
         "u", nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET http://docs.example/page.html HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\n"
         "Host: docs.example\r\nAccept: */*\r\n\r\n"},
        {"https through the proxy carries neither", "https://docs.example/x", false, true, "u", "p",
         false, nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET /x HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example:443\r\n"
         "Accept: */*\r\n\r\n"},
        {"user without password", "http://u@docs.example/", false, false, nullptr, nullptr, false,
         nullptr, nullptr, nullptr, nullptr, nullptr,
         "GET / HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example\r\nAccept: */*\r\n"
         "Authorization: Basic dTo=\r\n\r\n"},
        {"HEAD, own agent, credentials, extra headers, cookie line", "http://u:p@docs.example/d",
         false, false, nullptr, nullptr, true, "Probe/2", "X-One: 1\r\nX-Two: 2\r\n",
         "Cookie: a=1; b=2\r\n", nullptr, nullptr,
         "HEAD /d HTTP/1.0\r\nUser-Agent: Probe/2\r\nHost: docs.example\r\nAccept: */*\r\n"
         "Authorization: Basic dTpw\r\nX-One: 1\r\nX-Two: 2\r\nCookie: a=1; b=2\r\n\r\n"},
        {"HTTP/1.1 leaves out the lent cookie line", "http://u:p@docs.example/d", true, false,
         nullptr, nullptr, false, nullptr, "X-One: 1\r\n", "Cookie: a=1\r\n", nullptr, nullptr,
         "GET /d HTTP/1.1\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example:80\r\n"
         "Accept: */*\r\nAuthorization: Basic dTpw\r\nX-One: 1\r\n\r\n"},
        {"after a challenge its scheme word", "http://u:p@docs.example/d", false, false, nullptr,
         nullptr, false, nullptr, nullptr, nullptr, "Docs", "Custom",
         "GET /d HTTP/1.0\r\nUser-Agent: Kelvane Agent\r\nHost: docs.example\r\nAccept: */*\r\n"
         "Authorization: Custom dTpw\r\n\r\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A null host is what turns the proxy off; the port stays at 3128 in the direct rows and
        // has no effect there.
        options_.proxyHost = c.proxy ? const_cast<char *>("127.0.0.1") : nullptr;
        options_.proxyPort = 3128;
        options_.proxyUser = const_cast<char *>(c.proxyUser);
        options_.proxyPassword = const_cast<char *>(c.proxyPassword);
        options_.userAgent = const_cast<char *>(c.userAgent);
        // Rows with null for added, realm or authScheme set nothing below, so they depend on this
        // reset to drop the values of the row before. Without it the X-One line of the lent-cookie
        // row would turn up in the challenge row. The per-request fields must therefore be set
        // after this call.
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        client_->headOnly = c.headOnly ? 1 : 0;
        // A heap copy, because the client owns this string and releases it; the same holds for
        // realm and authScheme.
        if (c.added != nullptr) client_->addedHeaders = TosHeapStrCpy(nullptr, c.added);
        // Lent, not owned: the pointer leads straight to the table's literal.
        client_->cookieHeader = const_cast<char *>(c.cookie);
        if (c.realm != nullptr) client_->realm = TosHeapStrCpy(nullptr, c.realm);
        if (c.authScheme != nullptr) client_->authScheme = TosHeapStrCpy(nullptr, c.authScheme);
        // Build returns an empty string on failure, which no row expects, so a failed build can't
        // pass unseen.
        EXPECT_EQ(Build(c.url, c.http11), c.expected);
        // Taken back before the next reset or the fixture's teardown, so that neither finds a
        // pointer to memory the client doesn't own.
        client_->cookieHeader = nullptr;
    }
}

// Credentials asked for ahead of any challenge.
struct AutoLoginCall {
    int calls = 0;
    // Set by the callback, so it has a meaning only when calls is above 0.
    bool realmNull = false;
    // What the callback returns: 0 grants the credentials, and the refusing row uses 1.
    uint8_t answer = 0;
    const char *user = "";
    const char *password = "";
};

// Stands in for the application's login callback. The builder passes options_.authArg back as arg,
// which is how the function reaches the record of the current row.
uint8_t AutoLoginAuth(void *arg, const char *, uint16_t, const char *realm, char *user,
                      uint16_t userSize, char *password, uint16_t passwordSize) {
    auto *call = static_cast<AutoLoginCall *>(arg);
    ++call->calls;
    // Before a challenge there is no realm to name, so null is the expected argument here.
    call->realmNull = realm == nullptr;
    // The credentials are written even when the answer is a refusal. The refusing row thus shows
    // that the builder goes by the return value and not by what it finds in the buffers. snprintf
    // keeps within the given sizes and ends the text with a zero byte.
    snprintf(user, userSize, "%s", call->user);
    snprintf(password, passwordSize, "%s", call->password);
    return call->answer;
}

TEST_F(Requests, AutoLoginAsksTheCallbackBeforeAnyChallenge) {
    static const struct {
        const char *name;
        bool autoLogin;
        bool http11;
        const char *url;  // a user in the URL sets sendAuth already
        uint8_t answer;
        const char *user;
        const char *password;
        int calls;
        const char *authorization;  // the line expected, or null for none
        uint8_t sendAuth;
    } kCases[] = {
        {"credentials given", true, false, "http://docs.example/", 0, "u", "p", 1,
         "Authorization: Basic dTpw\r\n", 1},
        {"user only", true, false, "http://docs.example/", 0, "u", "", 1,
         "Authorization: Basic dTo=\r\n", 1},
        {"both empty: nothing to send", true, false, "http://docs.example/", 0, "", "", 1, nullptr,
         0},
        {"a password without a user: nothing to send", true, false, "http://docs.example/", 0, "",
         "p", 1, nullptr, 0},
        {"callback refuses", true, false, "http://docs.example/", 1, "u", "p", 1, nullptr, 0},
        {"switch off", false, false, "http://docs.example/", 0, "u", "p", 0, nullptr, 0},
        {"HTTP/1.1 form never asks", true, true, "http://docs.example/", 0, "u", "p", 0, nullptr,
         0},
        {"credentials of the URL win", true, false, "http://x:y@docs.example/", 0, "u", "p", 0,
         "Authorization: Basic eDp5\r\n", 1},
    };
    TgwHttpConfig config{};
    TgwAppSession session{};
    session.config = &config;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AutoLoginCall call;
        call.answer = c.answer;
        call.user = c.user;
        call.password = c.password;
        config.autoLogin = c.autoLogin ? 1 : 0;
        options_.session = &session;
        options_.authFunc = AutoLoginAuth;
        options_.authArg = &call;
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const std::string header = Build(c.url, c.http11);
        EXPECT_EQ(call.calls, c.calls);
        if (c.calls > 0) {
            EXPECT_TRUE(call.realmNull);
        }
        EXPECT_EQ(client_->sendAuth, c.sendAuth);
        if (c.authorization != nullptr)
            EXPECT_NE(header.find(c.authorization), std::string::npos) << header;
        else
            EXPECT_EQ(header.find("Authorization:"), std::string::npos) << header;
    }
    // No session, or a session without configuration: never asked.
    for (TgwAppSession *s : {static_cast<TgwAppSession *>(nullptr), &session}) {
        AutoLoginCall call;
        session.config = nullptr;
        options_.session = s;
        options_.authArg = &call;
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        Build("http://docs.example/", false);
        EXPECT_EQ(call.calls, 0);
    }
}

TEST_F(Requests, ALineBreakInTheHostIsRefusedBeforeAnythingIsSent) {
    // url_parse keeps a CR LF inside the authority (a colon there would be
    // a malformed port); through a proxy the name is never resolved, so only
    // the request builder stands in the way.
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply::Http("HTTP/1.0 200 OK\r\n\r\n")})) << proxy.error();
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = proxy.port();
    ASSERT_EQ(Open("http://docs.example\r\nX-Injected\r\n/x"), HttpErrNone);
    ASSERT_NE(Text(client_->host).find('\n'), std::string::npos) << "the URL reached the host";
    EXPECT_EQ(HttpDownload(client_), HttpErrBadUrl);
    EXPECT_EQ(HttpPrepRequest(client_), HttpErrBadUrl);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(proxy.Received(0), "");
}

TEST_F(Requests, MemoryExhaustionAtEveryAllocationSendsNothing) {
    TgwHttpConfig config{};
    config.autoLogin = 1;
    TgwAppSession session{};
    session.config = &config;
    AutoLoginCall call;
    call.user = "user";
    call.password = "secret";
    options_.session = &session;
    options_.authFunc = AutoLoginAuth;
    options_.authArg = &call;
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyUser = const_cast<char *>("pu");
    options_.proxyPassword = const_cast<char *>("pp");
    const char *kUrl = "http://docs.example/page.html";
    const std::string whole = Build(kUrl, false);
    ASSERT_NE(whole.find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos) << whole;
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    ASSERT_EQ(url_parse(kUrl, client_), HttpErrNone);
    ASSERT_EQ(HttpIsProxied(client_), HttpErrNone);
    const int32_t allocations = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        client_->sendAuth = 0;  // ask again each time
        growable_buffer *request = nullptr;
        run.Arm();
        HttpError result = http_build_request(client_, HttpRequestForm::kHttp10, &request);
        run.Disarm();
        if (run.counting()) {
            EXPECT_EQ(result, HttpErrNone);
            EXPECT_NE(request, nullptr);
        } else {
            EXPECT_EQ(result, HttpErrNoMemory);
            EXPECT_EQ(request, nullptr);
        }
        http_free_request(request);
    });
    EXPECT_GE(allocations, 6) << "user, password, buffer, two credentials and their Base64";
}

// HttpPrepRequest sends the HTTP/1.1 form; HttpGetReply reads the header.
class Replies : public tgwtest::Exchange {};

TEST_F(Replies, PrepRequestSendsTheHttp11FormAndGetReplyReadsTheHead) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n\r\nhello")}))
        << peer.error();
    ASSERT_EQ(Open(Url("http", "docs.example", peer.port(), "/a?b=1")), HttpErrNone);
    ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
    // Starts at 0, so the 1 expected below must come from the reply's Connection line.
    int32_t close_flag = 0;
    ASSERT_EQ(HttpGetReply(client_, &close_flag), HttpErrNone);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    // The port is named because this is the HTTP/1.1 form, which would name 80 as well.
    EXPECT_EQ(peer.Received(0),
              "GET /a?b=1 HTTP/1.1\r\nUser-Agent: Kelvane Agent\r\nHost: "
              "docs.example:" +
                  std::to_string(peer.port()) + "\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(client_->statusCode, 200);
    EXPECT_EQ(Text(client_->replyVersion), "HTTP/1.1");
    // The status line is cut at the line feed, so its carriage return stays in the text. The
    // header block below keeps its full line ends but not the empty line after it.
    EXPECT_EQ(Text(client_->statusText), "OK\r");
    EXPECT_EQ(Text(client_->replyHeaders), "Connection: close\r\nContent-Type: text/plain\r\n");
    EXPECT_EQ(close_flag, 1);
    EXPECT_EQ(Body(client_), "hello") << "the body bytes read with the head are kept";
    EXPECT_EQ(client_->contentType, nullptr) << "document headers are the download's";
}

TEST_F(Replies, ReplyRules) {
    // The last four bytes are the body; the row that sends single bytes cuts them off with size()
    // - 4 to end exactly at the blank line.
    const std::string ok = "HTTP/1.1 200 Fine Day\r\nConnection: keep-alive\r\n\r\nbody";
    static const struct Case {
        const char *name;
        PeerReply reply;
        HttpError result;
        // Stays 0 when the connection ends before a status line was read.
        uint16_t status;
        const char *version;
        const char *statusText;
        const char *headers;
        // An empty string is a body that was set but holds nothing; (null) is one never set. An
        // error status, a redirect or a challenge leaves it null even when the peer sent page
        // bytes.
        const char *body;
        // Follows the Connection line and not the peer's behaviour: it is 0 when the line is
        // absent, even if the peer closes.
        int32_t flag;
    } kCases[] = {
        {"ordinary, connection kept", PeerReply::Http(ok), HttpErrNone, 200, "HTTP/1.1",
         "Fine Day\r", "Connection: keep-alive\r\n", "body", 0},
        // The peer then sends nothing more and keeps the connection open: the
        // call must end at the blank line, not wait for more bytes or the close.
        {"one byte at a time: the call ends at the blank line",
         PeerReply().ReadRequest().SendInPieces(ok.substr(0, ok.size() - 4), 1, 2).Stall(),
         HttpErrNone, 200, "HTTP/1.1", "Fine Day\r", "Connection: keep-alive\r\n", "", 0},
        {"Close in capitals", PeerReply::Http("HTTP/1.0 200 OK\r\nConnection: Close\r\n\r\n"),
         HttpErrNone, 200, "HTTP/1.0", "OK\r", "Connection: Close\r\n", "", 1},
        {"no status version", PeerReply::Http("ICY 200 OK\r\n\r\n"), HttpErrNone, 200, "UNKNOWN",
         "OK\r", "", "", 0},
        {"error status", PeerReply::Http("HTTP/1.1 404 Not Found\r\nA: b\r\n\r\npage"),
         HttpErrStatus, 404, "HTTP/1.1", "Not Found\r", "A: b\r\n", "(null)", 0},
        {"redirect",
         PeerReply::Http("HTTP/1.1 302 Found\r\nLocation: http://other.example/x\r\n\r\n"),
         HttpErrRedirect, 302, "HTTP/1.1", "Found\r", "Location: http://other.example/x\r\n",
         "(null)", 0},
        {"challenge",
         PeerReply::Http("HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"D\"\r\n\r\n"),
         HttpErrAuthRequired, 401, "HTTP/1.1", "No\r", "WWW-Authenticate: Basic realm=\"D\"\r\n",
         "(null)", 0},
        {"407 is a challenge like 401",
         PeerReply::Http(
             "HTTP/1.1 407 Proxy Auth\r\nWWW-Authenticate: Basic realm=\"D\"\r\n\r\npage"),
         HttpErrAuthRequired, 407, "HTTP/1.1", "Proxy Auth\r",
         "WWW-Authenticate: Basic realm=\"D\"\r\n", "(null)", 0},
        {"305 is followed like the other redirects",
         PeerReply::Http("HTTP/1.1 305 Use Proxy\r\nLocation: http://other.example/x\r\n\r\npage"),
         HttpErrRedirect, 305, "HTTP/1.1", "Use Proxy\r", "Location: http://other.example/x\r\n",
         "(null)", 0},
        {"closed inside the header", PeerReply::Http("HTTP/1.1 200 OK\r\nA: b\r\n"),
         HttpErrEmptyDocument, 200, "HTTP/1.1", "OK\r", "(null)", "", 0},
        {"closed without a byte", PeerReply::CloseSilently(), HttpErrEmptyDocument, 0, "(null)",
         "(null)", "(null)", "", 0},
        {"reset", PeerReply().ReadRequest().Reset(), HttpErrConnReset, 0, "(null)", "(null)",
         "(null)", "(null)", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The rows share one client, and those that end early expect status 0 and null fields, so
        // nothing of the previous reply may remain.
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start({c.reply})) << peer.error();
        ASSERT_EQ(Open(Url("http", "docs.example", peer.port())), HttpErrNone);
        ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
        int32_t flag = 0;
        EXPECT_EQ(HttpGetReply(client_, &flag), c.result);
        // Must succeed after failures too, even when the peer reset the connection. The fields
        // checked below outlive the close.
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(client_->statusCode, c.status);
        EXPECT_EQ(Text(client_->replyVersion), c.version);
        EXPECT_EQ(Text(client_->statusText), c.statusText);
        EXPECT_EQ(Text(client_->replyHeaders), c.headers);
        EXPECT_EQ(Body(client_), c.body);
        EXPECT_EQ(flag, c.flag);
        // By the time the redirect is reported, the client already holds the new address in place
        // of the one it asked for.
        if (c.result == HttpErrRedirect) {
            EXPECT_EQ(Text(client_->url), "http://other.example/x");
        }
        // The realm is stored without its quotes: realm="D" gives D.
        if (c.result == HttpErrAuthRequired) {
            EXPECT_EQ(Text(client_->realm), "D");
        }
    }
}

TEST_F(Replies, GetReplyReturnsAtTheBlankLineAndWaitsNoLongerThanTheReadTimeout) {
    // In seconds, as the time limits below show.
    options_.readTimeout = 1;
    // A server that keeps the connection open after the head: the call ends
    // at the blank line, not at the time-out.
    ScriptPeer open;
    ASSERT_TRUE(open.Start({PeerReply().ReadRequest().Send("HTTP/1.1 200 OK\r\n\r\n").Stall()}))
        << open.error();
    ASSERT_EQ(Open(Url("http", "docs.example", open.port())), HttpErrNone);
    ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
    // Taken after the request is out, so connecting and sending don't count.
    auto start = Clock::now();
    // The flag pointer is optional; null is accepted.
    EXPECT_EQ(HttpGetReply(client_, nullptr), HttpErrNone);
    // 900 ms is below the one-second time-out, so a call that had waited for it would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(HttpClose(client_), HttpErrNone);

    // Part of a head, then silence: 7 after about a second.
    ScriptPeer stalled;
    // The status line is complete but the blank line never comes, so there is no end of the head
    // to return at.
    ASSERT_TRUE(stalled.Start({PeerReply().ReadRequest().Send("HTTP/1.1 200 OK\r\n").Stall()}))
        << stalled.error();
    ASSERT_EQ(Open(Url("http", "docs.example", stalled.port())), HttpErrNone);
    ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
    start = Clock::now();
    EXPECT_EQ(HttpGetReply(client_, nullptr), HttpErrIoTimeout);
    // The lower limit shows that the call really waited, with 100 ms left for timer inaccuracy;
    // the upper one leaves room for a slow machine but catches a wait that starts over.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    // A time-out leaves no body at all, unlike a peer that closes inside the header, which leaves
    // an empty one. The client wasn't reset in between, so nothing of the first exchange may
    // remain either.
    EXPECT_EQ(client_->body, nullptr);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
}

TEST_F(Replies, GuardsOfTheExportedPair) {
    int32_t flag = 0;
    EXPECT_EQ(HttpPrepRequest(nullptr), HttpErrInvalidCall);
    EXPECT_EQ(HttpGetReply(nullptr, &flag), HttpErrInvalidCall);
    // Has to run before the first url_parse below, while the client still has no URL.
    EXPECT_EQ(HttpPrepRequest(client_), HttpErrInvalidCall) << "no URL parsed";
    options_.sslEnabled = 0;
    // The parser reports the error but fills in the fields all the same. The two calls after it
    // therefore fail because of the scheme and not, as above, for want of a URL.
    EXPECT_EQ(url_parse("https://docs.example/", client_), HttpErrSslUnsupported);
    EXPECT_EQ(HttpPrepRequest(client_), HttpErrSslUnsupported);
    EXPECT_EQ(HttpGetReply(client_, &flag), HttpErrSslUnsupported);
    options_.sslEnabled = 1;
    ASSERT_EQ(url_parse("http://docs.example/", client_), HttpErrNone);
    // No request was sent, so getting the spool error shows that the file is opened before any
    // reply is read.
    client_->spool = 1;
    client_->spoolPath = TosHeapStrCpy(nullptr, "/nonexistent-dir/spool");
    EXPECT_EQ(HttpGetReply(client_, &flag), HttpErrSpoolFile);
}

}  // namespace
