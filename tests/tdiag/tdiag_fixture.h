// SPDX-License-Identifier: Apache-2.0
// A fresh log directory per test, with the package set up on it.
#ifndef TGW_TESTS_TDIAG_FIXTURE_H
#define TGW_TESTS_TDIAG_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tdiag.h"
#include "temp_dir.h"

class TDiagFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Ends the package and sets it up again with TDIAG_LOG_LEVEL as given
    // (nullptr: unset). Returns TDiagPkgInitEx's result.
    int Restart(const char *level);
    // The lines of a file under the log directory (empty when missing).
    std::vector<std::string> Lines(const std::string &name) const;
    // Names in the log directory starting with prefix.
    std::vector<std::string> Files(const std::string &prefix) const;

    tgwtest::TempDir temp_;
    std::string dir_;  // the log directory, below temp_
};

// The lines of a file.
std::vector<std::string> ReadLines(const std::string &path);

#endif
