// SPDX-License-Identifier: Apache-2.0
// Kept connections against real servers: a DOCUMENT-mode check of 1,000
// documents with `keepAlive YES` and `concurrency 8` asks nginx over http,
// over https, and over https through tinyproxy's CONNECT tunnel, and nginx
// sees the 1,000 HEAD requests come on at most 8 connections (a tunnel and
// its TLS session serve with their connection); the same check without the
// setting opens a connection per request. Every document passes either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "gateway_host.h"
#include "nginx_peer.h"
#include "http/http.h"
#include "signed_on.h"
#include "xam_args.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using tgwtest::Daemon;

constexpr int kDocuments = 1000;

class KeptPeers : public tgwtest::GatewayHost {
  protected:
    KeptPeers() : GatewayHost("keepalive", "tgwkeep-", kRegisterOwnModule) {}

    static void SetUpTestSuite() {
        ASSERT_TRUE(temp_.Make("tgw-keptpeers-"));
        dir_ = temp_.path();
        fs::permissions(dir_, fs::perms::all);
        const bool root = geteuid() == 0;
        fs::create_directories(dir_ / "tls");
        const std::string make =
            std::string("sh ") + TGW_MAKE_CERTS + " '" + (dir_ / "tls").string() + "' >/dev/null";
        ASSERT_EQ(system(make.c_str()), 0) << make;
        // The TLS wrapper reads its trust store when it is first loaded.
        setenv("TSSL_CA_FILE", (dir_ / "tls" / "ca.pem").string().c_str(), 1);
        tlsPort_ = tgwtest::UnusedLoopbackPort();
        ASSERT_NE(tlsPort_, 0);
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kDocuments; i++)
            files.emplace_back("html/d/" + std::to_string(i) + ".html", "doc");
        nginx_ = new tgwtest::NginxPeer;
        ASSERT_TRUE(nginx_->Start(
            "    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n    ssl_certificate " +
                (dir_ / "tls" / "good.pem").string() + ";\n    ssl_certificate_key " +
                (dir_ / "tls" / "good.key").string() + ";\n",
            files))
            << nginx_->error();

        const fs::path d = dir_;
        const uint16_t tls = tlsPort_;
        proxy_ = new Daemon;
        const fs::path proxyLog = dir_ / "proxy.log";
        std::ofstream(proxyLog).close();
        fs::permissions(proxyLog, fs::perms::all);
        ASSERT_TRUE(proxy_->Start(
            [d, root, tls, proxyLog](uint16_t port) {
                const fs::path conf = d / "proxy.conf";
                std::ofstream c(conf);
                c << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 40\n"
                  << "LogFile \"" << proxyLog.string() << "\"\nLogLevel Info\nConnectPort " << tls
                  << "\n"
                  << (root ? "User nobody\nGroup nogroup\n" : "");
                return std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()};
            },
            (dir_ / "proxy.out").string()))
            << tgwtest::FileText(proxyLog);
        ASSERT_EQ(HttpInit(), HttpErrNone);
    }
    static void TearDownTestSuite() {
        HttpTerm();
        delete nginx_;
        delete proxy_;
        nginx_ = nullptr;
        proxy_ = nullptr;
        temp_.Remove();
    }

    // What nginx logged of port since the last call: the HEAD requests and
    // the connections they came on. nginx writes a request's line after its
    // reply, so the last lines may come a moment after the check returned:
    // it waits up to 5 s for heads lines.
    struct Seen {
        size_t heads = 0;
        std::set<std::string> connections;
    };
    Seen takeLog(uint16_t port, size_t heads) {
        Seen seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const std::string text = nginx_->ServedLog();
            seen = Seen();
            size_t used = logged_;
            std::istringstream lines(text.substr(logged_));
            for (std::string line; std::getline(lines, line);) {
                if (lines.eof()) break; /* a line still being written */
                used += line.size() + 1;
                std::istringstream words(line);
                std::string on, connection, method;
                words >> on >> connection >> method;
                if (on != std::to_string(port) || method != "HEAD") continue;
                seen.heads++;
                seen.connections.insert(connection);
            }
            if (seen.heads >= heads || std::chrono::steady_clock::now() > end) {
                logged_ = used;
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The check of every document at base for a fresh user in a session of
    // security settings; the passing documents as '0' and '1'.
    std::string check(const std::string &settings, const std::string &base,
                      const std::string &proxy) {
        closeSession();
        open(proxy + "security {\n" + settings + "}\nrepository \"r\" {\n  url \"^" + base +
             "\"\n  security {\n    mode DOCUMENT\n  }\n}\n");
        if (session == nullptr) return "";
        tgwtest::SignedOn s;
        XamUser *user = tgwtest::SignOn(session, 0, nullptr, &s);
        XamDocSet *set = nullptr;
        EXPECT_EQ(XamDocSetNew(&set), 0);
        for (int i = 0; i < kDocuments; i++) {
            uint32_t id = 0;
            EXPECT_EQ(XamDocSetAddDoc(set, &id), 0);
            const std::string key = base + "d/" + std::to_string(i) + ".html";
            EXPECT_EQ(XamDocSetSetField(set, id, "XamTgwKey", key.c_str()), 0);
        }
        std::string bits;
        EXPECT_EQ(tgwtest::CheckDocs(session, set, kDocuments, user, 0, &bits), 0)
            << recorder.All();
        XamDocSetFree(set);
        XamUserFree(user);
        return bits;
    }

    static tgwtest::TempDir temp_;
    static fs::path dir_;
    static uint16_t tlsPort_;
    static tgwtest::NginxPeer *nginx_;
    static Daemon *proxy_;
    size_t logged_ = 0;
};

tgwtest::TempDir KeptPeers::temp_;
fs::path KeptPeers::dir_;
uint16_t KeptPeers::tlsPort_ = 0;
tgwtest::NginxPeer *KeptPeers::nginx_ = nullptr;
Daemon *KeptPeers::proxy_ = nullptr;

TEST_F(KeptPeers, AThousandHeadsOnAtMostConcurrencyConnections) {
    const std::string http = "http://127.0.0.1:" + std::to_string(nginx_->port()) + "/";
    const std::string https = "https://127.0.0.1:" + std::to_string(tlsPort_) + "/";
    const std::string viaProxy = "proxy \"127.0.0.1\" " + std::to_string(proxy_->port()) + "\n";
    const std::string all(kDocuments, '1');
    const struct Row {
        const char *name;
        std::string settings, base, proxy;
        uint16_t port;
        size_t mostConnections;
    } rows[] = {
        {"http, every request on a fresh connection", "  concurrency 1\n", http, "", nginx_->port(),
         kDocuments},
        {"http, kept", "  concurrency 8\n  keepAlive YES\n", http, "", nginx_->port(), 8},
        {"https, kept", "  concurrency 8\n  keepAlive YES\n", https, "", tlsPort_, 8},
        {"https through the proxy's tunnel, kept", "  concurrency 8\n  keepAlive YES\n", https,
         viaProxy, tlsPort_, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(check(row.settings, row.base, row.proxy), all);
        const Seen server = takeLog(row.port, kDocuments);
        printf("%s: %zu heads on %zu connections\n", row.name, server.heads,
               server.connections.size());
        EXPECT_EQ(server.heads, static_cast<size_t>(kDocuments));
        EXPECT_LE(server.connections.size(), row.mostConnections);
        if (row.mostConnections == static_cast<size_t>(kDocuments)) {
            EXPECT_EQ(server.connections.size(), static_cast<size_t>(kDocuments));
        } else {
            EXPECT_GE(server.connections.size(), 1u);
        }
    }
}

}  // namespace
