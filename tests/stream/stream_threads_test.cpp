// SPDX-License-Identifier: Apache-2.0
// Streams of one session on many threads at once: each thread streams its
// own files and a file shared by all, and every stream delivers its own
// bytes; and files beside web documents fetched for two signed-on users,
// whose cookies each stay in the user's own store. The TSan build runs this
// for data races in the shared session, its call-status record, the
// collection lookups, the cookie parsing and the reports.
#include <thread>

#include "cookies/chttpparser_store.h"
#include "script_peer.h"
#include "stream_fixture.h"
#include "xam_security.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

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

TEST_F(StreamThreads, SixteenThreadsStreamFilesAndWebDocumentsForTwoUsers) {
    ScriptPeer peer;
    // Each user's sign-on page sets the user's cookie; every later reply
    // sets one more, so that the stores are written while other fetches run.
    const std::string setWho = "HTTP/1.0 200 OK\r\nSet-Cookie: who=";
    peer.SetDefault(PeerReply::Http(
        "HTTP/1.0 200 OK\r\nSet-Cookie: seen=1; Path=/\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(peer.Start({PeerReply::Http(setWho + "alice; Path=/\r\nContent-Length: 0\r\n\r\n"),
                            PeerReply::Http(setWho + "bob; Path=/\r\nContent-Length: 0\r\n\r\n")}))
        << peer.error();
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    open("repository \"peer\" {\n  url \"^" + base + "/\"\n}\n");
    ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule), 0);
    tgwtest::SignedOn alice, bob;
    snprintf(bob.name, sizeof bob.name, "bob");
    CCookieTree stores[2];
    XamUser *users[2] = {signOn(&alice), signOn(&bob)};
    alice.object.cookieStore = &stores[0];
    bob.object.cookieStore = &stores[1];
    const char *names[2] = {"alice", "bob"};
    for (int u = 0; u < 2; u++) {
        ASSERT_EQ(stores[u].Init(nullptr), 0);
        ASSERT_EQ(streamAs(users[u], base + "/" + names[u] + "/login").status, 0) << recorder.All();
    }

    constexpr int kThreads = 16;
    constexpr int kRounds = 6;
    file("coll/page.txt", std::string(20000, 'p'));
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            const int u = t % 2;
            for (int round = 0; round < kRounds; round++) {
                if (round % 2 == 0) {
                    tgwtest::Streamed r = streamAs(users[u], "./page.txt");
                    good[t] += r.status == 0 && r.content.size() == 20000;
                } else {
                    tgwtest::Streamed r =
                        streamAs(users[u], base + "/" + names[u] + "/t" + std::to_string(t));
                    good[t] += r.status == 0 && r.content == "ok";
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    peer.Stop();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(good[t], kRounds) << "thread " << t;
    // Every request after the sign-on pages carries its own user's cookie only.
    ASSERT_EQ(peer.Accepted(), 2u + kThreads * kRounds / 2);
    for (size_t i = 2; i < peer.Accepted(); i++) {
        const std::string request = peer.Received(i);
        const bool forAlice = request.rfind("GET /alice/", 0) == 0;
        EXPECT_NE(request.find(forAlice ? "who=alice" : "who=bob"), std::string::npos) << request;
        EXPECT_EQ(request.find(forAlice ? "who=bob" : "who=alice"), std::string::npos) << request;
    }
    TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
}

}  // namespace
