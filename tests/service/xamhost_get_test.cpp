// xamhost get against a real web server (Python's http.server on a free
// loopback port): a page to stdout and to a file, the JSON summary, HEAD,
// the client's own text for a 404 and for a refused connection. Against the
// scripted peer: credentials answered through the callback, an extra header,
// the reply head printed with --include, and a proxy with credentials.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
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

extern char **environ;

namespace {

namespace fs = std::filesystem;
using tgwtest::PeerReply;
using tgwtest::RunCommand;
using tgwtest::ScriptPeer;

const std::string kXamhost = std::string(TGW_OUT_DIR) + "/xamhost";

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
        char pattern[] = "/tmp/tgw-web-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir_ = pattern;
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
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    ~WebServer() {
        Stop();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string &page() const { return page_; }
    const fs::path &dir() const { return dir_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    fs::path dir_;
    std::string page_;
};

std::string Get(const std::string &args) {
    return "'" + kXamhost + "' get " + args;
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
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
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

}  // namespace
