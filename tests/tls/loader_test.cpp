// SPDX-License-Identifier: Apache-2.0
// The SSL loader against scripted wrapper libraries: which files it loads and
// when it gives up for good, the entry points it insists on, the context it
// will not do without, and the retry rules of the wrappers around connect,
// write and read.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_tssl.h"
#include "http/http.h"
#include "http/ssl.h"
#include "temp_dir.h"

namespace {

// Runs the SSL wrappers against fake shared libraries that follow a script and count their calls,
// so that error paths can be produced at will. The fixture opens the same fake file as the loader,
// and since dlopen hands out one instance per file, both work on one state record: a test writes
// scripts into it and reads counters from it. The usual order is to reset the loader, clear the
// fake's state, set the two library names and then call SSLOpen, because the loader remembers how
// its load ended. SSLConnect, SSLWrite or SSLRead follow, and SSLClose frees the object.
std::string FakePath(const std::string &stem) {
    return std::string(TGW_FAKE_TSSL_DIR) + "/" + stem + ".so";
}

class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        ssl_test_reset();
        ASSERT_TRUE(empty_.Make("tgw-tls-empty-"));
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        // One second, which keeps the stall cases short; the time bounds of the handshake time-out
        // test are built on this value.
        options_.readTimeout = 1;
        ASSERT_EQ(HttpClientNew(&options_, &client_), HttpErrNone);
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed assertion in SetUp, so the client may not exist
        // yet.
        if (client_ != nullptr) {
            // HttpClientFree closes an SSL object still held by the record, so the object is freed
            // here and its pointer cleared first. The socket is detached as well: fds_[0] belongs
            // to the fixture and is closed once, below.
            SSLClose(client_);
            client_->ssl = nullptr;
            client_->socket = -1;
            client_->host = nullptr;  // not owned: host_ below
            EXPECT_EQ(HttpClientFree(&client_), HttpErrNone);
        }
        close(fds_[0]);
        close(fds_[1]);
        // The reset comes before the dlclose loop, so that the fakes are still mapped if releasing
        // the loader's context calls into them.
        ssl_test_reset();
        ssl_test_set_library_names(nullptr, nullptr);
        for (void *h : handles_)
            dlclose(h);
    }

    // Opens the fake library stem (keeping it loaded for the test), clears its
    // state and returns it.
    FakeTsslState *Fake(const std::string &stem) {
        // RTLD_LOCAL keeps the symbols of one fake from serving another, as several export the
        // same entry points.
        void *h = dlopen(FakePath(stem).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        if (h == nullptr) return nullptr;
        // dlopen counts references, so a fake opened again in a later case is stored again and
        // TearDown closes it as often as it was opened.
        handles_.push_back(h);
        auto fn = reinterpret_cast<FakeTsslStateFn>(dlsym(h, "fake_tssl_state"));
        EXPECT_NE(fn, nullptr);
        if (fn == nullptr) return nullptr;
        // A fake opened by an earlier case is still loaded, and without clearing its counters and
        // scripts would carry over into this one.
        FakeTsslState *state = fn();
        *state = FakeTsslState{};
        return state;
    }

    // Loads the fake stem as the first file and opens the client's SSL object
    // on a connected socket.
    FakeTsslState *Connected(const std::string &stem = "fake_tssl_full") {
        FakeTsslState *state = Fake(stem);
        // The second name points into the empty directory, so a first file that fails to load
        // shows up as an error and is not covered up by another library.
        ssl_test_set_library_names(FakePath(stem).c_str(), empty_.File("tssl_exp.so").c_str());
        EXPECT_EQ(SSLOpen(client_), HttpErrNone);
        // Socket and host are attached after SSLOpen, which does not need them. The other end of
        // the pair stays idle, because the fake's script supplies the results.
        client_->socket = fds_[0];
        client_->host = host_;
        return state;
    }

    tgwtest::TempDir empty_;  // a directory without any wrapper library in it
    int fds_[2] = {-1, -1};
    char host_[16] = "docs.example";
    HttpClientOptions options_{};
    HttpClientRec *client_ = nullptr;
    std::vector<void *> handles_;
};

TEST_F(Loader, NeitherFileGives14OnEveryAttemptWithoutANewLoad) {
    ssl_test_set_library_names(empty_.File("tssl_us.so").c_str(),
                               empty_.File("tssl_exp.so").c_str());
    // The attempts are compared as a difference, so loads made by earlier tests do not count.
    const uint32_t before = ssl_test_load_attempts();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SSLOpen(client_), HttpErrSslUnsupported);
        EXPECT_EQ(client_->ssl, nullptr);
        // SSLInit shares the remembered failure: six calls in the three rounds still add up to one
        // try for each of the two names.
        EXPECT_EQ(SSLInit(), HttpErrSslUnsupported);
    }
    EXPECT_EQ(ssl_test_load_attempts() - before, 2u) << "both names tried once, then never again";
    EXPECT_STRNE(SSLGetMessage(), "") << "the loader's error is kept";
    // A failed load is final: SSLFinish (HttpTerm) does not reopen the door.
    SSLFinish();
    EXPECT_EQ(SSLOpen(client_), HttpErrSslUnsupported);
    EXPECT_EQ(ssl_test_load_attempts() - before, 2u);
}

TEST_F(Loader, ALibraryWithoutOneOfTheEightEntryPointsGives14ForGood) {
    static const char *const kMissing[] = {"ctx_new", "ctx_free", "new",   "set_fd",
                                           "connect", "read",     "write", "free"};
    for (const char *missing : kMissing) {
        SCOPED_TRACE(missing);
        // A failed load is final, so without this reset the second round would get the stored
        // error, and its attempt count would be 0 instead of 1.
        ssl_test_reset();
        const std::string stem = std::string("fake_tssl_no_") + missing;
        FakeTsslState *state = Fake(stem);
        ASSERT_NE(state, nullptr);
        // The second name is a complete library, so a loader that fell back after an incomplete
        // first file would succeed here and fail the test.
        ssl_test_set_library_names(FakePath(stem).c_str(), FakePath("fake_tssl_full").c_str());
        const uint32_t before = ssl_test_load_attempts();
        EXPECT_EQ(SSLOpen(client_), HttpErrSslUnsupported);
        EXPECT_EQ(SSLOpen(client_), HttpErrSslUnsupported);
        EXPECT_EQ(ssl_test_load_attempts() - before, 1u)
            << "the first file loaded, so the second is not tried, and nothing is retried";
        EXPECT_EQ(state->ctx_new_calls, 0) << "nothing of an incomplete library is called";
        EXPECT_EQ(client_->ssl, nullptr);
    }
}

TEST_F(Loader, TheFirstFileWinsAndTheSecondServesWhenTheFirstIsMissing) {
    // The attempts tell which file served: 1 means the first was taken, 2 that the first was
    // missing and the second was loaded. In the first case the second file lacks an entry point,
    // so using it by mistake would give an error.
    static const struct {
        const char *first;  // null: a file that does not exist
        const char *second;
        uint32_t attempts;
    } kCases[] = {
        {"fake_tssl_full", "fake_tssl_no_write", 1},
        {nullptr, "fake_tssl_full", 2},
        {"fake_tssl_nohost", nullptr, 1},  // eight entries are enough
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.first ? c.first : c.second);
        ssl_test_reset();
        // The state watched is that of the library expected to serve, so its counters also prove
        // that the loader took the right one.
        FakeTsslState *state = Fake(c.first ? c.first : c.second);
        ASSERT_NE(state, nullptr);
        ssl_test_set_library_names(
            c.first ? FakePath(c.first).c_str() : empty_.File("tssl_us.so").c_str(),
            c.second ? FakePath(c.second).c_str() : empty_.File("tssl_exp.so").c_str());
        const uint32_t before = ssl_test_load_attempts();
        ASSERT_EQ(SSLOpen(client_), HttpErrNone);
        EXPECT_NE(client_->ssl, nullptr);
        EXPECT_EQ(client_->socket, -1) << "no socket yet";
        EXPECT_EQ(ssl_test_load_attempts() - before, c.attempts);
        EXPECT_EQ(state->ctx_new_calls, 1);
        EXPECT_EQ(state->new_calls, 1);
        SSLClose(client_);
        // Cleared so that neither the next case nor TearDown meets the freed object.
        client_->ssl = nullptr;
        EXPECT_EQ(state->free_calls, 1);
    }
}

// A library that loads but yields no context gives a different error from a missing one. This
// outcome is remembered too: three opens ask for the context once.
TEST_F(Loader, NoContextGives2AndNoObjectIsEverMadeOnIt) {
    FakeTsslState *state = Fake("fake_tssl_full");
    state->ctx_fails = 1;
    ssl_test_set_library_names(FakePath("fake_tssl_full").c_str(), nullptr);
    const uint32_t before = ssl_test_load_attempts();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SSLOpen(client_), HttpErrNoMemory);
        EXPECT_EQ(client_->ssl, nullptr);
    }
    EXPECT_EQ(state->new_calls, 0);
    EXPECT_EQ(state->ctx_new_calls, 1);
    EXPECT_EQ(ssl_test_load_attempts() - before, 1u);
}

TEST_F(Loader, FinishReleasesTheContextAndTheNextConnectionLoadsAgain) {
    FakeTsslState *state = Connected();
    ASSERT_NE(state, nullptr);
    // The object goes before SSLFinish releases the context it was made on.
    SSLClose(client_);
    client_->ssl = nullptr;
    const uint32_t before = ssl_test_load_attempts();
    SSLFinish();
    EXPECT_EQ(state->ctx_free_calls, 1);
    SSLFinish();  // a second time does nothing
    EXPECT_EQ(state->ctx_free_calls, 1);
    EXPECT_EQ(SSLOpen(client_), HttpErrNone);
    // Unlike a failed load, a successful one may be repeated after SSLFinish. The test's own
    // handle keeps the fake mapped meanwhile, so its counters run on: the second context makes
    // ctx_new_calls 2.
    EXPECT_EQ(ssl_test_load_attempts() - before, 1u);
    EXPECT_EQ(state->ctx_new_calls, 2);
}

TEST_F(Loader, OpenAndCloseCheckTheirRecord) {
    FakeTsslState *state = Fake("fake_tssl_full");
    ssl_test_set_library_names(FakePath("fake_tssl_full").c_str(), nullptr);
    const uint32_t before = ssl_test_load_attempts();
    EXPECT_EQ(SSLOpen(nullptr), HttpErrInvalidCall);
    EXPECT_EQ(ssl_test_load_attempts() - before, 1u) << "the library loads before the check";
    SSLClose(nullptr);
    SSLClose(client_);  // no object: nothing to free
    EXPECT_EQ(state->free_calls, 0);
    EXPECT_EQ(SSLConnect(nullptr), HttpErrInvalidCall);
    EXPECT_EQ(SSLConnect(client_), HttpErrInvalidCall) << "no socket";
    EXPECT_EQ(state->connect_calls, 0);
}

TEST_F(Loader, ConnectRepeatsUntilTheHandshakeEnds) {
    // A step is a return value with its error code. 1 ends the handshake well; -3, or -2 with
    // ECONNRESET or ETIMEDOUT, ends it badly; -2 with EAGAIN or EINPROGRESS, and the values 0, -1
    // and 5, lead to another call. The third case thus has four unfinished results before the 1,
    // which makes five calls.
    static const struct {
        const char *name;
        std::vector<FakeStep> script;
        HttpError result;
        int calls;
    } kCases[] = {
        {"done at once", {{1, 0}}, HttpErrNone, 1},
        {"EAGAIN then done", {{-2, EAGAIN}, {1, 0}}, HttpErrNone, 2},
        {"in progress, other values, done",
         {{-2, EINPROGRESS}, {0, 0}, {-1, 0}, {5, 0}, {1, 0}},
         HttpErrNone,
         5},
        {"handshake failed", {{-2, EAGAIN}, {-3, 0}}, HttpErrSslHandshake, 2},
        {"system error", {{-2, ECONNRESET}}, HttpErrSslHandshake, 1},
        {"socket time-out", {{-2, ETIMEDOUT}}, HttpErrSslHandshake, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ssl_test_reset();
        FakeTsslState *state = Connected();
        ASSERT_NE(state, nullptr);
        for (size_t i = 0; i < c.script.size(); ++i)
            state->connect_script[i] = c.script[i];
        state->connect_len = static_cast<int>(c.script.size());
        EXPECT_EQ(SSLConnect(client_), c.result);
        EXPECT_EQ(state->connect_calls, c.calls);
        EXPECT_EQ(state->last_fd, fds_[0]);
        EXPECT_STREQ(state->last_host, "docs.example");
        EXPECT_EQ(state->connect_calls_before_host, 0) << "the name is set before the handshake";
        SSLClose(client_);
        client_->ssl = nullptr;
    }
}

TEST_F(Loader, AHandshakeThatNeverEndsStopsAtTheReadTimeout) {
    FakeTsslState *state = Connected();
    ASSERT_NE(state, nullptr);
    // The fake goes on giving its last step when the script is used up, so this single EAGAIN
    // stands for an endless handshake.
    state->connect_script[0] = {-2, EAGAIN};
    state->connect_len = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SSLConnect(client_), HttpErrSslHandshake);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms of slack under the one-second time-out and the upper one
    // leaves room for a slow machine. More than one connect call shows that the wrapper retried
    // instead of giving up at once.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GT(state->connect_calls, 1);
}

TEST_F(Loader, ANameThatCannotBeSetFailsBeforeTheHandshake) {
    FakeTsslState *state = Connected();
    ASSERT_NE(state, nullptr);
    state->host_fails = 1;
    EXPECT_EQ(SSLConnect(client_), HttpErrSslHandshake);
    EXPECT_EQ(state->connect_calls, 0);
    client_->host = nullptr;
    // The forced failure is switched off, so the second error can come only from the missing name.
    state->host_fails = 0;
    EXPECT_EQ(SSLConnect(client_), HttpErrSslHandshake) << "no host name to check";
    EXPECT_EQ(state->connect_calls, 0);
}

// Setting the host name is an optional entry point: a library without it loads and connects,
// whereas lacking one of the eight others fails the load.
TEST_F(Loader, ALibraryWithoutSetHostStillConnects) {
    FakeTsslState *state = Connected("fake_tssl_nohost");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(SSLConnect(client_), HttpErrNone);
    EXPECT_EQ(state->connect_calls, 1);
}

TEST_F(Loader, WriteTakesEverythingOrMapsTheError) {
    const std::string text = "0123456789";
    // The counts show what is still owed at each call. In the second case 10 bytes are offered and
    // 3 taken, so 7 are offered next; the 0 and the EAGAIN take nothing and 7 is offered twice
    // more. An empty script lets the fake take everything at once. Bytes accepted before an error
    // stay written, as "0123" in the time-out case.
    static const struct {
        const char *name;
        std::vector<FakeStep> script;
        HttpError result;
        std::vector<int32_t> counts;  // count argument of each call
        const char *written;
    } kCases[] = {
        {"one call", {}, HttpErrNone, {10}, "0123456789"},
        {"partial, nothing, EAGAIN, rest",
         {{3, 0}, {0, 0}, {-1, EAGAIN}, {7, 0}},
         HttpErrNone,
         {10, 7, 7, 7},
         "0123456789"},
        {"time-out", {{4, 0}, {-1, ETIMEDOUT}}, HttpErrIoTimeout, {10, 6}, "0123"},
        {"broken pipe", {{-1, EPIPE}}, HttpErrSocket, {10}, ""},
        {"no progress for the read time-out", {{0, 0}}, HttpErrIoTimeout, {10, 10}, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ssl_test_reset();
        FakeTsslState *state = Connected();
        ASSERT_NE(state, nullptr);
        for (size_t i = 0; i < c.script.size(); ++i)
            state->write_script[i] = c.script[i];
        state->write_len = static_cast<int>(c.script.size());
        EXPECT_EQ(SSLWrite(client_, text.data(), static_cast<int32_t>(text.size())), c.result);
        // The stall case repeats; only its first calls are compared.
        const int calls = c.result == HttpErrIoTimeout && c.script.size() == 1
                              ? static_cast<int>(c.counts.size())
                              : state->write_calls;
        // Outside the stall case the vector spans all calls made, so its length checks their
        // number as well.
        EXPECT_EQ(std::vector<int32_t>(state->write_counts, state->write_counts + calls), c.counts);
        // This proves that the data pointer moves along with the count: resending from the start
        // after 3 bytes would give "0120123456".
        EXPECT_EQ(std::string(state->written, state->written_len), c.written);
        SSLClose(client_);
        client_->ssl = nullptr;
    }
}

TEST_F(Loader, WriteChecksItsArgumentsAndCountZeroCallsNothing) {
    FakeTsslState *state = Connected();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(SSLWrite(client_, "x", 0), HttpErrNone);
    EXPECT_EQ(SSLWrite(nullptr, "x", 1), HttpErrInvalidCall);
    EXPECT_EQ(SSLWrite(client_, nullptr, 1), HttpErrInvalidCall);
    EXPECT_EQ(SSLWrite(client_, "x", -1), HttpErrInvalidCall);
    // The SSL object is still there, so this shows that the socket is checked on its own.
    client_->socket = -1;
    EXPECT_EQ(SSLWrite(client_, "x", 1), HttpErrInvalidCall);
    EXPECT_EQ(state->write_calls, 0);
}

TEST_F(Loader, ReadPassesCountsAndRetriesOnlyEagain) {
    // A result of 0 is the end of the stream and returns at once, while for a write it means try
    // again. The error output keeps the code of the last failed call: after two EAGAINs and 7
    // bytes it still holds EAGAIN, so a caller must judge by the result first.
    static const struct {
        const char *name;
        std::vector<FakeStep> script;
        int32_t result;
        int32_t error;
        int calls;
    } kCases[] = {
        {"bytes", {{5, 0}}, 5, 0, 1},
        {"end of stream", {{0, 0}}, 0, 0, 1},
        {"EAGAIN twice, then bytes", {{-1, EAGAIN}, {-1, EAGAIN}, {7, 0}}, 7, EAGAIN, 3},
        {"reset", {{-1, ECONNRESET}}, -1, ECONNRESET, 1},
        {"time-out", {{-1, ETIMEDOUT}}, -1, ETIMEDOUT, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ssl_test_reset();
        FakeTsslState *state = Connected();
        ASSERT_NE(state, nullptr);
        for (size_t i = 0; i < c.script.size(); ++i)
            state->read_script[i] = c.script[i];
        state->read_len = static_cast<int>(c.script.size());
        char buffer[16];
        int32_t error = 0;
        EXPECT_EQ(SSLRead(client_->ssl, buffer, sizeof buffer, &error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(state->read_calls, c.calls);
        SSLClose(client_);
        client_->ssl = nullptr;
    }
    int32_t error = 0;
    char buffer[4];
    EXPECT_EQ(SSLRead(nullptr, buffer, 4, &error), -1);
    EXPECT_EQ(error, EINVAL);
}

}  // namespace
