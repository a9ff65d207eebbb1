// SPDX-License-Identifier: Apache-2.0
// Connections against the scripted peer on loopback: direct, through a proxy
// (plain for http, a CONNECT tunnel for https), and every failure that
// HttpOpen maps to a code. Test host names are entered into the host cache
// first, so no test ever asks a resolver about a name outside this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "alloc_fault.h"
#include "client_fixture.h"
#include "http/dncache.h"
#include "http/http.h"
#include "http/socket.h"
#include "script_peer.h"
#include "test_util.h"
#include "toscore/tos.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::Seed;
using tgwtest::Text;
using tgwtest::Url;

using Connections = tgwtest::ClientTest;

TEST_F(Connections, DirectConnectionCarriesBytesBothWays) {
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello";
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(reply)})) << peer.error();
    ASSERT_EQ(Open(Url("http", "127.0.0.1", peer.port(), "/doc")), HttpErrNone);
    ASSERT_GE(client_->socket, 0);
    EXPECT_EQ(fcntl(client_->socket, F_GETFL) & O_NONBLOCK, 0) << "the socket is blocking again";

    const std::string request = "GET /doc HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(SocketWrite(client_, request.data(), static_cast<int32_t>(request.size())),
              HttpErrNone);
    std::string got;
    char buf[4096];
    int32_t n, error = 0;
    while ((n = SocketRead(client_->socket, buf, sizeof buf, &error)) > 0)
        got.append(buf, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, reply);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(peer.Received(0), request);
}

TEST_F(Connections, HttpThroughAProxyConnectsToTheProxyAndSendsNothing) {
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply::CloseSilently()})) << proxy.error();
    Seed("docs.example");
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = proxy.port();
    options_.proxyUser = const_cast<char *>("u");
    options_.proxyPassword = const_cast<char *>("p");
    ASSERT_EQ(Open("http://docs.example/page.html"), HttpErrNone);
    EXPECT_EQ(client_->useProxy, 1);
    EXPECT_GE(client_->socket, 0);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(proxy.Received(0), "") << "no CONNECT for http; the request line names the URL";
    proxy.Stop();
    EXPECT_EQ(proxy.Accepted(), 1u);
}

TEST_F(Connections, AHostInNoProxyIsReachedDirectly) {
    ScriptPeer origin;
    ASSERT_TRUE(origin.Start({PeerReply::CloseSilently()})) << origin.error();
    Seed("intranet");
    char entry[] = "Intranet";
    char *noProxy[] = {entry, nullptr};
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = tgwtest::UnusedLoopbackPort();
    options_.noProxy = noProxy;
    ASSERT_EQ(Open(Url("http", "intranet", origin.port())), HttpErrNone);
    EXPECT_EQ(client_->useProxy, 0);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    origin.Stop();
    EXPECT_EQ(origin.Accepted(), 1u);
}

// What a client sent after its request head: nothing, or the start of a TLS
// handshake (a handshake record, type 22, of TLS 1.x).
bool NothingOrTlsHandshake(const std::string &rest) {
    return rest.empty() || (rest.size() >= 3 && rest[0] == '\x16' && rest[1] == '\x03');
}

TEST_F(Connections, HttpsThroughAProxySendsExactlyTheConnectRequest) {
    static const struct {
        const char *user;
        const char *password;
        const char *url;
        const char *request;
    } kCases[] = {
        {"u", "p", "https://docs.example/x",
         "CONNECT docs.example:443 HTTP/1.0\r\nProxy-Authorization: Basic dTpw\r\n\r\n"},
        {"proxy user", "s3cr\xc3\xa9t", "https://docs.example:8443/x",
         "CONNECT docs.example:8443 HTTP/1.0\r\n"
         "Proxy-Authorization: Basic cHJveHkgdXNlcjpzM2Nyw6l0\r\n\r\n"},
        {nullptr, nullptr, "https://docs.example/x", "CONNECT docs.example:443 HTTP/1.0\r\n\r\n"},
        {"u", nullptr, "https://docs.example/x", "CONNECT docs.example:443 HTTP/1.0\r\n\r\n"},
    };
    Seed("docs.example");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.request);
        ScriptPeer proxy;
        // The proxy grants the tunnel; the handshake then fails because no
        // TLS server is behind it.
        ASSERT_TRUE(proxy.Start({PeerReply::Http("HTTP/1.0 200 Connection established\r\n\r\n")}))
            << proxy.error();
        options_.proxyHost = const_cast<char *>("127.0.0.1");
        options_.proxyPort = proxy.port();
        options_.proxyUser = const_cast<char *>(c.user);
        options_.proxyPassword = const_cast<char *>(c.password);
        EXPECT_EQ(Open(c.url), HttpErrSslHandshake);
        EXPECT_EQ(client_->socket, -1) << "closed after the failed handshake";
        EXPECT_EQ(client_->ssl, nullptr);
        const std::string got = proxy.Received(0);
        const std::string request = c.request;
        EXPECT_EQ(got.substr(0, request.size()), request);
        EXPECT_TRUE(got.size() >= request.size() &&
                    NothingOrTlsHandshake(got.substr(request.size())))
            << "after the blank line only the handshake follows";
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

TEST_F(Connections, TheProxysAnswerToConnectIsJudgedBeforeAnyTlsByte) {
    static const struct {
        const char *name;
        PeerReply answer;
        HttpError result;
        uint16_t status;
        const char *version;
        const char *text;
    } kCases[] = {
        {"credentials wanted",
         PeerReply::Http("HTTP/1.0 407 Proxy Authentication Required\r\n"
                         "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n"),
         HttpErrProxyAuth, 407, "HTTP/1.0", "Proxy Authentication Required\r"},
        {"forbidden", PeerReply::Http("HTTP/1.1 403 Forbidden\r\n\r\n"), HttpErrProxyServer, 403,
         "HTTP/1.1", "Forbidden\r"},
        {"status line and head in pieces",
         PeerReply().ReadRequest().SendInPieces("HTTP/1.1 502 Bad Gateway\r\nVia: p\r\n\r\n", 5,
                                                20),
         HttpErrProxyServer, 502, "HTTP/1.1", "Bad Gateway\r"},
        {"LF LF ends the head", PeerReply::Http("HTTP/1.0 503 Busy\n\n"), HttpErrProxyServer, 503,
         "HTTP/1.0", "Busy"},
        {"not an HTTP answer", PeerReply::Http("SSH-2.0-OpenSSH\r\n\r\n"), HttpErrProxyServer, 0,
         "UNKNOWN", ""},
        {"silent", PeerReply().ReadRequest().Stall(), HttpErrIoTimeout, 0, "(null)", "(null)"},
        {"a status line and then silence",
         PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\n").Stall(), HttpErrIoTimeout, 0,
         "(null)", "(null)"},
    };
    Seed("docs.example");
    options_.readTimeout = 1;
    options_.connectTimeout = 1;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        ScriptPeer proxy;
        ASSERT_TRUE(proxy.Start({c.answer})) << proxy.error();
        options_.proxyHost = const_cast<char *>("127.0.0.1");
        options_.proxyPort = proxy.port();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Open("https://docs.example/x"), c.result);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        EXPECT_LT(ms, 3000) << "readTimeout bounds the wait for the answer";
        EXPECT_EQ(client_->socket, -1);
        EXPECT_EQ(client_->ssl, nullptr);
        EXPECT_EQ(client_->statusCode, c.status);
        EXPECT_EQ(Text(client_->replyVersion), c.version);
        EXPECT_EQ(Text(client_->statusText), c.text);
        EXPECT_EQ(proxy.Received(0), "CONNECT docs.example:443 HTTP/1.0\r\n\r\n")
            << "not a single TLS byte after the request";
    }
}

TEST_F(Connections, MemoryExhaustionAtEveryAllocationOfATunnelEndsCleanly) {
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({})) << proxy.error();
    proxy.SetDefault(PeerReply::Http("HTTP/1.0 200 Connection established\r\n\r\n"));
    Seed("docs.example");
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = proxy.port();
    options_.proxyUser = const_cast<char *>("u");
    options_.proxyPassword = const_cast<char *>("p");
    ASSERT_EQ(url_parse("https://docs.example/x", client_), HttpErrNone);
    ASSERT_EQ(HttpIsProxied(client_), HttpErrNone);
    const int32_t allocations = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        run.Arm();
        HttpError result = HttpOpen(client_);
        run.Disarm();
        if (run.counting())
            EXPECT_EQ(result, HttpErrSslHandshake);
        else
            EXPECT_TRUE(result == HttpErrNoMemory || result == HttpErrSslHandshake) << result;
        EXPECT_EQ(client_->socket, -1);
        EXPECT_EQ(client_->ssl, nullptr);
    });
    EXPECT_GE(allocations, 3) << "work area, credential text, its Base64 form";
}

TEST_F(Connections, AProxyThatClosesAtOnceFailsTheTunnel) {
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply::CloseSilently()})) << proxy.error();
    Seed("docs.example");
    options_.proxyHost = const_cast<char *>("127.0.0.1");
    options_.proxyPort = proxy.port();
    EXPECT_EQ(Open("https://docs.example/x"), HttpErrSslHandshake);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(proxy.Received(0), "CONNECT docs.example:443 HTTP/1.0\r\n\r\n")
        << "no handshake starts on a closed tunnel";
}

TEST_F(Connections, HttpsConnectsThenFailsTheHandshakeWithAPlainServer) {
    ScriptPeer server;
    // A plain HTTP answer where the server's TLS hello belongs.
    ASSERT_TRUE(server.Start({PeerReply().Send("HTTP/1.0 400 Bad Request\r\n\r\n")}))
        << server.error();
    EXPECT_EQ(Open(Url("https", "127.0.0.1", server.port())), HttpErrSslHandshake);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(client_->ssl, nullptr);
    EXPECT_TRUE(NothingOrTlsHandshake(server.Received(0)));
    server.Stop();
    EXPECT_EQ(server.Accepted(), 1u);
}

TEST_F(Connections, HttpsWithSslSwitchedOffFailsBeforeConnecting) {
    ScriptPeer server;
    ASSERT_TRUE(server.Start({})) << server.error();
    options_.sslEnabled = 0;
    EXPECT_EQ(url_parse(Url("https", "127.0.0.1", server.port()).c_str(), client_),
              HttpErrSslUnsupported);
    EXPECT_EQ(HttpOpen(client_), HttpErrSslUnsupported);
    EXPECT_EQ(client_->socket, -1);
    server.Stop();
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(Connections, FailuresMapToTheirCodes) {
    Seed("refused.example");
    uint16_t closed = tgwtest::UnusedLoopbackPort();
    ASSERT_NE(closed, 0);
    EXPECT_EQ(Open(Url("http", "127.0.0.1", closed)), HttpErrConnRefused);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(Open(Url("http", "refused.example", closed)), HttpErrConnRefused);
    // A name the resolver rejects without asking anyone (an empty label).
    EXPECT_EQ(Open("http://a..b/"), HttpErrHostUnknown);
    EXPECT_EQ(client_->socket, -1);
    // Through a proxy whose name cannot be resolved.
    options_.proxyHost = const_cast<char *>("proxy..invalid");
    options_.proxyPort = 3128;
    EXPECT_EQ(Open("http://docs.example/"), HttpErrHostUnknown);
    EXPECT_EQ(HttpOpen(nullptr), HttpErrInvalidCall);
}

TEST_F(Connections, AFullAcceptQueueMakesTheConnectTimeOut) {
    tgwtest::FullBacklogListener listener;
    ASSERT_TRUE(listener.Start());
    options_.connectTimeout = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(Url("http", "127.0.0.1", listener.port())), HttpErrIoTimeout);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 4000) << "the time-out bounds the attempt";
    EXPECT_EQ(client_->socket, -1);
}

TEST_F(Connections, ASecondConnectionToTheSameNameDoesNotResolveIt) {
    // A fresh, empty cache.
    ASSERT_EQ(HttpTerm(), HttpErrNone);
    ASSERT_EQ(HttpInit(), HttpErrNone);
    ScriptPeer server;
    ASSERT_TRUE(server.Start({})) << server.error();
    EXPECT_EQ(hostname_lookup("localhost", 9), 0u);
    ASSERT_EQ(Open(Url("http", "localhost", server.port())), HttpErrNone);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(hostname_lookup("localhost", 9), htonl(INADDR_LOOPBACK)) << "the answer was cached";

    // A name the resolver rejects connects all the same once it is cached:
    // the cache's answer is used and the resolver is not asked.
    ASSERT_EQ(tos_gethostbyname("cached..only", nullptr), nullptr);
    Seed("cached..only");
    ASSERT_EQ(Open(Url("http", "cached..only", server.port())), HttpErrNone);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    server.Stop();
    EXPECT_EQ(server.Accepted(), 2u);
}

TEST_F(Connections, TheNtlmMarkRefusesWithoutConnecting) {
    ScriptPeer server;
    ASSERT_TRUE(server.Start({})) << server.error();
    ASSERT_EQ(url_parse(Url("http", "127.0.0.1", server.port()).c_str(), client_), HttpErrNone);
    client_->ntlm = 1;
    EXPECT_EQ(HttpOpen(client_), HttpErrNtlm);
    EXPECT_EQ(client_->keepSocket, 1);
    EXPECT_EQ(client_->socket, -1);
    server.Stop();
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(Connections, CloseWithKeepSocketForgetsTheDescriptor) {
    ScriptPeer server;
    ASSERT_TRUE(server.Start({})) << server.error();
    ASSERT_EQ(Open(Url("http", "127.0.0.1", server.port())), HttpErrNone);
    int fd = client_->socket;
    client_->keepSocket = 1;
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "still open";
    close(fd);
}

TEST_F(Connections, WritingToAResetConnectionFailsWithoutEndingTheProcess) {
    ScriptPeer server;
    ASSERT_TRUE(server.Start({PeerReply().Reset()})) << server.error();
    ASSERT_EQ(Open(Url("http", "127.0.0.1", server.port())), HttpErrNone);
    server.Received(0);  // the reset has happened
    const std::string chunk(65536, 'x');
    HttpError result = HttpErrNone;
    for (int i = 0; i < 50 && result == HttpErrNone; ++i)
        result = SocketWrite(client_, chunk.data(), static_cast<int32_t>(chunk.size()));
    EXPECT_EQ(result, HttpErrSocket) << "EPIPE or ECONNRESET, not a broken-pipe signal";
    EXPECT_EQ(SocketWrite(client_, nullptr, 1), HttpErrInvalidCall);
}

// The client's sockets write without the broken-pipe signal also when no
// handler is installed: a process that leaves SIGPIPE at its default action
// is not ended by a write to a connection whose other end is gone (EPIPE at
// once on a stream socket pair).
TEST_F(Connections, WritingToAClosedConnectionNeedsNoHandler) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    ASSERT_EQ(HttpTerm(), HttpErrNone);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    ASSERT_EQ(now.sa_handler, SIG_DFL);
    client_->socket = pair[0];
    EXPECT_EQ(SocketWrite(client_, "x", 1), HttpErrSocket);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
    ASSERT_EQ(HttpInit(), HttpErrNone);
}

TEST_F(Connections, FailuresAreLoggedUnderInet) {
    uint16_t closed = tgwtest::UnusedLoopbackPort();
    ASSERT_EQ(Open(Url("http", "127.0.0.1", closed)), HttpErrConnRefused);
    const std::string log = tgwtest::ChannelLog();
    EXPECT_NE(log.find(" 1 inet "), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot connect to socket"), std::string::npos) << log;
}

}  // namespace
