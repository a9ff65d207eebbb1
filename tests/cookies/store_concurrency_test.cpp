// SPDX-License-Identifier: Apache-2.0
// One cookie store shared by 8 threads that add cookies (new ones and
// replacements of a shared one, which frees the old text) and build Cookie
// headers from it at the same time, each thread with its own parser as the
// request loop has. Run under TSan: the header building must never read a
// text that an addition replaces.
#include <gtest/gtest.h>

#include <ctype.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cookies/chttpparser_parser.h"
#include "cookie_test_util.h"
#include "toscore/tos.h"

namespace {

// "Cookie: " and pairs name=vT-I separated by "; ", then CR LF: only values
// that threads set, none half written or freed.
bool WellFormed(const char *h) {
    std::string s = h;
    if (s.size() < 10 || s.compare(0, 8, "Cookie: ") != 0 ||
        s.compare(s.size() - 2, 2, "\r\n") != 0)
        return false;
    s = s.substr(8, s.size() - 10);
    size_t start = 0;
    for (;;) {
        size_t end = s.find("; ", start);
        std::string pair =
            s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = pair.find("=v");
        size_t dash = pair.find('-', eq == std::string::npos ? 0 : eq);
        if (eq == std::string::npos || eq == 0 || dash == std::string::npos || dash == eq + 2 ||
            dash + 1 == pair.size())
            return false;
        for (size_t i = 0; i < pair.size(); ++i) {
            char c = pair[i];
            bool ok = i < eq ? (isalnum(static_cast<unsigned char>(c)) != 0)
                             : (i <= eq + 1 || i == dash || isdigit(static_cast<unsigned char>(c)));
            if (!ok) return false;
        }
        if (end == std::string::npos) return true;
        start = end + 2;
    }
}

TEST(CookieStoreConcurrency, EightThreadsAddAndQuery) {
    ck_test::Strings strings;
    CCookieTree store;
    ASSERT_EQ(store.Init(nullptr), 0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> failures{0};
    std::atomic<int> headers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CHTTPParser parser;
            if (parser.Init(nullptr, &strings.table) != 0) failures++;
            for (int i = 0; i < kRounds; ++i) {
                std::string reply = "Set-Cookie: shared=v" + std::to_string(t) + "-" +
                                    std::to_string(i) + "; domain=.example.com; path=/\r\n" +
                                    "Set-Cookie: own" + std::to_string(t) + "=v" +
                                    std::to_string(t) + "-" + std::to_string(i) + "; path=/p" +
                                    std::to_string(i % 5) + "\r\n";
                std::string host = "h" + std::to_string(i % 3) + ".example.com";
                if (parser.GetCookiesFromResp(nullptr, reply.c_str(), host.c_str(), "/", &store,
                                              0) != 0)
                    failures++;
                char *h = nullptr;
                if (parser.GetCookieReqHeader(nullptr, host.c_str(), "/p1/x", &store, &h, i % 2) !=
                    0)
                    failures++;
                if (h == nullptr || !WellFormed(h) || strstr(h, "shared=v") == nullptr)
                    failures++;
                else
                    headers++;
                TosHeapFree(nullptr, h);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(headers.load(), kThreads * kRounds);

    // One shared cookie (replaced in place by every thread), and each
    // thread's own cookies under each of the three hosts.
    CCookie **cookies = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(store.GetCookies(nullptr, &cookies, &count, "h0.example.com", "/p1", 0), 0);
    int shared = 0;
    for (uint32_t i = 0; i < count; ++i)
        shared += strncmp(cookies[i]->m_nameValue, "shared=", 7) == 0;
    store.ReleaseCookies(nullptr, cookies);
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(count, 1u + kThreads);
}

}  // namespace
