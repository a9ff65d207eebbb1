// SPDX-License-Identifier: Apache-2.0
// Test fixture of the diagnostics tests: each test logs into its own
// directory below the one CTest names in TDIAG_LOG_DIR.
#include "tdiag_fixture.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

// Gives each test its own temporary directory and a freshly initialised package logging into it,
// then lets the test read back what was written. SetUp picks the path in dir_ and hands over to
// Restart, which a test may call again for another level. TearDown ends the package before
// removing the tree. Lines and Files look only inside dir_, so both need SetUp to have run.
void TDiagFixture::SetUp() {
    const char *base = getenv("TDIAG_LOG_DIR");
    std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
    ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
    ASSERT_TRUE(temp_.Make("tdiag", root));
    dir_ = temp_.path();
    // Entries go to a subdirectory that the library must create itself.
    dir_ += "/logs";
    ASSERT_EQ(Restart("1"), 0);
}

void TDiagFixture::TearDown() {
    TDiagPkgTerm();
    EXPECT_TRUE(temp_.Remove());
}

int TDiagFixture::Restart(const char *level) {
    TDiagPkgTerm();
    if (level != nullptr)
        setenv("TDIAG_LOG_LEVEL", level, 1);
    else
        unsetenv("TDIAG_LOG_LEVEL");
    const char *saved = getenv("TDIAG_LOG_DIR");
    // Copied because the setenv below may invalidate getenv's pointer. An unset variable is put
    // back as empty, which SetUp treats alike.
    std::string keep = saved != nullptr ? saved : "";
    setenv("TDIAG_LOG_DIR", dir_.c_str(), 1);
    TDiagInitRec init = {};
    int rc = TDiagPkgInitEx(&init);
    setenv("TDIAG_LOG_DIR", keep.c_str(), 1);
    return rc;
}

std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TDiagFixture::Lines(const std::string &name) const {
    return ReadLines(dir_ + "/" + name);
}

std::vector<std::string> TDiagFixture::Files(const std::string &prefix) const {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir_.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order; sorting is by text, so dump-1-10.txt comes before dump-1-9.txt.
    std::sort(names.begin(), names.end());
    return names;
}
