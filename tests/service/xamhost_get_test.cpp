// SPDX-License-Identifier: Apache-2.0
// xamhost get against a real web server (Python's http.server on a free
// loopback port): a page to stdout and to a file, the JSON lines, HEAD, the
// client's own text for a 404 and for a refused connection, and the peak
// memory of a 64 MiB download to a file. Against the scripted peer:
// credentials answered through the callback, an extra header, the reply head
// printed with --include, a proxy with credentials, and a table of replies
// that are not the document, each with its exit code and message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using tgwtest::PeerReply;
using tgwtest::RunCommand;
using tgwtest::ScriptPeer;

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// python3 -m http.server serving a fresh directory on loopback; stopped
// (and the directory removed) by the destructor.
class WebServer {
  public:
    bool Start() {
        if (!temp_.Make("tgw-web-")) return false;
        dir_ = temp_.path();
        page_ = "<html><body>";
        for (int i = 0; page_.size() < 1000; ++i)
            page_ += "line " + std::to_string(i) + "\n";
        page_ += "</body></html>\n";
        std::ofstream(dir_ / "page.html", std::ios::binary) << page_;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = tgwtest::UnusedLoopbackPort();
            if (port_ == 0) continue;
            const std::string portText = std::to_string(port_);
            const std::string dirText = dir_.string();
            const char *argv[] = {"python3", "-m",        "http.server", portText.c_str(),
                                  "--bind",  "127.0.0.1", "--directory", dirText.c_str(),
                                  nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            int rc = posix_spawnp(&pid_, "python3", &actions, nullptr,
                                  const_cast<char *const *>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) return false;
            // Bounded wait for the server to listen (or to die on a taken port).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                if (tgwtest::LoopbackAccepts(port_)) return true;
                int status;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Stop();
        }
        return false;
    }
    void Stop() { tgwtest::StopChild(&pid_, std::chrono::seconds(5)); }
    ~WebServer() { Stop(); }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string &page() const { return page_; }
    const fs::path &dir() const { return dir_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    tgwtest::TempDir temp_;  // goes after the server is stopped
    fs::path dir_;
    std::string page_;
};

std::string Get(const std::string &args) {
    return tgwtest::XamhostCommand("get " + args);
}

// Runs xamhost with argv (no shell) and returns its exit status and the
// peak resident memory that the kernel counted for it, in KiB.
int RunMeasured(const std::vector<std::string> &args, long &peakKiB) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, tgwtest::XamhostPath().c_str(), nullptr, nullptr, argv.data(), environ) !=
        0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(XamhostGet, RealWebServer) {
    WebServer server;
    ASSERT_TRUE(server.Start()) << "python3 -m http.server did not start";
    const std::string page = server.Url("/page.html");

    auto r = RunCommand(Get("--read-timeout 10 '" + page + "'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, server.page());

    const fs::path saved = server.dir() / "saved.html";
    r = RunCommand(Get("-o '" + saved.string() + "' '" + page + "'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(saved), server.page());

    r = RunCommand(Get("--json '" + page + "'"));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1]["status"], 0);
    nlohmann::json j = lines[0];
    EXPECT_EQ(j["type"], "get");
    EXPECT_EQ(j["url"], page);
    EXPECT_EQ(j["status"], 200);
    EXPECT_EQ(j["length"], server.page().size());
    EXPECT_EQ(j["headers"]["Content-Length"], std::to_string(server.page().size()));

    r = RunCommand(Get("--head '" + page + "'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("<html>"), std::string::npos);

    r = RunCommand(Get("'" + server.Url("/missing.html") + "' 2>&1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("HTTP/1.0 Error: Not found"), std::string::npos) << r.out;

    // A failed fetch leaves an existing file as it was; "-o -" is stdout.
    r = RunCommand(Get("-o '" + saved.string() + "' '" + server.Url("/missing.html") + "'"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(saved), server.page());
    EXPECT_EQ(fs::directory_iterator(server.dir()) != fs::directory_iterator(), true);
    for (const auto &entry : fs::directory_iterator(server.dir()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
            << "temporary file left: " << entry.path();
    r = RunCommand(Get("-o - '" + page + "'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, server.page());
    // A device is written directly, and a full one fails the command.
    r = RunCommand(Get("-o /dev/full '" + page + "' 2>&1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot write /dev/full"), std::string::npos) << r.out;

    server.Stop();
    r = RunCommand(Get("--connect-timeout 5 '" + page + "' 2>&1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("HTTP Connection Refused"), std::string::npos) << r.out;
}

// Credentials through the callback, an extra header, --include; a password
// in the URL is masked in the summary and the error text.
TEST(XamhostGet, CallbackHeaderAndInclude) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({
        PeerReply::Http("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"R\"\r\n\r\n"),
        PeerReply::Http("HTTP/1.0 200 OK\r\nX-Reply: 1\r\n\r\nbody"),
        PeerReply::Http("HTTP/1.0 403 Forbidden\r\n\r\n"),
    })) << peer.error();
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/doc";
    auto r =
        RunCommand("XH_PW=p " + Get("-i -u u --password-env XH_PW -H 'X-Test: 1' '" + url + "'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "HTTP/1.0 200 OK\r\nX-Reply: 1\r\n\r\nbody");
    EXPECT_NE(peer.Received(0).find("X-Test: 1\r\n"), std::string::npos);
    EXPECT_NE(peer.Received(1).find("Authorization: Basic dTpw\r\n"), std::string::npos)
        << peer.Received(1);

    const std::string secret =
        "http://me:hush@127.0.0.1:" + std::to_string(peer.port()) + "/private";
    r = RunCommand(Get("--json '" + secret + "' 2>&1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("HTTP/1.0 Error: Forbidden"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("me:***@"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hush"), std::string::npos) << r.out;

    // An http URL through the proxy: the whole URL in the request line and
    // the proxy's credentials (127.0.0.2 is loopback, but not exempt from
    // the proxy as 127.0.0.1 is).
    ScriptPeer proxy;
    ASSERT_TRUE(proxy.Start({PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nvia proxy")}))
        << proxy.error();
    r = RunCommand(Get("--proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                       " --proxy-user pu --proxy-password pp http://127.0.0.2:9/doc"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "via proxy");
    const std::string proxied = proxy.Received(0);
    EXPECT_EQ(proxied.rfind("GET http://127.0.0.2:9/doc HTTP/1.0\r\n", 0), 0u) << proxied;
    EXPECT_NE(proxied.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos)
        << proxied;

    r = RunCommand(Get("-H 'bad header' '" + url + "' 2>&1"));
    EXPECT_EQ(r.status, 2) << r.out;
}

// Usage errors: exit 2 with a message that says what is wrong.
TEST(XamhostGet, UsageErrors) {
    const struct {
        std::string args, says;
    } cases[] = {
        {"get ftp://127.0.0.1/x", "unsupported scheme 'ftp'"},
        {"get --read-timeout ten http://127.0.0.1/", "'ten' is not a number of seconds"},
        {"get --user-agent \"$(printf 'a\\r\\nX-Evil: 1')\" http://127.0.0.1/",
         "--user-agent must be one line"},
        {"get --proxy 127.0.0.1 http://127.0.0.1/", "--proxy wants HOST:PORT"},
        {"fetch http://127.0.0.1/", "unknown command 'fetch'"},
    };
    for (const auto &c : cases) {
        auto r = tgwtest::RunXamhost(c.args + " 2>&1");
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("xamhost: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

// Replies that the client delivers but that are not the document, and
// credentials given as USER:PASSWORD: exit 1 with the message (in text on
// stderr and in the JSON status line), the password never in any output.
TEST(XamhostGet, NotTheDocument) {
    const struct {
        std::string reply, args, says;
        int status;  // expected status of the JSON status line
    } cases[] = {
        {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
         "realm=\"p\"\r\n\r\nproxy page",
         "", "the proxy needs credentials", 11},
        {"HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/elsewhere\r\n\r\n", "",
         "to 'ftp://127.0.0.1/elsewhere' cannot be followed", 25},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", "", "3 of 10 bytes arrived, 7 missing",
         16},
        {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"R\"\r\n\r\n",
         "-u alice:s3cret", "Authorization Failed", 10},
    };
    for (const auto &c : cases) {
        for (bool json : {false, true}) {
            ScriptPeer peer;
            // The 401 case answers the credentials with a second 401.
            ASSERT_TRUE(peer.Start({PeerReply::Http(c.reply), PeerReply::Http(c.reply)}))
                << peer.error();
            const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/doc";
            auto r = RunCommand(Get((json ? "--json " : "") + c.args + " -i '" + url + "'" +
                                    (json ? "" : " 2>&1")));
            EXPECT_EQ(r.status, 1) << c.reply << "\n" << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
            if (json) {
                std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines.back()["status"], c.status) << r.out;
            } else {
                // -i shows the head of the reply that was not the document.
                EXPECT_EQ(r.out.rfind("HTTP/1.0 ", 0), 0u) << r.out;
            }
            if (c.args.find("alice") != std::string::npos) {
                EXPECT_NE(peer.Received(1).find("Authorization: Basic YWxpY2U6czNjcmV0\r\n"),
                          std::string::npos)
                    << "split at the first colon: " << peer.Received(1);
            }
        }
    }
}

// A header value that is not UTF-8 is replaced in the JSON, never a crash;
// cookie values are masked unless --show-secrets.
TEST(XamhostGet, Latin1HeaderAndCookies) {
    ScriptPeer peer;
    const std::string reply =
        "HTTP/1.0 200 OK\r\nX-Name: caf\xe9\r\nSet-Cookie: SID=tok3n; path=/\r\n\r\nbody";
    ASSERT_TRUE(peer.Start({PeerReply::Http(reply), PeerReply::Http(reply)})) << peer.error();
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/doc";
    auto r = RunCommand(Get("--json '" + url + "'"));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["headers"]["X-Name"], "caf\xef\xbf\xbd");
    EXPECT_EQ(lines[0]["headers"]["Set-Cookie"], "SID=***; path=/");
    r = RunCommand(Get("--json --show-secrets '" + url + "'"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(tgwtest::JsonLines(r.out)[0]["headers"]["Set-Cookie"], "SID=tok3n; path=/");
}

// A 64 MiB download to a file streams through the spool: the peak resident
// memory of xamhost stays below 16 MiB, and the file is byte-identical.
TEST(XamhostGet, LargeDownloadToFileStaysSmall) {
    WebServer server;
    ASSERT_TRUE(server.Start()) << "python3 -m http.server did not start";
    const fs::path source = server.dir() / "big.bin";
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 64; i++) {
            for (size_t b = 0; b < block.size(); b++)
                block[b] = static_cast<char>((b * 131 + i * 7) & 0xff);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const fs::path target = server.dir() / "copy.bin";
    long peakKiB = 0;
    int status = RunMeasured({tgwtest::XamhostPath(), "get", "--read-timeout", "30", "-o",
                              target.string(), server.Url("/big.bin")},
                             peakKiB);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(fs::file_size(target), fs::file_size(source));
    EXPECT_TRUE(ReadFile(target) == ReadFile(source)) << "the copy differs";
    std::cout << "peak resident memory of a 64 MiB -o download: " << peakKiB << " KiB\n";
#ifdef TGW_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory counts too; the bound holds in plain builds";
#else
    EXPECT_LT(peakKiB, 16 * 1024);
#endif
}

}  // namespace
