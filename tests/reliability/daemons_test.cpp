// SPDX-License-Identifier: Apache-2.0
// The fault table against real servers on loopback, through xamhost get (the
// host program, which loads the plug-in as a host does): nginx serving a
// page, an error status, a redirect loop and a 25-hop chain; tinyproxy in
// front of it, one that wants credentials (407) and one that refuses CONNECT
// to a port it does not allow (403); openssl s_server with a good, a
// self-signed, an expired, an unknown CA's and a wrong-name certificate; and a
// proxy that never answers (the scripted peer). Each row: the exit status, no
// document written unless the fetch succeeded (and then the whole of it), and
// no wait past the time-outs. The servers are started by the test with
// configurations of their own, dropped to "nobody" when run as root, and
// stopped at its end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "openssl_server.h"
#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tgwtest::Daemon;

class Daemons : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(temp_.Make("tgw-daemons-"));
        dir_ = temp_.path();
        // The servers' users must read their files and write their logs.
        fs::permissions(dir_, fs::perms::all);
        const bool root = geteuid() == 0;
        fs::create_directories(dir_ / "www");
        page_ = std::string(300000, 'x');
        for (size_t i = 0; i < page_.size(); i += 64)
            page_[i] = '\n';
        std::ofstream(dir_ / "www" / "page.html", std::ios::binary) << page_;
        fs::permissions(dir_ / "www", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        fs::permissions(dir_ / "www" / "page.html", fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read);

        nginx_ = new Daemon;
        const fs::path d = dir_;
        ASSERT_TRUE(nginx_->Start(
            [d, root](uint16_t port) {
                std::ofstream c(d / "nginx.conf");
                c << (root ? "user nobody nogroup;\n" : "") << "daemon off;\nworker_processes 1;\n"
                  << "pid " << (d / "nginx.pid").string() << ";\n"
                  << "error_log " << (d / "nginx-error.log").string() << ";\n"
                  << "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                  << "  client_body_temp_path " << (d / "nx-body").string() << ";\n"
                  << "  proxy_temp_path " << (d / "nx-proxy").string() << ";\n"
                  << "  fastcgi_temp_path " << (d / "nx-fcgi").string() << ";\n"
                  << "  uwsgi_temp_path " << (d / "nx-uwsgi").string() << ";\n"
                  << "  scgi_temp_path " << (d / "nx-scgi").string() << ";\n"
                  << "  server {\n    listen 127.0.0.1:" << port << ";\n"
                  << "    root " << (d / "www").string() << ";\n"
                  << "    location = /loop/a { return 302 /loop/b; }\n"
                  << "    location = /loop/b { return 302 /loop/a; }\n";
                for (int i = 0; i < 25; i++)
                    c << "    location = /hop/" << i << " { return 302 /hop/" << i + 1 << "; }\n";
                c << "    location = /hop/25 { return 200 \"end\"; }\n  }\n}\n";
                return std::vector<std::string>{"nginx", "-p", d.string(), "-c",
                                                (d / "nginx.conf").string()};
            },
            (dir_ / "nginx.out").string()))
            << tgwtest::FileText(dir_ / "nginx-error.log");

        auto tinyproxy = [d, root](const std::string &name, const std::string &extra) {
            const fs::path log = d / (name + ".log");
            std::ofstream(log).close();
            fs::permissions(log, fs::perms::all);
            return [d, root, name, extra, log](uint16_t port) {
                const fs::path conf = d / (name + ".conf");
                std::ofstream c(conf);
                c << "Port " << port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 20\n"
                  << "LogFile \"" << log.string() << "\"\nLogLevel Info\nConnectPort 443\n"
                  << (root ? "User nobody\nGroup nogroup\n" : "") << extra;
                return std::vector<std::string>{"tinyproxy", "-d", "-c", conf.string()};
            };
        };
        proxy_ = new Daemon;
        ASSERT_TRUE(proxy_->Start(tinyproxy("proxy", ""), (dir_ / "proxy.out").string()))
            << tgwtest::FileText(dir_ / "proxy.log");
        authProxy_ = new Daemon;
        ASSERT_TRUE(authProxy_->Start(tinyproxy("authproxy", "BasicAuth pu PxPass-3k\n"),
                                      (dir_ / "authproxy.out").string()))
            << tgwtest::FileText(dir_ / "authproxy.log");

        fs::create_directories(dir_ / "tls");
        const std::string make =
            std::string("sh ") + TGW_MAKE_CERTS + " '" + (dir_ / "tls").string() + "'";
        ASSERT_EQ(system(make.c_str()), 0) << make;
        std::ofstream(dir_ / "tls" / "hello.txt") << "hello over TLS\n";
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete proxy_;
        delete authProxy_;
        temp_.Remove();
    }

    static tgwtest::TempDir temp_;
    static fs::path dir_;
    static std::string page_;
    static Daemon *nginx_, *proxy_, *authProxy_;
};

tgwtest::TempDir Daemons::temp_;
fs::path Daemons::dir_;
std::string Daemons::page_;
Daemon *Daemons::nginx_ = nullptr;
Daemon *Daemons::proxy_ = nullptr;
Daemon *Daemons::authProxy_ = nullptr;

TEST_F(Daemons, EveryRowEndsInItsStatusWithTheWholeDocumentOrNone) {
    const std::string web = "http://127.0.0.1:" + std::to_string(nginx_->port());
    // 127.0.0.1 and localhost never go through a proxy; 127.1 is the same
    // address in another spelling, which the proxy resolves.
    const std::string proxied = "http://127.1:" + std::to_string(nginx_->port());
    auto via = [](const Daemon *d) { return " --proxy 127.0.0.1:" + std::to_string(d->port()); };
    tgwtest::ScriptPeer silent;
    silent.SetDefault(tgwtest::PeerReply().Stall());
    ASSERT_TRUE(silent.Start({})) << silent.error();
    const std::string silentProxy = " --proxy 127.0.0.1:" + std::to_string(silent.port());

    struct Row {
        const char *name;
        std::string cert;  // s_server's certificate and key stem; empty: no TLS server
        std::string args;  // $TLS is the s_server's https URL base, $TLS1 with host 127.1
        int exit;
        std::string document;  // the whole document on success
        double seconds;        // bound on the run
    };
    const std::vector<Row> rows = {
        {"nginx: a page", "", web + "/page.html", 0, page_, 10},
        {"nginx: 404", "", web + "/missing.html", 1, "", 10},
        {"nginx: a redirect loop", "", web + "/loop/a", 1, "", 10},
        {"nginx: a 25-hop chain", "", web + "/hop/0", 1, "", 10},
        {"tinyproxy: a page through the proxy", "", proxied + "/page.html" + via(proxy_), 0, page_,
         10},
        {"tinyproxy: credentials wanted (407)", "", proxied + "/page.html" + via(authProxy_), 1, "",
         10},
        {"tinyproxy: with the credentials", "",
         proxied + "/page.html" + via(authProxy_) + " --proxy-user pu --proxy-password PxPass-3k",
         0, page_, 10},
        {"tinyproxy: CONNECT refused (403)", "good", "$TLS1/hello.txt" + via(proxy_), 1, "", 10},
        {"a proxy that never answers", "", proxied + "/page.html" + silentProxy, 1, "", 6},
        {"s_server: a good certificate", "good", "$TLS/hello.txt", 0, "hello over TLS\n", 10},
        {"s_server: self-signed", "rogue-ca", "$TLS/hello.txt", 1, "", 10},
        {"s_server: expired", "expired", "$TLS/hello.txt", 1, "", 10},
        {"s_server: unknown CA", "rogue", "$TLS/hello.txt", 1, "", 10},
        {"s_server: wrong name", "other", "$TLS/hello.txt", 1, "", 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<tgwtest::OpensslServer> tls;
        std::string args = row.args;
        if (!row.cert.empty()) {
            tls = std::make_unique<tgwtest::OpensslServer>();
            ASSERT_TRUE(
                tls->Start(dir_ / "tls", {"-cert", row.cert + ".pem", "-key", row.cert + ".key"}));
            const size_t at = args.find("$TLS");
            const bool other = args.compare(at, 5, "$TLS1") == 0;
            args.replace(
                at, other ? 5 : 4,
                (other ? "https://127.1:" : "https://127.0.0.1:") + std::to_string(tls->port()));
        }
        const fs::path out = dir_ / "out.bin";
        fs::remove(out);
        const auto start = Clock::now();
        const auto r = tgwtest::RunXamhost(
            "get --connect-timeout 2 --read-timeout 2 -o '" + out.string() + "' " + args + " 2>&1",
            {{"TSSL_CA_FILE", (dir_ / "tls" / "ca.pem").string()},
             {"TDIAG_LOG_DIR", (dir_ / "logs").string()}});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(r.status, row.exit) << r.out;
        EXPECT_LT(seconds, row.seconds);
        if (row.exit == 0) {
            EXPECT_TRUE(tgwtest::FileText(out) == row.document) << "the document is not whole";
        } else {
            EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0)
                << "a failed fetch left a document";
            EXPECT_NE(r.out.find("xamhost:"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
