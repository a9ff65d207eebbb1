// Streams of one session on many threads at once: each thread streams its
// own files and a file shared by all, and every stream delivers its own
// bytes. The TSan build runs this for data races in the shared session,
// its call-status record, the collection lookups and the reports.
#include <thread>

#include "stream_fixture.h"

namespace {

using StreamThreads = tgwtest::StreamHost;

TEST_F(StreamThreads, SixteenThreadsStreamFilesOfOneSession) {
    open();
    constexpr int kThreads = 16;
    constexpr int kRounds = 20;
    const std::string shared(50000, 's');
    file("coll/shared.txt", shared);
    std::vector<std::string> own;
    for (int t = 0; t < kThreads; t++)
        own.push_back(file("coll/t" + std::to_string(t) + ".html",
                           std::string(1000 + 3000 * t, static_cast<char>('a' + t))));

    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            const std::string mine = "./t" + std::to_string(t) + ".html";
            const std::string content(1000 + 3000 * t, static_cast<char>('a' + t));
            for (int round = 0; round < kRounds; round++) {
                const bool sharedOne = round % 2 == 1;
                tgwtest::Streamed r = stream(sharedOne ? "./shared.txt" : mine.c_str());
                good[t] += r.status == 0 && r.content == (sharedOne ? shared : content) &&
                           r.fields().back().second == std::to_string(r.content.size());
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(good[t], kRounds) << "thread " << t;
}

}  // namespace
