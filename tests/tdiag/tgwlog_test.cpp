// SPDX-License-Identifier: Apache-2.0
// The plug-in's logging helper: the level test comes before any formatting,
// so a disabled entry does not even evaluate its arguments, and an enabled
// one names the unit's module and the line that logs.
#define TGW_LOG_MODULE "tgwtest"
#include "base/tgwlog.h"

#include <string>

#include "tdiag_fixture.h"

namespace {

int gEvaluated = 0;

int Counted(int v) {
    ++gEvaluated;
    return v;
}

using TgwLog = TDiagFixture;

TEST_F(TgwLog, DisabledEntryFormatsNothing) {
    ASSERT_EQ(TDiagSetLogDir(TDIAG_CHANNEL_TGW, "tgwhttp"), 0);
    TDiagSetLogLevel(1);
    gEvaluated = 0;
    TGW_LOG(2, "trace %d", Counted(1));
    EXPECT_EQ(gEvaluated, 0);
    EXPECT_TRUE(Lines("tgwhttp.log").empty());
    TDiagSetLogLevel(2);
    TGW_LOG(2, "trace %d", Counted(2));
    EXPECT_EQ(gEvaluated, 1);
    EXPECT_EQ(Lines("tgwhttp.log").size(), 1u);
}

TEST_F(TgwLog, EnabledEntryWritesModuleAndLine) {
    ASSERT_EQ(TDiagSetLogDir(TDIAG_CHANNEL_TGW, "tgwhttp"), 0);
    TDiagSetLogLevel(2);
    int line = __LINE__ + 1;
    TGW_LOG(1, "Could not open %s (%d)", "cache", 13);
    std::vector<std::string> lines = Lines("tgwhttp.log");
    ASSERT_EQ(lines.size(), 1u);
    std::string want = " 1 tgwtest " + std::to_string(line) + " Could not open cache (13)";
    ASSERT_GE(lines[0].size(), want.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - want.size()), want) << lines[0];
    // The lock is free again: another entry from here does not block.
    TGW_LOG(2, "after");
    EXPECT_EQ(Lines("tgwhttp.log").size(), 2u);
}

}  // namespace
