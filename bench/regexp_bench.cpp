// SPDX-License-Identifier: Apache-2.0
// Repository lookup cost: 100 typical repository URL patterns, compiled
// once, each matched against 10,000 URLs, with tgwhttp_regexec and with the C
// library's POSIX regexec (extended syntax) on the same patterns and URLs.
// Prints the ratio of the two per workload at the end.
#include <benchmark/benchmark.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/regexp.h"
#include "ratio.h"

namespace {

// The patterns and the URLs both draw on these hosts, so the host-specific patterns have something
// to match. Each entry adds eight patterns: 10 hosts x 8 plus the 20 generic ones make the 100 of
// the benchmark, and changing the list changes that total.
const char *const kHosts[] = {
    "www.example.com",
    "docs.example.com",
    "wiki.intra",
    "git.intra",
    "files.corp.example.org",
    "intranet.acme.net",
    "portal.example.co.uk",
    "kb.support.example.com",
    "static.cdn-example.net",
    "archive.example.org",
};
constexpr int kHostCount = sizeof kHosts / sizeof kHosts[0];

// Puts a backslash before each dot, so "git.intra" becomes "git\.intra" and the dot matches only
// itself. Other special characters pass through unchanged, which is enough for host names made of
// letters, digits, dots and hyphens.
std::string escape_dots(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '.') out += '\\';
        out += c;
    }
    return out;
}

// Patterns as a collection's configuration lists them: host and path
// prefixes, file types, parts of paths, query parameters.
std::vector<std::string> make_patterns() {
    std::vector<std::string> p;
    for (int i = 0; i < kHostCount; i++) {
        std::string h = escape_dots(kHosts[i]);
        p.push_back("^http://" + h + "/docs/.*");
        p.push_back("^https?://" + h + "/");
        p.push_back("^https?://" + h + "/(wiki|docs)/[A-Za-z_]+$");
        p.push_back("^http://" + h + "/files/[0-9]+/.*\\.pdf$");
        p.push_back("^https://" + h + "/secure/");
        p.push_back(h + "/archive/");
        p.push_back("^https?://" + h + "/[a-z]+/index\\.html?$");
        p.push_back("://" + h + "/(news|blog)/[0-9][0-9][0-9][0-9]/");
    }
    // Patterns tied to no single listed host. Some are anchored and can fail at the first
    // characters, others must scan the whole URL. "^file:" matches none of the URLs, since
    // make_urls writes only http and https.
    const char *const generic[] = {
        "\\.pdf$",
        "\\.(doc|docx|xls|xlsx|ppt)$",
        "^https?://[a-z]+\\.intra/",
        "/archive/[0-9]+/",
        "\\?.*session=",
        "^file:",
        "^http://[^/]+/~[a-z]+/",
        ".*/private/.*",
        "index\\.html?$",
        "[0-9][0-9][0-9][0-9]/[0-9][0-9]/",
        "^https://",
        "\\.(gif|jpe?g|png)$",
        "^http://[a-z0-9.-]+\\.example\\.com/",
        "/cgi-bin/",
        "\\.txt$",
        ".*\\.example\\.org/.*/report",
        "^https?://(www\\.)?example\\.com/",
        "[?&]lang=(en|de|fr)",
        "/wiki/[A-Z][a-z]+_[A-Z]",
        "^http://[^/]*intranet",
    };
    for (const char *g : generic)
        p.push_back(g);
    return p;
}

std::vector<std::string> make_urls(size_t count) {
    static const char *const words[] = {
        "docs",          "wiki",    "files",    "news",   "blog", "archive", "secure",
        "private",       "team",    "projects", "2019",   "2023", "q4",      "Main_Page",
        "Release_Notes", "cgi-bin", "~alice",   "static", "img",  "reports"};
    static const char *const exts[] = {".html", ".htm", ".pdf", ".doc",  ".txt", ".png",
                                       ".jpg",  "",     "/",    ".xlsx", ".php"};
    static const char *const others[] = {"www.other.org", "mirror.example.net",
                                         "host17.example.com", "intra"};
    // The fixed seed gives the same URLs in each run. mt19937's sequence is set by the C++
    // standard, while the results of the library's distributions are not, so a plain remainder
    // keeps the list equal across standard libraries too.
    std::mt19937 rng(20240611);
    auto pick = [&rng](size_t n) { return (size_t)(rng() % n); };
    std::vector<std::string> urls;
    urls.reserve(count);
    for (size_t i = 0; i < count; i++) {
        // pick(n) is zero once in n draws on average, so about two thirds of the URLs are http
        // and, on the next line, four fifths use a host the patterns know. Adding or reordering a
        // draw changes every URL after it.
        std::string u = pick(3) ? "http://" : "https://";
        u += pick(5) ? kHosts[pick(kHostCount)] : others[pick(4)];
        size_t depth = 1 + pick(5);
        for (size_t d = 0; d < depth; d++) {
            u += '/';
            u += words[pick(sizeof words / sizeof words[0])];
        }
        u += '/';
        u += "doc";
        u += std::to_string(pick(1000));
        u += exts[pick(sizeof exts / sizeof exts[0])];
        // About one URL in six gets a query, which feeds the "session=" and "lang=" patterns and
        // makes those ending in "$", such as "\.pdf$", miss a URL they would otherwise match.
        if (pick(6) == 0) u += "?session=" + std::to_string(rng()) + "&lang=en";
        urls.push_back(u);
    }
    return urls;
}

// Holds the patterns, the URLs and three compiled forms of each pattern. The member initializers
// fill patterns and urls before the constructor body runs, and the three vectors grow together, so
// index i means the same pattern in all of them.
struct Workload {
    std::vector<std::string> patterns = make_patterns();
    std::vector<std::string> urls = make_urls(10000);
    std::vector<tgwhttp_regexp *> ours;
    std::vector<regex_t> posix_nosub;
    std::vector<regex_t> posix_sub;

    Workload() {
        for (const std::string &p : patterns) {
            tgwhttp_regexp *r = tgwhttp_regcomp(p.c_str());
            regex_t a, b;
            // POSIX gets two compilations: one with REG_NOSUB for the yes-or-no lookups, one
            // without it for the positions. A pattern that either engine rejects ends the program,
            // because skipping it would change the workload.
            if (!r || regcomp(&a, p.c_str(), REG_EXTENDED | REG_NOSUB) != 0 ||
                regcomp(&b, p.c_str(), REG_EXTENDED) != 0) {
                fprintf(stderr, "pattern does not compile: %s\n", p.c_str());
                exit(2);
            }
            ours.push_back(r);
            posix_nosub.push_back(a);
            posix_sub.push_back(b);
        }
        // Both engines must give the same answers, or the comparison is void.
        size_t hits = 0, differ = 0;
        for (const std::string &u : urls) {
            for (size_t i = 0; i < patterns.size(); i++) {
                // The result is compared with 0 or 1, so a match must come back as exactly 1;
                // another nonzero value would count as a difference. Only the yes-or-no calls are
                // compared here, not the ones that report positions.
                int a = tgwhttp_regexec_pos(ours[i], u.c_str(), nullptr, nullptr);
                int b = regexec(&posix_nosub[i], u.c_str(), 0, nullptr, 0) == 0;
                hits += a;
                differ += a != b;
            }
        }
        fprintf(stderr, "%zu patterns x %zu URLs: %zu matches, %zu answers differ\n",
                patterns.size(), urls.size(), hits, differ);
        if (differ) exit(3);
    }
};

Workload &workload() {
    // Built on the first call and shared by all benchmarks, so compiling and cross-checking happen
    // once.
    static Workload w;
    return w;
}

// One pass over the workload is 100 x 10,000 = 1,000,000 matches. Multiplied by the iterations,
// this makes items per second mean single pattern matches per second.
size_t calls(const Workload &w) {
    return w.patterns.size() * w.urls.size();
}

// The lookup asks for a yes or no: no positions wanted.
void BM_Lookup_tgwhttp(benchmark::State &state) {
    Workload &w = workload();
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &u : w.urls)
            for (tgwhttp_regexp *r : w.ours)
                hits += tgwhttp_regexec_pos(r, u.c_str(), nullptr, nullptr);
        // Keeps the compiler from dropping the loops, whose only result is this count.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * calls(w)));
}

// Walks URLs outside and patterns inside, like the tgwhttp version, so both engines meet the same
// sequence of work. regexec returns 0 for a match, hence the comparison before adding.
void BM_Lookup_posix(benchmark::State &state) {
    Workload &w = workload();
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &u : w.urls)
            for (regex_t &r : w.posix_nosub)
                hits += regexec(&r, u.c_str(), 0, nullptr, 0) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * calls(w)));
}

// With the positions of the whole match and the groups.
void BM_Positions_tgwhttp(benchmark::State &state) {
    Workload &w = workload();
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &u : w.urls)
            for (tgwhttp_regexp *r : w.ours)
                hits += tgwhttp_regexec(r, u.c_str());
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * calls(w)));
}

void BM_Positions_posix(benchmark::State &state) {
    Workload &w = workload();
    // Room for TGWHTTP_NSUBEXP positions, overwritten by each call. The loop has to use posix_sub:
    // regexec ignores the position array for a pattern compiled with REG_NOSUB.
    regmatch_t m[TGWHTTP_NSUBEXP];
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &u : w.urls)
            for (regex_t &r : w.posix_sub)
                hits += regexec(&r, u.c_str(), TGWHTTP_NSUBEXP, m, 0) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * calls(w)));
}

// PrintRatios builds these names from "BM_", the pair and the engine, so a renamed benchmark
// silently loses its ratio. Both halves of a pair also need the same unit, because times_ keeps
// times in the benchmark's own unit.
BENCHMARK(BM_Lookup_tgwhttp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_posix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Positions_tgwhttp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Positions_posix)->Unit(benchmark::kMillisecond);

// Console output, the ratio of each pair measured in this run, and the
// ratios of its rounds as RATIO lines.
class RatioReporter : public benchsrv::RoundsReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // A later run of the same name overwrites the earlier one. Aggregates arrive under their
        // own names, such as "BM_Lookup_posix_median", and so stay apart from the single
        // repetitions.
        for (const Run &r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        RoundsReporter::ReportRuns(runs);
    }
    // With --benchmark_repetitions the medians are compared.
    void PrintRatios() const {
        // Prints two figures per pair: here the ratio of the two medians, below the median of the
        // per-round ratios, which can differ slightly. POSIX is the numerator, so 20 ms against 5
        // ms gives 4.00 and values above 1 mean tgwhttp is faster. A pair with a benchmark
        // filtered out is skipped.
        for (const char *pair : {"Lookup", "Positions"}) {
            double ours = time_of(std::string("BM_") + pair + "_tgwhttp");
            double peer = time_of(std::string("BM_") + pair + "_posix");
            if (ours <= 0 || peer <= 0) continue;
            printf("%-10s POSIX regexec / tgwhttp_regexec time ratio: %.2f\n", pair, peer / ours);
            benchsrv::PrintRatio(
                "5",
                std::string("URL patterns, ") + pair + ": POSIX regexec / tgwhttp_regexec (time)",
                TimeRatios(std::string("BM_") + pair + "_posix",
                           std::string("BM_") + pair + "_tgwhttp"),
                ">1"); /* faster than POSIX regexec */
        }
    }

  private:
    double time_of(const std::string &name) const {
        // Prefers the median and falls back to the plain name when a single repetition ran and no
        // aggregate exists. Zero stands for "not measured".
        auto it = times_.find(name + "_median");
        if (it == times_.end()) it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    // Interleaved rounds, so that each benchmark and its peers share the
    // machine's changes of load.
    std::vector<char *> args;
    benchsrv::Interleave(&argc, &argv, &args,
                         {"--benchmark_repetitions=15", "--benchmark_min_time=0.05"});
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so a leftover argument is a mistyped or unsupported
    // one, and the run stops instead of measuring with unintended settings.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds the workload now, so a pattern that does not compile or a disagreement between the
    // engines ends the program before any benchmark runs.
    workload();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
