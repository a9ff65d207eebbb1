// SPDX-License-Identifier: Apache-2.0
// The result-set check over a network with round trips: a DOCUMENT-mode
// check of 1,000 documents against loopback nginx behind a delaying relay
// (a thread of this program that holds every segment it forwards for D ms,
// in each direction, and a new connection's first bytes for the round trip
// of the TCP handshake as well), over http and over https with a private CA, on one
// server and on 10 (10 relay ports, each an origin of its own), at D = 0 and
// D = 2 ms, for the default configuration, `concurrency 8`, `keepAlive YES`
// and both. Rounds interleave every row (the order of the configurations
// turns from round to round); each row prints the median time with its range
// and the connections the relay accepted (one per connection the server
// accepted), and a RATIO line of the default's time over each other
// configuration's. Other flags (such as bench/report's repetitions) are
// ignored: 3 rounds unless --rounds.
//   scripts/build.sh bench && build/bench/bench/seccheck_relay_bench [--rounds=N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway_session.h"
#include "ratio.h"

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "tgwhttp/http.h"
#include "xam_args.h"
#include "xam_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDocs = 1000;
constexpr int kServers = 10;

uint16_t freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

int listenOn(uint16_t *port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(fd, 256) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool acceptsOn(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// nginx answering 200 to every request, on an http and an https port, with
// a prefix of its own; stopped with the object.
class Nginx {
  public:
    ~Nginx() { Stop(); }
    bool Start(const std::string &dir) {
        httpPort = freePort();
        httpsPort = freePort();
        std::filesystem::create_directories(dir + "/logs");
        const std::string conf = dir + "/nginx.conf";
        std::ofstream(conf) << "daemon off;\nworker_processes 4;\n"
                            << (geteuid() == 0 ? "user root;\n" : "") << "pid " << dir
                            << "/nginx.pid;\nerror_log " << dir << "/logs/error.log;\n"
                            << "events { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                            << "  server {\n    listen 127.0.0.1:" << httpPort
                            << ";\n    location / { return 200; }\n  }\n"
                            << "  server {\n    listen 127.0.0.1:" << httpsPort << " ssl;\n"
                            << "    ssl_certificate " << dir << "/good.pem;\n"
                            << "    ssl_certificate_key " << dir << "/good.key;\n"
                            << "    location / { return 200; }\n  }\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-c", conf.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100; i++) {
            if (acceptsOn(httpPort) && acceptsOn(httpsPort)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGQUIT);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, WNOHANG);
        pid_ = -1;
    }
    uint16_t httpPort = 0, httpsPort = 0;

  private:
    pid_t pid_ = -1;
};

// The delaying relay: listeners that each forward to a target port; every
// segment read from either side is written to the other side delay after
// it was read (an end of stream as well). One thread serves every
// connection; it counts the connections each listener accepted.
class Relay {
  public:
    ~Relay() { Stop(); }

    // A listener forwarding to target; its port.
    uint16_t Add(uint16_t target) {
        Listener l;
        l.fd = listenOn(&l.port);
        l.target = target;
        listeners_.push_back(l);
        return l.port;
    }
    void Start() {
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Listener &l : listeners_)
            if (l.fd >= 0) close(l.fd);
        listeners_.clear();
    }
    void SetDelay(int ms) { delayMs_ = ms; }
    // Connections accepted since the last call.
    uint64_t TakeAccepted() { return accepted_.exchange(0); }

  private:
    struct Listener {
        int fd = -1;
        uint16_t port = 0;
        uint16_t target = 0;
    };
    struct Segment {
        Clock::time_point due;
        std::string bytes; /* empty: the end of the stream */
    };
    // One direction of a connection.
    struct Pipe {
        int from = -1, to = -1;
        /* Nothing passes before then: the end of the TCP handshake, which the
         * relay's own socket completed at once. */
        Clock::time_point open;
        std::deque<Segment> queue;
        bool ended = false; /* the end was read */
        bool done = false;  /* the end was passed on */
    };
    struct Connection {
        int client = -1, server = -1;
        Pipe up, down;
    };

    static void nonBlocking(int fd) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void acceptOn(const Listener &l) {
        const int client = accept(l.fd, nullptr, nullptr);
        if (client < 0) return;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(l.target);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(client);
            close(server);
            return;
        }
        accepted_++;
        nonBlocking(client);
        nonBlocking(server);
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->server = server;
        c->up.from = client;
        c->up.to = server;
        /* On a network the client can send only one round trip (2 D) after
         * its connection attempt: the handshake's SYN and SYN-ACK each take
         * D. The kernel completes the handshake with the relay's listener at
         * once, so the relay makes the client's first bytes wait for it. */
        c->up.open = Clock::now() + std::chrono::milliseconds(2 * delayMs_.load());
        c->down.from = server;
        c->down.to = client;
        connections_.push_back(std::move(c));
    }

    void readInto(Pipe &p) {
        char buf[16384];
        const ssize_t n = recv(p.from, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        const Clock::time_point due =
            std::max(Clock::now(), p.open) + std::chrono::milliseconds(delayMs_.load());
        if (n <= 0) {
            p.ended = true;
            p.queue.push_back({due, std::string()});
        } else {
            p.queue.push_back({due, std::string(buf, static_cast<size_t>(n))});
        }
    }

    // Writes what is due; the earliest time something more falls due.
    void writeDue(Pipe &p, Clock::time_point now, Clock::time_point *next) {
        while (!p.queue.empty() && !p.done) {
            Segment &s = p.queue.front();
            if (s.due > now) {
                *next = std::min(*next, s.due);
                return;
            }
            if (s.bytes.empty()) {
                shutdown(p.to, SHUT_WR);
                p.done = true;
                p.queue.pop_front();
                return;
            }
            const ssize_t w = send(p.to, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
            if (w < 0 && errno == EAGAIN) {
                *next = std::min(*next, now + std::chrono::microseconds(200));
                return;
            }
            if (w <= 0) {
                /* The other side is gone: so is this direction. */
                p.queue.clear();
                p.done = p.ended = true;
                return;
            }
            s.bytes.erase(0, static_cast<size_t>(w));
            if (s.bytes.empty()) p.queue.pop_front();
        }
    }

    void Loop() {
        std::vector<pollfd> fds;
        std::vector<Pipe *> readers;
        while (!stop_) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = now + std::chrono::milliseconds(50);
            for (auto &c : connections_) {
                writeDue(c->up, now, &next);
                writeDue(c->down, now, &next);
            }
            connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                              [](const std::unique_ptr<Connection> &c) {
                                                  if (!(c->up.done && c->down.done)) return false;
                                                  close(c->client);
                                                  close(c->server);
                                                  return true;
                                              }),
                               connections_.end());
            fds.clear();
            readers.clear();
            for (const Listener &l : listeners_)
                fds.push_back({l.fd, POLLIN, 0});
            for (auto &c : connections_)
                for (Pipe *p : {&c->up, &c->down})
                    if (!p->ended) {
                        fds.push_back({p->from, POLLIN, 0});
                        readers.push_back(p);
                    }
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now);
            timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                        static_cast<long>(wait.count() % 1000000000)};
            if (wait.count() < 0) ts = {0, 0};
            if (ppoll(fds.data(), fds.size(), &ts, nullptr) <= 0) continue;
            for (size_t i = 0; i < listeners_.size(); i++)
                if (fds[i].revents & POLLIN) acceptOn(listeners_[i]);
            for (size_t i = 0; i < readers.size(); i++)
                if (fds[listeners_.size() + i].revents & (POLLIN | POLLHUP | POLLERR))
                    readInto(*readers[i]);
        }
        for (auto &c : connections_) {
            close(c->client);
            close(c->server);
        }
        connections_.clear();
    }

    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<int> delayMs_{0};
    std::atomic<uint64_t> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TgwAppSession *openSession(XamSession *host, const std::string &dir, const std::string &top) {
    return benchsrv::OpenSession(
        host, dir, top + "repository \"net\" {\n  url \"^https?://127\\.0\\.0\\.1:\"\n}\n");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The configurations measured, the default first.
constexpr int kConfigs = 4;
const struct Config {
    const char *name;
    const char *top; /* the configuration's top-level security block */
    int perOrigin;   /* most connections per origin that it may open; 0: one per document */
} kConfig[kConfigs] = {
    {"default", "", 0},
    {"concurrency 8", "security {\n  concurrency 8\n}\n", 0},
    {"keepAlive", "security {\n  keepAlive YES\n}\n", 1},
    {"both", "security {\n  concurrency 8\n  keepAlive YES\n}\n", 8},
};

// One row: a document set and what each configuration measured on it.
struct Row {
    std::string scheme;
    int servers;
    int delayMs;
    XamDocSet *set = nullptr;
    std::vector<double> seconds[kConfigs];
    uint64_t connections[kConfigs] = {};
    bool exact = true;
};

// The goal of "both" against the default: at D = 2 ms 20x over https and
// 12x over http, at D = 0 2x over http.
const char *bothGoal(const Row &row) {
    if (row.delayMs == 2) return row.scheme == "https" ? ">=20" : ">=12";
    return row.scheme == "http" ? ">=2" : "";
}

}  // namespace

int main(int argc, char **argv) {
    /* A round takes about a minute on a loaded machine. */
    int rounds = 3;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, atoi(argv[i] + 9));
    if (access("/usr/sbin/nginx", X_OK) != 0) {
        printf("seccheck_relay_bench: nginx is not installed\n");
        return 0;
    }
    char tmpl[] = "/tmp/tgwrelay-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string root = tmpl;
    chmod(root.c_str(), 0755);
    const std::string certs = std::string("sh ") + TGW_MAKE_CERTS + " " + root + " >/dev/null";
    if (system(certs.c_str()) != 0) {
        fprintf(stderr, "cannot make the certificates\n");
        return 1;
    }
    setenv("TSSL_CA_FILE", (root + "/ca.pem").c_str(), 1);
    Nginx nginx;
    if (!nginx.Start(root)) {
        fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    Relay relay;
    uint16_t httpPorts[kServers], httpsPorts[kServers];
    for (int i = 0; i < kServers; i++) {
        httpPorts[i] = relay.Add(nginx.httpPort);
        httpsPorts[i] = relay.Add(nginx.httpsPort);
    }
    relay.Start();

    if (HttpInit() != HttpErrNone) return 1;
    static const TSecAuthModule module = {};
    TSecRegisterModule(57332, &module);
    XamSession *host = nullptr;
    if (XamSessionNew(&host, "relay") != 0) return 1;
    TgwAppSession *sessions[kConfigs];
    for (int c = 0; c < kConfigs; c++) {
        sessions[c] = openSession(host, root + "/config" + std::to_string(c), kConfig[c].top);
        if (sessions[c] == nullptr) return 1;
    }

    std::vector<Row> rows;
    for (const char *scheme : {"http", "https"})
        for (int servers : {1, kServers})
            for (int delay : {0, 2}) {
                Row row;
                row.scheme = scheme;
                row.servers = servers;
                row.delayMs = delay;
                XamDocSetNew(&row.set);
                for (uint32_t i = 0; i < kDocs; i++) {
                    const uint16_t port =
                        row.scheme == "https" ? httpsPorts[i % servers] : httpPorts[i % servers];
                    const std::string key = row.scheme + "://127.0.0.1:" + std::to_string(port) +
                                            "/d" + std::to_string(i % 50) + "/doc" +
                                            std::to_string(i) + ".html";
                    uint32_t id = 0;
                    XamDocSetAddDoc(row.set, &id);
                    XamDocSetSetField(row.set, id, "XamTgwKey", key.c_str());
                }
                rows.push_back(std::move(row));
            }

    std::vector<uint8_t> bitmap(kDocs / 8 + 1);
    auto check = [&](Row &row, int which) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        TgwSecurityCheckDocsArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.docCount = kDocs;
        a.bitmap = bitmap.data();
        a.docSet = reinterpret_cast<uintptr_t>(row.set);
        relay.SetDelay(row.delayMs);
        (void)relay.TakeAccepted();
        const Clock::time_point start = Clock::now();
        const int16_t status = TgwHttpSecurityCheckDocs(sessions[which], nullptr, &a);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        /* The last connections close after the check returns. */
        std::this_thread::sleep_for(std::chrono::milliseconds(row.delayMs + 20));
        const uint64_t connections = relay.TakeAccepted();
        uint32_t passed = 0;
        for (uint32_t i = 0; i < kDocs; i++)
            passed += (bitmap[i / 8] >> (i % 8)) & 1;
        row.seconds[which].push_back(seconds);
        row.connections[which] = connections;
        const int perOrigin = kConfig[which].perOrigin;
        row.exact &= status == 0 && passed == kDocs &&
                     (perOrigin == 0 ? connections == kDocs
                                     : connections >= 1 &&
                                           connections <= static_cast<uint64_t>(perOrigin) *
                                                              static_cast<uint64_t>(row.servers));
        printf("  %-5s %2d server%s D=%d ms %-13s %8.1f ms, %u passed, %llu connections\n",
               row.scheme.c_str(), row.servers, row.servers == 1 ? " " : "s", row.delayMs,
               kConfig[which].name, seconds * 1e3, passed,
               static_cast<unsigned long long>(connections));
        fflush(stdout);
    };
    for (int round = 0; round < rounds; round++) {
        printf("round %d\n", round);
        for (Row &row : rows)
            for (int c = 0; c < kConfigs; c++)
                check(row, (round + c) % kConfigs);
    }

    printf("medians of %d rounds, %u documents, DOCUMENT mode:\n", rounds, kDocs);
    bool exact = true;
    for (Row &row : rows) {
        const std::string label = row.scheme + ", " + std::to_string(row.servers) +
                                  (row.servers == 1 ? " server" : " servers") +
                                  ", D = " + std::to_string(row.delayMs) + " ms";
        for (int which = 0; which < kConfigs; which++) {
            const std::vector<double> &s = row.seconds[which];
            printf("  %-32s %-13s %9.1f ms (%.1f-%.1f), %llu connections\n", label.c_str(),
                   kConfig[which].name, median(s) * 1e3,
                   *std::min_element(s.begin(), s.end()) * 1e3,
                   *std::max_element(s.begin(), s.end()) * 1e3,
                   static_cast<unsigned long long>(row.connections[which]));
        }
        for (int which = 1; which < kConfigs; which++)
            benchsrv::PrintRatio(
                "4",
                "check of 1,000 documents, " + label + ": default / " + kConfig[which].name +
                    " (time; " + std::to_string(row.connections[0]) + " and " +
                    std::to_string(row.connections[which]) + " connections)",
                benchsrv::RoundsReporter::Ratios(row.seconds[0], row.seconds[which]),
                which == kConfigs - 1 ? bothGoal(row) : "");
        exact &= row.exact;
    }
    printf(
        "  every document passed, on one connection each (default, concurrency 8) or at "
        "most one per origin and request in flight (keepAlive): %s\n",
        exact ? "yes" : "NO");

    for (TgwAppSession *s : sessions)
        TgwHttpSessionFree(s);
    for (Row &row : rows)
        XamDocSetFree(row.set);
    XamSessionFree(host);
    TSecRegisterModule(57332, nullptr);
    HttpTerm();
    relay.Stop();
    nginx.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return exact ? 0 : 1;
}
