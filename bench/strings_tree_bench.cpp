// SPDX-License-Identifier: Apache-2.0
// CStringsTree::GetString for 10,000 interned strings, hits and misses, one
// and eight threads, against std::unordered_set<std::string> guarded by a
// std::shared_mutex (shared lock per lookup). Both sides answer the same
// queries in the same order; the peer's queries are prebuilt std::strings so
// it pays no conversion. Prints the time ratio tree/peer per case and the
// reader scaling of each side (throughput at 8 threads over 1 thread), and
// as a second reference the peer fed from C strings, like GetString's callers.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "containers/chttpparser_tables.h"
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

void run_tree(benchmark::State &state, const std::vector<std::string> &queries, bool hit) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 1237;
    for (auto _ : state) {
        const char *s = d.tree.GetString(nullptr, queries[i % kStrings].c_str());
        if ((s != nullptr) != hit) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(s);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void run_peer(benchmark::State &state, const std::vector<std::string> &queries, bool hit) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 1237;
    for (auto _ : state) {
        const std::string *s = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(d.peerLock);
            auto it = d.peer.find(queries[i % kStrings]);
            if (it != d.peer.end()) s = &*it;
        }
        if ((s != nullptr) != hit) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(s);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// The peer as a caller that holds C strings must use it in C++17 (no
// heterogeneous lookup): a std::string is built for every query.
void run_peer_cstr(benchmark::State &state, const std::vector<std::string> &queries, bool hit) {
    Data &d = data();
    size_t i = static_cast<size_t>(state.thread_index()) * 1237;
    for (auto _ : state) {
        const char *text = queries[i % kStrings].c_str();
        const std::string *s = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(d.peerLock);
            auto it = d.peer.find(std::string(text));
            if (it != d.peer.end()) s = &*it;
        }
        if ((s != nullptr) != hit) state.SkipWithError("wrong answer");
        benchmark::DoNotOptimize(s);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Tree_Hit(benchmark::State &s) {
    run_tree(s, data().present, true);
}
void BM_Tree_Miss(benchmark::State &s) {
    run_tree(s, data().absent, false);
}
void BM_Peer_Hit(benchmark::State &s) {
    run_peer(s, data().present, true);
}
void BM_Peer_Miss(benchmark::State &s) {
    run_peer(s, data().absent, false);
}
void BM_PeerCStr_Hit(benchmark::State &s) {
    run_peer_cstr(s, data().present, true);
}

BENCHMARK(BM_Tree_Hit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Peer_Hit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Tree_Miss)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Peer_Miss)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PeerCStr_Hit)->Threads(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args,
                         {"--benchmark_repetitions=15", "--benchmark_min_time=0.1"});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    data();  // build both tables before any timing
    benchsrv::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nCStringsTree::GetString vs unordered_set+shared_mutex, %d strings\n", kStrings);
    auto name = [](const std::string &bench, int threads) {
        return bench + "/real_time/threads:" + std::to_string(threads);
    };
    for (const char *kind : {"Hit", "Miss"}) {
        const std::string tree = std::string("BM_Tree_") + kind;
        const std::string peer = std::string("BM_Peer_") + kind;
        benchsrv::PrintRatio("3",
                             std::string("tables: GetString / unordered_set+shared_mutex, ") +
                                 kind + ", 1 thread (time)",
                             reporter.TimeRatios(name(tree, 1), name(peer, 1)), "<=2");
        benchsrv::PrintRatio("3", std::string("tables: readers 8 threads / 1 thread, ") + kind,
                             reporter.ItemRatios(name(tree, 8), name(tree, 1)), ">=4");
        benchsrv::PrintRatio("3", std::string("peer: readers 8 threads / 1 thread, ") + kind,
                             reporter.ItemRatios(name(peer, 8), name(peer, 1)), "");
    }
    benchsrv::PrintRatio("3", "tables: GetString / peer given C strings, Hit, 1 thread (time)",
                         reporter.TimeRatios(name("BM_Tree_Hit", 1), name("BM_PeerCStr_Hit", 1)),
                         "");
    benchmark::Shutdown();
    return 0;
}
