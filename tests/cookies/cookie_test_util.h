// SPDX-License-Identifier: Apache-2.0
// Helpers of the cookie tests: the shared test helpers (error-function
// recorder, log, diagnostics level, test data rows) and a strings table for
// interning.
#ifndef TGW_TESTS_COOKIES_UTIL_H
#define TGW_TESTS_COOKIES_UTIL_H

#include <gtest/gtest.h>

#include "containers/chttpparser_tables.h"
#include "test_util.h"

namespace ck_test {

using namespace tgwtest;

// A strings table like the process-wide cookie strings table.
struct Strings {
    CStringsTree table;
    Strings() { EXPECT_EQ(table.Init(nullptr), 0); }
};

}  // namespace ck_test

#endif
