// SPDX-License-Identifier: Apache-2.0
// CStringsTree::GetString for 10,000 interned strings, hits and misses,
// against std::unordered_set<std::string> guarded by a std::shared_mutex
// (shared lock per lookup). Both sides answer the same queries in the same
// order; the peer's queries are prebuilt std::strings so it pays no
// conversion. Prints the time ratio tree/peer per case on one thread, as a
// second reference the peer fed from C strings, like GetString's callers, and
// the reader scaling of each side: the throughput of N threads (--threads=N,
// default 8) looking up at once over that of one thread, both timed in turn
// in every round of this run, with the CPUs the process may use.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "concurrent.h"
#include "ratio.h"

namespace {

#ifndef TGW_BENCH_STRINGS
#define TGW_BENCH_STRINGS 10000
#endif
constexpr int kStrings = TGW_BENCH_STRINGS;

struct Data {
    std::vector<std::string> present;  // interned, in a shuffled query order
    std::vector<std::string> absent;   // never interned, same shape
    CStringsTree tree;
    std::unordered_set<std::string> peer;
    std::shared_mutex peerLock;

    Data() {
        std::mt19937 rng(11);
        for (int i = 0; i < kStrings; ++i) {
            present.push_back("host" + std::to_string(i % 997) + ".example.org/docs/" +
                              std::to_string(i));
            absent.push_back("host" + std::to_string(i % 997) + ".example.org/gone/" +
                             std::to_string(i));
        }
        if (tree.Init(nullptr) != 0) abort();
        for (const std::string &s : present) {
            if (tree.AddString(nullptr, s.c_str()) == nullptr) abort();
            peer.insert(s);
        }
        std::shuffle(present.begin(), present.end(), rng);
        std::shuffle(absent.begin(), absent.end(), rng);
    }
};

Data &data() {
    static Data d;
    return d;
}

// One lookup on each side: the stored text or null.
const void *tree_find(Data &d, const std::string &query) {
    return d.tree.GetString(nullptr, query.c_str());
}
const void *peer_find(Data &d, const std::string &query) {
    std::shared_lock<std::shared_mutex> lock(d.peerLock);
    auto it = d.peer.find(query);
    return it != d.peer.end() ? &*it : nullptr;
}
// The peer as a caller that holds C strings must use it in C++17 (no
// heterogeneous lookup): a std::string is built for every query.
const void *peer_find_cstr(Data &d, const std::string &query) {
    const char *text = query.c_str();
    std::shared_lock<std::shared_mutex> lock(d.peerLock);
    auto it = d.peer.find(std::string(text));
    return it != d.peer.end() ? &*it : nullptr;
}

using Find = const void *(*)(Data &, const std::string &);

template <Find find>
void run(benchmark::State &state, const std::vector<std::string> &queries, bool hit) {
    Data &d = data();
    size_t i = 0;
    for (auto _ : state) {
        const void *s = find(d, queries[i % kStrings]);
        if ((s != nullptr) != hit) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(s);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tree_Hit(benchmark::State &s) {
    run<tree_find>(s, data().present, true);
}
void BM_Tree_Miss(benchmark::State &s) {
    run<tree_find>(s, data().absent, false);
}
void BM_Peer_Hit(benchmark::State &s) {
    run<peer_find>(s, data().present, true);
}
void BM_Peer_Miss(benchmark::State &s) {
    run<peer_find>(s, data().absent, false);
}
void BM_PeerCStr_Hit(benchmark::State &s) {
    run<peer_find_cstr>(s, data().present, true);
}

BENCHMARK(BM_Tree_Hit)->Threads(1)->UseRealTime();
BENCHMARK(BM_Peer_Hit)->Threads(1)->UseRealTime();
BENCHMARK(BM_Tree_Miss)->Threads(1)->UseRealTime();
BENCHMARK(BM_Peer_Miss)->Threads(1)->UseRealTime();
BENCHMARK(BM_PeerCStr_Hit)->Threads(1)->UseRealTime();

// Reader scaling: each thread makes kScalingLookups lookups, starting at its
// own place in the query order; the throughput of `threads` threads running
// at once over that of one thread, the two timed in turn in every round.
constexpr int kScalingLookups = 200000;

// Lookups per second of `threads` threads at once; negative when any answer
// was wrong.
double together(Find find, const std::vector<std::string> &queries, bool hit, int threads) {
    Data &d = data();
    std::atomic<int> wrong{0};
    const double seconds = benchsrv::RunTogether(threads, [&](int t) {
        size_t i = static_cast<size_t>(t) * 1237;
        int bad = 0;
        for (int n = 0; n < kScalingLookups; ++n, ++i)
            bad += (find(d, queries[i % kStrings]) != nullptr) != hit;
        wrong += bad;
    });
    if (wrong.load() != 0) return -1;
    return static_cast<double>(threads) * kScalingLookups / seconds;
}

struct ScalingCase {
    const char *side;  // "tables" or "peer", as the lines name them
    const char *kind;  // "Hit" or "Miss"
    Find find;
    bool hit;
    const char *limit;
    std::vector<double> ratios;
};

// The scaling lines; a median above the CPUs this process may use cannot be
// a real figure, so it is printed as such and without a verdict.
void print_scaling(const ScalingCase &c, int threads, unsigned usable) {
    std::string what = std::string(c.side) + ": readers " + std::to_string(threads) +
                       " threads / 1 thread, " + c.kind;
    std::vector<double> sorted = c.ratios;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n == 0  ? 0
                          : n % 2 ? sorted[n / 2]
                                  : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    if (median > usable) {
        what += " (impossible: above the " + std::to_string(usable) +
                (usable == 1 ? " usable CPU" : " usable CPUs") +
                ", a fault of the measurement, not a result)";
        benchsrv::PrintRatio("3", what, c.ratios, "");
    } else {
        benchsrv::PrintRatio("3", what, c.ratios, c.limit);
    }
}

// The value of a --name=N flag (the last one wins), removed from the command
// line when remove is set; fallback when absent or not a positive number.
int take_flag(std::vector<char *> *args, const std::string &name, int fallback, bool remove) {
    const std::string prefix = "--" + name + "=";
    int value = fallback;
    for (auto it = args->begin(); it != args->end() && *it != nullptr;) {
        if (strncmp(*it, prefix.c_str(), prefix.size()) == 0) {
            const int v = atoi(*it + prefix.size());
            if (v > 0) value = v;
            if (remove) {
                it = args->erase(it);
                continue;
            }
        }
        ++it;
    }
    return value;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args,
                         {"--benchmark_repetitions=15", "--benchmark_min_time=0.1"});
    // --threads=N: the reader count of the scaling figure (default 8); the
    // scaling runs as many rounds as the benchmarks have repetitions.
    const int threads = take_flag(&args, "threads", 8, true);
    const int rounds = take_flag(&args, "benchmark_repetitions", 15, false);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    data();  // build both tables before any timing
    benchsrv::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const unsigned usable = benchsrv::UsableCpus();
    printf(
        "\nReader scaling: %d threads at once against 1 thread, %d rounds, %d lookups per "
        "thread\n",
        threads, rounds, kScalingLookups);
    printf(
        "  CPUs: %u on this machine (std::thread::hardware_concurrency), %u usable by this "
        "process (sched_getaffinity)%s\n",
        std::thread::hardware_concurrency(), usable,
        static_cast<unsigned>(threads) > usable ? "; more threads than usable CPUs" : "");
    Data &d = data();
    std::vector<ScalingCase> cases = {
        {"tables", "Hit", tree_find, true, ">=4", {}},
        {"peer", "Hit", peer_find, true, "", {}},
        {"tables", "Miss", tree_find, false, ">=4", {}},
        {"peer", "Miss", peer_find, false, "", {}},
    };
    bool wrong = false;
    for (int round = 0; round < rounds; ++round) {
        for (ScalingCase &c : cases) {
            const std::vector<std::string> &queries = c.hit ? d.present : d.absent;
            // The two phases in turn, the first alternating between rounds.
            double one = 0, many = 0;
            if (round % 2 == 0) {
                one = together(c.find, queries, c.hit, 1);
                many = together(c.find, queries, c.hit, threads);
            } else {
                many = together(c.find, queries, c.hit, threads);
                one = together(c.find, queries, c.hit, 1);
            }
            if (one <= 0 || many <= 0) {
                wrong = true;
                continue;
            }
            c.ratios.push_back(many / one);
        }
    }
    if (wrong) fprintf(stderr, "strings_tree_bench: wrong answers in the scaling runs\n");

    printf("\nCStringsTree::GetString vs unordered_set+shared_mutex, %d strings\n", kStrings);
    auto name = [](const std::string &bench) { return bench + "/real_time/threads:1"; };
    for (const char *kind : {"Hit", "Miss"}) {
        const std::string tree = std::string("BM_Tree_") + kind;
        const std::string peer = std::string("BM_Peer_") + kind;
        benchsrv::PrintRatio("3",
                             std::string("tables: GetString / unordered_set+shared_mutex, ") +
                                 kind + ", 1 thread (time)",
                             reporter.TimeRatios(name(tree), name(peer)), "<=2");
        for (const ScalingCase &c : cases)
            if (strcmp(c.kind, kind) == 0) print_scaling(c, threads, usable);
    }
    benchsrv::PrintRatio("3", "tables: GetString / peer given C strings, Hit, 1 thread (time)",
                         reporter.TimeRatios(name("BM_Tree_Hit"), name("BM_PeerCStr_Hit")), "");
    benchmark::Shutdown();
    return wrong ? 1 : 0;
}
