// SPDX-License-Identifier: Apache-2.0
// Costs on every request's path: parsing a URL into a client record, and
// finding the server's address in the host-name cache, beside what a miss
// costs (the system resolver for "localhost", which /etc/hosts answers).
// Prints the resolver / cache-hit time ratios at the end.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "http/dncache.h"
#include "tgwhttp/http.h"
#include "toscore/tos.h"
#include "ratio.h"

namespace {

const char *const kUrls[] = {
    "http://docs.example.com/index.html",
    "https://wiki.intra/pages/Team%20Notes/plan.pdf?rev=12&view=1",
    "http://user:secret@files.corp.example.org:8080/a/./b/../reports/2023/q4.xlsx",
    "HTTP://Portal.Example.co.uk/news/2024/05/article-1234.html#comments",
    "http://kb.support.example.com/search?q=printer+driver&lang=en",
    "https://static.cdn-example.net/assets/v1.2.3/app.min.js",
};
constexpr int kUrlCount = sizeof kUrls / sizeof kUrls[0];

void BM_url_parse(benchmark::State &state) {
    HttpClientOptions options{};
    options.sslEnabled = 1;
    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != HttpErrNone) {
        state.SkipWithError("no client");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(url_parse(kUrls[i], client));
        i = (i + 1) % kUrlCount;
    }
    state.SetItemsProcessed(state.iterations());
    HttpClientFree(&client);
}
BENCHMARK(BM_url_parse);

// A cache with level 1 full of one-off names and 40 hot names promoted.
std::vector<std::string> FillCache() {
    static bool done = false;
    static std::vector<std::string> hot;
    if (done) return hot;
    hostname_init();
    for (int i = 0; i < 40; ++i) {
        hot.push_back("host" + std::to_string(i) + ".example.com");
        hostname_add(0x0a000001u + i, hot.back().c_str(), static_cast<int32_t>(hot.back().size()));
        hostname_lookup(hot.back().c_str(), static_cast<int32_t>(hot.back().size()));
    }
    for (int i = 0; i < 128; ++i) {
        std::string name = "once" + std::to_string(i) + ".example.org";
        hostname_add(0x0b000001u + i, name.c_str(), static_cast<int32_t>(name.size()));
    }
    done = true;
    return hot;
}

void BM_hostname_lookup_hit(benchmark::State &state) {
    static std::vector<std::string> hot;
    if (state.thread_index() == 0) hot = FillCache();
    // The hit path; the caller passes the string length it already knows.
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        const std::string &name = hot[i % hot.size()];
        benchmark::DoNotOptimize(hostname_lookup(name.c_str(), static_cast<int32_t>(name.size())));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hostname_lookup_hit);
BENCHMARK(BM_hostname_lookup_hit)->Threads(8)->UseRealTime();

void BM_hostname_lookup_miss(benchmark::State &state) {
    FillCache();
    const char *name = "not-cached.example.net";
    for (auto _ : state)
        benchmark::DoNotOptimize(hostname_lookup(name, 22));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hostname_lookup_miss);

void BM_getaddrinfo_localhost(benchmark::State &state) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    for (auto _ : state) {
        addrinfo *result = nullptr;
        if (getaddrinfo("localhost", nullptr, &hints, &result) != 0) {
            state.SkipWithError("getaddrinfo(localhost) failed");
            break;
        }
        freeaddrinfo(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_getaddrinfo_localhost);

// What SocketConnect calls on a miss.
void BM_tos_gethostbyname_localhost(benchmark::State &state) {
    for (auto _ : state) {
        struct hostent *entry = tos_gethostbyname("localhost", nullptr);
        if (entry == nullptr) {
            state.SkipWithError("tos_gethostbyname(localhost) failed");
            break;
        }
        tos_freehost(entry);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_tos_gethostbyname_localhost);

// Console output plus the ratios of each resolver to a cache hit, also per
// round as RATIO lines.
class RatioReporter : public benchsrv::RoundsReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        RoundsReporter::ReportRuns(runs);
        /* The median of the rounds (the single run without repetitions). */
        for (const Run &r : runs) {
            const std::string name = r.benchmark_name();
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && r.repetitions <= 1)
                ns_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ns_[name.substr(0, name.size() - 7)] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double hit = ns_["BM_hostname_lookup_hit"];
        if (hit <= 0) return;
        for (const char *peer : {"BM_getaddrinfo_localhost", "BM_tos_gethostbyname_localhost"}) {
            if (ns_.count(peer))
                printf("%s / cache hit time ratio: %.0f\n", peer + 3, ns_[peer] / hit);
            benchsrv::PrintRatio(
                "5", std::string("host-name cache: ") + (peer + 3) + " / cache hit (time)",
                TimeRatios(peer, "BM_hostname_lookup_hit"), "");
        }
        if (ns_.count("BM_url_parse"))
            printf("url_parse: %.0f ns per call; cache hit: %.1f ns per call\n",
                   ns_["BM_url_parse"], hit);
    }

  private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    // Interleaved rounds, so that each benchmark and its peers share the
    // machine's changes of load.
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args,
                         {"--benchmark_repetitions=15", "--benchmark_min_time=0.05"});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
