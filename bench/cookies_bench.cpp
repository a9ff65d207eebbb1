// SPDX-License-Identifier: Apache-2.0
// CCookieTree::GetCookies with 1,000 stored cookies over 100 domains: the
// cost of one query (lock, candidate domains, path and expiry tests, sort,
// release), and of the whole Cookie header through CHTTPParser. The peer is
// a plain jar with the same rules: std::unordered_map from domain text to a
// vector of cookies behind a std::mutex, candidates looked up as strings,
// results sorted with std::stable_sort. Both answer the same queries in the
// same order and must find the same number of cookies. Prints ns per query
// and the time ratio store/peer, at 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cookies/chttpparser_parser.h"
#include "toscore/tos.h"

namespace {

constexpr int kSites = 50;  // each gives two domains: www.siteN... and .siteN...
constexpr int kCookiesPerDomain = 10;
constexpr int kQueries = 1024;

const char *const kPaths[kCookiesPerDomain] = {"/",         "/a",   "/a/b",  "/a/b/c", "/docs",
                                               "/docs/api", "/img", "/a/bc", "/login", "/a/b/c/d"};

struct PeerCookie {
    std::string nameValue, path;
    uint32_t expiry;
    bool secure;
};

struct Data {
    CStringsTree strings;
    CCookieTree store;
    CHTTPParser parser;
    std::unordered_map<std::string, std::vector<PeerCookie>> peer;
    std::mutex peerLock;
    std::vector<std::string> hosts, paths;
    size_t stored = 0;

    Data() {
        if (strings.Init(nullptr) != 0 || store.Init(nullptr) != 0 ||
            parser.Init(nullptr, &strings) != 0)
            abort();
        for (int s = 0; s < kSites; ++s) {
            for (int level = 0; level < 2; ++level) {
                std::string domain =
                    (level == 0 ? "www.site" : ".site") + std::to_string(s) + ".example.com";
                for (int c = 0; c < kCookiesPerDomain; ++c) {
                    std::string nv = "c" + std::to_string(c) + "_" + std::to_string(level) + "=" +
                                     std::string(16, static_cast<char>('a' + c));
                    // One in ten expired, one in ten secure.
                    const char *expiry = c == 3
                                             ? "Sun, 06 Nov 1994 08:49:37 GMT"
                                             : (c % 2 ? "Thu, 31 Dec 2037 23:59:59 GMT" : nullptr);
                    unsigned char secure = c == 7;
                    CCookie k;
                    if (k.Init(nullptr, &strings, nv.c_str(), domain.c_str(), kPaths[c], expiry,
                               secure) != 0 ||
                        store.AddCookie(nullptr, &k) != 0)
                        abort();
                    peer[domain].push_back({nv, kPaths[c], k.m_expiry, secure != 0});
                    ++stored;
                }
            }
        }
        static const char *const queryPaths[] = {"/a/b/c/x", "/docs/api/v1", "/", "/img/1.png"};
        for (int i = 0; i < kQueries; ++i) {
            hosts.push_back("www.site" + std::to_string((i * 7) % kSites) + ".example.com");
            paths.push_back(queryPaths[i % 4]);
        }
    }
};

Data &data() {
    static Data d;
    return d;
}

// The peer's query: the same candidates, tests and order.
size_t peer_query(Data &d, const std::string &host, const std::string &path, uint32_t now,
                  std::vector<const PeerCookie *> &out) {
    out.clear();
    std::lock_guard<std::mutex> lock(d.peerLock);
    size_t last = host.rfind('.');
    for (size_t at = 0; at != std::string::npos;) {
        auto it = d.peer.find(at == 0 ? host : host.substr(at));
        if (it != d.peer.end())
            for (const PeerCookie &c : it->second) {
                if (c.expiry != 0 && c.expiry <= now) continue;
                if (c.secure) continue;
                if (path.compare(0, c.path.size(), c.path) != 0) continue;
                out.push_back(&c);
            }
        size_t next = host.find('.', at == 0 ? 0 : at + 1);
        at = (next != std::string::npos && next != last) ? next : std::string::npos;
    }
    std::stable_sort(out.begin(), out.end(), [](const PeerCookie *a, const PeerCookie *b) {
        return a->path.size() > b->path.size();
    });
    return out.size();
}

size_t expected_total() {
    Data &d = data();
    std::vector<const PeerCookie *> out;
    uint32_t now = CHTTPUtil::DateNow();
    size_t n = 0;
    for (int i = 0; i < kQueries; ++i)
        n += peer_query(d, d.hosts[i], d.paths[i], now, out);
    return n;
}

void BM_Store_GetCookies(benchmark::State &state) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 131;
    size_t found = 0;
    for (auto _ : state) {
        CCookie **cookies = nullptr;
        uint32_t count = 0;
        size_t q = i++ % kQueries;
        if (d.store.GetCookies(nullptr, &cookies, &count, d.hosts[q].c_str(), d.paths[q].c_str(),
                               0) != 0)
            state.SkipWithError("query failed");
        found += count;
        benchmark::DoNotOptimize(cookies);
        d.store.ReleaseCookies(nullptr, cookies);
    }
    state.counters["cookies/query"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

void BM_Peer_GetCookies(benchmark::State &state) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 131;
    size_t found = 0;
    std::vector<const PeerCookie *> out;
    out.reserve(64);
    for (auto _ : state) {
        size_t q = i++ % kQueries;
        // The peer reads the clock per query too, as GetCookies does.
        found += peer_query(d, d.hosts[q], d.paths[q], CHTTPUtil::DateNow(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cookies/query"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

// Each thread has its own parser, as each request has.
void BM_Store_Header(benchmark::State &state) {
    Data &d = data();
    CHTTPParser parser;
    if (parser.Init(nullptr, &d.strings) != 0) abort();
    size_t i = static_cast<size_t>(state.thread_index()) * 131;
    for (auto _ : state) {
        size_t q = i++ % kQueries;
        char *h = nullptr;
        if (parser.GetCookieReqHeader(nullptr, d.hosts[q].c_str(), d.paths[q].c_str(), &d.store, &h,
                                      0) != 0)
            state.SkipWithError("header failed");
        benchmark::DoNotOptimize(h);
        TosHeapFree(nullptr, h);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Peer_Header(benchmark::State &state) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 131;
    std::vector<const PeerCookie *> out;
    for (auto _ : state) {
        size_t q = i++ % kQueries;
        std::string h;
        if (peer_query(d, d.hosts[q], d.paths[q], CHTTPUtil::DateNow(), out) > 0) {
            h = "Cookie:";
            for (size_t k = 0; k < out.size(); ++k) {
                h += ' ';
                h += out[k]->nameValue;
                if (k + 1 < out.size()) h += ';';
            }
            h += "\r\n";
        }
        benchmark::DoNotOptimize(h.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Store_GetCookies)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Peer_GetCookies)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Store_Header)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Peer_Header)->Threads(1)->Threads(8)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> itemsPerSecond;
    std::map<std::string, double> perQuery;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) itemsPerSecond[r.benchmark_name()] = it->second.value;
            auto q = r.counters.find("cookies/query");
            if (q != r.counters.end()) perQuery[r.benchmark_name()] = q->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string key(const std::string &name, int threads) {
    return name + "/real_time/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Data &d = data();
    // Both sides must give the same answers before anything is timed.
    size_t want = expected_total(), got = 0;
    for (int i = 0; i < kQueries; ++i) {
        CCookie **cookies = nullptr;
        uint32_t count = 0;
        if (d.store.GetCookies(nullptr, &cookies, &count, d.hosts[i].c_str(), d.paths[i].c_str(),
                               0) != 0)
            abort();
        got += count;
        d.store.ReleaseCookies(nullptr, cookies);
    }
    if (got != want) {
        fprintf(stderr, "store found %zu cookies, peer %zu\n", got, want);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nCookie store, %zu cookies over %d domains, %.1f cookies per answer\n", d.stored,
           2 * kSites, static_cast<double>(want) / kQueries);
    printf("%-12s %-8s %16s %16s %22s\n", "case", "threads", "store ns/query", "peer ns/query",
           "time ratio store/peer");
    for (const char *kind : {"GetCookies", "Header"}) {
        for (int threads : {1, 8}) {
            double s = reporter.itemsPerSecond[key(std::string("BM_Store_") + kind, threads)];
            double p = reporter.itemsPerSecond[key(std::string("BM_Peer_") + kind, threads)];
            if (s <= 0 || p <= 0) continue;
            printf("%-12s %-8d %16.1f %16.1f %22.2f\n", kind, threads, 1e9 / s, 1e9 / p, p / s);
        }
    }
    benchmark::Shutdown();
    return 0;
}
