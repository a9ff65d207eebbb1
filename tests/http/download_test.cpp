// SPDX-License-Identifier: Apache-2.0
// HttpDownload against the scripted peer: the status-line rules and the exits
// that discard the body, the header end however the bytes are split,
// redirects and challenges, spooling with its limit and its failures, the
// read time-out on every wait, memory exhaustion at every allocation, and the
// redacted request line in the log.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc_fault.h"
#include "http_exchange.h"
#include "http/buffer.h"
#include "http/http_request.h"
#include "base/tgwlog.h"
#include "toscore/tos.h"
#include "test_util.h"

namespace {

using tgwtest::Body;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::Text;
using tgwtest::Url;
using Clock = std::chrono::steady_clock;

std::string Random(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto &c : s) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        c = static_cast<char>(seed);
    }
    return s;
}

class Download : public tgwtest::Exchange {
  protected:
    void TearDown() override {
        if (!spool_.empty()) unlink(spool_.c_str());
        Exchange::TearDown();
    }
    // Spools the next download into a fresh file of the test's own.
    void SpoolTo(const std::string &path) {
        client_->spool = 1;
        http_free_text(&client_->spoolPath);
        client_->spoolPath = TosHeapStrCpy(nullptr, path.c_str());
    }
    std::string TempPath() {
        char pattern[] = "/tmp/tgw-spool-XXXXXX";
        int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        close(fd);
        spool_ = pattern;
        return spool_;
    }
    std::string spool_;
};

TEST_F(Download, StatusLineAndHeaderRules) {
    const std::string long_type(5000, 't');
    const std::string long_location = "http://other.example/" + std::string(2000, 'l');
    static const struct Case {
        const char *name;
        std::string reply;
        HttpError result;
        uint16_t status;
        const char *version;
        const char *statusText;
        std::string body;  // "(null)": discarded
        std::string contentType;
        const char *headers;
    } kCases[] = {
        {"document",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
         HttpErrNone, 200, "HTTP/1.0", "200 OK\r", "hello", "text/plain",
         "Content-Type: text/plain\r\nContent-Length: 5\r\n"},
        {"only a blank line after the status", "HTTP/1.1 204 No Content\r\n\r\n", HttpErrNone, 204,
         "HTTP/1.1", "204 No Content\r", "", "(null)", ""},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Type: a/b\n\nbody\n\nmore", HttpErrNone, 200,
         "HTTP/1.0", "200 OK", "body\n\nmore", "a/b", "Content-Type: a/b\n"},
        {"blanks and line feeds before the status line", "\n \t\nHTTP/1.1 200 OK\r\n\r\nx",
         HttpErrNone, 200, "HTTP/1.1", "200 OK\r", "x", "(null)", ""},
        {"401 without a challenge is the document",
         "HTTP/1.0 401 Unauthorized\r\nContent-Type: text/html\r\n\r\n<p>no</p>", HttpErrNone, 401,
         "HTTP/1.0", "401 Unauthorized\r", "<p>no</p>", "text/html", "Content-Type: text/html\r\n"},
        {"302 to a scheme the client does not speak is the document",
         "HTTP/1.0 302 Found\r\nLocation: mailto:web@other.example\r\n\r\nmoved", HttpErrNone, 302,
         "HTTP/1.0", "302 Found\r", "moved", "(null)", "Location: mailto:web@other.example\r\n"},
        {"302 to a relative reference is followed",
         "HTTP/1.0 302 Found\r\nLocation: ../other.html#part\r\n\r\nmoved", HttpErrRedirect, 302,
         "(null)", "(null)", "(null)", "(null)", "Location: ../other.html#part\r\n"},
        {"302 to an over-long URL is not followed",
         "HTTP/1.0 302 Found\r\nLocation: " + long_location + "\r\n\r\nmoved", HttpErrNone, 302,
         "HTTP/1.0", "302 Found\r", "moved", "(null)", nullptr},
        {"an over-long value is cut", "HTTP/1.0 200 OK\r\nContent-Type: " + long_type + "\r\n\r\nx",
         HttpErrNone, 200, "HTTP/1.0", "200 OK\r", "x", long_type.substr(0, kHttpValueSize - 1),
         nullptr},
        {"an empty value is no value", "HTTP/1.0 200 OK\r\nContent-Type:\r\nExpires: never\r\n\r\n",
         HttpErrNone, 200, "HTTP/1.0", "200 OK\r", "", "(null)", nullptr},
        {"a header name inside another is not that header",
         "HTTP/1.0 200 OK\r\nX-Content-Type: a/b\r\n\r\n", HttpErrNone, 200, "HTTP/1.0", "200 OK\r",
         "", "(null)", nullptr},
        {"207 is unknown", "HTTP/1.1 207 Multi-Status\r\n\r\n<x/>", HttpErrBadStatus, 207,
         "HTTP/1.1", "(null)", "(null)", "(null)", "(null)"},
        {"100 is unknown", "HTTP/1.1 100 Continue\r\n\r\n", HttpErrBadStatus, 100, "HTTP/1.1",
         "(null)", "(null)", "(null)", "(null)"},
        {"404 is an error status", "HTTP/1.0 404 Not Found\r\nContent-Type: a/b\r\n\r\npage",
         HttpErrStatus, 404, "HTTP/1.0", "404 Not Found\r", "(null)", "(null)", "(null)"},
        {"407 is a challenge like 401",
         "HTTP/1.0 407 Proxy Auth\r\nWWW-Authenticate: Basic realm=\"Docs\"\r\n\r\npage",
         HttpErrAuthRequired, 407, "HTTP/1.0", "407 Proxy Auth\r", "(null)", "(null)",
         "WWW-Authenticate: Basic realm=\"Docs\"\r\n"},
        {"305 is followed like the other redirects",
         "HTTP/1.0 305 Use Proxy\r\nLocation: http://other.example/x\r\n\r\npage", HttpErrRedirect,
         305, "(null)", "(null)", "(null)", "(null)", "Location: http://other.example/x\r\n"},
        {"no status line: all is body", "hello world\r\n\r\nmore", HttpErrNone, 0, "UNKNOWN",
         "(null)", "hello world\r\n\r\nmore", "(null)", "(null)"},
        {"short reply without status line", "OK", HttpErrNone, 0, "UNKNOWN", "(null)", "OK",
         "(null)", "(null)"},
        {"closed inside \"HTTP/1\"", "HTT", HttpErrEmptyDocument, 0, "(null)", "(null)", "(null)",
         "(null)", "(null)"},
        {"closed inside the header", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Len",
         HttpErrEmptyDocument, 200, "HTTP/1.0", "200 OK\r", "(null)", "text/html",
         "Content-Type: text/html\r\nContent-Len"},
        {"closed inside the status line", "HTTP/1.0 200 O", HttpErrEmptyDocument, 200, "HTTP/1.0",
         "200 O", "(null)", "(null)", ""},
        {"closed before a byte", "", HttpErrEmptyDocument, 0, "(null)", "(null)", "(null)",
         "(null)", "(null)"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        EXPECT_EQ(Fetch(PeerReply::Http(c.reply)), c.result);
        EXPECT_EQ(client_->statusCode, c.status);
        EXPECT_EQ(Text(client_->replyVersion), c.version);
        EXPECT_EQ(Text(client_->statusText), c.statusText);
        EXPECT_EQ(Body(client_), c.body);
        EXPECT_EQ(Text(client_->contentType), c.contentType);
        if (c.headers != nullptr) {
            EXPECT_EQ(Text(client_->replyHeaders), c.headers);
        }
        if (c.result == HttpErrNone && client_->body != nullptr) {
            EXPECT_EQ(client_->body->data[client_->body->length], '\0');
        }
    }
    // A relative reference resolves against the URL asked, fragment dropped.
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(Fetch(PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: ../other.html#part\r\n\r\n"),
                    "/dir/doc"),
              HttpErrRedirect);
    EXPECT_EQ(Text(client_->url), Url("http", "docs.example", client_->port, "/other.html"));
    EXPECT_EQ(Text(client_->requestUri), "/other.html");
    // The URL fields of a redirect that cannot be followed stay empty.
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(
        Fetch(PeerReply::Http("HTTP/1.0 301 Moved\r\nLocation: ftp://docs.example/x\r\n\r\n")),
        HttpErrNone);
    EXPECT_EQ(client_->url, nullptr);
    EXPECT_EQ(client_->host, nullptr);
    EXPECT_EQ(client_->requestUri, nullptr);
    EXPECT_NE(client_->firstUrl, nullptr);
}

TEST_F(Download, TheHeaderEndIsFoundHoweverTheBytesAreSplit) {
    static const char *const kEnds[] = {"\r\n\r\n", "\n\n", "\r\n\n", "\n\r\n"};
    for (const char *end : kEnds) {
        const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: text/plain") + end;
        const std::string reply = head + "body";
        // Every position for CR LF CR LF; around the end for the others.
        const size_t first = std::string(end) == "\r\n\r\n" ? 1 : head.size() - 6;
        for (size_t at = first; at < reply.size(); ++at) {
            SCOPED_TRACE(testing::Message()
                         << "end " << testing::PrintToString(end) << " split at " << at);
            ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
            EXPECT_EQ(Fetch(PeerReply()
                                .ReadRequest()
                                .Send(reply.substr(0, at))
                                .Pause(15)
                                .Send(reply.substr(at))),
                      HttpErrNone);
            EXPECT_EQ(Body(client_), "body");
            EXPECT_EQ(Text(client_->contentType), "text/plain");
            EXPECT_EQ(client_->statusCode, 200);
        }
    }
    // One byte at a time.
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(Fetch(PeerReply().ReadRequest().SendInPieces(
                  "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\nX: y\r\n\r\n0123456789", 1, 1)),
              HttpErrNone);
    EXPECT_EQ(Body(client_), "0123456789");
    EXPECT_EQ(Text(client_->replyHeaders), "Content-Type: a/b\r\nX: y\r\n");
}

TEST_F(Download, AReplyHeaderIsCappedAtOneMebibyte) {
    // Header lines after the status line, below the cap and without end; the
    // endless one stalls after three mebibytes, so a reader without a cap
    // would gather all of it and wait for the time-out.
    const std::string line = "X-Pad: " + std::string(1017, 'p') + "\r\n";
    std::string below, endless;
    while (below.size() + line.size() < static_cast<size_t>(kHttpMaxHeaderSize) - 1024)
        below += line;
    while (endless.size() < 3u * kHttpMaxHeaderSize)
        endless += line;
    options_.readTimeout = 3;
    static const struct {
        const char *name;
        bool getReply;  // HttpPrepRequest and HttpGetReply instead of HttpDownload
        bool endless;
        HttpError result;
    } kCases[] = {
        {"download, below the cap", false, false, HttpErrNone},
        {"download, endless", false, true, HttpErrMaxSize},
        {"HttpGetReply, below the cap", true, false, HttpErrNone},
        {"HttpGetReply, endless", true, true, HttpErrMaxSize},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        PeerReply reply;
        reply.ReadRequest().Send("HTTP/1.0 200 OK\r\n" + (c.endless ? endless : below));
        if (c.endless)
            reply.Stall();
        else
            reply.Send("\r\nbody");
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start({reply})) << peer.error();
        ASSERT_EQ(Open(Url("http", "docs.example", peer.port())), HttpErrNone);
        const auto start = Clock::now();
        HttpError result;
        if (c.getReply) {
            ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
            result = HttpGetReply(client_, nullptr);
        } else {
            result = HttpDownload(client_);
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(result, c.result);
        if (c.endless) {
            EXPECT_LT(ms, 2500) << "ended at the cap, not at the time-out";
            EXPECT_EQ(client_->body, nullptr);
            EXPECT_EQ(client_->replyHeaders, nullptr);
        } else {
            EXPECT_EQ(Text(client_->replyHeaders).size(), below.size());
            if (!c.getReply) {
                EXPECT_EQ(Body(client_), "body");
            }
        }
    }
}

TEST_F(Download, ABinaryBodyArrivesWholeAndTheBufferTriples) {
    const std::string body = Random(3 * 1024 * 1024 + 17, 7);
    ASSERT_EQ(Fetch(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\n" + body)), HttpErrNone);
    ASSERT_NE(client_->body, nullptr);
    ASSERT_EQ(client_->body->length, static_cast<int32_t>(body.size()));
    EXPECT_TRUE(Body(client_) == body);
    EXPECT_EQ(client_->body->data[client_->body->length], '\0');
    int64_t size = 16234;
    while (size < client_->body->length + 1)
        size *= 3;
    EXPECT_EQ(client_->body->size, size);
}

TEST_F(Download, AnAnnouncedSizeSizesTheBodyButNeverDelimitsIt) {
    // The body is read to the close whatever Content-Length says; a usable
    // value makes the buffer exactly that big, a longer body grows from there
    // by tripling, and a value that is not a plain number changes nothing.
    const std::string body = Random(200000, 3);
    static const struct {
        const char *name;
        std::string length;  // the Content-Length value, empty: no header
        size_t sent;         // body bytes the server sends
        int64_t size;        // the body buffer's size afterwards
    } kCases[] = {
        {"exact", "200000", 200000, 200001},
        {"split across reads", "100000", 100000, 100001},
        {"shorter than announced", "200000", 1000, 200001},
        {"longer than announced", "50000", 200000, 50001 * 9},
        {"none", "", 200000, 16234 * 27},
        {"not a number", "12ab", 200000, 16234 * 27},
        {"negative", "-5", 200000, 16234 * 27},
        {"beyond a buffer", "99999999999", 200000, 16234 * 27},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        std::string head = "HTTP/1.0 200 OK\r\n";
        if (!c.length.empty()) head += "Content-Length: " + c.length + "\r\n";
        const std::string sent = body.substr(0, c.sent);
        ASSERT_EQ(Fetch(PeerReply().ReadRequest().Send(head + "\r\n").SendInPieces(sent, 7000, 0)),
                  HttpErrNone);
        ASSERT_NE(client_->body, nullptr);
        EXPECT_TRUE(Body(client_) == sent);
        EXPECT_EQ(client_->body->size, c.size);
        EXPECT_EQ(client_->body->data[client_->body->length], '\0');
    }
}

TEST_F(Download, HeadRequestGivesTheHeaderAndAnEmptyBody) {
    client_->headOnly = 1;
    std::string request;
    ASSERT_EQ(
        Fetch(PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"), "/doc", &request),
        HttpErrNone);
    EXPECT_EQ(request.rfind("HEAD /doc HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_EQ(Body(client_), "");
    EXPECT_EQ(Text(client_->contentLength), "1234");
}

TEST_F(Download, RedirectsHoldTheNewUrlAndKeepCredentialsOnTheSameServerOnly) {
    static const struct {
        const char *name;
        const char *host;      // of the Location (same port)
        const char *userinfo;  // in the Location, or ""
        const char *sent;      // Authorization line of the next request, or null
    } kCases[] = {
        {"same server keeps them", "docs.example", "", "Authorization: Basic dTpw\r\n"},
        {"another host drops them", "other.example", "", nullptr},
        {"the new URL's own win", "other.example", "x:y@", "Authorization: Basic eDp5\r\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start({})) << peer.error();
        const std::string location = std::string("http://") + c.userinfo + c.host + ":" +
                                     std::to_string(peer.port()) + "/next.html";
        const std::string head = "Content-Location: /elsewhere\r\nLocation: " + location + "\r\n";
        peer.Add(PeerReply::Http("HTTP/1.0 302 Found\r\n" + head + "\r\nmoved"));
        peer.Add(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nthere"));
        const std::string first = Url("http", "u:p@docs.example", peer.port(), "/a.html");
        ASSERT_EQ(Open(first), HttpErrNone);
        client_->realm = TosHeapStrCpy(nullptr, "Docs");
        client_->authScheme = TosHeapStrCpy(nullptr, "Basic");
        client_->addedHeaders = TosHeapStrCpy(nullptr, "Cookie: c=1\r\nX-Keep: 1\r\n");
        EXPECT_EQ(HttpDownload(client_), HttpErrRedirect);
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(Text(client_->firstUrl), first);
        EXPECT_EQ(Text(client_->url), location) << "the Location, not the Content-Location";
        EXPECT_EQ(Text(client_->host), c.host);
        EXPECT_EQ(Text(client_->replyHeaders), head);
        EXPECT_EQ(client_->body, nullptr);
        EXPECT_EQ(client_->statusText, nullptr);
        EXPECT_EQ(client_->replyVersion, nullptr);
        const bool sameServer = std::string(c.host) == "docs.example";
        EXPECT_EQ(client_->realm != nullptr, sameServer);

        ASSERT_EQ(HttpOpen(client_), HttpErrNone);
        EXPECT_EQ(HttpDownload(client_), HttpErrNone);
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(Body(client_), "there");
        const std::string sent = peer.Received(1);
        EXPECT_EQ(sent.rfind("GET /next.html HTTP/1.0\r\n", 0), 0u) << sent;
        if (c.sent != nullptr)
            EXPECT_NE(sent.find(c.sent), std::string::npos) << sent;
        else
            EXPECT_EQ(sent.find("Authorization"), std::string::npos) << sent;
        // The added Cookie line stays with its server; other lines go on.
        EXPECT_EQ(sent.find("Cookie: c=1\r\n") != std::string::npos, sameServer) << sent;
        EXPECT_NE(sent.find("X-Keep: 1\r\n"), std::string::npos) << sent;
    }
}

TEST_F(Download, ARedirectToHttpsThatMayNotBeFollowedIsReadToItsEnd) {
    // url_parse fills the fields with the https URL and reports 14; the
    // reply is then the document, still read from the plain connection.
    options_.sslEnabled = 0;
    EXPECT_EQ(Fetch(PeerReply::Http(
                  "HTTP/1.0 301 Moved\r\nLocation: https://other.example/x\r\n\r\nmoved here")),
              HttpErrNone);
    EXPECT_EQ(Body(client_), "moved here");
    EXPECT_EQ(client_->scheme, 2);
    EXPECT_EQ(Text(client_->url), "https://other.example/x");
}

TEST_F(Download, AChallengeGivesNineThenTenOnTheSameClient) {
    const std::string challenge =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Docs\"\r\n\r\nlogin page";
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(challenge), PeerReply::Http(challenge)}))
        << peer.error();
    ASSERT_EQ(Open(Url("http", "docs.example", peer.port())), HttpErrNone);
    EXPECT_EQ(HttpDownload(client_), HttpErrAuthRequired);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(Text(client_->realm), "Docs");
    EXPECT_EQ(Text(client_->authScheme), "Basic");
    EXPECT_EQ(Text(client_->replyHeaders), "WWW-Authenticate: Basic realm=\"Docs\"\r\n");
    EXPECT_EQ(client_->body, nullptr);
    EXPECT_EQ(client_->ntlm, 0);

    // The answer, as the request loop gives it; the server refuses it.
    client_->user = TosHeapStrCpy(nullptr, "u");
    client_->password = TosHeapStrCpy(nullptr, "p");
    client_->sendAuth = 1;
    ASSERT_EQ(HttpOpen(client_), HttpErrNone);
    EXPECT_EQ(HttpDownload(client_), HttpErrAuthFailed);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(client_->body, nullptr);
    EXPECT_NE(peer.Received(1).find("Authorization: Basic dTpw\r\n"), std::string::npos);
}

TEST_F(Download, ChallengeForms) {
    // The parameters' area takes 127 characters, 7 of them realm=".
    static const std::string kCutRealm(kHttpTokenSize - 1 - 7, 'd');
    static const struct {
        const char *name;
        uint16_t status;
        std::string headers;
        HttpError result;
        const char *realm;
        const char *scheme;
        uint8_t ntlm;
    } kCases[] = {
        {"over-long parameters are cut to their area", 401,
         "WWW-Authenticate: Basic realm=\"" + std::string(200, 'd') + "\"\r\n", HttpErrAuthRequired,
         kCutRealm.c_str(), "Basic", 0},
        {"quoted realm", 401, "WWW-Authenticate: Basic realm=\"Docs\"\r\n", HttpErrAuthRequired,
         "Docs", "Basic", 0},
        {"407 alike", 407, "WWW-Authenticate: Basic realm=\"Docs\"\r\n", HttpErrAuthRequired,
         "Docs", "Basic", 0},
        {"letter case of the name", 401, "www-authenticate: basic realm=\"Docs\"\r\n",
         HttpErrAuthRequired, "Docs", "Basic", 0},
        {"a further parameter", 401,
         "WWW-Authenticate: Basic realm=\"Docs\", charset=\"UTF-8\"\r\n", HttpErrAuthRequired,
         "Docs", "Basic", 0},
        {"realm not first", 401, "WWW-Authenticate: Basic charset=\"UTF-8\", realm=\"Docs\"\r\n",
         HttpErrAuthRequired, "Docs", "Basic", 0},
        {"unquoted realm", 401, "WWW-Authenticate: Basic realm=Docs\r\n", HttpErrAuthRequired,
         "Docs", "Basic", 0},
        {"NTLM alone marks the client", 401, "WWW-Authenticate: NTLM\r\n", HttpErrAuthRequired, "",
         "NTLM", 1},
        {"Negotiate then NTLM", 401,
         "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n",
         HttpErrAuthRequired, "", "NTLM", 1},
        {"Basic offered beside NTLM", 401,
         "WWW-Authenticate: NTLM\r\nWWW-Authenticate: Basic realm=\"R\"\r\n", HttpErrAuthRequired,
         "", "Basic", 0},
        {"another scheme as sent", 401, "WWW-Authenticate: Digest realm=\"x\", nonce=\"1\"\r\n",
         HttpErrAuthRequired, "x", "Digest", 0},
        {"no challenge header", 401, "Content-Type: text/html\r\n", HttpErrNone, nullptr, nullptr,
         0},
        {"no scheme word", 401, "WWW-Authenticate: \r\nX: y\r\n", HttpErrNone, nullptr, nullptr, 0},
        {"a header that only ends in the name", 401, "X-WWW-Authenticate: Basic realm=\"R\"\r\n",
         HttpErrNone, nullptr, nullptr, 0},
        {"not a challenge status", 403, "WWW-Authenticate: Basic realm=\"Docs\"\r\n", HttpErrNone,
         nullptr, nullptr, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        client_->statusCode = c.status;
        EXPECT_EQ(http_apply_challenge(client_, c.headers.c_str()), c.result);
        EXPECT_EQ(Text(client_->realm), Text(c.realm));
        EXPECT_EQ(Text(client_->authScheme), Text(c.scheme));
        EXPECT_EQ(client_->ntlm, c.ntlm);
    }
}

TEST_F(Download, NtlmMarksTheClientAndLaterRequestsSendNothing) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n")}))
        << peer.error();
    ASSERT_EQ(Open(Url("http", "docs.example", peer.port())), HttpErrNone);
    EXPECT_EQ(HttpDownload(client_), HttpErrAuthRequired);
    EXPECT_EQ(client_->ntlm, 1);
    EXPECT_EQ(Text(client_->authScheme), "NTLM");
    EXPECT_EQ(HttpPrepRequest(client_), HttpErrNone) << "sends nothing on the open connection";
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(peer.Received(0).find("GET", 1), std::string::npos) << "one request only";
    EXPECT_EQ(HttpOpen(client_), HttpErrNtlm);
    EXPECT_EQ(HttpDownload(client_), HttpErrSocket) << "a marked client reads nothing";
    EXPECT_EQ(client_->body, nullptr);
}

TEST_F(Download, SpoolingKeepsTheBodyUpToTheReadThatPassesTheLimit) {
    static const struct {
        const char *name;
        size_t body;
        uint32_t limit;
    } kCases[] = {
        {"300000 bytes, limit 100000", 300000, 100000},
        {"below the limit", 50000, 100000},
        {"default limit", 1500000, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        options_.maxDownloadSize = c.limit;
        const std::string path = TempPath();
        SpoolTo(path);
        const std::string body = Random(c.body, 11);
        ASSERT_EQ(Fetch(PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Type: a/b\r\n\r\n" + body)),
                  HttpErrNone);
        const std::string got = tgwtest::FileText(path);
        const size_t limit = c.limit > 0 ? c.limit : 1048576;
        if (c.body <= limit) {
            EXPECT_EQ(got.size(), body.size());
        } else {
            EXPECT_GT(got.size(), limit);
            EXPECT_LE(got.size(), limit + kHttpReadMax);
        }
        EXPECT_TRUE(got == body.substr(0, got.size())) << "the file holds a prefix of the body";
        EXPECT_EQ(client_->body, nullptr) << "nothing in memory";
        EXPECT_EQ(Text(client_->contentType), "a/b");
        unlink(path.c_str());
    }
}

TEST_F(Download, AnExistingSpoolFileIsReplacedOnlyByADocument) {
    options_.readTimeout = 1;
    static const struct {
        const char *name;
        PeerReply reply;
        HttpError result;
        const char *file;  // the file's text afterwards
    } kCases[] = {
        {"no answer", PeerReply().ReadRequest().Stall(), HttpErrIoTimeout, "old content"},
        {"closed inside the head",
         PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Type: a/b\r\n"),
         HttpErrEmptyDocument, "old content"},
        {"error status", PeerReply::Http("HTTP/1.0 404 Not Found\r\n\r\nno such page"),
         HttpErrStatus, "old content"},
        {"redirect",
         PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: http://other.example/x\r\n\r\nmoved"),
         HttpErrRedirect, "old content"},
        {"challenge",
         PeerReply::Http("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\nlogin"),
         HttpErrAuthRequired, "old content"},
        {"document", PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nnew"), HttpErrNone, "new"},
        {"no status line", PeerReply::Http("plain text"), HttpErrNone, "plain text"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const std::string path = TempPath();
        std::ofstream(path) << "old content";
        SpoolTo(path);
        EXPECT_EQ(Fetch(c.reply), c.result);
        EXPECT_EQ(tgwtest::FileText(path), c.file);
        unlink(path.c_str());
    }
}

TEST_F(Download, SpoolFileFailures) {
    const std::string log_before = tgwtest::ChannelLog();
    SpoolTo("/nonexistent-dir/spool");
    std::string request;
    EXPECT_EQ(Fetch(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nx"), "/doc", &request),
              HttpErrSpoolFile);
    EXPECT_EQ(request.rfind("GET /doc", 0), 0u) << "the request went out first";
    EXPECT_EQ(client_->statusCode, 200) << "the file is made once the head shows a document";
    EXPECT_NE(
        tgwtest::ChannelLog().find("Could not open file to write for spooling", log_before.size()),
        std::string::npos);

    // A file that takes fewer bytes than it is given: 22, not a cut document.
    for (size_t size : {size_t{10}, size_t{300000}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        SpoolTo("/dev/full");
        testing::internal::CaptureStdout();
        HttpError result = Fetch(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\n" + Random(size, 3)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, HttpErrSpoolFile);
        EXPECT_NE(out.find("HTTP fwrite"), std::string::npos) << out;
    }
}

TEST_F(Download, EveryWaitForDataEndsAtTheReadTimeout) {
    options_.readTimeout = 1;
    static const struct {
        const char *name;
        const char *sent;
    } kCases[] = {
        {"no byte", ""},
        {"part of the status line", "HTTP/1.0 2"},
        {"part of the header", "HTTP/1.0 200 OK\r\nContent-Type: a/b\r\n"},
        {"part of the body", "HTTP/1.0 200 OK\r\n\r\nthe first part of the body"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(PeerReply().ReadRequest().Send(c.sent).Stall()), HttpErrIoTimeout);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(4));
        EXPECT_EQ(client_->body, nullptr);
    }
    // A body that keeps coming, slower than in one second but never
    // stalling that long, is read to its end.
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(Fetch(PeerReply()
                        .ReadRequest()
                        .Send("HTTP/1.0 200 OK\r\n\r\n")
                        .SendInPieces("abcdefgh", 2, 400)),
              HttpErrNone);
    EXPECT_EQ(Body(client_), "abcdefgh");
}

// The head must come whole within one read time-out of the request: a
// server that trickles it, each byte well within the time-out, is cut off
// after about one time-out, in the status line as in the header.
TEST_F(Download, ATrickledHeadEndsAtTheReadTimeout) {
    options_.readTimeout = 1;
    const std::string header = "X-Slow: " + std::string(40, 's') + "\r\n";
    static const struct {
        const char *name;
        std::string before;  // sent at once
        std::string trickled;
    } kCases[] = {
        {"the status line", "", "HTTP/1.0 200 OK\r\n" + header + "\r\nbody"},
        {"the header", "HTTP/1.0 200 OK\r\n", header + header + "\r\nbody"},
        {"a redirect's header", "HTTP/1.0 302 Found\r\nLocation: /b\r\n", header + "\r\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(PeerReply().ReadRequest().Send(c.before).SendInPieces(c.trickled, 1, 50)),
                  HttpErrIoTimeout);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::milliseconds(2500));
        EXPECT_EQ(client_->body, nullptr);
    }
}

TEST_F(Download, ARequestThatThePeerNeverReadsEndsAtTheReadTimeout) {
    // Added headers far beyond what both sockets buffer: the rest of the
    // request waits for room that a peer which never reads never makes.
    options_.readTimeout = 1;
    const std::string fill = "X-Fill: " + std::string(8 << 20, 'f') + "\r\n";
    client_->addedHeaders = TosHeapStrCpy(nullptr, fill.c_str());
    ASSERT_NE(client_->addedHeaders, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(Fetch(PeerReply().Pause(8000)), HttpErrIoTimeout);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 4000) << "bounded by readTimeout, not by the peer";
    EXPECT_EQ(client_->body, nullptr);
}

TEST_F(Download, AResetDiscardsTheBody) {
    EXPECT_EQ(
        Fetch(PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\npart").Pause(50).Reset()),
        HttpErrSocket);
    EXPECT_EQ(client_->body, nullptr);
}

TEST_F(Download, MemoryExhaustionAtEveryAllocationEndsInTheDocumentOrTwo) {
    const std::string body = Random(200000, 5);
    const std::string reply =
        "HTTP/1.0 302 Found\r\nLocation: ftp://docs.example/relative\r\nContent-Type: a/b\r\n\r\n" +
        body;
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({})) << peer.error();
    peer.SetDefault(PeerReply::Http(reply));
    const std::string url = Url("http", "u:p@docs.example", peer.port(), "/doc");
    const int32_t allocations = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        ASSERT_EQ(Open(url), HttpErrNone);
        run.Arm();
        HttpError result = HttpDownload(client_);
        run.Disarm();
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        if (run.counting()) {
            ASSERT_EQ(result, HttpErrNone);
        }
        if (result == HttpErrNone) {
            // Only the reply fields that the rules never fail on may be
            // missing; the document itself is whole.
            EXPECT_TRUE(Body(client_) == body);
        } else {
            EXPECT_EQ(result, HttpErrNoMemory);
            EXPECT_EQ(client_->body, nullptr);
        }
    });
    EXPECT_GE(allocations, 10) << "request, buffers, texts, two growths";
}

TEST_F(Download, TheLoggedRequestHidesCredentialsAndCookieValues) {
    const int32_t level = TDiagGetLogLevel(TDIAG_CHANNEL_TGW);
    TDiagSetLogLevel(2);
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nx")})) << proxy.error();
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = proxy.port();
    options_.proxyUser = const_cast<char *>("pu");
    options_.proxyPassword = const_cast<char *>("pp");
    const std::string before = tgwtest::ChannelLog();
    ASSERT_EQ(Open("http://u:s3cret@docs.example/x"), HttpErrNone);
    client_->cookieHeader = const_cast<char *>("Cookie: sid=c00kie; theme=dark\r\n");
    EXPECT_EQ(HttpDownload(client_), HttpErrNone);
    client_->cookieHeader = nullptr;
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    TDiagSetLogLevel(level);

    const std::string wire = proxy.Received(0);
    EXPECT_NE(wire.find("GET http://u:s3cret@docs.example/x HTTP/1.0\r\n"), std::string::npos);
    EXPECT_NE(wire.find("Authorization: Basic dTpzM2NyZXQ=\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("Cookie: sid=c00kie; theme=dark\r\n"), std::string::npos) << wire;

    const std::string log = tgwtest::ChannelLog().substr(before.size());
    const size_t at = log.find("Sending header:  GET http://u:***@docs.example/x HTTP/1.0");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(" 2 inet "), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: Basic ***", at), std::string::npos) << log;
    EXPECT_NE(log.find("Proxy-Authorization: Basic ***", at), std::string::npos) << log;
    EXPECT_NE(log.find("Cookie: sid=***; theme=***", at), std::string::npos) << log;
    for (const char *secret : {"s3cret", "dTpzM2NyZXQ=", "cHU6cHA=", "c00kie", "dark"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
}

TEST_F(Download, Guards) {
    EXPECT_EQ(HttpDownload(nullptr), HttpErrInvalidCall);
    const std::string before = tgwtest::ChannelLog();
    options_.sslEnabled = 0;
    EXPECT_EQ(url_parse("https://docs.example/x", client_), HttpErrSslUnsupported);
    EXPECT_EQ(HttpDownload(client_), HttpErrSslUnsupported);
    EXPECT_NE(tgwtest::ChannelLog().find("SSL not configured for HTTP client", before.size()),
              std::string::npos);
    options_.sslEnabled = 1;
    ASSERT_EQ(url_parse("http://docs.example/x", client_), HttpErrNone);
    EXPECT_EQ(HttpDownload(client_), HttpErrInvalidCall) << "no connection to write to";
    EXPECT_NE(
        tgwtest::ChannelLog().find("Cannot write to socket: http://docs.example/x", before.size()),
        std::string::npos);
}

}  // namespace
