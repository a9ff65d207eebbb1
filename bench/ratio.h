// SPDX-License-Identifier: Apache-2.0
// Round-by-round ratios of the benchmarks and the one line format that
// bench/report reads. Every benchmark runs its contestants with repetitions
// interleaved in random order (--benchmark_enable_random_interleaving), so
// repetition i of each contestant forms round i; a ratio is taken per round,
// and its median, minimum and maximum over the rounds are printed as
//   RATIO|<goal>|<what>|<median>|<min>|<max>|<limit>
// with limit "<=X", ">=X", "<X", ">X" or empty (a figure shown without a
// verdict).
#ifndef TGW_BENCH_RATIO_H
#define TGW_BENCH_RATIO_H

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace benchsrv {

// The console output, and each repetition's real time per iteration (in
// seconds) and items per second, by benchmark name, in the order run.
class RoundsReporter : public benchmark::ConsoleReporter {
  public:
    /* Colours only on a terminal. */
    RoundsReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> itemsPerSecond;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            const std::string name = r.benchmark_name();
            seconds[name].push_back(r.GetAdjustedRealTime() /
                                    benchmark::GetTimeUnitMultiplier(r.time_unit));
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) itemsPerSecond[name].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Per-round a/b of two series of this reporter (the shorter length).
    static std::vector<double> Ratios(const std::vector<double> &a, const std::vector<double> &b) {
        std::vector<double> out;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] > 0 && b[i] > 0) out.push_back(a[i] / b[i]);
        return out;
    }
    // The series of the benchmark whose name is prefix, or prefix followed by
    // "/" and its options (min_time, repeats, real_time...); empty if none.
    static std::vector<double> Find(const std::map<std::string, std::vector<double>> &all,
                                    const std::string &prefix) {
        for (const auto &entry : all) {
            const std::string &name = entry.first;
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                (name.size() == prefix.size() || name[prefix.size()] == '/'))
                return entry.second;
        }
        return {};
    }
    // Time ratio of benchmark a over benchmark b, per round.
    std::vector<double> TimeRatios(const std::string &a, const std::string &b) const {
        return Ratios(Find(seconds, a), Find(seconds, b));
    }
    // Throughput ratio of benchmark a over benchmark b, per round.
    std::vector<double> ItemRatios(const std::string &a, const std::string &b) const {
        return Ratios(Find(itemsPerSecond, a), Find(itemsPerSecond, b));
    }
};

// Prints a RATIO line; nothing when there are no rounds.
inline void PrintRatio(const char *goal, const std::string &what, std::vector<double> values,
                       const char *limit) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    printf("RATIO|%s|%s|%.3f|%.3f|%.3f|%s\n", goal, what.c_str(), median, values.front(),
           values.back(), limit);
    fflush(stdout);
}

// Adds the interleaving flag, and defaults (such as "--benchmark_repetitions=15"),
// in front of the command line's own flags (which still win), for
// benchmark::Initialize. storage keeps the new argv alive.
inline void Interleave(int *argc, char ***argv, std::vector<char *> *storage,
                       std::vector<const char *> defaults = {}) {
    static char flag[] = "--benchmark_enable_random_interleaving=true";
    storage->assign(*argv, *argv + *argc);
    for (auto it = defaults.rbegin(); it != defaults.rend(); ++it)
        storage->insert(storage->begin() + 1, const_cast<char *>(*it));
    storage->insert(storage->begin() + 1, flag);
    storage->push_back(nullptr);
    *argc = static_cast<int>(storage->size()) - 1;
    *argv = storage->data();
}

}  // namespace benchsrv

#endif
