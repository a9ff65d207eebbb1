// SPDX-License-Identifier: Apache-2.0
// https downloads through HttpOpen and HttpDownload, the loader and
// tssl_us.so against OpenSSL's own test server on 127.0.0.1 with verification
// on: a verified fetch delivers the document (also one larger than any TLS
// record, whose last bytes sit inside the SSL object while the socket is
// idle), a wrong host name fails with 15 before anything is sent, and a server
// that stalls in the middle of its reply ends the download at the read
// time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "client_fixture.h"
#include "http/http.h"
#include "http/ssl.h"
#include "openssl_server.h"
#include "script_peer.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tgwtest::Body;
using tgwtest::OpensslServer;

class HttpsDownload : public tgwtest::ClientTest {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(temp_.Make("tgw-https-"));
        dir_ = temp_.path();
        const std::string make = std::string("sh ") + TGW_MAKE_CERTS + " " + dir_.string();
        ASSERT_EQ(system(make.c_str()), 0) << make;
        std::ofstream(dir_ / "hello.txt") << "hello over TLS\n";
        big_.resize(3 << 20);
        uint32_t x = 88172645u;
        for (auto &c : big_) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        std::ofstream(dir_ / "big.bin", std::ios::binary) << big_;
        www_ = new OpensslServer;
        ASSERT_TRUE(www_->Start(dir_, {"-cert", "good.pem", "-key", "good.key"}));
        ClientTest::SetUpTestSuite();
        tgwtest::Seed("localhost");
        ssl_test_reset();
        setenv("TSSL_CA_FILE", (dir_ / "ca.pem").c_str(), 1);
    }

    static void TearDownTestSuite() {
        delete www_;
        www_ = nullptr;
        ClientTest::TearDownTestSuite();
        ssl_test_reset();
        unsetenv("TSSL_CA_FILE");
        temp_.Remove();
    }

    HttpError Open(const char *host, uint16_t port, const char *path) {
        return ClientTest::Open(tgwtest::Url("https", host, port, path));
    }

    static tgwtest::TempDir temp_;
    static fs::path dir_;
    static std::string big_;
    static OpensslServer *www_;
};

tgwtest::TempDir HttpsDownload::temp_;
fs::path HttpsDownload::dir_;
std::string HttpsDownload::big_;
OpensslServer *HttpsDownload::www_ = nullptr;

TEST_F(HttpsDownload, AVerifiedFetchDeliversTheDocument) {
    static const struct {
        const char *host;
        const char *path;
        const std::string *body;
    } kCases[] = {
        {"localhost", "/hello.txt", nullptr},
        {"127.0.0.1", "/big.bin", &big_},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        ASSERT_EQ(Open(c.host, www_->port(), c.path), HttpErrNone);
        const auto start = Clock::now();
        EXPECT_EQ(HttpDownload(client_), HttpErrNone);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4))
            << "no wait on an idle socket while the SSL object holds the rest";
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(client_->statusCode, 200);
        EXPECT_STREQ(client_->replyVersion, "HTTP/1.0");
        EXPECT_STREQ(client_->contentType, "text/plain");
        const std::string got = Body(client_);
        if (c.body != nullptr) {
            EXPECT_EQ(got.size(), c.body->size());
            EXPECT_TRUE(got == *c.body);
        } else {
            EXPECT_EQ(got, "hello over TLS\n");
        }
    }
}

TEST_F(HttpsDownload, ThroughAProxyTheHandshakeStartsAfterTheWholeAnswer) {
    // The proxy's answer carries a header line and, in one case, comes in
    // pieces: the handshake must begin only after its blank line.
    OpensslServer other;
    ASSERT_TRUE(other.Start(dir_, {"-cert", "other.pem", "-key", "other.key"}));
    tgwtest::Seed("other.example");
    const std::string answer = "HTTP/1.1 200 Connection established\r\nVia: 1.1 p\r\n\r\n";
    static const struct {
        const char *name;
        size_t piece;
    } kCases[] = {{"whole", 0}, {"in pieces", 7}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
        tgwtest::PeerReply reply;
        reply.ReadRequest();
        if (c.piece == 0)
            reply.Send(answer);
        else
            reply.SendInPieces(answer, c.piece, 20);
        reply.Relay(other.port());
        tgwtest::ScriptPeer proxy;
        ASSERT_TRUE(proxy.Start({reply})) << proxy.error();
        options_.proxyHost = const_cast<char *>("127.0.0.1");
        options_.proxyPort = proxy.port();
        ASSERT_EQ(Open("other.example", other.port(), "/hello.txt"), HttpErrNone);
        EXPECT_EQ(HttpDownload(client_), HttpErrNone);
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        EXPECT_EQ(Body(client_), "hello over TLS\n");
        EXPECT_EQ(client_->statusCode, 200);
    }
    options_.proxyHost = nullptr;
}

TEST_F(HttpsDownload, AWrongHostNameFailsTheOpenWith15) {
    // docs.example resolves to the same server, whose certificate names
    // localhost and 127.0.0.1 only.
    EXPECT_EQ(Open("docs.example", www_->port(), "/hello.txt"), HttpErrSslHandshake);
    EXPECT_EQ(client_->socket, -1);
    EXPECT_EQ(client_->ssl, nullptr);
    EXPECT_EQ(HttpDownload(client_), HttpErrInvalidCall) << "no connection to send on";
    EXPECT_EQ(client_->body, nullptr);
}

TEST_F(HttpsDownload, AStallInTheMiddleOfTheReplyEndsAtTheReadTimeout) {
    OpensslServer scripted;
    ASSERT_TRUE(scripted.Start(dir_, {"-cert", "good.pem", "-key", "good.key"}, false));
    options_.readTimeout = 1;
    ASSERT_EQ(Open("localhost", scripted.port(), "/doc"), HttpErrNone);
    // Only now: the server sends its input to the connection it serves, and
    // it also served the probe that saw it listening.
    ASSERT_TRUE(scripted.Feed("HTTP/1.0 200 OK\r\nContent-Type: a/b\r\n\r\nthe first part"));
    const auto start = Clock::now();
    EXPECT_EQ(HttpDownload(client_), HttpErrIoTimeout);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_EQ(client_->body, nullptr);
    EXPECT_EQ(client_->statusCode, 200) << "the part that came was read";
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
}

// The head must come whole within one read time-out over TLS too: a server
// that sends it a byte per record, each well within the time-out, is cut off
// after about one time-out.
TEST_F(HttpsDownload, ATrickledHeadEndsAtTheReadTimeout) {
    OpensslServer scripted;
    ASSERT_TRUE(scripted.Start(dir_, {"-cert", "good.pem", "-key", "good.key"}, false));
    options_.readTimeout = 1;
    ASSERT_EQ(Open("localhost", scripted.port(), "/doc"), HttpErrNone);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        const std::string head = "HTTP/1.0 200 OK\r\nX-Slow: " + std::string(40, 's') + "\r\n\r\n";
        for (size_t i = 0; i < head.size() && !done; ++i) {
            if (!scripted.Feed(head.substr(i, 1))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(HttpDownload(client_), HttpErrIoTimeout);
    const auto took = Clock::now() - start;
    done = true;
    feeder.join();
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(client_->body, nullptr);
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
}

TEST_F(HttpsDownload, AHeaderEndInsideTheSslObjectIsFoundWithoutWaiting) {
    // One TLS record holds a head longer than a read: after the first read
    // its end sits inside the SSL object, and the server keeps the
    // connection open, so the socket has nothing more to say.
    OpensslServer scripted;
    ASSERT_TRUE(scripted.Start(dir_, {"-cert", "good.pem", "-key", "good.key"}, false));
    options_.readTimeout = 3;
    ASSERT_EQ(Open("localhost", scripted.port(), "/doc"), HttpErrNone);
    const std::string value(16300, 'v');
    ASSERT_TRUE(scripted.Feed("HTTP/1.1 200 OK\r\nX: " + value + "\r\n\r\n"));
    ASSERT_EQ(HttpPrepRequest(client_), HttpErrNone);
    const auto start = Clock::now();
    EXPECT_EQ(HttpGetReply(client_, nullptr), HttpErrNone);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(std::string(client_->replyHeaders != nullptr ? client_->replyHeaders : ""),
              "X: " + value + "\r\n");
    EXPECT_EQ(HttpClose(client_), HttpErrNone);
}

}  // namespace
