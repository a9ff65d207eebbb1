// SPDX-License-Identifier: Apache-2.0
// Concurrent first use of the SSL loader: threads that open their first https
// connections at the same moment load the library once, and none of them sees
// the load half done.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_tssl.h"
#include "http/http.h"
#include "http/ssl.h"

namespace {

// Lets eight threads make their first SSLOpen at the same moment and checks that one load and one
// context serve them all. The loader and the fake's state are shared by the threads, while clients
// and results are separate per thread. Each round resets the loader first, since only a first use
// can race.
TEST(LoaderThreads, ConcurrentFirstUseLoadsOnce) {
    const std::string path = std::string(TGW_FAKE_TSSL_DIR) + "/fake_tssl_full.so";
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto state_fn = reinterpret_cast<FakeTsslStateFn>(dlsym(handle, "fake_tssl_state"));
    ASSERT_NE(state_fn, nullptr);
    FakeTsslState *state = state_fn();

    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ssl_test_reset();
        *state = FakeTsslState{};
        ssl_test_set_library_names(path.c_str(), "/nonexistent/tssl_exp.so");
        const uint32_t before = ssl_test_load_attempts();

        HttpClientOptions options{};
        std::vector<HttpClientRec *> clients(kThreads, nullptr);
        for (auto &c : clients)
            ASSERT_EQ(HttpClientNew(&options, &c), HttpErrNone);
        // Starts as an error, so a thread that stored no result would fail the check below.
        std::vector<HttpError> results(kThreads, HttpErrSocket);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                // Spins until all eight threads have arrived, so that the SSLOpen calls overlap as
                // closely as possible.
                while (ready.load() < kThreads) {
                }
                results[i] = SSLOpen(clients[i]);
            });
        }
        for (auto &t : threads)
            t.join();
        for (int i = 0; i < kThreads; ++i)
            EXPECT_EQ(results[i], HttpErrNone) << "thread " << i;
        // One attempt and one context, but eight objects: the library is shared, the connections
        // are not.
        EXPECT_EQ(ssl_test_load_attempts() - before, 1u);
        EXPECT_EQ(state->ctx_new_calls, 1);
        EXPECT_EQ(state->new_calls, kThreads);
        for (auto &c : clients)
            EXPECT_EQ(HttpClientFree(&c), HttpErrNone);  // HttpClose frees each object
        EXPECT_EQ(state->free_calls, kThreads);
    }
    // The loader lets go of the fake before the test drops its own handle.
    ssl_test_reset();
    ssl_test_set_library_names(nullptr, nullptr);
    dlclose(handle);
}

}  // namespace
