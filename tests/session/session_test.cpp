// SPDX-License-Identifier: Apache-2.0
// The collection session: SessionNew with its context, trace flags from the
// host, filter mode, parser and configuration; SessionGetInfo with the
// repositories; SessionFree; the failure paths, which release everything
// (the ASan build checks), memory exhaustion at every allocation, and the
// call-status record in dumps (also when it cannot be registered).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "gateway_host.h"
#include "alloc_fault.h"
#include "test_util.h"
#include "toscore/tos.h"
#include "xam_args.h"
#include "xam_session.h"

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";
const char kFilterMode[] = "KELVANE_HTTPGW_FILTER_MODE";
// The tests count this text both in the recorder and in the log, so it has to match what the
// session writes.
const char kNewBanner[] = "*** TgwHttpSessionNew (Initialize Collection session) ***";
const char kFreeBanner[] = "*** TgwHttpSessionFree (Free Collection session) ***";

// Each test opens and frees its sessions itself, over the directory it
// names, with a collection handle the gateway only hands back.
class Session : public tgwtest::GatewayHost {
  protected:
    Session() : GatewayHost("test collection", "tgwsess-", kDriver) {}
    void SetUp() override {
        GatewayHost::SetUp();
        unsetenv(kFilterMode);
    }
    void TearDown() override {
        unsetenv(kFilterMode);
        GatewayHost::TearDown();
    }
    TgwSessionNewArg arg(const std::string &directory) {
        directoryText = directory;
        TgwSessionNewArg a = SessionArg(directoryText.c_str());
        a.collection = reinterpret_cast<void *>(0x5eed);
        return a;
    }
    void writeConfig(const std::string &text) { std::ofstream(dir + "/tgwhttp.cfg") << text; }
    TgwAppSession *open(const std::string &directory) {
        TgwSessionNewArg a = arg(directory);
        void *out = nullptr;
        EXPECT_EQ(TgwHttpSessionNew(&a, &out), 0) << recorder.All();
        return static_cast<TgwAppSession *>(out);
    }

    std::string directoryText;
};

TEST_F(Session, OpensTheSampleCollectionAndHandsOutItsRepositories) {
    TgwAppSession *s = open(kSample);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->collection, reinterpret_cast<void *>(0x5eed));
    EXPECT_EQ(s->errArg, &recorder);
    ASSERT_NE(s->context, nullptr);
    EXPECT_EQ(s->context->gsv, XamSessionGetGsv(host, 0));
    EXPECT_EQ(s->context->errFunc, tgwtest::Recorder::Func);
    EXPECT_NE(s->cookieParser, nullptr);
    // Exactly one banner: it must be neither missing nor sent twice.
    EXPECT_EQ(recorder.Count(64, kNewBanner), 1u) << recorder.All();

    void *out = nullptr;
    ASSERT_EQ(TgwHttpSessionGetInfo(s, &out), 0);
    const TgwSessionInfoRec *info = static_cast<TgwSessionInfoRec *>(out);
    EXPECT_STREQ(info->name, "Kelvane HTTP Gateway");
    EXPECT_EQ(info->versionMajor, 3);
    EXPECT_EQ(info->versionMinor, 0);
    ASSERT_EQ(info->textCount, 2);
    EXPECT_STREQ(info->texts[0], "Kelvane HTTP Gateway");
    EXPECT_NE(std::string(info->texts[1]).find("Kelvane"), std::string::npos);
    EXPECT_EQ(info->session, s);
    ASSERT_EQ(info->repositoryCount, 3);
    const char *const names[] = {"Intranet", "Partner wiki", "Public site"};
    for (int i = 0; i < 3; i++) {
        // The pointers are the configuration's own, not copies. The repositories handed out are
        // therefore valid only as long as the session, and the information record is freed before
        // it below.
        EXPECT_EQ(info->repositories[i], s->config->repositories[i]);
        EXPECT_STREQ(info->repositories[i]->name, names[i]);
    }
    EXPECT_EQ(TgwHttpSessionGetInfoFree(out), 0);
    EXPECT_EQ(TgwHttpSessionFree(s), 0);
    EXPECT_EQ(recorder.Count(64, kFreeBanner), 1u) << recorder.All();
}

TEST_F(Session, ConfigurationWithoutRepositories) {
    writeConfig("timeout 5\n");
    TgwAppSession *s = open(dir);
    ASSERT_NE(s, nullptr);
    void *out = reinterpret_cast<void *>(1);
    ASSERT_EQ(TgwHttpSessionGetInfo(s, &out), 0);
    const TgwSessionInfoRec *info = static_cast<TgwSessionInfoRec *>(out);
    EXPECT_EQ(info->repositoryCount, 0);
    // Without repositories the array pointer is null, not an empty array, so readers have to go by
    // the count.
    EXPECT_EQ(info->repositories, nullptr);
    TgwHttpSessionGetInfoFree(out);
    TgwHttpSessionFree(s);
}

TEST_F(Session, FilterModeFromTheEnvironment) {
    // The notice about a nonzero mode is written at level 1; a lower level would hide the line
    // counted below.
    tgwtest::DiagLevel level(1);
    writeConfig("");
    // The value is read like a decimal number at the start of the text: leading blanks and a sign
    // are accepted, and reading stops at the first other character, so "+12x" gives 12 and "abc"
    // gives 0. A number too large for 32 bits is held at INT32_MAX and does not wrap.
    struct Case {
        const char *value;  // null: unset
        int32_t want;
    } cases[] = {{nullptr, 0},
                 {"0", 0},
                 {"abc", 0},
                 {"1", 1},
                 {"  -7", -7},
                 {"+12x", 12},
                 {"99999999999", INT32_MAX}};
    for (const Case &c : cases) {
        const std::string label = c.value != nullptr ? c.value : "(unset)";
        if (c.value != nullptr)
            setenv(kFilterMode, c.value, 1);
        else
            unsetenv(kFilterMode);
        // The log keeps the lines of earlier sessions, so only the increase counts. It is one for
        // any nonzero mode, negative ones included.
        const size_t logged = tgwtest::LogLinesWith("every document passes");
        TgwAppSession *s = open(dir);
        ASSERT_NE(s, nullptr) << label;
        EXPECT_EQ(s->filterMode, c.want) << label;
        // A nonzero mode is logged once, at level 1, when the session starts.
        EXPECT_EQ(tgwtest::LogLinesWith("every document passes"), logged + (c.want != 0)) << label;
        TgwHttpSessionFree(s);
    }
}

// The host gives two masks and the larger number is taken whole; they are not combined, so 64 and
// 2 give 64 and not 66. When the host refuses the request the flags are 0, even though it holds
// both masks.
TEST_F(Session, TraceFlagsAreTheLargerMaskOfTheHost) {
    writeConfig("");
    struct Case {
        uint16_t first, second;
        int16_t refusal;
        uint16_t want;
    } cases[] = {{64, 2, 0, 64}, {2, 64, 0, 64}, {0, 0, 0, 0}, {64, 2, kXamFailed, 0}};
    for (const Case &c : cases) {
        // The host session is shared by all the cases, and the flags are read while the session
        // opens, so they must be set before open.
        XamSessionSetInfo(host, c.first, c.second, c.refusal);
        TgwAppSession *s = open(dir);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->context->traceFlags, c.want) << c.first << " " << c.second;
        TgwHttpSessionFree(s);
    }
}

TEST_F(Session, BannersGoToTheErrorFunctionOnlyWhenThereIsOne) {
    writeConfig("");
    // Without a driver record there are no callbacks; the log still gets the
    // banners, at level 2.
    tgwtest::DiagLevel level(2);
    TgwSessionNewArg a = arg(dir);
    // The error function and the collection callbacks reach the session through the driver.
    // Without it both stay null, and the recorder sees nothing even though the fixture's driver
    // still exists.
    a.driver = nullptr;
    const size_t before = tgwtest::LogLinesWith(kNewBanner);
    void *out = nullptr;
    ASSERT_EQ(TgwHttpSessionNew(&a, &out), 0);
    TgwAppSession *s = static_cast<TgwAppSession *>(out);
    EXPECT_EQ(s->errFunc, nullptr);
    EXPECT_EQ(s->collGetInfo, nullptr);
    EXPECT_EQ(tgwtest::LogLinesWith(kNewBanner), before + 1);
    TgwHttpSessionFree(s);
    EXPECT_EQ(recorder.Count(64, kNewBanner), 0u);

    // At level 1 the log has no banner, the host's error function still does.
    tgwtest::DiagLevel quiet(1);
    s = open(dir);
    // The count is the one from the first session, so the second banner went only to the recorder.
    EXPECT_EQ(tgwtest::LogLinesWith(kNewBanner), before + 1);
    EXPECT_EQ(recorder.Count(64, kNewBanner), 1u);
    TgwHttpSessionFree(s);
}

// An empty configuration is valid, so in the last case only the missing host session can cause the
// failure; it is reported as kXamBadConfig all the same. The output starts as a dummy to show that
// each failure sets it to null.
TEST_F(Session, FailuresLeaveNothingBehind) {
    struct Case {
        const char *label;
        const char *config;  // null: no file
        bool withHost;
        int16_t want;
    } cases[] = {{"no file", nullptr, true, kXamBadConfig},
                 {"syntax error", "repository \"x\" {\n  bogus 1\n}\n", true, kXamBadConfig},
                 {"no host session", "", false, kXamBadConfig}};
    for (const Case &c : cases) {
        // The file of the previous case must go, or a case without one would read it.
        std::filesystem::remove(dir + "/tgwhttp.cfg");
        if (c.config != nullptr) writeConfig(c.config);
        recorder.Clear();
        TgwSessionNewArg a = arg(dir);
        if (!c.withHost) a.hostSession = nullptr;
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(TgwHttpSessionNew(&a, &out), c.want) << c.label;
        EXPECT_EQ(out, nullptr) << c.label;
        EXPECT_EQ(recorder.Count(2, "Failed configuring HTTP gateway"), 1u) << c.label << "\n"
                                                                            << recorder.All();
        // The record was registered, so it is unregistered without complaint.
        EXPECT_EQ(recorder.All().find("TDiagUnRegisterCallback"), std::string::npos) << c.label;
    }

    void *out = reinterpret_cast<void *>(1);
    // The output is cleared even when the argument itself is missing.
    EXPECT_EQ(TgwHttpSessionNew(nullptr, &out), kXamBadArgument);
    EXPECT_EQ(out, nullptr);
    TgwSessionNewArg a = arg(dir);
    EXPECT_EQ(TgwHttpSessionNew(&a, nullptr), kXamBadArgument);
    EXPECT_EQ(TgwHttpSessionFree(nullptr), kXamBadArgument);
    out = reinterpret_cast<void *>(1);
    EXPECT_EQ(TgwHttpSessionGetInfo(nullptr, &out), kXamBadArgument);
    EXPECT_EQ(out, nullptr);
    // Freeing a null information record is accepted, while freeing a null session is an error.
    EXPECT_EQ(TgwHttpSessionGetInfoFree(nullptr), 0);
}

// The helper repeats the body with a later allocation failing each time. A run may succeed, and
// what it made is then freed as usual; every other run must leave a null output.
TEST_F(Session, MemoryExhaustedAtEveryAllocation) {
    TgwSessionNewArg a = arg(kSample);
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        recorder.Clear();
        void *out = reinterpret_cast<void *>(1);
        // Only SessionNew runs between Arm and Disarm, so the recorder, the checks and the
        // clean-up cannot use up the failure meant for it.
        run.Arm();
        const int16_t status = TgwHttpSessionNew(&a, &out);
        run.Disarm();
        // Memory for the configuration's own records reads as a configuration
        // that could not be read.
        EXPECT_TRUE(status == 0 || status == kXamNoMemory || status == kXamBadConfig) << status;
        if (status == 0) {
            ASSERT_NE(out, nullptr);
            void *info = nullptr;
            if (TgwHttpSessionGetInfo(out, &info) == 0) TgwHttpSessionGetInfoFree(info);
            TgwHttpSessionFree(out);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(recorder.All().find("TDiagUnRegisterCallback"), std::string::npos);
    });
    // Guards against a loop that passes because hardly any allocation was counted.
    ASSERT_GT(total, 5);
    void *out = nullptr;
    // The first allocation is the session itself.
    TosHeapFailAfter(1);
    EXPECT_EQ(TgwHttpSessionNew(&a, &out), kXamNoMemory);
    TosHeapFailAfter(0);

    // GetInfo: the record, then the repository array.
    TgwAppSession *s = open(kSample);
    for (int32_t n = 1; n <= 2; n++) {
        // With n = 2 the record already exists when the array fails, so GetInfo has to release it.
        // The sample is needed here because its three repositories make the array necessary.
        TosHeapFailAfter(n);
        void *info = reinterpret_cast<void *>(1);
        EXPECT_EQ(TgwHttpSessionGetInfo(s, &info), kXamNoMemory) << n;
        TosHeapFailAfter(0);
        EXPECT_EQ(info, nullptr) << n;
    }
    // The session is still whole after both failed calls and is freed in the normal way.
    TgwHttpSessionFree(s);
}

TEST_F(Session, CallStatusIsRegisteredForTheSessionsLife) {
    writeConfig("");
    TgwAppSession *s = open(dir);
    ASSERT_NE(s, nullptr);
    std::string dump = tgwtest::DumpNow();
    EXPECT_NE(dump.find("Last function: SessionNew\nEntering function?: false\n"),
              std::string::npos)
        << dump;
    void *info = nullptr;
    ASSERT_EQ(TgwHttpSessionGetInfo(s, &info), 0);
    dump = tgwtest::DumpNow();
    EXPECT_NE(dump.find("Last function: SessionGetInfo\n"), std::string::npos) << dump;
    TgwHttpSessionGetInfoFree(info);
    TgwHttpSessionFree(s);
    dump = tgwtest::DumpNow();
    EXPECT_EQ(dump.find("Last function: Session"), std::string::npos) << dump;
}

// A registry of dump callbacks with no room left: the session opens all the
// same (its record is only not in dumps), and its end unregisters nothing.
TEST_F(Session, SessionNewWhenTheCallStatusCannotBeRegistered) {
    writeConfig("");
    // Every free slot of the registry taken by callbacks of this test, given
    // back at its end whatever happens.
    struct Filled {
        char taken[1024];
        size_t count = 0;
        ~Filled() {
            for (size_t i = 0; i < count; i++)
                EXPECT_EQ(TDiagUnRegisterCallback(9, &taken[i]), 0) << i;
        }
    } filled;
    const auto none = [](TDiagDumpRec *dump) { return dump; };
    while (filled.count < sizeof filled.taken &&
           TDiagRegisterCallback(9, none, &filled.taken[filled.count]) == 0)
        filled.count++;
    ASSERT_LT(filled.count, sizeof filled.taken) << "the registry never filled";
    const size_t logged = tgwtest::LogLinesWith("TDiagRegisterCallback() failed");
    TgwAppSession *s = open(dir);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tgwtest::LogLinesWith("TDiagRegisterCallback() failed"), logged + 1);
    EXPECT_EQ(tgwtest::DumpNow().find("Last function: SessionNew"), std::string::npos);
    recorder.Clear();
    EXPECT_EQ(TgwHttpSessionFree(s), 0);
    EXPECT_EQ(recorder.All().find("TDiagUnRegisterCallback"), std::string::npos) << recorder.All();
}

}  // namespace
