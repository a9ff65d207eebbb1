// SPDX-License-Identifier: Apache-2.0
// https through the client, the loader and tssl_us.so against OpenSSL's own
// test server on 127.0.0.1: a verified exchange carries the bytes both ways,
// and a certificate from an unknown CA, an expired one or one for another name
// fails the handshake with 15, as does a name matched only by a wildcard
// inside a label. The certificates are made at test time by
// make_certs.sh in a temporary directory; the servers listen on ephemeral
// ports and are stopped at the end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "http/http.h"
#include "http/inet.h"
#include "http/ssl.h"
#include "openssl_server.h"
#include "script_peer.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tgwtest::OpensslServer;

const char kReplyHead[] = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n";

class Tls : public tgwtest::ClientTest {
  protected:
    enum Server { kGood, kExpired, kRogue, kNamed, kOther, kPartial, kServers };

    static void SetUpTestSuite() {
        ASSERT_TRUE(temp_.Make("tgw-tls-"));
        dir_ = temp_.path();
        const std::string make = std::string("sh ") + TGW_MAKE_CERTS + " " + dir_.string();
        ASSERT_EQ(system(make.c_str()), 0) << make;
        std::ofstream(dir_ / "hello.txt") << "hello over TLS\n";
        std::string big(1 << 20, '\0');
        uint32_t x = 2463534242u;
        for (auto &c : big) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>('a' + x % 26);
        }
        std::ofstream(dir_ / "big.txt", std::ios::binary) << big;
        big_ = big;

        const std::vector<std::string> args[kServers] = {
            {"-cert", "good.pem", "-key", "good.key"},
            {"-cert", "expired.pem", "-key", "expired.key"},
            {"-cert", "rogue.pem", "-key", "rogue.key"},
            {"-cert", "other.pem", "-key", "other.key"},
            // Without SNI "other.example" the client gets the unknown CA's
            // certificate: only a client that sends the name can succeed.
            {"-cert", "rogue.pem", "-key", "rogue.key", "-servername", "other.example", "-cert2",
             "other.pem", "-key2", "other.key"},
            {"-cert", "partial.pem", "-key", "partial.key"},
        };
        for (int i = 0; i < kServers; ++i) {
            servers_[i] = new OpensslServer;
            ASSERT_TRUE(servers_[i]->Start(dir_, args[i])) << "s_server " << i;
        }
        ClientTest::SetUpTestSuite();
        tgwtest::Seed("localhost");
        tgwtest::Seed("docs.example.com");
        UseCaFile((dir_ / "ca.pem").c_str());
    }

    static void TearDownTestSuite() {
        for (auto *&s : servers_) {
            delete s;
            s = nullptr;
        }
        ClientTest::TearDownTestSuite();
        ssl_test_reset();
        unsetenv("TSSL_CA_FILE");
        temp_.Remove();
    }

    // The trust anchor of the next load: a PEM file, or null for the system
    // store. The wrapper reads it when it makes its context.
    static void UseCaFile(const char *path) {
        ssl_test_reset();
        if (path != nullptr)
            setenv("TSSL_CA_FILE", path, 1);
        else
            unsetenv("TSSL_CA_FILE");
    }

    void TearDown() override {
        ClientTest::TearDown();
        UseCaFile((dir_ / "ca.pem").c_str());
    }

    HttpError Open(const char *host, uint16_t port, const char *path = "/") {
        return ClientTest::Open(tgwtest::Url("https", host, port, path));
    }

    // Sends a GET for path over the open connection and reads until the end
    // of the stream in reads of at most capacity bytes.
    std::string Fetch(const char *path, int32_t capacity = kHttpWorkSize) {
        const std::string request = std::string("GET ") + path + " HTTP/1.0\r\n\r\n";
        EXPECT_EQ(SSLWrite(client_, request.data(), static_cast<int32_t>(request.size())),
                  HttpErrNone);
        std::string got;
        std::vector<char> buffer(static_cast<size_t>(capacity));
        int32_t n, error = 0;
        while ((n = SSLRead(client_->ssl, buffer.data(), capacity, &error)) > 0)
            got.append(buffer.data(), static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << "error " << error;
        return got;
    }

    static tgwtest::TempDir temp_;
    static fs::path dir_;
    static std::string big_;
    static OpensslServer *servers_[kServers];
};

tgwtest::TempDir Tls::temp_;
fs::path Tls::dir_;
std::string Tls::big_;
OpensslServer *Tls::servers_[Tls::kServers];

TEST_F(Tls, TheHandshakeVerifiesChainDatesAndName) {
    static const struct {
        const char *name;
        Server server;
        const char *host;
        HttpError result;
    } kCases[] = {
        {"verified by address", kGood, "127.0.0.1", HttpErrNone},
        {"verified by name", kGood, "localhost", HttpErrNone},
        {"unknown CA", kRogue, "127.0.0.1", HttpErrSslHandshake},
        {"expired certificate", kExpired, "127.0.0.1", HttpErrSslHandshake},
        {"expired certificate by name", kExpired, "localhost", HttpErrSslHandshake},
        {"wrong host name", kGood, "docs.example", HttpErrSslHandshake},
        {"address not in the certificate", kNamed, "127.0.0.1", HttpErrSslHandshake},
        {"only name in the certificate", kNamed, "other.example", HttpErrNone},
        {"name sent as SNI selects the right certificate", kOther, "other.example", HttpErrNone},
        {"no name that the server knows", kOther, "127.0.0.1", HttpErrSslHandshake},
        // A wildcard stands for a whole label only: d*.example.com names no
        // host, though the same certificate is good for its address.
        {"certificate with a partial wildcard, by address", kPartial, "127.0.0.1", HttpErrNone},
        {"a partial wildcard matches no name", kPartial, "docs.example.com", HttpErrSslHandshake},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.host, servers_[c.server]->port()), c.result);
        if (c.result == HttpErrNone) {
            EXPECT_EQ(Fetch("/hello.txt"), std::string(kReplyHead) + "hello over TLS\n");
        } else {
            EXPECT_EQ(client_->socket, -1) << "closed after the failed handshake";
            EXPECT_EQ(client_->ssl, nullptr);
        }
        EXPECT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

TEST_F(Tls, AMegabyteArrivesWholeInSmallAndLargeReads) {
    for (int32_t capacity : {1000, kHttpWorkSize}) {
        SCOPED_TRACE(capacity);
        ASSERT_EQ(Open("127.0.0.1", servers_[kGood]->port()), HttpErrNone);
        const std::string got = Fetch("/big.txt", capacity);
        ASSERT_EQ(got.size(), sizeof kReplyHead - 1 + big_.size());
        EXPECT_TRUE(got.compare(sizeof kReplyHead - 1, std::string::npos, big_) == 0);
        EXPECT_EQ(HttpClientReset(client_), HttpErrNone);
    }
}

TEST_F(Tls, TrustComesFromTheCaFileOrElseTheSystemStoreOnly) {
    static const struct {
        const char *name;
        const char *ca;  // relative to the test directory; null: the system store
    } kCases[] = {
        {"the system store does not know the test CA", nullptr},
        {"a CA file that cannot be read trusts nothing", "missing.pem"},
        {"another CA's file", "rogue-ca.pem"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        UseCaFile(c.ca != nullptr ? (dir_ / c.ca).c_str() : nullptr);
        EXPECT_EQ(Open("127.0.0.1", servers_[kGood]->port()), HttpErrSslHandshake);
        EXPECT_EQ(HttpClientReset(client_), HttpErrNone);
    }
    UseCaFile((dir_ / "rogue-ca.pem").c_str());
    EXPECT_EQ(Open("127.0.0.1", servers_[kRogue]->port()), HttpErrNone)
        << "the same file trusts its own CA";
}

TEST_F(Tls, AServerThatNeverAnswersTheHandshakeEndsAtTheReadTimeout) {
    tgwtest::ScriptPeer silent;
    ASSERT_TRUE(silent.Start({tgwtest::PeerReply().Stall()})) << silent.error();
    options_.readTimeout = 1;
    const auto start = Clock::now();
    EXPECT_EQ(Open("127.0.0.1", silent.port()), HttpErrSslHandshake);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(client_->socket, -1);
    silent.Stop();
}

TEST_F(Tls, AReadWithoutDataEndsAtTheReadTimeout) {
    options_.readTimeout = 1;
    ASSERT_EQ(Open("127.0.0.1", servers_[kGood]->port()), HttpErrNone);
    // No request goes out, so the server sends nothing more.
    char buffer[256];
    int32_t error = 0;
    const auto start = Clock::now();
    EXPECT_LT(SSLRead(client_->ssl, buffer, sizeof buffer, &error), 0);
    EXPECT_EQ(error, ETIMEDOUT);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(4));
}

}  // namespace
