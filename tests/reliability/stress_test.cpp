// SPDX-License-Identifier: Apache-2.0
// Sixteen threads for a bounded time over one driver and two collection
// sessions: streams of local files, cached copies and web documents, result-set
// checks of three users with access caches in one shared ACL table, and one
// cookie store that every thread feeds and reads, while two more threads sign
// users on through the security framework (with a login request) and off
// again. Every answer must stay the right one, and the run leaves no file
// descriptor open; the TSan and ASan builds watch the shared tables, caches
// and store. With TGW_SOAK_SECONDS set the run lasts that long (a soak), and
// its resident memory at the end may be at most 5 % above the value after the
// first minute (or the first tenth of a shorter run); less is no leak.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_store.h"
#include "script_peer.h"
#include "security/ugw_sec.h"
#include "signed_on.h"
#include "stream_fixture.h"
#include "tgwhttp/http.h"
#include "xam_security.h"
#include "xam_user.h"

namespace {

using Clock = std::chrono::steady_clock;
using tgwtest::Fields;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::Streamed;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const char kDenied[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";

// The length of the run: TGW_SOAK_SECONDS seconds when that is a positive
// number, else the short run of 1.5 seconds; *soak tells which.
Clock::duration RunLength(bool *soak) {
    const char *text = getenv("TGW_SOAK_SECONDS");
    const long seconds = text != nullptr ? strtol(text, nullptr, 10) : 0;
    *soak = seconds > 0;
    if (*soak) return std::chrono::seconds(seconds);
    return std::chrono::milliseconds(1500);
}

// The process's resident memory in bytes (0 when it cannot be read). What
// the heap once took it mostly keeps at hand, so the figure follows the
// largest need so far: memory that is lost, and can never be used again,
// makes it climb.
uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The number of the process's open file descriptors (-1 when unknown).
int OpenDescriptors() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int n = 0;
    while (const dirent *entry = readdir(dir))
        n += entry->d_name[0] != '.';
    closedir(dir);
    return n - 1;  // the directory's own
}

class Stress : public tgwtest::StreamHost {
  protected:
    Stress() : StreamHost(kRegisterOwnModule) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
    void TearDown() override {
        TgwHttpSessionFree(second);
        StreamHost::TearDown();
    }
    TgwAppSession *second = nullptr;
};

TEST_F(Stress, SixteenThreadsOverOneDriverAndTwoSessions) {
    bool soak = false;
    const Clock::duration length = RunLength(&soak);
    std::string page(3000, '\0');
    for (size_t i = 0; i < page.size(); i++)
        page[i] = static_cast<char>('A' + i % 26);
    ScriptPeer granting, refusing, web;
    granting.SetDefault(PeerReply::Http(kOk));
    refusing.SetDefault(PeerReply::Http(kDenied));
    web.SetDefault(
        PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: seen=1; "
                        "Path=/\r\nContent-Length: " +
                        std::to_string(page.size()) + "\r\n\r\n" + page));
    // Every request is a connection of its own: the peers keep only those open.
    for (ScriptPeer *peer : {&granting, &refusing, &web}) {
        peer->ReuseEnded();
        ASSERT_TRUE(peer->Start({})) << peer->error();
    }
    auto base = [](uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };
    auto repository = [&](const char *name, uint16_t port) {
        return "repository \"" + std::string(name) + "\" {\n  url \"^" + base(port) +
               "/\"\n  loginURL \"" + base(port) +
               "/login\"\n  security {\n    mode WEBSERVER\n"
               "  }\n}\n";
    };
    open(repository("g", granting.port()) + repository("r", refusing.port()) +
         "repository \"w\" {\n  url \"^" + base(web.port()) + "/\"\n}\n" +
         "security {\n  usePreauthentication YES\n}\n");
    {
        TgwSessionNewArg a = SessionArg();
        void *out = nullptr;
        ASSERT_EQ(TgwHttpSessionNew(&a, &out), 0);
        second = static_cast<TgwAppSession *>(out);
    }
    TgwAppSession *sessions[2] = {session, second};

    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); i++)
        content[i] = static_cast<char>('a' + i % 23);
    file("coll/a.html", content);
    const std::string copy = file("cache/copy", content);

    // Three users, each with an access cache in one shared table, holding
    // certificates for both repositories of the first session.
    CACLTree table;
    ASSERT_EQ(table.Init(nullptr), 0);
    const char *names[3] = {"alice", "bob", "carol"};
    tgwtest::SignedOn granted[3], refused[3];
    XamUser *users[3] = {};
    std::vector<XamUser *> spare;
    for (int u = 0; u < 3; u++) {
        users[u] = tgwtest::SignOn(session, 0, &table, &granted[u], names[u]);
        spare.push_back(tgwtest::SignOn(session, 1, &table, &refused[u], names[u]));
        ASSERT_EQ(XamUserAttachCertificate(users[u], &refused[u].certificate, nullptr, nullptr), 0);
    }
    XamDocSet *set = nullptr;
    ASSERT_EQ(XamDocSetNew(&set), 0);
    std::string expected;
    for (int i = 0; i < 12; i++) {
        const bool open = i % 3 != 1;
        uint32_t id = 0;
        ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
        const std::string key =
            base(open ? granting.port() : refusing.port()) + "/d" + std::to_string(i);
        ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", key.c_str()), 0);
        expected += open ? '1' : '0';
    }

    CStringsTree strings;
    ASSERT_EQ(strings.Init(nullptr), 0);
    CCookieTree store;
    ASSERT_EQ(store.Init(nullptr), 0);

    // The module itself signs the users of the sign-on threads on.
    const TSecAuthModule *module = nullptr;
    ASSERT_EQ(httpGetSecurityModule(&module, 0), 0);
    ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, module), 0);
    TgwHttpRepository *site = session->config->repositories[0];

    // Counts of a soak of hours need more than 32 bits.
    std::atomic<long long> wrong{0}, streams{0}, fetches{0}, checks{0}, cookies{0}, signOns{0};
    const int descriptorsBefore = OpenDescriptors();
    const auto start = Clock::now();
    const auto deadline = start + length;
    std::vector<std::thread> threads;
    for (int t = 16; t < 18; t++)
        threads.emplace_back([&, t] {
            // Sign on, check the result set as this user, sign off; again.
            char name[16];
            snprintf(name, sizeof name, "user%d", t);
            XamUser *user = nullptr;
            if (XamUserNew(&user, name) != 0) {
                wrong++;
                return;
            }
            XamCertRq find{};
            find.size = sizeof find;
            find.version = XAM_VERSION;
            find.moduleId = TGW_HTTP_SECURITY_MODULE_ID;
            find.repositoryId = site->id;
            while (Clock::now() < deadline) {
                if (tgwtest::FrameworkSignOn(user, site, name, "pw") != 0) {
                    wrong++;
                    break;
                }
                std::string passed;
                if (tgwtest::CheckDocs(session, set, 12, user, 0, &passed) != 0) wrong++;
                if (passed != expected) wrong++;
                TSecCertificate *certificate = nullptr;
                if (TSecSignOff(user, TGW_HTTP_SECURITY_MODULE_ID, site->id) != 0 ||
                    XamUserFindCertificate(user, &find, &certificate) == 0)
                    wrong++;
                signOns++;
            }
            XamUserFree(user);
        });
    for (int t = 0; t < 16; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; Clock::now() < deadline; round++) {
                switch (t % 4 == 0 && round % 2 == 1 ? 4 : t % 4) {
                    case 4: {  // a web document for one of the users
                        const std::string key = base(web.port()) + "/page" + std::to_string(t);
                        Streamed r = streamAs(users[(t / 4 + round) % 3], key);
                        if (r.status != 0 || r.content != page || r.field("URL") != key) wrong++;
                        fetches++;
                        break;
                    }
                    case 0:
                    case 1: {  // a local file or a cached copy, on either session
                        XamDocSet *docs =
                            docSet(t % 4 == 0 ? Fields{} : Fields{{"_Cache_Fn", copy}});
                        TgwStreamNewArg a =
                            argument(t % 4 == 0 ? "./a.html" : "http://open/a.html", docs, 0);
                        void *stream = nullptr;
                        if (TgwHttpStreamNew(sessions[round % 2], nullptr, &a, &stream) != 0) {
                            wrong++;
                        } else {
                            Streamed r;
                            drain(stream, r);
                            if (r.content != content) wrong++;
                        }
                        XamDocSetFree(docs);
                        streams++;
                        break;
                    }
                    case 2: {  // one user's result-set check
                        std::string passed;
                        if (tgwtest::CheckDocs(session, set, 12, users[(t / 4 + round) % 3], 0,
                                               &passed) != 0)
                            wrong++;
                        if (passed != expected) wrong++;
                        checks++;
                        break;
                    }
                    default: {  // the shared cookie store
                        std::string value = "c" + std::to_string(t) + "=" + std::to_string(round) +
                                            "; path=/p" + std::to_string(round % 4);
                        CCookie cookie;
                        if (cookie.Init(nullptr, &strings, value.data(), "www.example.org",
                                        "/p/doc", 0) != 0 ||
                            store.AddCookie(nullptr, &cookie) != 0)
                            wrong++;
                        CCookie **found = nullptr;
                        uint32_t count = 0;
                        if (store.GetCookies(nullptr, &found, &count, "www.example.org", "/p0/x",
                                             0) != 0)
                            wrong++;
                        for (uint32_t i = 0; i < count; i++)
                            if (found[i] == nullptr) wrong++;
                        store.ReleaseCookies(nullptr, found);
                        cookies++;
                    }
                }
            }
        });
    uint64_t baseline = 0, resident = 0;
    if (soak) {
        // The first minute (or tenth) builds the caches, tables and arenas;
        // from then on nothing may grow. Both figures are taken while the
        // threads run, the last one second before the end. The recorder
        // keeps what the sessions report; it is emptied on the way, as a
        // host would read it.
        const auto settled =
            start + std::min<Clock::duration>(std::chrono::minutes(1), length / 10);
        const auto last = deadline - std::chrono::seconds(1);
        const auto waitUntil = [&](Clock::time_point until) {
            while (Clock::now() < until) {
                std::this_thread::sleep_until(std::min<Clock::time_point>(
                    until, Clock::now() + std::chrono::milliseconds(200)));
                recorder.Clear();
            }
        };
        waitUntil(settled);
        baseline = ResidentBytes();
        waitUntil(last);
        resident = ResidentBytes();
    }
    for (std::thread &t : threads)
        t.join();
    recorder.Clear();
    // The peers close their ends once the last replies are through.
    for (int wait = 0; wait < 100 && OpenDescriptors() != descriptorsBefore; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    EXPECT_EQ(wrong.load(), 0);
    const double seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() /
        1000.0;
    printf(
        "stress: %.0f s, %lld streams, %lld web documents, %lld checks, %lld cookie rounds, "
        "%lld sign-ons, %d descriptors before and %d after\n",
        seconds, streams.load(), fetches.load(), checks.load(), cookies.load(), signOns.load(),
        descriptorsBefore, OpenDescriptors());
    if (soak) {
        printf("stress: resident memory %llu kB after the first part, %llu kB at the end\n",
               static_cast<unsigned long long>(baseline / 1024),
               static_cast<unsigned long long>(resident / 1024));
        ASSERT_GT(baseline, 0u);
        EXPECT_LE(resident, baseline + baseline / 20) << "resident memory grew by more than 5 %";
        RecordProperty("resident-kB-settled", static_cast<int>(baseline / 1024));
        RecordProperty("resident-kB-end", static_cast<int>(resident / 1024));
    }
    EXPECT_GT(streams.load(), 0);
    EXPECT_GT(fetches.load(), 0);
    EXPECT_GT(checks.load(), 0);
    EXPECT_GT(cookies.load(), 0);
    EXPECT_GT(signOns.load(), 0);
    RecordProperty("sign-ons", signOns.load());
    // Each user's cache answers for both servers after the first checks.
    for (int u = 0; u < 3; u++) {
        EXPECT_EQ(granted[u].cache.HasAccess(nullptr, 1, (base(granting.port()) + "/x").c_str()),
                  kCacheGranted)
            << names[u];
        EXPECT_EQ(refused[u].cache.HasAccess(nullptr, 1, (base(refusing.port()) + "/x").c_str()),
                  kCacheDenied)
            << names[u];
    }
    XamDocSetFree(set);
    for (XamUser *u : users)
        XamUserFree(u);
    for (XamUser *u : spare)
        XamUserFree(u);
}

}  // namespace
