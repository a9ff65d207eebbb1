// SPDX-License-Identifier: Apache-2.0
// The call-status record and the lines its crash-dump callback writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tdiag.h"
#include "frame/tgwdiag.h"
#include "xam_args.h"

namespace {

struct SetCase {
    const char *label;
    uint32_t code;
    int32_t entering;
    const void *argument;
    const char *key;
    const char *wantFunction;  // null: no name
    const char *wantKey;       // null: no key
    uint8_t wantEntering;
};

TgwStreamNewArg streamArg() {
    TgwStreamNewArg a{};
    a.size = 60;
    a.version = 1360;
    a.key = "http://docs/a.html";
    return a;
}

TEST(CallStatus, SetStatusCases) {
    static const TgwStreamNewArg stream = streamArg();
    static const TgwDocFieldReadArg field = {28, 1360, "field-key", 0, 0, nullptr, 0, 0};
    static const TgwDocExistArg exist = {8, 1360, "exist-key"};
    static const TgwDocSetNewArg docset = {8, 1360, "set-key"};
    const SetCase cases[] = {
        {"StreamNew takes the argument's key", 7, 1, &stream, nullptr, "StreamNew",
         "http://docs/a.html", 1},
        {"an explicit key wins", 7, 1, &stream, "explicit", "StreamNew", "explicit", 1},
        {"DocFieldRead key", 12, 1, &field, nullptr, "DocFieldRead", "field-key", 1},
        {"a leaving record keeps no key", 12, 0, &field, "explicit", "DocFieldRead", nullptr, 0},
        {"DocExist key", 14, 1, &exist, nullptr, "DocExist", "exist-key", 1},
        {"DocSetNew key", 16, 1, &docset, nullptr, "DocSetNew", "set-key", 1},
        {"SecurityCheckDocs has no key", 15, 1, &stream, nullptr, "SecurityCheckDocs", nullptr, 1},
        {"null argument gives no key", 7, 1, nullptr, nullptr, "StreamNew", nullptr, 1},
        {"code 0 has no name", 0, 1, nullptr, "k0", nullptr, "k0", 1},
        {"code 22 has no name", 22, 1, &stream, "k22", nullptr, "k22", 1},
        {"large code", 4000, 1, nullptr, nullptr, nullptr, nullptr, 1},
        {"entering keeps the low 8 bits", 21, 0x101, nullptr, nullptr, "GetSchemaFree", nullptr, 1},
    };
    for (const SetCase &c : cases) {
        TgwCallStatus status;
        status.key = "stale";
        status.function = "stale";
        status.entering = 7;
        EXPECT_EQ(TgwDiagSetStatus(c.code, c.entering, c.argument, c.key, &status), 0) << c.label;
        EXPECT_STREQ(status.function, c.wantFunction) << c.label;
        EXPECT_STREQ(status.key, c.wantKey) << c.label;
        EXPECT_EQ(status.entering, c.wantEntering) << c.label;
    }
}

TEST(CallStatus, NullRecordIsRefused) {
    EXPECT_EQ(TgwDiagSetStatus(7, 1, nullptr, "k", nullptr), -14);
}

// Takes a dump with the callback registered for status and returns its text.
std::string dumpOf(TgwCallStatus *status) {
    EXPECT_EQ(TDiagRegisterCallback(TDIAG_CHANNEL_TGW, TgwDiagDumpStatus, status), 0);
    char path[1024] = {};
    EXPECT_EQ(TDiagDumpNow("test", path, sizeof path), 0);
    EXPECT_EQ(TDiagUnRegisterCallback(TDIAG_CHANNEL_TGW, status), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

TEST(CallStatus, DumpOfAFreshRecord) {
    TgwCallStatus status{};
    const std::string dump = dumpOf(&status);
    EXPECT_NE(dump.find("Callback Dump data (crash=0)\n"
                        "Last function: Unknown\n"
                        "Entering function?: false\n"
                        "Last Key: None\n"),
              std::string::npos)
        << dump;
}

TEST(CallStatus, DumpWhileAndAfterAnOperation) {
    TgwCallStatus status{};
    TgwStreamNewArg arg = streamArg();
    TgwDiagSetStatus(7, 1, &arg, nullptr, &status);
    std::string dump = dumpOf(&status);
    EXPECT_NE(dump.find("Last function: StreamNew\nEntering function?: true\n"
                        "Last Key: http://docs/a.html\n"),
              std::string::npos)
        << dump;
    TgwDiagSetStatus(7, 0, &arg, nullptr, &status);
    dump = dumpOf(&status);
    EXPECT_NE(dump.find("Last function: StreamNew\nEntering function?: false\nLast Key: None\n"),
              std::string::npos)
        << dump;
}

TEST(CallStatus, LongKeyIsCutToTheLineBuffer) {
    const std::string key(2000, 'k');
    TgwCallStatus status{};
    TgwDiagSetStatus(9, 1, nullptr, key.c_str(), &status);
    const std::string dump = dumpOf(&status);
    const size_t at = dump.find("Last Key: ");
    ASSERT_NE(at, std::string::npos) << dump;
    const size_t end = dump.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // The whole line, line feed included, fits the 512-byte buffer with its terminator.
    EXPECT_EQ(end - at + 1, 511u);
}

TEST(CallStatus, DumpWithoutDataAndWithoutRecord) {
    // Registered without data, the callback writes the "Empty" line only.
    const std::string dump = dumpOf(nullptr);
    EXPECT_NE(dump.find("Empty Dump data (crash=0)\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Last function:"), std::string::npos) << dump;
    // A null dump record is reported on stdout and handed back.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TgwDiagDumpStatus(nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fatal error: NULL arguments to the callback fn\n");
}

}  // namespace
