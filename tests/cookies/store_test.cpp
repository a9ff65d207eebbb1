// SPDX-License-Identifier: Apache-2.0
// CCookieTree: candidate domains, letter case, replacement in place, expiry,
// the secure rule, results beyond one array step, CRC collisions of domains,
// the register's growth, and the mutex held while the results are read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "cookies/chttpparser_store.h"
#include "cookie_test_util.h"
#include "toscore/tos.h"

namespace {

using ck_test::Recorder;

struct Store : ::testing::Test {
    ck_test::Strings strings;
    CCookieTree store;

    void SetUp() override { ASSERT_EQ(store.Init(nullptr), 0); }

    unsigned char Add(const char *nv, const char *domain, const char *path,
                      const char *expiry = nullptr, unsigned char secure = 0,
                      const AppDataStruct *app = nullptr) {
        CCookie c;
        EXPECT_EQ(c.Init(nullptr, &strings.table, nv, domain, path, expiry, secure), 0) << nv;
        return store.AddCookie(app, &c);
    }

    // The name-values that a request gets, in the store's order.
    std::vector<std::string> Query(const char *host, const char *path, unsigned char ssl = 0,
                                   const AppDataStruct *app = nullptr,
                                   unsigned char *rc = nullptr) {
        CCookie **cookies = nullptr;
        uint32_t count = 7;
        unsigned char r = store.GetCookies(app, &cookies, &count, host, path, ssl);
        if (rc != nullptr) *rc = r;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(cookies[i]->m_nameValue);
        if (count == 0) {
            EXPECT_EQ(cookies, nullptr);
        }
        store.ReleaseCookies(app, cookies);
        return out;
    }
};

using V = std::vector<std::string>;

TEST_F(Store, CandidateDomains) {
    ASSERT_EQ(Add("dot=1", ".example.com", "/"), 0);
    ASSERT_EQ(Add("shop=1", "shop.example.com", "/docs"), 0);
    ASSERT_EQ(Add("bare=1", "example.com", "/"), 0);
    ASSERT_EQ(Add("deep=1", ".b.example.com", "/"), 0);
    ASSERT_EQ(Add("tld=1", ".com", "/"), 0);
    struct Case {
        const char *host;
        const char *path;
        V expected;
    };
    const Case cases[] = {
        {"shop.example.com", "/docs/x", {"shop=1", "dot=1"}},  // longest path first
        {"shop.example.com", "/other", {"dot=1"}},
        // .example.com is not a candidate of example.com (it begins at the
        // last dot), and neither is any subdomain's text.
        {"example.com", "/docs/x", {"bare=1"}},
        {"www.example.com", "/", {"dot=1"}},
        {"a.b.example.com", "/", {"deep=1", "dot=1"}},
        {"com", "/", {}},
        {"Shop.Example.com", "/docs/x", {}},  // the stored text decides, letter case too
        {"shop.example.com.", "/docs", {}},
        {".example.com", "/", {"dot=1"}},  // the host itself, not twice
    };
    for (const Case &c : cases)
        EXPECT_EQ(Query(c.host, c.path), c.expected) << c.host << c.path;
}

TEST_F(Store, ReplacementInPlace) {
    ASSERT_EQ(Add("SID=1", "h.example.com", "/", nullptr, 0), 0);
    ASSERT_EQ(Add("long=1", "h.example.com", "/a/b", nullptr, 0), 0);
    ASSERT_EQ(Add("SID=1", "h.example.com", "/a", nullptr, 0), 0);
    Recorder rec;
    AppDataStruct app = rec.App(64);
    ASSERT_EQ(Add("SID=2", "h.example.com", "/", "Thu, 31 Dec 2037 23:59:59 GMT", 1, &app), 0);
    EXPECT_EQ(rec.Count(64, "Overwriting old cookie value"), 1u) << rec.All();
    EXPECT_EQ(rec.Count(64, "Name/val is SID=***"), 1u) << rec.All();
    EXPECT_EQ(rec.All().find("SID=2"), std::string::npos) << rec.All();

    // Same name, paths / and /a: two cookies; /a goes first for /a/b.
    EXPECT_EQ(Query("h.example.com", "/a/b", 1), (V{"long=1", "SID=1", "SID=2"}));
    EXPECT_EQ(Query("h.example.com", "/a/b", 0), (V{"long=1", "SID=1"}))
        << "the replaced cookie took the secure mark of the second";

    // One cookie with the new value, expiry and mark, still last in the list.
    CookieDomainBucket key{};
    key.crc =
        CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>("h.example.com"), 13);
    auto *bucket = static_cast<CookieDomainBucket *>(store.FindNode(&key));
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(bucket->count, 1u);
    CCookie *last = bucket->entries[0]->list->m_last;
    EXPECT_STREQ(last->m_nameValue, "SID=2");
    EXPECT_EQ(last->m_expiry, 4228761599u);
    EXPECT_EQ(last->m_secure, 1);
    int n = 0;
    for (CCookie *c = bucket->entries[0]->list->m_first; c != nullptr; c = c->m_next)
        ++n;
    EXPECT_EQ(n, 3);
}

TEST_F(Store, ExpiryAndSecureRule) {
    ASSERT_EQ(Add("old=1", "h.example.com", "/", "Sun, 06 Nov 1994 08:49:37 GMT"), 0);
    ASSERT_EQ(Add("future=1", "h.example.com", "/", "Thu, 31 Dec 2037 23:59:59 GMT"), 0);
    ASSERT_EQ(Add("plain=1", "h.example.com", "/docs"), 0);
    ASSERT_EQ(Add("sec=1", "h.example.com", "/docs", nullptr, 1), 0);
    // Expired cookies stay stored but are skipped; /docsearch matches /docs.
    EXPECT_EQ(Query("h.example.com", "/docsearch", 0), (V{"plain=1", "future=1"}));
    EXPECT_EQ(Query("h.example.com", "/docsearch", 1), (V{"sec=1", "plain=1", "future=1"}));
    EXPECT_EQ(Query("h.example.com", "/", 1), (V{"future=1"}));
    Recorder rec;
    AppDataStruct app = rec.App(64);
    Query("h.example.com", "/", 0, &app);
    EXPECT_EQ(rec.Count(64, "The following cookie timed-out: old=***"), 1u) << rec.All();
}

TEST_F(Store, ManyMatchesAcrossLevels) {
    // 150 cookies over two domain levels: more than two array steps, sorted
    // by path length across the levels.
    std::vector<std::string> paths;
    for (int i = 0; i < 150; ++i) {
        std::string name = "c" + std::to_string(i) + "=v";
        std::string path = "/" + std::string(static_cast<size_t>(i % 17), 'x');
        ASSERT_EQ(Add(name.c_str(), i % 2 ? ".example.com" : "a.example.com", path.c_str()), 0);
    }
    CCookie **cookies = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(
        store.GetCookies(nullptr, &cookies, &count, "a.example.com", "/xxxxxxxxxxxxxxxxxxxx", 0),
        0);
    EXPECT_EQ(count, 150u);
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_GE(cookies[i - 1]->m_pathLength, cookies[i]->m_pathLength) << i;
    store.ReleaseCookies(nullptr, cookies);

    // The ordering function itself.
    CCookie *none = nullptr;
    CCookie longer, shorter;
    longer.m_pathLength = 5;
    shorter.m_pathLength = 1;
    CCookie *pl = &longer, *ps = &shorter;
    EXPECT_EQ(thttp_qCompare(&pl, &ps), -1);
    EXPECT_EQ(thttp_qCompare(&ps, &pl), 1);
    EXPECT_EQ(thttp_qCompare(&pl, &pl), 0);
    EXPECT_EQ(thttp_qCompare(&none, &pl), 0);
    EXPECT_EQ(thttp_qCompare(&pl, &none), 0);
}

TEST_F(Store, DomainsWithEqualCrc) {
    const char *d1 = "tuaen.example.org";
    const char *d2 = "cautger.example.org";
    ASSERT_EQ(CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>(d1), 17),
              CHashRedBlack::CRCHash32(reinterpret_cast<const unsigned char *>(d2), 19));
    Recorder rec;
    AppDataStruct app = rec.App();
    ASSERT_EQ(Add("one=1", d1, "/", nullptr, 0, &app), 0);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 0u);
    ASSERT_EQ(Add("two=2", d2, "/", nullptr, 0, &app), 0);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 1u);
    ASSERT_EQ(Add("two=3", d2, "/", nullptr, 0, &app), 0);  // replaces, no new domain
    ASSERT_EQ(Add("uno=1", d1, "/", nullptr, 0, &app), 0);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 1u) << rec.All();
    EXPECT_EQ(store.m_bucketCount, 1u);
    EXPECT_EQ(Query(d1, "/"), (V{"uno=1", "one=1"}));
    EXPECT_EQ(Query(d2, "/"), (V{"two=3"}));

    // A third domain of that CRC whose slot cannot be had: still reported,
    // nothing added; with memory it is added (and reported) again.
    std::string d3 = ck_test::WithCrc("third.example.org/", store.m_register[0]->crc);
    CCookie c3;
    ASSERT_EQ(c3.Init(nullptr, &strings.table, "three=3", d3.c_str(), "/", nullptr, 0), 0);
    TosHeapFailAfter(1);  // the grown entry array is the first allocation
    EXPECT_EQ(store.AddCookie(&app, &c3), kCookieNoMemory);
    EXPECT_EQ(TosHeapFailAfter(0), 1) << "one allocation: the one that failed";
    EXPECT_EQ(rec.Count(16, "Hash collision"), 2u) << rec.All();
    EXPECT_TRUE(Query(d3.c_str(), "/").empty());
    ASSERT_EQ(Add("three=3", d3.c_str(), "/", nullptr, 0, &app), 0);
    EXPECT_EQ(rec.Count(16, "Hash collision"), 3u) << rec.All();
    EXPECT_EQ(Query(d3.c_str(), "/"), (V{"three=3"}));
    EXPECT_EQ(Query(d1, "/"), (V{"uno=1", "one=1"}));
    EXPECT_EQ(store.m_bucketCount, 1u);
}

TEST_F(Store, RegisterGrowsAndEverythingIsFreed) {
    // More buckets than one register block holds; ASan checks the release.
    for (int i = 0; i < 2100; ++i) {
        std::string domain = "d" + std::to_string(i) + ".example.net";
        ASSERT_EQ(Add("k=v", domain.c_str(), "/"), 0) << i;
    }
    EXPECT_EQ(store.m_bucketCount, 2100u);
    EXPECT_EQ(store.m_bucketBlocks, 3u);
    EXPECT_EQ(Query("d2099.example.net", "/"), (V{"k=v"}));
    EXPECT_EQ(Query("d0.example.net", "/"), (V{"k=v"}));
}

TEST_F(Store, BadInputAndNullCookie) {
    Recorder rec;
    AppDataStruct app = rec.App();
    unsigned char rc = 0;
    EXPECT_TRUE(Query(nullptr, "/", 0, &app, &rc).empty());
    EXPECT_EQ(rc, kCookieBadInput);
    EXPECT_TRUE(Query("h", nullptr, 0, &app, &rc).empty());
    EXPECT_EQ(rc, kCookieBadInput);
    EXPECT_EQ(rec.Count(4, "Problem getting cookies for user"), 2u) << rec.All();
    EXPECT_EQ(store.AddCookie(&app, nullptr), 0);
    CCookie nodomain;
    EXPECT_EQ(store.AddCookie(&app, &nodomain), 0);
    EXPECT_EQ(store.m_bucketCount, 0u);
    CCookie **cookies = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(store.GetCookies(&app, nullptr, &count, "h", "/", 0), kCookieBadInput);
    store.ReleaseCookies(&app, nullptr);
    EXPECT_EQ(store.GetCookies(&app, &cookies, nullptr, "h", "/", 0), kCookieBadInput);
    store.ReleaseCookies(&app, cookies);
    // The store still works afterwards: the mutex was not left held.
    ASSERT_EQ(Add("a=1", "h", "/"), 0);
    EXPECT_EQ(Query("h", "/"), (V{"a=1"}));

    // A store whose Init never ran refuses both operations.
    CCookieTree raw;
    CCookie c;
    ASSERT_EQ(c.Init(nullptr, &strings.table, "a=1", "h", "/", nullptr, 0), 0);
    EXPECT_EQ(raw.AddCookie(nullptr, &c), kCookieBadInput);
    EXPECT_EQ(raw.GetCookies(nullptr, &cookies, &count, "h", "/", 0), kCookieBadInput);
    raw.ReleaseCookies(nullptr, cookies);
}

TEST_F(Store, TraceDump) {
    Recorder rec;
    AppDataStruct app = rec.App(64);
    ASSERT_EQ(Add("SID=topsecret", "h.example.com", "/p", nullptr, 1, &app), 0);
    std::vector<std::pair<int16_t, std::string>> expected = {{64, "Cookie Info"},
                                                             {64, "Path is /p"},
                                                             {64, "Domain is h.example.com"},
                                                             {64, "Name/val is SID=***"},
                                                             {64, "Cookie is secure"}};
    EXPECT_EQ(rec.calls, expected);
    rec.Clear();
    AppDataStruct quiet = rec.App(1, 1);  // no trace asked: no dump
    ASSERT_EQ(Add("b=1", "h.example.com", "/", nullptr, 0, &quiet), 0);
    EXPECT_TRUE(rec.calls.empty()) << rec.All();
    CHTTPUtil::PrintCookieInfo(&app, nullptr);
    EXPECT_TRUE(rec.calls.empty());
}

// The results are pointers to the stored cookies: the store stays held until
// ReleaseCookies, so an addition that would replace a text waits.
TEST_F(Store, QueryHoldsStoreUntilReleased) {
    ASSERT_EQ(Add("SID=1", "h.example.com", "/"), 0);
    CCookie **cookies = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(store.GetCookies(nullptr, &cookies, &count, "h.example.com", "/", 0), 0);
    ASSERT_EQ(count, 1u);
    std::atomic<bool> added{false};
    auto writer = std::async(std::launch::async, [&] {
        unsigned char rc = Add("SID=2", "h.example.com", "/");
        added = true;
        return rc;
    });
    // Another thread's failed query and its release leave the hold alone.
    std::thread other([&] {
        CCookie **none = nullptr;
        EXPECT_EQ(store.GetCookies(nullptr, &none, nullptr, "h.example.com", "/", 0),
                  kCookieBadInput);
        store.ReleaseCookies(nullptr, none);
    });
    other.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(added.load()) << "the addition ran while the results were out";
    EXPECT_STREQ(cookies[0]->m_nameValue, "SID=1");
    store.ReleaseCookies(nullptr, cookies);
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(writer.get(), 0);
    EXPECT_EQ(Query("h.example.com", "/"), (V{"SID=2"}));
}

// Every allocation of an addition fails in turn: each run ends in 0 or -22,
// the store stays usable, and nothing leaks (ASan).
TEST_F(Store, AllocationFailures) {
    CCookie a, b;
    ASSERT_EQ(a.Init(nullptr, &strings.table, "a=1", "tuaen.example.org", "/", nullptr, 0), 0);
    ASSERT_EQ(b.Init(nullptr, &strings.table, "b=1", "cautger.example.org", "/", nullptr, 0), 0);
    auto scenario = [&](CCookieTree &s, unsigned char *ra, unsigned char *rb) {
        *ra = s.AddCookie(nullptr, &a);
        *rb = s.AddCookie(nullptr, &b);
    };
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        CCookieTree s;
        ASSERT_EQ(s.Init(nullptr), 0);
        unsigned char ra, rb;
        run.Arm();
        scenario(s, &ra, &rb);
        run.Disarm();
        if (run.counting()) {
            ASSERT_EQ(ra, 0);
            ASSERT_EQ(rb, 0);
            return;
        }
        EXPECT_TRUE(ra == 0 || ra == kCookieNoMemory);
        EXPECT_TRUE(rb == 0 || rb == kCookieNoMemory);
        EXPECT_TRUE(ra != 0 || rb != 0) << "the allocation failed silently";
        // Added again with memory: both are there, each once.
        EXPECT_EQ(s.AddCookie(nullptr, &a), 0);
        EXPECT_EQ(s.AddCookie(nullptr, &b), 0);
        for (const char *host : {"tuaen.example.org", "cautger.example.org"}) {
            CCookie **cookies = nullptr;
            uint32_t count = 0;
            ASSERT_EQ(s.GetCookies(nullptr, &cookies, &count, host, "/", 0), 0);
            EXPECT_EQ(count, 1u) << host;
            s.ReleaseCookies(nullptr, cookies);
        }
    });
    EXPECT_GT(total, 4);
}

}  // namespace
