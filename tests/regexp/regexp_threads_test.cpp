// SPDX-License-Identifier: Apache-2.0
// One compiled expression matched from eight threads at once, as the
// repository lookup does: every answer must be right, and the positions a
// thread asks for must be its own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/regexp.h"

namespace {

struct Url {
    const char *text;
    int matches;
    const char *host;  // group 2 when it matches
};

const Url kUrls[] = {
    {"https://wiki.intra/docs/a.pdf", 1, "wiki"},
    {"http://www.intra/x/y/report.pdf", 1, "www"},
    {"https://wiki.intra/docs/a.pdfx", 0, nullptr},
    {"ftp://wiki.intra/docs/a.pdf", 0, nullptr},
    {"http://archive.intra/2019/q4/summary.pdf", 1, "archive"},
    {"http://WIKI.intra/a.pdf", 0, nullptr},
    {"https://b.intra/x.pdf", 1, "b"},
    {"http://intra/a.pdf", 0, nullptr},
};
constexpr int kUrlCount = sizeof kUrls / sizeof kUrls[0];

TEST(RegexpThreads, EightThreadsShareOneExpression) {
    tgwhttp_regexp *r = tgwhttp_regcomp("^(https?)://([a-z]+)\\.intra/(.*/)*[^/]+\\.pdf$");
    ASSERT_NE(r, nullptr);

    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> ready{0};
    std::atomic<int> wrong_answers{0};
    std::atomic<int> wrong_positions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < kRounds; round++) {
                const Url &u = kUrls[(round + t) % kUrlCount];
                // Half the threads use the shared-record interface, which the
                // lookup calls for a yes or no; the others their own positions.
                if (t % 2 == 0) {
                    if (tgwhttp_regexec(r, u.text) != u.matches) wrong_answers++;
                    continue;
                }
                tgwhttp_regmatch m;
                const char *message = nullptr;
                int got = tgwhttp_regexec_pos(r, u.text, &m, &message);
                if (got != u.matches || message) {
                    wrong_answers++;
                    continue;
                }
                if (!got) continue;
                std::string host(m.startp[2] ? m.startp[2] : "", m.endp[2] ? m.endp[2] : "");
                if (m.startp[0] != u.text || host != u.host) wrong_positions++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong_answers.load(), 0);
    EXPECT_EQ(wrong_positions.load(), 0);
    free(r);
}

TEST(RegexpThreads, HardMatchesOnLongUrlsKeepTheirOwnMemo) {
    // Long paths make (.*/)* backtrack hard, so each match keeps a memo of
    // failed states: eight threads at once on one expression must still get
    // every answer and start position right.
    tgwhttp_regexp *r = tgwhttp_regcomp("^(https?)://([a-z]+)\\.intra/(.*/)*[^/]+\\.pdf$");
    ASSERT_NE(r, nullptr);
    std::string dirs;
    for (int i = 0; i < 400; i++)
        dirs += "d/";
    const std::string texts[] = {"https://wiki.intra/" + dirs + "a.pdf",
                                 "https://wiki.intra/" + dirs + "a.pdfx"};
    const int expected[] = {1, 0};

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                int i = (round + t) % 2;
                tgwhttp_regmatch m;
                const char *message = nullptr;
                int got = tgwhttp_regexec_pos(r, texts[i].c_str(), &m, &message);
                if (got != expected[i] || message || (got && m.startp[0] != texts[i].c_str()))
                    wrong++;
                if (tgwhttp_regexec(r, texts[i].c_str()) != expected[i]) wrong++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    free(r);
}

}  // namespace
