// SPDX-License-Identifier: Apache-2.0
// Host-kit locks: mutual exclusion of the mutex, counting and all-units takes
// of the semaphore, writer priority, and a threaded hammer for TSan.
#include "xam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs fn on a thread and reports whether it finished within the wait. The
// thread is joined by finish(), after the test has released whatever it waits on.
class Bg {
  public:
    template <class F>
    explicit Bg(F fn)
        : thread_([this, fn] {
              fn();
              done_.store(true);
          }) {}
    ~Bg() { finish(); }
    bool done_within(std::chrono::milliseconds wait) {
        auto end = std::chrono::steady_clock::now() + wait;
        while (!done_.load()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool done() const { return done_.load(); }
    void finish() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Sema : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&rec_, 0, sizeof rec_);
        ASSERT_EQ(0, SemaInit(0, &rec_, 2, 1000));
    }
    void TearDown() override { EXPECT_EQ(0, SemaDestroy(0, &rec_)); }
    XamSemaRec rec_;
};

TEST(Mutex, ExcludesAndChecksMisuse) {
    XamMutexRec rec;
    std::memset(&rec, 0, sizeof rec);
    EXPECT_NE(0, MutexLock(0, &rec)) << "a record that was never initialised";
    ASSERT_EQ(0, MutexInit(0, &rec, 0));

    long counter = 0;  // plain on purpose: TSan reports any lapse in exclusion
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ASSERT_EQ(0, MutexLock(0, &rec));
                long v = counter;
                counter = v + 1;
                ASSERT_EQ(0, MutexUnlock(0, &rec));
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(8 * 20000, counter);

    // Misuse is refused: unlocking a free mutex, locking twice, unlocking
    // another thread's lock, destroying a held mutex.
    EXPECT_NE(0, MutexUnlock(0, &rec));
    ASSERT_EQ(0, MutexLock(0, &rec));
    EXPECT_NE(0, MutexLock(0, &rec)) << "second lock by the holder must fail, not hang";
    std::thread([&] { EXPECT_NE(0, MutexUnlock(0, &rec)); }).join();
    EXPECT_NE(0, MutexDestroy(0, &rec));
    EXPECT_EQ(0, MutexUnlock(0, &rec));
    EXPECT_EQ(0, MutexDestroy(0, &rec));
    EXPECT_NE(0, MutexLock(0, &rec)) << "a destroyed record";
}

TEST(SemaArgs, RefusesBadRecordsAndCounts) {
    XamSemaRec rec;
    std::memset(&rec, 0, sizeof rec);
    struct Case {
        const char *what;
        int32_t got;
    } cases[] = {
        {"take on a zero-filled record", SemaTake(0, &rec)},
        {"give on a zero-filled record", SemaGive(0, &rec)},
        {"null record", SemaInit(0, nullptr, 2, 1)},
        {"unknown kind", SemaInit(0, &rec, 7, 1)},
        {"negative units", SemaInit(0, &rec, 2, -1)},
    };
    for (const auto &c : cases)
        EXPECT_NE(0, c.got) << c.what;

    ASSERT_EQ(0, SemaInit(0, &rec, 2, 1000));
    EXPECT_NE(0, SemaGive(0, &rec)) << "giving a unit that was never taken";
    EXPECT_NE(0, SemaBumpCount(0, &rec, 1)) << "giving beyond the units";
    EXPECT_NE(0, SemaBumpCount(0, &rec, -1001)) << "more units than exist would never come";
    EXPECT_EQ(0, SemaBumpCount(0, &rec, 0));
    EXPECT_EQ(0, SemaDestroy(0, &rec));
    EXPECT_NE(0, SemaTake(0, &rec)) << "a destroyed record";
}

TEST(SemaArgs, CountsUnits) {
    XamSemaRec rec;
    std::memset(&rec, 0, sizeof rec);
    ASSERT_EQ(0, SemaInit(0, &rec, 2, 3));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, SemaTake(0, &rec));
    {
        Bg fourth([&] { EXPECT_EQ(0, SemaTake(0, &rec)); });
        EXPECT_FALSE(fourth.done_within(50ms)) << "a fourth take of three units must wait";
        ASSERT_EQ(0, SemaGive(0, &rec));
        EXPECT_TRUE(fourth.done_within(5s)) << "a give must wake the waiting taker";
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, SemaGive(0, &rec));
    EXPECT_NE(0, SemaGive(0, &rec));
    EXPECT_EQ(0, SemaDestroy(0, &rec));
}

// Single units are counted exactly however they are spread over threads: one
// thread can hold every unit, a unit taken by one thread can be given back
// by another, and the count is exact at the limit.
TEST_F(Sema, SingleUnitsAreCountedExactlyAcrossThreads) {
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(0, SemaTake(0, &rec_)) << "take " << i;
    {
        Bg extra([&] { EXPECT_EQ(0, SemaTake(0, &rec_)); });
        EXPECT_FALSE(extra.done_within(50ms)) << "a take beyond the 1000 units must wait";
        std::thread([&] { EXPECT_EQ(0, SemaGive(0, &rec_)); }).join();
        EXPECT_TRUE(extra.done_within(5s)) << "a give from another thread must wake it";
    }
    std::vector<std::thread> givers;
    for (int t = 0; t < 4; ++t)
        givers.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                EXPECT_EQ(0, SemaGive(0, &rec_));
        });
    for (auto &g : givers)
        g.join();
    EXPECT_NE(0, SemaGive(0, &rec_)) << "all 1000 units are back";
    Bg all([&] { EXPECT_EQ(0, SemaBumpCount(0, &rec_, -1000)); });
    ASSERT_TRUE(all.done_within(5s)) << "units were lost";
    all.finish();
    EXPECT_NE(0, SemaBumpCount(0, &rec_, 1001)) << "more than taken";
    EXPECT_EQ(0, SemaBumpCount(0, &rec_, 1000));
}

TEST_F(Sema, AllUnitsWaitForReadersAndExcludeThem) {
    ASSERT_EQ(0, SemaTake(0, &rec_));
    ASSERT_EQ(0, SemaTake(0, &rec_));
    std::atomic<bool> writerIn{false};
    Bg writer([&] {
        ASSERT_EQ(0, SemaBumpCount(0, &rec_, -1000));
        writerIn.store(true);
    });
    EXPECT_FALSE(writer.done_within(50ms)) << "writer entered while two readers hold units";
    ASSERT_EQ(0, SemaGive(0, &rec_));
    EXPECT_FALSE(writer.done_within(50ms)) << "writer entered while one reader holds a unit";
    ASSERT_EQ(0, SemaGive(0, &rec_));
    ASSERT_TRUE(writer.done_within(5s)) << "writer not woken when the last reader left";
    writer.finish();

    // While the writer holds everything, a reader waits.
    Bg reader([&] { EXPECT_EQ(0, SemaTake(0, &rec_)); });
    EXPECT_FALSE(reader.done_within(50ms)) << "reader entered beside the writer";
    ASSERT_EQ(0, SemaBumpCount(0, &rec_, 1000));
    EXPECT_TRUE(reader.done_within(5s)) << "reader not woken when the writer left";
    reader.finish();
    EXPECT_EQ(0, SemaGive(0, &rec_));
}

// Readers that hold a unit for a while and overlap each other would keep the
// free count below 1000 forever; the waiting writer must hold new readers back.
TEST_F(Sema, WriterNotStarvedByReaders) {
    std::atomic<bool> stop{false};
    std::atomic<long> readerRounds{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            std::this_thread::sleep_for(std::chrono::microseconds(150 * t));
            while (!stop.load()) {
                ASSERT_EQ(0, SemaTake(0, &rec_));
                std::this_thread::sleep_for(1ms);
                ASSERT_EQ(0, SemaGive(0, &rec_));
                readerRounds.fetch_add(1);
            }
        });
    std::this_thread::sleep_for(30ms);  // let the readers overlap
    Bg writer([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(0, SemaBumpCount(0, &rec_, -1000));
            std::this_thread::sleep_for(1ms);
            ASSERT_EQ(0, SemaBumpCount(0, &rec_, 1000));
        }
    });
    bool writerDone = writer.done_within(10s);
    long before = readerRounds.load();
    std::this_thread::sleep_for(20ms);
    long after = readerRounds.load();
    stop.store(true);
    for (auto &r : readers)
        r.join();
    writer.finish();
    EXPECT_TRUE(writerDone) << "five writer rounds did not get through a stream of readers";
    EXPECT_GT(after, before) << "readers did not resume after the writer";
}

// 8 threads: readers take and give single units while writers take all
// 1000 units; a reader never sees a writer inside and a writer sees nobody.
// The plain shared value lets TSan check that the lock orders the accesses.
TEST_F(Sema, HammerReadersAndWriters) {
    std::atomic<int> readersIn{0};
    std::atomic<int> writersIn{0};
    long shared = 0;
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            bool writer = t < 2;
            for (int i = 0; i < (writer ? 2000 : 20000); ++i) {
                if (writer) {
                    ASSERT_EQ(0, SemaBumpCount(0, &rec_, -1000));
                    EXPECT_EQ(1, writersIn.fetch_add(1) + 1);
                    EXPECT_EQ(0, readersIn.load());
                    shared = shared + 1;
                    writersIn.fetch_sub(1);
                    ASSERT_EQ(0, SemaBumpCount(0, &rec_, 1000));
                } else {
                    ASSERT_EQ(0, SemaTake(0, &rec_));
                    readersIn.fetch_add(1);
                    EXPECT_EQ(0, writersIn.load());
                    long seen = shared;
                    EXPECT_GE(seen, 0);
                    readersIn.fetch_sub(1);
                    reads.fetch_add(1);
                    ASSERT_EQ(0, SemaGive(0, &rec_));
                }
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(2 * 2000, shared);
    EXPECT_EQ(6 * 20000, reads.load());
    // Every unit came back: all 1000 can be taken at once without waiting.
    Bg all([&] { EXPECT_EQ(0, SemaBumpCount(0, &rec_, -1000)); });
    ASSERT_TRUE(all.done_within(5s)) << "units were lost";
    all.finish();
    EXPECT_EQ(0, SemaBumpCount(0, &rec_, 1000));
}

}  // namespace
