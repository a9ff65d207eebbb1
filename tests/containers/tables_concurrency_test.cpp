// SPDX-License-Identifier: Apache-2.0
// Eight threads intern and look up overlapping strings in one CStringsTree
// and one CACLTree for a bounded time. Every thread must see one stored copy
// (and one entry) per distinct string, no collision may be reported, and ACL
// sequence numbers must come out dense and unique. Runs under TSan in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "container_test_util.h"

namespace {

TEST(TablesConcurrency, EightThreadsInternAndLookUp) {
    constexpr int kThreads = 8;
    constexpr int kStrings = 600;
    std::vector<std::string> strs;
    std::set<uint32_t> crcs;
    for (int i = 0; i < kStrings; ++i) {
        strs.push_back("host" + std::to_string(i % 37) + ".example.org/path/" + std::to_string(i));
        crcs.insert(cont_test::Crc(strs.back()));
    }
    ASSERT_EQ(crcs.size(), strs.size()) << "the test strings must not collide";

    CStringsTree strings;
    CACLTree acl;
    ASSERT_EQ(strings.Init(nullptr), 0);
    ASSERT_EQ(acl.Init(nullptr), 0);
    cont_test::Recorder rec;
    AppDataStruct app = rec.App();

    std::vector<std::atomic<const char *>> seenString(kStrings);
    std::vector<std::atomic<aclEntry *>> seenEntry(kStrings);
    for (int i = 0; i < kStrings; ++i) {
        seenString[i] = nullptr;
        seenEntry[i] = nullptr;
    }
    std::atomic<int> faults{0};
    std::atomic<long> operations{0};

    std::atomic<int> ready{0};
    auto worker = [&](int id) {
        std::mt19937 rng(static_cast<unsigned>(id) * 7919u);
        ready++;
        while (ready.load() < kThreads)
            std::this_thread::yield();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        long ops = 0;
        while (std::chrono::steady_clock::now() < end || ops < 2000) {
            // First all threads walk the same strings in the same order, so
            // that they race for first sightings; then each favours a stretch
            // of its own that overlaps its neighbours'.
            int i =
                ops < 300
                    ? static_cast<int>(ops)
                    : static_cast<int>((rng() % 200 + static_cast<unsigned>(id) * 50) % kStrings);
            std::string query = strs[i];  // a buffer of the thread's own
            const char *s = strings.GetString(&app, query.c_str());
            if (s == nullptr) s = strings.AddString(&app, query.c_str());
            aclEntry *e = acl.GetEntry(&app, query.c_str());
            if (e == nullptr) e = acl.AddEntry(&app, query.c_str());
            if (s == nullptr || e == nullptr || query != s ||
                query != reinterpret_cast<const char *>(e->url)) {
                ++faults;
                break;
            }
            const char *expectS = nullptr;
            if (!seenString[i].compare_exchange_strong(expectS, s) && expectS != s) ++faults;
            aclEntry *expectE = nullptr;
            if (!seenEntry[i].compare_exchange_strong(expectE, e) && expectE != e) ++faults;
            ++ops;
        }
        operations += ops;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_GE(operations.load(), kThreads * 2000L);
    EXPECT_TRUE(rec.calls.empty())
        << rec.calls.size()
        << " reports, first: " << (rec.calls.empty() ? "" : rec.calls[0].second);
    // Dense, unique sequence numbers over the entries that were made.
    std::set<uint32_t> seqs;
    size_t made = 0;
    for (int i = 0; i < kStrings; ++i) {
        aclEntry *e = seenEntry[i].load();
        if (e == nullptr) continue;
        ++made;
        seqs.insert(e->sequence);
        EXPECT_EQ(strings.GetString(nullptr, strs[i].c_str()), seenString[i].load());
    }
    EXPECT_EQ(seqs.size(), made);
    EXPECT_EQ(acl.m_nextSequence, made);
    if (!seqs.empty()) {
        EXPECT_EQ(*seqs.rbegin(), made - 1);
    }
    EXPECT_EQ(strings.m_count, made);
}

}  // namespace
