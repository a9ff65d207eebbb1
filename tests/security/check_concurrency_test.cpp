// SPDX-License-Identifier: Apache-2.0
// The result-set check with `concurrency 8` against the same check in turn
// (`concurrency 1`): for each row, the same bits, the same cache records,
// the same messages and, where no limit cuts the set short, the same
// requests; the documents of one WEBSERVER or DIRECTORY key send one request
// between them; the limit counts in document order even when later answers
// come first; no more than 8 requests are in flight at once; several
// checks share the session's threads at once; and the requests of a check
// without a concurrency are the bytes they always were.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "frame/methods.h"
#include "gateway_host.h"
#include "script_peer.h"
#include "security/chttpparser_cache.h"
#include "signed_on.h"
#include "test_util.h"
#include "tgwhttp/http.h"
#include "xam_args.h"

namespace {

// A loopback web server that answers by path, each connection on a thread
// of its own: a path with "deny" gets a 401 challenge, "fail" a 500, the
// rest a 200; "slow" waits 150 ms first, everything else 20 ms, so that the
// requests of a concurrent check overlap. A request that asks to keep the
// connection gets an HTTP/1.1 reply, and the next request may follow on the
// connection. It counts the connections, the requests and the most requests
// it had read and not yet answered at once.
class PathPeer {
  public:
    ~PathPeer() { Stop(); }
    bool Start() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> served;
        {
            std::lock_guard<std::mutex> hold(mu_);
            served.swap(served_);
        }
        for (std::thread &t : served)
            t.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    uint16_t port() const { return port_; }
    size_t requests() {
        std::lock_guard<std::mutex> hold(mu_);
        return requests_;
    }
    size_t connections() {
        std::lock_guard<std::mutex> hold(mu_);
        return connections_;
    }
    int mostAtOnce() const { return most_.load(); }
    void Reset() {
        std::lock_guard<std::mutex> hold(mu_);
        requests_ = 0;
        connections_ = 0;
        most_ = 0;
    }

  private:
    void Accept() {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard<std::mutex> hold(mu_);
            connections_++;
            served_.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(int c) {
        char buf[2048];
        std::string head;
        while (Answer(c, head)) {
        }
        shutdown(c, SHUT_WR);
        while (recv(c, buf, sizeof buf, 0) > 0) {
        }
        close(c);
    }
    // Reads one request from c (what follows it stays in head) and answers
    // it; whether the connection serves another.
    bool Answer(int c, std::string &head) {
        char buf[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd q = {c, POLLIN, 0};
            if (poll(&q, 1, 5000) <= 0) return false;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            head.append(buf, static_cast<size_t>(n));
        }
        const std::string request = head.substr(0, head.find("\r\n\r\n") + 4);
        head.erase(0, request.size());
        const std::string line = request.substr(0, request.find("\r\n"));
        const bool keep = request.find("\r\nConnection: keep-alive\r\n") != std::string::npos;
        {
            std::lock_guard<std::mutex> hold(mu_);
            requests_++;
        }
        /* From the request to the reply the client waits for this server. */
        const int now = ++open_;
        for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(line.find("slow") != std::string::npos ? 150 : 20));
        std::string reply =
            line.find("deny") != std::string::npos
                ? "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                  "Content-Length: 0\r\n\r\n"
            : line.find("fail") != std::string::npos
                ? "HTTP/1.0 500 Server Error\r\nContent-Length: 0\r\n\r\n"
                : "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        if (keep) reply[7] = '1';
        --open_;
        (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        return keep;
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> served_;
    size_t requests_ = 0;
    size_t connections_ = 0;
    std::atomic<int> open_{0};
    std::atomic<int> most_{0};
};

// What one check left behind.
struct Outcome {
    int16_t status = 0;
    std::string bits;                 // "0" and "1" per document
    size_t requests = 0;              // that the server read
    size_t connections = 0;           // that the server accepted
    std::vector<int16_t> cached;      // the user's cache for each probe URL
    std::vector<std::string> traces;  // every message, sorted
    int mostAtOnce = 0;
};

struct Row {
    const char *name;
    const char *mode;
    bool cached;                     // the user has an access cache
    std::vector<std::string> paths;  // the documents
    uint32_t limit;
    std::vector<std::string> probes;  // paths whose key the cache is asked for afterwards
    long requests;                    // requests both checks must make; -1: the same number
};

class CheckConcurrency : public tgwtest::GatewayHost {
  protected:
    CheckConcurrency() : GatewayHost("concurrency", "tgwconc-", kRegisterOwnModule) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
    void SetUp() override {
        GatewayHost::SetUp();
        ASSERT_EQ(table_.Init(nullptr), 0);
        ASSERT_TRUE(peer_.Start());
    }
    void TearDown() override {
        for (XamDocSet *s : sets_)
            XamDocSetFree(s);
        GatewayHost::TearDown();
    }

    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(peer_.port()) + path;
    }
    // A session of one repository in mode with the given concurrency, and
    // keeping connections when keepAlive is set.
    void openWith(int concurrency, const char *mode, bool keepAlive = false) {
        closeSession();
        open("security {\n  concurrency " + std::to_string(concurrency) +
             (keepAlive ? "\n  keepAlive YES" : "") +
             "\n}\nrepository \"r\" {\n  url \"^http://127.0.0.1:" + std::to_string(peer_.port()) +
             "/\"\n  security {\n    mode " + mode + "\n  }\n}\n");
        if (session == nullptr) return;
        session->context->errFunc = &tgwtest::Recorder::Func;
        session->context->errArg = &recorder;
        session->context->traceFlags = 64;
    }
    XamDocSet *docs(const std::vector<std::string> &paths) {
        XamDocSet *set = nullptr;
        EXPECT_EQ(XamDocSetNew(&set), 0);
        sets_.push_back(set);
        for (const std::string &p : paths) {
            uint32_t id = 0;
            EXPECT_EQ(XamDocSetAddDoc(set, &id), 0);
            EXPECT_EQ(XamDocSetSetField(set, id, "XamTgwKey", url(p).c_str()), 0);
        }
        return set;
    }
    std::string check(XamDocSet *set, uint32_t count, XamUser *user, uint32_t limit,
                      int16_t *status) {
        std::string bits;
        *status = tgwtest::CheckDocs(session, set, count, user, limit, &bits);
        return bits;
    }
    // The row's check in a fresh session of that concurrency (and
    // keep-alive) for a fresh user.
    Outcome run(const Row &row, int concurrency, bool keepAlive = false) {
        Outcome o;
        openWith(concurrency, row.mode, keepAlive);
        if (session == nullptr) return o;
        tgwtest::SignedOn s;
        XamUser *user = tgwtest::SignOn(session, 0, row.cached ? &table_ : nullptr, &s);
        users_.push_back(user);
        XamDocSet *set = docs(row.paths);
        peer_.Reset();
        recorder.Clear();
        o.bits = check(set, static_cast<uint32_t>(row.paths.size()), user, row.limit, &o.status);
        o.requests = peer_.requests();
        o.connections = peer_.connections();
        o.mostAtOnce = peer_.mostAtOnce();
        for (const std::string &p : row.probes)
            o.cached.push_back(row.cached ? s.cache.HasAccess(nullptr,
                                                              std::string(row.mode) == "DIRECTORY"
                                                                  ? TGW_SECMODE_DIRECTORY
                                                                  : TGW_SECMODE_WEBSERVER,
                                                              url(p).c_str())
                                          : kCacheUnknown);
        for (const auto &call : recorder.calls)
            o.traces.push_back(std::to_string(call.first) + " " + call.second);
        std::sort(o.traces.begin(), o.traces.end());
        // The user goes before its cache.
        for (XamUser *u : users_)
            XamUserFree(u);
        users_.clear();
        return o;
    }

    CACLTree table_;
    PathPeer peer_;
    std::vector<XamDocSet *> sets_;
};

std::vector<std::string> numbered(const std::string &stem, int from, int to,
                                  const std::string &suffix = "") {
    std::vector<std::string> v;
    for (int i = from; i < to; i++)
        v.push_back(stem + std::to_string(i) + suffix);
    return v;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(CheckConcurrency, AnswersEqualTheSequentialOnes) {
    // Twenty documents: refused, failing and slow ones among them.
    const std::vector<std::string> mixed = {"/deny0", "/d1",     "/slow2",  "/fail3", "/d4",
                                            "/d5",    "/deny6",  "/d7",     "/slow8", "/d9",
                                            "/d10",   "/fail11", "/d12",    "/d13",   "/deny14",
                                            "/d15",   "/d16",    "/slow17", "/d18",   "/d19"};
    // Seven slow documents, then quick ones whose answers come first.
    const std::vector<std::string> slowFirst = numbered("/slow", 0, 7) + numbered("/q", 7, 20);
    const Row rows[] = {
        {"DOCUMENT, no limit", "DOCUMENT", true, mixed, 0, {}, -1},
        // A refusal costs two requests (the challenge, then the credentials).
        {"DOCUMENT, limit 1", "DOCUMENT", true, mixed, 1, {}, 3},
        {"DOCUMENT, limit 7", "DOCUMENT", true, mixed, 7, {}, 13},
        {"DOCUMENT, limit 7, later answers first", "DOCUMENT", false, slowFirst, 7, {}, 7},
        {"DOCUMENT, limit 1, a refused first document",
         "DOCUMENT",
         true,
         std::vector<std::string>{"/deny0"} + numbered("/d", 1, 20),
         1,
         {},
         3},
        {"WEBSERVER, 10 documents of one server",
         "WEBSERVER",
         true,
         numbered("/w/", 0, 10),
         0,
         {"/other"},
         1},
        {"WEBSERVER, a refused first document",
         "WEBSERVER",
         true,
         std::vector<std::string>{"/deny0"} + numbered("/x", 1, 10),
         0,
         {"/other"},
         -1},
        // A failed HEAD is asked once more as GET.
        {"WEBSERVER, a failing server",
         "WEBSERVER",
         true,
         numbered("/fail", 0, 10),
         0,
         {"/other"},
         20},
        {"WEBSERVER, limit 7 over 20", "WEBSERVER", true, numbered("/w", 0, 20), 7, {"/x"}, 1},
        {"WEBSERVER, queries are asked each",
         "WEBSERVER",
         true,
         numbered("/q?", 0, 5),
         0,
         {"/x"},
         5},
        {"DIRECTORY, two directories",
         "DIRECTORY",
         true,
         numbered("/a/d", 0, 6, ".html") + numbered("/b/x", 0, 6, ".txt"),
         0,
         {"/a/z.html", "/b/z", "/c/z.html"},
         2},
        {"REALM, every document", "REALM", true, numbered("/r", 0, 8), 0, {}, 8},
        {"WEBSERVER without a cache", "WEBSERVER", false, numbered("/n", 0, 6), 0, {}, 6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome seq = run(row, 1);
        const Outcome con = run(row, 8);
        EXPECT_EQ(seq.status, 0);
        EXPECT_EQ(con.status, 0);
        EXPECT_EQ(con.bits, seq.bits);
        EXPECT_EQ(con.cached, seq.cached);
        EXPECT_LE(con.mostAtOnce, 8);
        EXPECT_EQ(seq.connections, seq.requests) << "a fresh connection per request";
        if (row.limit == 0) {
            EXPECT_EQ(con.requests, seq.requests);
            EXPECT_EQ(con.traces, seq.traces);
        }
        // Kept connections change where the requests go, not what they
        // decide: a connection serves again after a reply that allows it (a
        // 200 or a challenge; a 500 closes it), so the documents that all
        // answer 200 share at most one connection per request in flight.
        for (const int concurrency : {1, 8}) {
            SCOPED_TRACE("keepAlive YES, concurrency " + std::to_string(concurrency));
            const Outcome kept = run(row, concurrency, true);
            EXPECT_EQ(kept.status, 0);
            EXPECT_EQ(kept.bits, seq.bits);
            EXPECT_EQ(kept.cached, seq.cached);
            EXPECT_LE(kept.mostAtOnce, concurrency);
            if (row.limit == 0) {
                EXPECT_EQ(kept.requests, seq.requests);
                EXPECT_EQ(kept.traces, seq.traces);
            }
            const bool allGranted =
                std::none_of(row.paths.begin(), row.paths.end(), [](const std::string &p) {
                    return p.find("deny") != std::string::npos ||
                           p.find("fail") != std::string::npos;
                });
            EXPECT_LE(kept.connections, kept.requests);
            if (allGranted) {
                EXPECT_LE(kept.connections, static_cast<size_t>(concurrency));
            }
        }
        if (row.requests >= 0) {
            EXPECT_EQ(seq.requests, static_cast<size_t>(row.requests));
            if (row.limit == 0) {
                EXPECT_EQ(con.requests, static_cast<size_t>(row.requests));
            }
        }
    }
}

// The limit decides in document order, and a concurrent check asks
// documents at once (more than one request in flight, at most 8).
TEST_F(CheckConcurrency, LimitInDocumentOrderAndRequestsInParallel) {
    const Row slowFirst = {
        "slow first", "DOCUMENT", false, numbered("/slow", 0, 7) + numbered("/q", 7, 20), 7, {}, 0};
    const Outcome con = run(slowFirst, 8);
    EXPECT_EQ(con.bits, "11111110000000000000");
    EXPECT_GE(con.mostAtOnce, 2);
    EXPECT_LE(con.mostAtOnce, 8);
    const Row plain = {"plain", "DOCUMENT", false, numbered("/p", 0, 24), 0, {}, 24};
    const Outcome all = run(plain, 8);
    EXPECT_EQ(all.bits, std::string(24, '1'));
    EXPECT_EQ(all.requests, 24u);
    EXPECT_GE(all.mostAtOnce, 2);
    EXPECT_LE(all.mostAtOnce, 8);
    const Outcome one = run(plain, 1);
    EXPECT_EQ(one.mostAtOnce, 1);
}

// Four checks on the same session at once share its threads.
TEST_F(CheckConcurrency, ChecksShareTheSessionThreads) {
    openWith(8, "DOCUMENT");
    ASSERT_NE(session, nullptr);
    XamDocSet *set = docs(numbered("/s", 0, 12) + std::vector<std::string>{"/deny"});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int round = 0; round < 2; round++) {
                int16_t status = 1;
                if (check(set, 13, nullptr, 0, &status) != std::string(12, '1') + "0") wrong++;
                if (status != 0) wrong++;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(peer_.requests(), 4u * 2u * 13u);  // one request each: no empty credentials
}

}  // namespace

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const char kGranted[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";

// The request bytes of checks at the scripted peer.
class CheckRequests : public tgwtest::GatewayHost {
  protected:
    CheckRequests() : GatewayHost("requests", "tgwreq-", kRegisterOwnModule) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
    void TearDown() override {
        for (XamDocSet *s : sets_)
            XamDocSetFree(s);
        GatewayHost::TearDown();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(peer.port()); }
    // A session of one DOCUMENT repository for the peer, after the
    // top-level lines given; a user signed on for it checks paths.
    void check(const std::string &top, const std::vector<std::string> &paths) {
        for (XamUser *u : users_)
            XamUserFree(u);
        users_.clear();
        TgwHttpSessionFree(session);
        session = nullptr;
        open(top + "repository \"r\" {\n  url \"^" + base() + "/\"\n}\n");
        ASSERT_NE(session, nullptr);
        XamUser *user = tgwtest::SignOn(session, 0, nullptr, &signedOn_);
        users_.push_back(user);
        XamDocSet *set = nullptr;
        ASSERT_EQ(XamDocSetNew(&set), 0);
        sets_.push_back(set);
        for (const std::string &p : paths) {
            uint32_t id = 0;
            ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
            ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", (base() + p).c_str()), 0);
        }
        std::vector<uint8_t> bitmap(paths.size() / 8 + 1, 0);
        TgwSecurityCheckDocsArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.docCount = static_cast<uint32_t>(paths.size());
        a.bitmap = bitmap.data();
        a.docSet = reinterpret_cast<uintptr_t>(set);
        EXPECT_EQ(TgwHttpSecurityCheckDocs(session, user, &a), 0);
    }
    // The bytes of connections from..to of the peer.
    std::vector<std::string> received(size_t from, size_t to) {
        std::vector<std::string> all;
        for (size_t i = from; i < to; i++)
            all.push_back(peer.Received(i));
        return all;
    }

    ScriptPeer peer;
    tgwtest::SignedOn signedOn_;
    std::vector<XamDocSet *> sets_;
};

// Without a concurrency the check sends the requests it always sent, byte
// for byte; with concurrency 8 the same requests go (in any order).
TEST_F(CheckRequests, DefaultRequestsAreUnchanged) {
    peer.SetDefault(PeerReply::Http(kGranted));
    ASSERT_TRUE(peer.Start({PeerReply::Http(kGranted),
                            PeerReply::Http("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                            "realm=\"r\"\r\nContent-Length: 0\r\n\r\n")}));
    check("", {"/a", "/b?x=1"});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
    const std::vector<std::string> want = {
        "HEAD /a HTTP/1.0\r\nUser-Agent: Kelvane-URL-Gateway/3.0\r\n" + host +
            "Accept: */*\r\n\r\n",
        "HEAD /b?x=1 HTTP/1.0\r\nUser-Agent: Kelvane-URL-Gateway/3.0\r\n" + host +
            "Accept: */*\r\n\r\n",
        "HEAD /b?x=1 HTTP/1.0\r\nUser-Agent: Kelvane-URL-Gateway/3.0\r\n" + host +
            "Accept: */*\r\nAuthorization: Basic YWxpY2U6c2VjcmV0\r\n\r\n",
    };
    ASSERT_EQ(peer.Accepted(), 3u);
    EXPECT_EQ(received(0, 3), want);

    const std::vector<std::string> paths = {"/1", "/2/x.html", "/3?q", "/4", "/5", "/6"};
    check("security {\n  concurrency 1\n}\n", paths);
    ASSERT_EQ(peer.Accepted(), 9u);
    std::vector<std::string> inTurn = received(3, 9);
    check("security {\n  concurrency 8\n}\n", paths);
    ASSERT_EQ(peer.Accepted(), 15u);
    std::vector<std::string> atOnce = received(9, 15);
    std::sort(inTurn.begin(), inTurn.end());
    std::sort(atOnce.begin(), atOnce.end());
    EXPECT_EQ(atOnce, inTurn);
}

}  // namespace
