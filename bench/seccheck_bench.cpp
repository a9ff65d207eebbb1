// SPDX-License-Identifier: Apache-2.0
// The result-set check on 10,000 documents spread over 10 loopback web
// servers (127.0.0.2 to 127.0.0.11, all routed to the loopback interface),
// each a thread of this program that answers every HEAD with 200 and counts
// the requests it reads. WEBSERVER mode with a fresh access cache per round
// must cost exactly one request per server; DOCUMENT mode costs one per
// document. Rounds of both modes and of the bare cache lookups alternate
// (at least 15 each); the medians give the per-document cost of a cached
// WEBSERVER check beyond its cache lookup:
//   (WEBSERVER round - 10 requests at the DOCUMENT per-request cost
//    - 10,000 cache lookups) / 10,000.
// Then users with warm caches check the set on 1 and on 8 threads at once:
// the cost of a warm check per document, and the scaling.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "concurrent.h"
#include "gateway_session.h"
#include "ratio.h"

#include "containers/chttpparser_tables.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "tgwhttp/http.h"
#include "xam_args.h"
#include "xam_session.h"
#include "xam_user.h"

namespace {

// Document i lives on server i % kServers, so each server holds 1,000 of the 10,000 documents. The
// exact request counts demanded below follow from these two constants.
constexpr int kServers = 10;
constexpr uint32_t kDocs = 10000;
constexpr int kRounds = 15;

// One web server on 127.0.0.(2 + index): answers each request with 200 and
// closes; counts the requests it read.
struct Server {
    // The thread captures this, so a Server has to stay in place from Start until Stop. The
    // request counter and the stop flag are atomic because main and the thread both use them while
    // it runs.
    int listener = -1;
    uint16_t port = 0;
    std::string address;
    std::atomic<uint64_t> requests{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // Binds to port 0 and reads the assigned port back with getsockname, so no fixed port has to
    // be free. Index 0 becomes 127.0.0.2. The thread starts last, once the listener and the port
    // are set.
    bool Start(int index) {
        address = "127.0.0." + std::to_string(2 + index);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        socklen_t len = sizeof a;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(listener, 512) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        thread = std::thread([this] { Loop(); });
        return true;
    }
    void Loop() {
        static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        while (!stop.load()) {
            pollfd p = {listener, POLLIN, 0};
            // Waking every 100 ms lets an idle server notice the stop flag; a blocking accept
            // would keep Stop waiting in join.
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            std::string head;
            char buf[2048];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd q = {fd, POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0) break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            // Counts only complete heads, and does so before replying: once the client has its
            // answer the request is already in the count, so a total read after the check misses
            // none.
            if (head.find("\r\n\r\n") != std::string::npos) requests++;
            (void)!send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
            // Sends FIN, then reads until the client closes, since closing with unread bytes could
            // reset the connection and lose the reply. Connections are served one after another,
            // so the next one waits for this close.
            shutdown(fd, SHUT_WR);
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
            close(fd);
        }
    }
    void Stop() {
        // The thread polls the listener, so it is joined before the descriptor is closed. A server
        // that was never started passes through both tests untouched.
        stop = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// Sorts its own copy, which leaves the caller's vector in round order; the per-round figures
// further down depend on that. It needs at least one value and takes the upper middle one for an
// even count; for 15 rounds that is v[7].
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Writes a configuration with a single repository whose url stops after "127.0.0.", so it covers
// all ten servers whatever their ports. top goes in front of the repository block and carries
// session-wide settings such as the concurrency.
TgwAppSession *OpenSession(XamSession *host, const std::string &dir, const char *mode,
                           const char *top = "") {
    return benchsrv::OpenSession(host, dir,
                                 std::string(top) +
                                     "repository \"bench\" {\n  url \"^http://127.0.0.\"\n  "
                                     "security {\n    mode " +
                                     mode + "\n  }\n}\n");
}

}  // namespace

int main() {
    if (HttpInit() != HttpErrNone) return 1;
    Server servers[kServers];
    // The servers start before the documents are made, because each document key contains its
    // server's port.
    for (int i = 0; i < kServers; i++)
        if (!servers[i].Start(i)) {
            fprintf(stderr, "cannot listen on 127.0.0.%d\n", 2 + i);
            return 1;
        }

    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/tgwbench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string root = tmpl;
    XamSession *host = nullptr;
    if (XamSessionNew(&host, "bench") != 0) return 1;
    // Each session gets its own directory under the temporary root. web and doc differ only in the
    // mode; web8 is web with concurrency 8.
    TgwAppSession *web = OpenSession(host, root + "/web", "WEBSERVER");
    TgwAppSession *doc = OpenSession(host, root + "/doc", "DOCUMENT");
    TgwAppSession *web8 =
        OpenSession(host, root + "/web8", "WEBSERVER", "security {\n  concurrency 8\n}\n");
    if (web == nullptr || doc == nullptr || web8 == nullptr) return 1;
    static const TSecAuthModule module = {};
    TSecRegisterModule(57332, &module);

    XamDocSet *set = nullptr;
    XamDocSetNew(&set);
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < kDocs; i++) {
        const Server &s = servers[i % kServers];
        keys.push_back("http://" + s.address + ":" + std::to_string(s.port) + "/d" +
                       std::to_string(i / kServers % 50) + "/doc" + std::to_string(i) + ".html");
        uint32_t id = 0;
        XamDocSetAddDoc(set, &id);
        XamDocSetSetField(set, id, "XamTgwKey", keys.back().c_str());
    }

    // The signed-on user: certificate, security object, access cache.
    CACLTree table;
    // Every access cache below is initialised with the address of this one table, so it has to
    // outlive them all.
    if (table.Init(nullptr) != 0) return 1;
    XamUser *user = nullptr;
    XamUserNew(&user, "bench");
    TSecCertificate certificate{};
    TgwSecUser object{};
    char name[] = "bench", password[] = "pw";
    certificate.moduleId = 57332;
    // The id comes from the web session, but the same certificate also serves the checks on doc.
    certificate.repositoryId = web->config->repositories[0]->id;
    certificate.flags = TSEC_CERT_FILLED;
    certificate.payload = &object;
    certificate.payloadSize = sizeof object;
    // The certificate and the security object point at each other. Both are locals of main and
    // stay alive until after the user is freed.
    object.certificate = &certificate;
    object.userName = name;
    object.password = password;
    XamUserAttachCertificate(user, &certificate, nullptr, nullptr);

    // One bit per document. The extra byte covers a document count that is not a multiple of 8.
    std::vector<uint8_t> bitmap(kDocs / 8 + 1);
    // Runs one timed check and reports how many requests reached the servers and how many
    // documents passed. The bitmap is cleared first so that no bit survives from the round before,
    // and the counters are summed outside the timed stretch. A nonzero status is only printed; the
    // caller compares the counts.
    auto run = [&](TgwAppSession *session, uint64_t *requests, uint32_t *passed) {
        std::fill(bitmap.begin(), bitmap.end(), 0);
        TgwSecurityCheckDocsArg a{};
        a.size = sizeof a;
        a.version = XAM_VERSION;
        a.docCount = kDocs;
        a.bitmap = bitmap.data();
        a.docSet = reinterpret_cast<uintptr_t>(set);
        uint64_t before = 0;
        for (Server &s : servers)
            before += s.requests.load();
        auto start = std::chrono::steady_clock::now();
        int16_t status = TgwHttpSecurityCheckDocs(session, user, &a);
        double t = Seconds(start);
        uint64_t after = 0;
        for (Server &s : servers)
            after += s.requests.load();
        *requests = after - before;
        *passed = 0;
        // Document i is bit i % 8, counted from the lowest, of byte i / 8: document 13 is bit 5 of
        // byte 1.
        for (uint32_t i = 0; i < kDocs; i++)
            *passed += (bitmap[i / 8] >> (i % 8)) & 1;
        if (status != 0) fprintf(stderr, "check failed: %d\n", status);
        return t;
    };

    std::vector<double> webTimes, docTimes, lookupTimes, webRequests;
    // Only ever combined with &=, so a single round with a wrong count makes the program exit with
    // 1.
    bool exact = true;
    for (int round = 0; round < kRounds; round++) {
        // A fresh cache per round: every server is asked once.
        CMemoryCache *cache = new CMemoryCache();
        if (cache->Init(nullptr, &table, 3600, 0) != 0) return 1;
        // The check reaches the cache through the certificate's payload, so setting this pointer
        // is enough to give the user an empty cache.
        object.accessCache = cache;
        uint64_t requests = 0;
        uint32_t passed = 0;
        webTimes.push_back(run(web, &requests, &passed));
        printf("round %2d WEBSERVER: %llu requests, %u passed, %.3f ms\n", round,
               static_cast<unsigned long long>(requests), passed, webTimes.back() * 1e3);
        exact &= requests == kServers && passed == kDocs;
        webRequests.push_back(static_cast<double>(requests));

        // The cache lookups alone, now that every server is known.
        auto start = std::chrono::steady_clock::now();
        // This has to come after the WEBSERVER check, which filled the cache, and before the cache
        // is deleted. Counting the grants gives the loop a result to keep and shows that each
        // lookup was a hit.
        uint32_t granted = 0;
        for (uint32_t i = 0; i < kDocs; i++)
            granted +=
                cache->HasAccess(nullptr, TGW_SECMODE_WEBSERVER, keys[i].c_str()) == kCacheGranted;
        lookupTimes.push_back(Seconds(start));
        exact &= granted == kDocs;

        // Cleared before the delete so that the object does not point at a freed cache. The
        // DOCUMENT check then runs without one, and its count must be 10,000 requests.
        object.accessCache = nullptr;
        delete cache;
        docTimes.push_back(run(doc, &requests, &passed));
        printf("round %2d DOCUMENT:  %llu requests, %u passed, %.3f ms\n", round,
               static_cast<unsigned long long>(requests), passed, docTimes.back() * 1e3);
        exact &= requests == kDocs && passed == kDocs;
    }

    const double webRound = Median(webTimes), docRound = Median(docTimes);
    const double lookups = Median(lookupTimes);
    const double perRequest = docRound / kDocs;
    // For example, with a WEBSERVER round of 12 ms, a DOCUMENT round of 1,000 ms and lookups of 3
    // ms, one request costs 0.1 ms and ten cost 1 ms, which leaves (12 - 1 - 3) ms / 10,000 = 0.8
    // us per document. Noise can push the result below zero.
    const double beyond = (webRound - kServers * perRequest - lookups) / kDocs;
    printf("medians of %d rounds, %u documents on %d servers:\n", kRounds, kDocs, kServers);
    printf("  WEBSERVER round %.3f ms (%.3f us per document)\n", webRound * 1e3,
           webRound / kDocs * 1e6);
    printf("  DOCUMENT round  %.3f ms (%.3f us per document and request)\n", docRound * 1e3,
           perRequest * 1e6);
    printf("  cache lookup    %.3f us per document\n", lookups / kDocs * 1e6);
    printf("  cost beyond the cache lookup: %.3f us per document\n", beyond * 1e6);
    printf("  DOCUMENT / WEBSERVER: %.1f\n", docRound / webRound);
    printf("  request counts exact: %s\n", exact ? "yes" : "NO");
    std::vector<double> beyondRounds;
    // The same formula applied to each round's own three times, which gives the RATIO line its
    // minimum and maximum. Index r must mean the same round in all three vectors.
    for (size_t r = 0; r < webTimes.size(); r++)
        beyondRounds.push_back((webTimes[r] - kServers * docTimes[r] / kDocs - lookupTimes[r]) /
                               kDocs * 1e6);
    // PrintRatio takes any series: these are plain request counts and the next ones are
    // microseconds, not ratios.
    benchsrv::PrintRatio("4", "WEBSERVER check of 10,000 results on 10 hosts: requests",
                         webRequests, "<=10");
    benchsrv::PrintRatio("4", "WEBSERVER check: us per document beyond the cache lookup",
                         beyondRounds, "<=1");

    // Scaling: T users, each with a warm access cache of its own, check the
    // same 10,000 results on T threads at once; throughput in documents per
    // second against one user alone, all in this run.
    {
        // May be 0 when the number of cores is unknown; the note about fewer than 8 cores is then
        // printed as well.
        const unsigned cores = std::thread::hardware_concurrency();
        constexpr int kCalls = 20;
        // All that one thread changes for its user: certificate, security object, cache and
        // bitmap. The threads share the session, the document set and the table. The members point
        // at each other once set up, so a Checker must not move after that.
        struct Checker {
            XamUser *user = nullptr;
            TSecCertificate certificate{};
            TgwSecUser object{};
            CMemoryCache cache;
            char name[16] = "u", password[8] = "pw";
            std::vector<uint8_t> bits = std::vector<uint8_t>(kDocs / 8 + 1);
        };
        // The lambdas capture this variable by reference, so assigning another session to it
        // redirects the later measurements without changing them.
        TgwAppSession *scaled = web;
        auto check = [&](Checker &c) {
            std::fill(c.bits.begin(), c.bits.end(), 0);
            TgwSecurityCheckDocsArg a{};
            a.size = sizeof a;
            a.version = XAM_VERSION;
            a.docCount = kDocs;
            a.bitmap = c.bits.data();
            a.docSet = reinterpret_cast<uintptr_t>(set);
            return TgwHttpSecurityCheckDocs(scaled, c.user, &a);
        };
        auto throughput = [&](int threads, double *seconds) {
            // Created at full size and never grown, because growing would move the checkers and
            // break the pointers between their members.
            std::vector<Checker> checkers(threads);
            for (int t = 0; t < threads; t++) {
                Checker &c = checkers[t];
                snprintf(c.name, sizeof c.name, "u%d", t);
                XamUserNew(&c.user, c.name);
                c.certificate.moduleId = 57332;
                c.certificate.repositoryId = web->config->repositories[0]->id;
                c.certificate.flags = TSEC_CERT_FILLED;
                c.certificate.payload = &c.object;
                c.certificate.payloadSize = sizeof c.object;
                c.object.certificate = &c.certificate;
                c.object.userName = c.name;
                c.object.password = c.password;
                if (c.cache.Init(nullptr, &table, 3600, 0) != 0) return 0.0;
                c.object.accessCache = &c.cache;
                XamUserAttachCertificate(c.user, &c.certificate, nullptr, nullptr);
                (void)check(c); /* warms the user's cache: one request per server */
            }
            *seconds = benchsrv::RunTogether(threads, [&](int t) {
                // Thread t touches only checker t, whose cache was filled before the clock
                // started. Each thread checks 20 x 10,000 = 200,000 documents.
                for (int i = 0; i < kCalls; i++)
                    if (check(checkers[t]) != 0) fprintf(stderr, "check failed\n");
            });
            // The cache is a member of the Checker and is destroyed with it, so the object lets go
            // of it before the user is freed.
            for (Checker &c : checkers) {
                c.object.accessCache = nullptr;
                XamUserFree(c.user);
            }
            // Documents of all threads together per second: 8 threads that finish in 0.1 s give 8
            // x 200,000 / 0.1 = 16,000,000.
            return threads * double(kCalls) * kDocs / *seconds;
        };
        std::vector<double> scale, warm;
        for (int round = 0; round < 5; round++) {
            double s1 = 0, s8 = 0;
            const double one = throughput(1, &s1);
            const double eight = throughput(8, &s8);
            // Both throughputs come from the same round, measured one after the other, so a slow
            // change of load affects both. Perfect scaling on 8 threads would give 8.
            scale.push_back(eight / one);
            // Turns documents per second into microseconds per document: 4,000,000 per second is
            // 0.25 us, just at the limit printed below.
            warm.push_back(1e6 / one);
            printf(
                "scaling round %d: 1 user %.0f docs/s, 8 users on 8 threads %.0f docs/s: %.2fx\n",
                round, one, eight, eight / one);
        }
        printf("  cores: %u%s\n", cores,
               cores < 8 ? " (fewer than 8: the goal cannot be met here)" : "");
        benchsrv::PrintRatio("1", "warm WEBSERVER check: us per document (1 user, all cached)",
                             warm, "<=0.25");
        // The same warm check with concurrency 8: the documents take their
        // turns across the session's threads.
        scaled = web8;
        // Still one user on one calling thread; what differs from the warm series above is the
        // session's concurrency setting. Its line has an empty limit and is shown without a
        // verdict.
        std::vector<double> warm8;
        for (int round = 0; round < 5; round++) {
            double s1 = 0;
            warm8.push_back(1e6 / throughput(1, &s1));
        }
        scaled = web;
        benchsrv::PrintRatio("1", "warm WEBSERVER check with concurrency 8: us per document", warm8,
                             "");
        benchsrv::PrintRatio("1",
                             "8 users x 10,000 cached results on 8 threads / 1 user (" +
                                 std::to_string(cores) + " cores)",
                             scale, ">=6");
    }

    // The user goes first, while the certificate it was given still exists. The sessions are freed
    // before their host, and the servers stop only after the sessions that send them requests are
    // gone.
    XamUserFree(user);
    TSecRegisterModule(57332, nullptr);
    TgwHttpSessionFree(web);
    TgwHttpSessionFree(web8);
    TgwHttpSessionFree(doc);
    XamDocSetFree(set);
    XamSessionFree(host);
    for (Server &s : servers)
        s.Stop();
    // With an error code remove_all reports a failure instead of throwing, so a leftover temporary
    // directory does not change the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    HttpTerm();
    // The exit status depends on the request and pass counts alone; a missed time limit shows only
    // in the RATIO lines.
    return exact ? 0 : 1;
}
