// SPDX-License-Identifier: Apache-2.0
// The call-status record of a session written by many threads at once while
// dumps read it: every dump shows one of the written states, and the TSan
// build sees no race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/tgwdiag.h"
#include "test_util.h"
#include "xam_args.h"

namespace {

TEST(CallStatusThreads, SixteenWritersAndDumps) {
    tgwtest::LogPath();  // the diagnostics package and its directory
    TgwCallStatus status{};
    ASSERT_EQ(TDiagRegisterCallback(TDIAG_CHANNEL_TGW, TgwDiagDumpStatus, &status), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; t++) {
        writers.emplace_back([&status, &stop, &written, t] {
            const std::string key = "http://docs/" + std::to_string(t);
            TgwStreamNewArg arg{};
            arg.key = key.c_str();
            while (!stop.load(std::memory_order_relaxed)) {
                TgwDiagSetStatus(kTgwOpStreamNew, 1, &arg, nullptr, &status);
                TgwDiagSetStatus(kTgwOpStreamGetToken, 0, nullptr, key.c_str(), &status);
                written.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Dumps begin once a writer has written the record (at most 10 s).
    for (int wait = 0; wait < 10000 && written.load() == 0; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(written.load(), 0);
    for (int i = 0; i < 20; i++) {
        char path[1024] = {};
        ASSERT_EQ(TDiagDumpNow("threads", path, sizeof path), 0);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path);
        const std::string dump = text.str();
        EXPECT_NE(dump.find("Last function: Stream"), std::string::npos) << dump;
        // Each field is one atomic store: a dump shows a written key or none,
        // never a torn pointer.
        EXPECT_TRUE(dump.find("Last Key: None\n") != std::string::npos ||
                    dump.find("Last Key: http://docs/") != std::string::npos)
            << dump;
    }
    stop = true;
    for (auto &w : writers)
        w.join();
    EXPECT_EQ(TDiagUnRegisterCallback(TDIAG_CHANNEL_TGW, &status), 0);
}

}  // namespace
