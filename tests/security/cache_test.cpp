// SPDX-License-Identifier: Apache-2.0
// The per-user access cache: answers per web server (origin) and per
// directory, the cache-queries flag, modes without key, growth in 1024-key
// blocks, the time-out through a settable tick clock, and memory exhaustion
// while growing.
#include <gtest/gtest.h>

#include <string>

#include "alloc_fault.h"
#include "containers/chttpparser_tables.h"
#include "http/http.h"
#include "security/chttpparser_cache.h"
#include "test_util.h"
#include "tgwhttp/config.h"

namespace {

constexpr int32_t kWeb = TGW_SECMODE_WEBSERVER;
constexpr int32_t kDir = TGW_SECMODE_DIRECTORY;

// The tick clock of the time-out tests.
uint32_t g_ticks = 0;
uint32_t testClock() {
    return g_ticks;
}

class Cache : public ::testing::Test {
  protected:
    void SetUp() override {
        tgwtest::LogPath();
        ASSERT_EQ(table_.Init(nullptr), 0);
        app_ = recorder_.App(64);
    }
    // A cache over the test's table with the given time-out and flag.
    void init(CMemoryCache &cache, uint32_t timeout = 3600, uint8_t queries = 0) {
        ASSERT_EQ(cache.Init(nullptr, &table_, timeout, queries), 0);
    }
    CACLTree table_;
    tgwtest::Recorder recorder_;
    AppDataStruct app_{};
};

TEST_F(Cache, AnswersPerOriginAndPerDirectory) {
    CMemoryCache cache;
    init(cache);
    EXPECT_EQ(cache.m_capacity, 1024u);
    EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://h.example/a.html"), kCacheUnknown);

    ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://h.example/a/b.html", 1), 0);
    struct Row {
        int32_t mode;
        const char *url;
        int16_t want;
    } rows[] = {
        {kWeb, "http://h.example/other/c.html", kCacheGranted},
        {kWeb, "http://H.EXAMPLE:80/x", kCacheGranted},           // same origin, other spelling
        {kWeb, "http://h.example:8080/a/b.html", kCacheUnknown},  // another server
        {kWeb, "https://h.example/a/b.html", kCacheUnknown},      // another scheme
        {kWeb, "http://g.example/a/b.html", kCacheUnknown},
        {kDir, "http://h.example/a/b.html", kCacheUnknown},  // keys of the other mode
    };
    for (const Row &r : rows)
        EXPECT_EQ(cache.HasAccess(&app_, r.mode, r.url), r.want) << r.url;

    // The answer recorded last counts.
    ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://h.example/z", 0), 0);
    EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://h.example/a/b.html"), kCacheDenied);

    ASSERT_EQ(cache.AddEntry(&app_, kDir, "http://d.example/docs/one.html", 1), 0);
    EXPECT_EQ(cache.HasAccess(&app_, kDir, "http://d.example/docs/two.html"), kCacheGranted);
    EXPECT_EQ(cache.HasAccess(&app_, kDir, "http://d.example/docs/sub/three.html"), kCacheUnknown);
    EXPECT_EQ(recorder_.Count(64, "Adding cache entry: http://h.example:80 with access 1"), 1u)
        << recorder_.All();
    EXPECT_EQ(recorder_.Count(64, "Adding cache entry: http://d.example/docs with access 1"), 1u)
        << recorder_.All();
}

TEST_F(Cache, DirectoryKeyTraceMasksThePassword) {
    CMemoryCache cache;
    init(cache);
    ASSERT_EQ(cache.AddEntry(&app_, kDir, "http://ann:hunter2@d.example/p/x.html", 1), 0);
    EXPECT_EQ(cache.HasAccess(&app_, kDir, "http://ann:hunter2@d.example/p/y.html"), kCacheGranted);
    const std::string all = recorder_.All();
    EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
    EXPECT_NE(all.find("Adding cache entry: http://ann:***@d.example/p with"), std::string::npos)
        << all;
}

TEST_F(Cache, QueriesAndModesWithoutKey) {
    CMemoryCache plain, queries;
    init(plain, 3600, 0);
    init(queries, 3600, 1);
    const char *query = "http://q.example/cgi?a=1";
    EXPECT_EQ(plain.AddEntry(&app_, kWeb, query, 1), 0);  // not recorded, no error
    EXPECT_EQ(plain.HasAccess(&app_, kWeb, query), kCacheUnknown);
    EXPECT_EQ(plain.HasAccess(&app_, kWeb, "http://q.example/plain"), kCacheUnknown);
    EXPECT_EQ(queries.AddEntry(&app_, kWeb, query, 1), 0);
    EXPECT_EQ(queries.HasAccess(&app_, kWeb, query), kCacheGranted);

    recorder_.Clear();
    for (int32_t mode : {TGW_SECMODE_DOCUMENT, TGW_SECMODE_REALM}) {
        EXPECT_EQ(plain.HasAccess(&app_, mode, "http://q.example/a"), kCacheUnknown);
        EXPECT_EQ(plain.AddEntry(&app_, mode, "http://q.example/a", 1), kXamBadArgument);
    }
    EXPECT_EQ(plain.AddEntry(&app_, kWeb, "not a url", 1), kXamBadArgument);
    EXPECT_EQ(plain.AddEntry(&app_, kWeb, nullptr, 1), kXamBadArgument);
    EXPECT_EQ(plain.HasAccess(&app_, kWeb, nullptr), kCacheUnknown);
    EXPECT_EQ(recorder_.Count(4, "Cannot parse URL to its components"), 5u) << recorder_.All();

    CMemoryCache bare;
    EXPECT_EQ(bare.Init(nullptr, nullptr, 10, 0), kXamBadArgument);
    EXPECT_EQ(bare.HasAccess(&app_, kWeb, "http://q.example/a"), kCacheUnknown);
}

// A key whose sequence number is 1500 grows a fresh cache to two blocks; the
// keys of the new block read unknown, and the answers before stay.
TEST_F(Cache, GrowsInBlocksOf1024Keys) {
    CMemoryCache cache;
    init(cache);
    ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://first.example/", 1), 0);
    while (table_.m_nextSequence < 1500)
        ASSERT_NE(
            table_.AddEntry(nullptr, ("filler" + std::to_string(table_.m_nextSequence)).c_str()),
            nullptr);
    ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://late.example/", 0), 0);
    EXPECT_EQ(cache.m_capacity, 2048u);
    EXPECT_EQ(cache.m_blocks, 2u);
    EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://late.example/x"), kCacheDenied);
    EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://first.example/x"), kCacheGranted);
    for (uint32_t n = 1024; n < 2048; n++) {
        if (n == 1500) continue;
        ASSERT_TRUE(CMemoryCache::get_bit(cache.m_bits, 2 * n)) << n;
    }
}

TEST_F(Cache, GrowthWithoutMemoryKeepsTheOldBits) {
    ASSERT_NE(table_.AddEntry(nullptr, "http://small.example:80"), nullptr);  // in the first block
    while (table_.m_nextSequence < 1100)
        ASSERT_NE(table_.AddEntry(nullptr, ("k" + std::to_string(table_.m_nextSequence)).c_str()),
                  nullptr);
    ASSERT_NE(table_.AddEntry(nullptr, "http://big.example:80"), nullptr);
    tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        CMemoryCache cache;
        init(cache);
        ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://small.example/", 1), 0);
        run.Arm();
        const int16_t status = cache.AddEntry(&app_, kWeb, "http://big.example/", 1);
        run.Disarm();
        if (status == 0) {
            EXPECT_EQ(cache.m_capacity, 2048u);
            EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://big.example/"), kCacheGranted);
        } else {
            EXPECT_TRUE(status == kXamNoMemory || status == kXamBadArgument) << status;
            EXPECT_EQ(cache.m_capacity, 1024u);
            EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://big.example/"), kCacheUnknown);
        }
        EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://small.example/"), kCacheGranted);
    });
}

TEST_F(Cache, TimeOutClearsAllAnswers) {
    struct Row {
        uint32_t timeout;
        uint32_t afterSeconds;
        bool cleared;
    } rows[] = {
        {10, 11, true},          {10, 9, false}, {10, 10, false}, {0, 0, true},
        {200000, 172801, true},  // cut to 48 hours
        {200000, 172800, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.timeout << " s, checked after " << r.afterSeconds);
        g_ticks = 0xFFFFFF00u;  // the tick counter wraps in between
        CMemoryCache cache;
        cache.SetClock(testClock);
        init(cache, r.timeout);
        ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://t.example/", 1), 0);
        recorder_.Clear();
        g_ticks += r.afterSeconds * cache.m_ticksPerSecond;
        EXPECT_EQ(cache.CheckTimeout(&app_), 0);
        EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://t.example/"),
                  r.cleared ? kCacheUnknown : kCacheGranted);
        EXPECT_EQ(recorder_.Count(64, "Memory cache timeout"), r.cleared ? 1u : 0u);
    }
    // The clock restarts at a clearing: the next period counts from there.
    CMemoryCache cache;
    cache.SetClock(testClock);
    g_ticks = 0;
    init(cache, 10);
    g_ticks = 11 * cache.m_ticksPerSecond;
    (void)cache.CheckTimeout(&app_);
    ASSERT_EQ(cache.AddEntry(&app_, kWeb, "http://t.example/", 1), 0);
    g_ticks += 9 * cache.m_ticksPerSecond;
    (void)cache.CheckTimeout(&app_);
    EXPECT_EQ(cache.HasAccess(&app_, kWeb, "http://t.example/"), kCacheGranted);
}

}  // namespace
