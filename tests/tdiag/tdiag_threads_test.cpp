// SPDX-License-Identifier: Apache-2.0
// Concurrent use of the diagnostics library: entries from eight threads come
// out as whole lines, none lost; dumps run while callbacks come and go.
#include <string.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tdiag_fixture.h"

namespace {

using TDiagThreads = TDiagFixture;

// Each thread holds the lock from diagLogPrintf through TDiagLogEx, so no other worker can format
// or log between the two steps. The file must then hold 8 * 1500 = 12000 lines, with each thread's
// own entries in order however the threads interleave.
TEST_F(TDiagThreads, EightThreadsWriteWholeLines) {
    ASSERT_EQ(TDiagSetLogDir(4, "tgwhttp"), 0);
    constexpr int kThreads = 8, kEntries = 1500;
    const std::string pad(300, 'p');  // long enough that torn writes would show
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &pad] {
            for (int i = 0; i < kEntries; ++i) {
                TDiagLock();
                const char *text = diagLogPrintf("thread %d entry %d %s end", t, i, pad.c_str());
                TDiagLogEx(4, 1, "worker", t, text);
                TDiagUnlock();
            }
        });
    }
    for (std::thread &th : threads)
        th.join();

    std::vector<std::string> lines = Lines("tgwhttp.log");
    ASSERT_EQ(lines.size(), size_t{kThreads} * kEntries);
    // One digit is enough for the thread number because kThreads is 8.
    std::regex form("^\\S+ 1 worker (\\d) thread (\\d) entry (\\d+) " + pad + " end$");
    std::map<int, int> next;  // per thread, the entry expected next
    for (const std::string &l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, form)) << l;
        int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[1]), t);
        EXPECT_EQ(std::stoi(m[3]), next[t]) << "thread " << t;
        // Follows the number just read, so one lost entry gives one failure here: if 5 is missing,
        // 6 fails against 5 and 7 then matches.
        next[t] = std::stoi(m[3]) + 1;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kEntries) << t;
}

struct Counter {
    // Atomic so that the count holds even if dumps on different threads call back at once.
    std::atomic<int> calls{0};
};

TDiagDumpRec *CountCall(TDiagDumpRec *rec) {
    static_cast<Counter *>(rec->data)->calls++;
    TDiagDumpLog("counted\n");
    return rec;
}

// The steady counter stays registered during all 4 * 25 = 100 dumps, so it must be called 100
// times whatever the churn thread adds or removes meanwhile.
TEST_F(TDiagThreads, DumpsWhileCallbacksComeAndGo) {
    Counter steady;
    ASSERT_EQ(TDiagRegisterCallback(4, CountCall, &steady), 0);
    std::atomic<bool> stop{false};
    std::thread churn([&stop] {
        std::vector<Counter> passing(16);
        while (!stop.load()) {
            for (Counter &c : passing)
                TDiagRegisterCallback(4, CountCall, &c);
            // The stop flag is tested only between full rounds, so the unregister loop has covered
            // all 16 counters before the vector is destroyed.
            for (Counter &c : passing)
                TDiagUnRegisterCallback(4, &c);
        }
    });
    constexpr int kDumps = 4, kEach = 25;
    std::vector<std::thread> dumpers;
    std::atomic<int> failed{0};
    for (int d = 0; d < kDumps; ++d)
        dumpers.emplace_back([&failed] {
            for (int i = 0; i < kEach; ++i)
                if (TDiagDumpNow("load", nullptr, 0) != 0) failed++;
        });
    for (std::thread &th : dumpers)
        th.join();
    // Set only after the dumpers are joined, so the churn does not end before the last dump.
    stop = true;
    churn.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(steady.calls.load(), kDumps * kEach);
    EXPECT_EQ(Files("dump-").size(), size_t{kDumps} * kEach);
    EXPECT_EQ(TDiagUnRegisterCallback(4, &steady), 0);
}

}  // namespace
