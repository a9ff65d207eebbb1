// SPDX-License-Identifier: Apache-2.0
// The scripted peer itself, driven with plain sockets: replies in pieces,
// resets, stalls, the default reply and the relay of a proxy tunnel. Later
// tests rely on these behaviours to exercise the client's reading rules.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "script_peer.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

void SendText(int fd, const std::string &s) {
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

// Reads until the end of the stream; each element is what one read returned.
std::vector<std::string> ReadAll(int fd, int *error) {
    std::vector<std::string> reads;
    char buf[4096];
    *error = 0;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
            *error = ETIMEDOUT;
            break;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) *error = errno;
        if (n <= 0) break;
        reads.emplace_back(buf, static_cast<size_t>(n));
    }
    return reads;
}

std::string Join(const std::vector<std::string> &parts) {
    std::string all;
    for (const auto &p : parts)
        all += p;
    return all;
}

TEST(ScriptPeer, PlaysRepliesInOrderAndRecordsRequests) {
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\nbody";
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start(
        {PeerReply::Http("first"), PeerReply().ReadRequest().SendInPieces(reply, 5, 40)}))
        << peer.error();
    int error;
    int a = tgwtest::DialLoopback(peer.port());
    ASSERT_GE(a, 0);
    SendText(a, "GET /a HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Join(ReadAll(a, &error)), "first");
    EXPECT_EQ(error, 0) << "a clean end of stream";
    close(a);

    int b = tgwtest::DialLoopback(peer.port());
    ASSERT_GE(b, 0);
    SendText(b, "GET /b HTTP/1.0\r\n");
    SendText(b, "X: y\r\n\r\n");
    std::vector<std::string> reads = ReadAll(b, &error);
    EXPECT_EQ(Join(reads), reply);
    EXPECT_GE(reads.size(), 3u) << "pieces with pauses arrive in separate reads";
    close(b);

    int c = tgwtest::DialLoopback(peer.port());  // beyond the script: read the request and close
    ASSERT_GE(c, 0);
    SendText(c, "HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Join(ReadAll(c, &error)), "");
    close(c);

    EXPECT_EQ(peer.Received(0), "GET /a HTTP/1.0\r\n\r\n");
    EXPECT_EQ(peer.Received(1), "GET /b HTTP/1.0\r\nX: y\r\n\r\n");
    EXPECT_EQ(peer.Received(2), "HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(peer.Accepted(), 3u);
}

TEST(ScriptPeer, ResetsAndStalls) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply().ReadRequest().Send("partial").Reset(),
                            PeerReply().ReadRequest().Send("HTTP/1.0 200").Stall()}))
        << peer.error();
    int error;
    int a = tgwtest::DialLoopback(peer.port());
    SendText(a, "GET / HTTP/1.0\r\n\r\n");
    std::string got = Join(ReadAll(a, &error));
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_TRUE(got.empty() || got == "partial") << got;
    close(a);

    int b = tgwtest::DialLoopback(peer.port());
    SendText(b, "GET / HTTP/1.0\r\n\r\n");
    char buf[64];
    ASSERT_EQ(recv(b, buf, sizeof buf, 0), 12);
    pollfd p = {b, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "a stalled peer sends nothing more";
    auto start = std::chrono::steady_clock::now();
    close(b);  // the stall ends when the client goes
    EXPECT_EQ(peer.Received(1, 3000), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ScriptPeer, RelaysATunnelAfterAnsweringConnect) {
    ScriptPeer origin;
    ASSERT_TRUE(origin.Start({PeerReply().ReadRequest().Send("pong")})) << origin.error();
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply()
                                 .ReadRequest()
                                 .Send("HTTP/1.0 200 Connection established\r\n\r\n")
                                 .Relay(origin.port())}))
        << proxy.error();
    int fd = tgwtest::DialLoopback(proxy.port());
    const std::string connect = "CONNECT docs.example:443 HTTP/1.0\r\n\r\n";
    SendText(fd, connect);
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n), "HTTP/1.0 200 Connection established\r\n\r\n");
    SendText(fd, "ping\r\n\r\n");
    int error;
    EXPECT_EQ(Join(ReadAll(fd, &error)), "pong");
    close(fd);
    EXPECT_EQ(origin.Received(0), "ping\r\n\r\n");
    EXPECT_EQ(proxy.Received(0), connect + "ping\r\n\r\n");
}

}  // namespace
