// SPDX-License-Identifier: Apache-2.0
// The driver lifecycle: the attribute list, the process-wide set-up by the
// first driver and the tear-down by the last, and the failure paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/methods.h"
#include "tgwhttp/http.h"
#include "toscore/tos.h"
#include "containers/chttpparser_tables.h"
#include "frame/ugw_drvr.h"
#include "test_util.h"

namespace {

struct Calls {
    std::vector<std::pair<int, std::string>> seen;
};

int32_t recordError(void *arg, int16_t code, const char *text) {
    static_cast<Calls *>(arg)->seen.emplace_back(code, text ? text : "");
    return 0;
}

void *fn(TgwErrFunc f) {
    return reinterpret_cast<void *>(f);
}

// The process's current broken-pipe handler: HttpInit installs one of its
// own, HttpTerm restores the default.
bool brokenPipeHandled() {
    struct sigaction now;
    sigaction(SIGPIPE, nullptr, &now);
    return now.sa_handler != SIG_DFL;
}

std::string logText() {
    return tgwtest::LogFileText("tgwhttp.log");
}

int g_initCalls = 0;
HttpError failingInit() {
    g_initCalls++;
    return HttpErrNoMemory;
}
HttpError countingInit() {
    g_initCalls++;
    return HttpInit();
}

class Driver : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(globalCount, 0) << "an earlier test left a driver"; }
    void TearDown() override {
        TgwDrvrSetHttpInit(nullptr);
        TosHeapFailAfter(0);
    }
    Calls calls;
};

TEST_F(Driver, OnlyErrfunc) {
    const XamAttrPair attrs[] = {{"ERRFUNC", fn(recordError)}, {nullptr, nullptr}};
    void *out = nullptr;
    ASSERT_EQ(TgwHttpDriverNew(&out, nullptr, nullptr, attrs), 0);
    const TgwAppDriver *d = static_cast<TgwAppDriver *>(out);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->errFunc, recordError);
    EXPECT_EQ(d->errArg, nullptr);
    EXPECT_EQ(d->collGetInfo, nullptr);
    EXPECT_EQ(d->collGetInfoFree, nullptr);
    EXPECT_EQ(d->docRead, nullptr);
    EXPECT_EQ(globalCount, 1);
    EXPECT_NE(g_pcookieStr, nullptr);
    EXPECT_NE(g_pAclTree, nullptr);
    EXPECT_TRUE(brokenPipeHandled());
    EXPECT_EQ(TgwHttpDriverFree(out), 0);
    EXPECT_EQ(globalCount, 0);
    EXPECT_TRUE(calls.seen.empty());
}

TEST_F(Driver, EveryKeyAndRepeats) {
    int a, b, c, arg1, arg2;
    const XamAttrPair attrs[] = {
        {"CollGetInfo", &a},     {"ERRARG", &arg1},  {"Unknown", &b},
        {"CollGetInfoFree", &b}, {"TgwDocRead", &c}, {"ERRFUNC", fn(recordError)},
        {"ERRARG", &arg2},       {nullptr, &a},      {"TgwDocRead", &a}};
    void *out = nullptr;
    ASSERT_EQ(TgwHttpDriverNew(&out, &a, &b, attrs), 0);
    const TgwAppDriver *d = static_cast<TgwAppDriver *>(out);
    EXPECT_EQ(d->collGetInfo, &a);
    EXPECT_EQ(d->collGetInfoFree, &b);
    EXPECT_EQ(d->docRead, &c) << "the list ends at the null key";
    EXPECT_EQ(d->errArg, &arg2) << "a repeated key overwrites";
    EXPECT_EQ(TgwHttpDriverFree(out), 0);
}

TEST_F(Driver, MissingErrfunc) {
    const XamAttrPair none[] = {{"ERRARG", nullptr}, {"CollGetInfo", nullptr}, {nullptr, nullptr}};
    const XamAttrPair lowerCase[] = {{"errfunc", fn(recordError)}, {nullptr, nullptr}};
    const XamAttrPair nullValue[] = {{"ERRFUNC", nullptr}, {nullptr, nullptr}};
    for (const XamAttrPair *attrs : {none, lowerCase, nullValue}) {
        void *sentinel = &calls;
        void *out = sentinel;
        EXPECT_EQ(TgwHttpDriverNew(&out, nullptr, nullptr, attrs), -14);
        EXPECT_EQ(out, sentinel) << "out stays untouched";
        EXPECT_EQ(globalCount, 0);
        EXPECT_EQ(g_pcookieStr, nullptr);
    }
}

TEST_F(Driver, SecondDriverSharesAndLastTearsDown) {
    const XamAttrPair attrs[] = {{"ERRFUNC", fn(recordError)}, {nullptr, nullptr}};
    void *first = nullptr;
    void *second = nullptr;
    TgwDrvrSetHttpInit(countingInit);
    g_initCalls = 0;
    ASSERT_EQ(TgwHttpDriverNew(&first, nullptr, nullptr, attrs), 0);
    CStringsTree *strings = g_pcookieStr;
    CACLTree *acl = g_pAclTree;
    ASSERT_EQ(TgwHttpDriverNew(&second, nullptr, nullptr, attrs), 0);
    EXPECT_EQ(g_initCalls, 1) << "only the first driver sets up";
    EXPECT_NE(first, second);
    EXPECT_EQ(globalCount, 2);
    EXPECT_EQ(g_pcookieStr, strings);
    EXPECT_EQ(g_pAclTree, acl);

    EXPECT_EQ(TgwHttpDriverFree(first), 0);
    EXPECT_EQ(globalCount, 1);
    EXPECT_EQ(g_pcookieStr, strings) << "still in use";
    EXPECT_EQ(g_pAclTree, acl);
    EXPECT_TRUE(brokenPipeHandled());
    // The tables still work.
    EXPECT_NE(g_pcookieStr->AddString(nullptr, "example.com"), nullptr);

    EXPECT_EQ(TgwHttpDriverFree(second), 0);
    EXPECT_EQ(globalCount, 0);
    EXPECT_EQ(g_pcookieStr, nullptr);
    EXPECT_EQ(g_pAclTree, nullptr);
    EXPECT_FALSE(brokenPipeHandled());

    // Set up afresh after the tear-down.
    ASSERT_EQ(TgwHttpDriverNew(&first, nullptr, nullptr, attrs), 0);
    EXPECT_EQ(g_initCalls, 2);
    EXPECT_NE(g_pcookieStr, nullptr);
    EXPECT_EQ(TgwHttpDriverFree(first), 0);
}

TEST_F(Driver, HttpInitFailure) {
    const XamAttrPair attrs[] = {
        {"ERRFUNC", fn(recordError)}, {"ERRARG", &calls}, {nullptr, nullptr}};
    TgwDrvrSetHttpInit(failingInit);
    void *failed = nullptr;
    EXPECT_EQ(TgwHttpDriverNew(&failed, nullptr, nullptr, attrs), -92);
    ASSERT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(calls.seen[0], std::make_pair(2, std::string("Http Init failed")));
    EXPECT_NE(logText().find("Http Init failed"), std::string::npos) << logText();
    EXPECT_NE(failed, nullptr) << "the record is stored before the set-up";
    EXPECT_EQ(globalCount, 0);

    // The next driver tries the whole set-up again.
    TgwDrvrSetHttpInit(countingInit);
    g_initCalls = 0;
    void *good = nullptr;
    ASSERT_EQ(TgwHttpDriverNew(&good, nullptr, nullptr, attrs), 0);
    EXPECT_EQ(g_initCalls, 1);
    EXPECT_EQ(globalCount, 1);

    // Releasing the failed driver does not count against the good one.
    EXPECT_EQ(TgwHttpDriverFree(failed), 0);
    EXPECT_EQ(globalCount, 1);
    EXPECT_NE(g_pcookieStr, nullptr);
    EXPECT_EQ(TgwHttpDriverFree(good), 0);
    EXPECT_EQ(globalCount, 0);
    EXPECT_EQ(TgwHttpDriverFree(nullptr), 0);
}

TEST_F(Driver, MemoryExhausted) {
    const XamAttrPair attrs[] = {{"ERRFUNC", fn(recordError)}, {nullptr, nullptr}};
    // The driver record, then the temporary context.
    for (int32_t n : {1, 2}) {
        void *sentinel = &calls;
        void *out = sentinel;
        TosHeapFailAfter(n);
        EXPECT_EQ(TgwHttpDriverNew(&out, nullptr, nullptr, attrs), -22) << n;
        TosHeapFailAfter(0);
        EXPECT_EQ(out, sentinel) << n;
        EXPECT_EQ(globalCount, 0);
    }
}

}  // namespace
