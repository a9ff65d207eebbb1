// The call-status record of a session written by many threads at once while
// dumps read it: every dump shows one of the written states, and the TSan
// build sees no race.
#include <gtest/gtest.h>

#include <atomic>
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
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; t++) {
        writers.emplace_back([&status, &stop, t] {
            const std::string key = "http://docs/" + std::to_string(t);
            TgwStreamNewArg arg{};
            arg.key = key.c_str();
            while (!stop.load(std::memory_order_relaxed)) {
                TgwDiagSetStatus(kTgwOpStreamNew, 1, &arg, nullptr, &status);
                TgwDiagSetStatus(kTgwOpStreamGetToken, 0, nullptr, key.c_str(), &status);
            }
        });
    }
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
