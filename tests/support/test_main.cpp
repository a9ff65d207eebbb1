// SPDX-License-Identifier: Apache-2.0
// The main of every test program: makes sure the program has a log directory
// of its own before any test runs, then runs GoogleTest. Under CTest the
// directory is the one TDIAG_LOG_DIR names, emptied by the test command. A
// program started by hand without TDIAG_LOG_DIR gets a fresh temporary one,
// so no test ever writes to (or reads) the diagnostics library's default
// directory.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const char *dir = getenv("TDIAG_LOG_DIR");
    if (dir == nullptr || *dir == '\0') {
        static char fresh[] = "/tmp/tgw-test-logs-XXXXXX";
        if (mkdtemp(fresh) == nullptr) {
            perror("test main: cannot make a log directory");
            return 1;
        }
        setenv("TDIAG_LOG_DIR", fresh, 1);
        // The diagnostics library reads its settings when it is loaded, before
        // main: start again, so that it sees the directory from the outset.
        execv("/proc/self/exe", argv);
        perror("test main: cannot restart with the log directory");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
