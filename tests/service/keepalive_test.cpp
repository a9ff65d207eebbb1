// SPDX-License-Identifier: Apache-2.0
// HEAD requests that keep their connections (HttpService with kept
// connections) against the scripted peer: which replies let a connection be
// used again, which close it, the one retry on a fresh connection when a kept
// one fails before its reply, and what stays as it was (GET, a HEAD retried
// as GET, another origin).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "http/connections.h"
#include "http/http_base.h"
#include "service_fixture.h"

namespace svctest {
namespace {

const std::string kOk11 =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\n";

std::string Head11(const std::string &status, const std::string &headers = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

// A peer that would answer a second request on the connection too, so that
// only the client decides whether the connection serves again.
PeerReply Willing(const std::string &first) {
    return PeerReply().ReadRequest().Send(first).ReadRequest().Send(kOk11);
}

class KeepAlive : public Service {
  protected:
    // A HEAD of url through kept.
    HttpError Head(const std::string &url, HttpKeptConnections *kept) {
        client_->headOnly = 1;
        return HttpService(url.c_str(), client_, &app_, nullptr, nullptr, kept);
    }
};

// Two HEADs of one document, one after the other, through the same kept
// connections; the peer plays one script per connection it accepts.
TEST_F(KeepAlive, WhichRepliesLetTheConnectionServeTheNextHead) {
    static const struct Row {
        const char *name;
        std::vector<PeerReply> script;
        int pauseMs;  // between the two HEADs
        uint32_t readTimeout;
        HttpError first, second;
        size_t connections;   // accepted by the peer
        size_t headsOnFirst;  // requests the first connection got
        uint32_t reused;
    } kRows[] = {
        {"HTTP/1.1 keeps it",
         {PeerReply().ReadRequest().Send(kOk11).ReadRequest().Send(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         1,
         2,
         1},
        {"HTTP/1.0 with Connection: keep-alive keeps it",
         {PeerReply()
              .ReadRequest()
              .Send("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n")
              .ReadRequest()
              .Send(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         1,
         2,
         1},
        {"HTTP/1.1 with Connection: close",
         {Willing(Head11("200 OK", "Connection: close\r\n")), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"HTTP/1.1 with close in a list",
         {Willing(Head11("200 OK", "Connection: upgrade, Close\r\n")), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"HTTP/1.0 without keep-alive",
         {Willing("HTTP/1.0 200 OK\r\n\r\n"), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"a body after the HEAD reply",
         {Willing(kOk11 + "doc"), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"a body a moment after the HEAD reply",
         {PeerReply().ReadRequest().Send(kOk11).Pause(20).Send("doc"), PeerReply::Http(kOk11)},
         200,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"the server closed the idle connection",
         {PeerReply::Http(kOk11), PeerReply::Http(kOk11)},
         200,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         1,
         0},
        {"closed at the next request: sent again on a new one",
         {PeerReply().ReadRequest().Send(kOk11).ReadRequest(), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         2,
         1},
        {"reset at the next request: sent again on a new one",
         {PeerReply().ReadRequest().Send(kOk11).ReadRequest().Reset(), PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrNone,
         2,
         2,
         1},
        {"silent at the next request: sent again after the time-out",
         {PeerReply().ReadRequest().Send(kOk11).ReadRequest().Stall(), PeerReply::Http(kOk11)},
         0,
         1,
         HttpErrNone,
         HttpErrNone,
         2,
         2,
         1},
        {"part of the next reply, then the close: not sent again",
         {PeerReply().ReadRequest().Send(kOk11).ReadRequest().Send("HTTP/"),
          PeerReply::Http(kOk11)},
         0,
         5,
         HttpErrNone,
         HttpErrEmptyDocument,
         1,
         2,
         1},
        {"a head that stalls: closed, the next HEAD on a new one",
         {PeerReply().ReadRequest().Send("HTTP/1.1 200 OK\r\n").Stall(), PeerReply::Http(kOk11)},
         0,
         1,
         HttpErrIoTimeout,
         HttpErrNone,
         2,
         1,
         0},
    };
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start(row.script)) << peer.error();
        options_.readTimeout = row.readTimeout;
        const std::string url = Url(peer.port(), "/a");
        {
            HttpKeptConnections kept;
            EXPECT_EQ(Head(url, &kept), row.first);
            if (row.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(row.pauseMs));
            EXPECT_EQ(Head(url, &kept), row.second);
            EXPECT_EQ(kept.reused(), row.reused);
        }  // the kept connections close here, and the peer's connections end
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        EXPECT_EQ(peer.Accepted(), row.connections);
        const std::string first = peer.Received(0);
        EXPECT_EQ(Occurrences(first, "HEAD /a HTTP/1.1\r\n"), row.headsOnFirst) << first;
        EXPECT_EQ(first.substr(0, first.find("\r\n\r\n") + 4),
                  std::string("HEAD /a HTTP/1.1\r\nUser-Agent: ") + kHttpDefaultUserAgent +
                      "\r\nHost: docs.example:" + std::to_string(peer.port()) +
                      "\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n");
        peer.Stop();
    }
}

// What keeps its own connection: a GET (HTTP/1.0, a fresh connection each),
// a HEAD retried as GET, and a HEAD to another origin; the answer to a
// challenge goes on the challenged connection.
TEST_F(KeepAlive, WhatGoesOnWhichConnection) {
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(PeerReply::Http(kOk11 + "doc"));  // GET
    peer.Add(PeerReply::Http(kOk11 + "doc"));  // GET
    // HEAD challenged, answered on the same connection; then a HEAD of
    // other.example, which is another origin.
    peer.Add(PeerReply()
                 .ReadRequest()
                 .Send(Head11("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Docs\"\r\n"))
                 .ReadRequest()
                 .Send(kOk11));
    peer.Add(PeerReply::Http(kOk11));
    // HEAD answered 405: retried as GET on a fresh connection.
    peer.Add(PeerReply::Http(Head11("405 Method Not Allowed")));
    peer.Add(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\ndoc"));
    Login login;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;
    {
        HttpKeptConnections kept;
        for (int i = 0; i < 2; ++i) {
            client_->headOnly = 0;
            EXPECT_EQ(HttpService(Url(port, "/g").c_str(), client_, &app_, nullptr, nullptr, &kept),
                      HttpErrNone);
            EXPECT_EQ(tgwtest::Body(client_), "doc");
        }
        EXPECT_EQ(Head(Url(port, "/h"), &kept), HttpErrNone);
        EXPECT_EQ(login.calls, 1);
        EXPECT_EQ(Head(Url(port, "/o", "other.example"), &kept), HttpErrNone);
        EXPECT_EQ(Head(Url(port, "/m"), &kept), HttpErrNone);
        EXPECT_EQ(client_->headOnly, 0);
        EXPECT_EQ(kept.reused(), 1u);
    }
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    ASSERT_EQ(peer.Accepted(), 6u);
    for (size_t i : {0, 1}) {
        EXPECT_EQ(RequestLine(peer.Received(i)), "GET /g HTTP/1.0");
        EXPECT_EQ(peer.Received(i).find("Connection:"), std::string::npos);
    }
    const std::string challenged = peer.Received(2);
    EXPECT_EQ(Occurrences(challenged, "HEAD /h HTTP/1.1\r\n"), 2u) << challenged;
    EXPECT_EQ(Occurrences(challenged, "Authorization: Basic dTpw\r\n"), 1u) << challenged;
    EXPECT_EQ(RequestLine(peer.Received(3)), "HEAD /o HTTP/1.1");
    EXPECT_NE(peer.Received(3).find("Host: other.example:"), std::string::npos);
    EXPECT_EQ(RequestLine(peer.Received(4)), "HEAD /m HTTP/1.1");
    EXPECT_EQ(RequestLine(peer.Received(5)), "GET /m HTTP/1.0");
}

}  // namespace
}  // namespace svctest
