// SPDX-License-Identifier: Apache-2.0
// The host-name cache under concurrent lookups and additions: every hit must
// return the address of the name asked for, never another name's or a torn one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/dncache.h"

namespace {

uint32_t AddressOf(int i) {
    return 0x0a000000u | static_cast<uint32_t>(i + 1);
}

TEST(HostCacheThreads, ConcurrentLookupsAndAdds) {
    hostname_init();
    constexpr int kNames = 400;  // more than both levels hold, so entries recycle
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("host-" + std::to_string(i) + ".example");

    std::atomic<int> wrong{0};
    std::atomic<int> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t seed = 12345u + static_cast<uint32_t>(t);
            for (int r = 0; r < kRounds; ++r) {
                seed = seed * 1103515245u + 12345u;
                // A skewed choice, so that some names are hot and get promoted.
                int i = static_cast<int>((seed >> 8) % (r % 3 == 0 ? kNames : 40));
                const std::string &name = names[i];
                uint32_t got = hostname_lookup(name.c_str(), static_cast<int32_t>(name.size()));
                if (got == 0) {
                    hostname_add(AddressOf(i), name.c_str(), static_cast<int32_t>(name.size()));
                } else {
                    hits.fetch_add(1);
                    if (got != AddressOf(i)) wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    hostname_term();
}

}  // namespace
