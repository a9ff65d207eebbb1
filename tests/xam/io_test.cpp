// SPDX-License-Identifier: Apache-2.0
// Host-kit files, directories and dynamic loading: temporary names beside a
// file, replacing a file through a temporary one, failed writes reported by
// OSTR_destroy, delete and rename, directory listing, and library loading.
#include "temp_dir.h"
#include "xam.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat looks at the name itself, so a dangling symbolic link counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("xamio."));
        dir_ = temp_.path();
    }
    void TearDown() override { EXPECT_TRUE(temp_.Remove()); }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    tgwtest::TempDir temp_;
    std::string dir_;
};

TEST_F(Files, TemporaryNamesAreFreshAndBeside) {
    std::string target = path("tgwhttp.cfg");
    std::set<std::string> seen;
    // The reserved files are left in place, so each new name has to avoid those before it.
    for (int i = 0; i < 50; ++i) {
        char *tmp = IO_gentmp_nextto(nullptr, target.c_str());
        ASSERT_NE(nullptr, tmp);
        std::string name = tmp;
        free(tmp);
        // Directly beside the target, with no further slash: a later rename then stays within one
        // directory and so within one file system, which rename requires.
        EXPECT_EQ(dir_ + "/", name.substr(0, dir_.size() + 1)) << name;
        EXPECT_EQ(std::string::npos, name.find('/', dir_.size() + 1)) << name;
        EXPECT_NE(target, name);
        EXPECT_TRUE(seen.insert(name).second) << "name handed out twice: " << name;
        // The name is reserved by an empty file of our own.
        struct stat st;
        ASSERT_EQ(0, lstat(name.c_str(), &st)) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0, st.st_size);
    }
    EXPECT_EQ(nullptr, IO_gentmp_nextto(nullptr, path("missing/x.cfg").c_str()));
    EXPECT_EQ(nullptr, IO_gentmp_nextto(nullptr, nullptr));
}

// The writer's sequence: temporary beside the target, write, destroy,
// delete the old target, rename.
TEST_F(Files, ReplaceThroughTemporary) {
    std::string target = path("tgwhttp.cfg");
    std::ofstream(target) << "old contents\n";
    char *tmp = IO_gentmp_nextto(nullptr, target.c_str());
    ASSERT_NE(nullptr, tmp);
    OSTR *s = nullptr;
    // tmp exists already as the empty reserved file, so creation has to accept an existing one.
    ASSERT_EQ(0, OSTR_FILE_create(nullptr, &s, tmp, 0));
    ASSERT_NE(nullptr, s);
    std::string big(20000, 'x');  // larger than the stream's buffer and than printf's first try
    EXPECT_EQ(0, OSTR_printf(nullptr, s, "repository \"%s\" {\n", "docs"));
    EXPECT_EQ(0, OSTR_write(nullptr, s, big.data(), static_cast<int32_t>(big.size())));
    EXPECT_EQ(0, OSTR_printf(nullptr, s, "%s}\n", big.c_str()));
    EXPECT_EQ(0, OSTR_write(nullptr, s, "", 0));
    EXPECT_EQ(0, OSTR_destroy(nullptr, s));
    // The flag 1 accepts a target that does not exist, as on a first write.
    EXPECT_EQ(0, IO_delete(nullptr, target.c_str(), 1));
    EXPECT_EQ(0, IO_rename(nullptr, tmp, target.c_str()));
    EXPECT_FALSE(exists(tmp));
    // 20 + 20000 + 20000 + 2 = 40022 bytes in the order written; the empty write adds nothing.
    EXPECT_EQ("repository \"docs\" {\n" + big + big + "}\n", slurp(target));
    free(tmp);
}

TEST_F(Files, CreateTruncatesAndFailsCleanly) {
    std::string name = path("out.txt");
    std::ofstream(name) << "a much longer earlier text";
    OSTR *s = nullptr;
    ASSERT_EQ(0, OSTR_FILE_create(nullptr, &s, name.c_str(), 0));
    EXPECT_EQ(0, OSTR_write(nullptr, s, "new", 3));
    EXPECT_EQ(0, OSTR_destroy(nullptr, s));
    // Three bytes and no tail of the longer text show the truncation.
    EXPECT_EQ("new", slurp(name));

    s = reinterpret_cast<OSTR *>(1);
    EXPECT_NE(0, OSTR_FILE_create(nullptr, &s, path("missing/out.txt").c_str(), 0));
    EXPECT_EQ(nullptr, s) << "a failed create must leave the stream null";
    EXPECT_NE(0, OSTR_FILE_create(nullptr, nullptr, name.c_str(), 0));
    // Destroying null succeeds, so cleanup after a failed create needs no test.
    EXPECT_EQ(0, OSTR_destroy(nullptr, nullptr));
}

// A full disk: the bytes wait in the stream's buffer, so the failure can
// show only when they are flushed; destroy must report it.
TEST(OstrFailure, FullDeviceIsReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    OSTR *s = nullptr;
    // The device opens normally and refuses data, so errors can come only from the writes or the
    // final flush.
    ASSERT_EQ(0, OSTR_FILE_create(nullptr, &s, "/dev/full", 0));
    EXPECT_EQ(0, OSTR_write(nullptr, s, "small", 5)) << "buffered, not yet written";
    EXPECT_NE(0, OSTR_destroy(nullptr, s));

    ASSERT_EQ(0, OSTR_FILE_create(nullptr, &s, "/dev/full", 0));
    // Too large to wait in the buffer, so the write itself meets the device and fails.
    std::string big(100000, 'y');
    EXPECT_NE(0, OSTR_write(nullptr, s, big.data(), static_cast<int32_t>(big.size())));
    EXPECT_NE(0, OSTR_write(nullptr, s, "z", 1)) << "a stream that failed stays failed";
    // The stream still has to be destroyed after an error, and that call reports the failure
    // again.
    EXPECT_NE(0, OSTR_destroy(nullptr, s));
}

TEST_F(Files, DeleteAndRename) {
    std::string a = path("a"), b = path("b");
    struct Case {
        const char *what;
        int32_t got;
        bool ok;
    };
    std::ofstream(a) << "A";
    // The calls run as the rows are added, each on the state left by the one before: b exists only
    // because of the first rename and is missing from the fourth row on. Reordering the rows would
    // change the expected results.
    std::vector<Case> cases;
    cases.push_back({"rename a to b", IO_rename(nullptr, a.c_str(), b.c_str()), true});
    cases.push_back({"rename a missing", IO_rename(nullptr, a.c_str(), b.c_str()), false});
    cases.push_back({"delete b", IO_delete(nullptr, b.c_str(), 0), true});
    cases.push_back({"delete missing, flag 0", IO_delete(nullptr, b.c_str(), 0), false});
    cases.push_back({"delete missing, flag 1", IO_delete(nullptr, b.c_str(), 1), true});
    // The flag forgives a missing file, not a directory.
    cases.push_back({"delete a directory", IO_delete(nullptr, dir_.c_str(), 1), false});
    cases.push_back({"delete null", IO_delete(nullptr, nullptr, 1), false});
    for (const auto &c : cases)
        EXPECT_EQ(c.ok, c.got == 0) << c.what;
    EXPECT_TRUE(exists(dir_));
}

TEST_F(Files, Directories) {
    std::string sub = path("sub");
    ASSERT_EQ(0, tos_mkdir(sub.c_str(), 0755));
    EXPECT_NE(0, tos_mkdir(sub.c_str(), 0755)) << "exists already";
    std::vector<std::string> names = {"one", "two.cfg", "a-much-longer-name.txt"};
    for (const auto &n : names)
        std::ofstream(sub + "/" + n) << n;

    void *d = tos_opendir(sub.c_str());
    ASSERT_NE(nullptr, d);
    std::vector<std::string> listed;
    char name[256];
    int32_t rc;
    while ((rc = tos_readdir_r(d, name, sizeof name)) == 0)
        listed.push_back(name);
    EXPECT_EQ(1, rc) << "end of the directory";
    EXPECT_EQ(0, tos_closedir(d));
    // A directory is read in no fixed order, so both lists are sorted before the comparison.
    std::sort(listed.begin(), listed.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, listed) << "\".\" and \"..\" are skipped";

    // A name that does not fit is an error, not a cut name.
    d = tos_opendir(sub.c_str());
    ASSERT_NE(nullptr, d);
    int tooLong = 0, fit = 0;
    // With the terminator "two.cfg" takes exactly 8 bytes and fits, as does "one"; the
    // 22-character name does not.
    char small[8];
    // A result of -2 must still move past the entry; if it did not, this loop would meet the same
    // name forever.
    while ((rc = tos_readdir_r(d, small, sizeof small)) != 1) {
        ASSERT_TRUE(rc == 0 || rc == -2) << rc;
        (rc == 0 ? fit : tooLong)++;
    }
    EXPECT_EQ(2, fit);
    EXPECT_EQ(1, tooLong);
    EXPECT_EQ(0, tos_closedir(d));

    EXPECT_NE(0, tos_rmdir(sub.c_str())) << "not empty";
    for (const auto &n : names)
        EXPECT_EQ(0, tos_unlink((sub + "/" + n).c_str())) << n;
    EXPECT_NE(0, tos_unlink((sub + "/one").c_str()));
    EXPECT_EQ(0, tos_rmdir(sub.c_str()));
    EXPECT_EQ(nullptr, tos_opendir(sub.c_str()));
}

TEST(DynamicLoading, LoadsBesideTheKitAndReportsErrors) {
    // A bare name is found in the kit's own directory, whatever the search
    // path and whoever calls the loader.
    void *h = tos_dlopen("xam_dltest.so", 1);
    ASSERT_NE(nullptr, h) << tos_dlerror();
    // The library declares the function extern "C", so the plain name finds it; the cast has to
    // match its signature by hand.
    auto answer = reinterpret_cast<int (*)()>(tos_dlsym(h, "xam_dltest_answer"));
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
    EXPECT_EQ(nullptr, tos_dlsym(h, "no_such_symbol_here"));
    EXPECT_NE(nullptr, tos_dlerror());
    EXPECT_EQ(0, tos_dlclose(h));

    EXPECT_EQ(nullptr, tos_dlopen("tgw-no-such-library.so", 1));
    // The text is read before the next loader call, which could replace it.
    const char *err = tos_dlerror();
    ASSERT_NE(nullptr, err);
    EXPECT_NE(nullptr, std::strstr(err, "tgw-no-such-library.so")) << err;
    EXPECT_EQ(nullptr, tos_dlopen("/nonexistent/dir/libx.so", 0));
    EXPECT_EQ(nullptr, tos_dlopen(nullptr, 0));
    EXPECT_EQ(nullptr, tos_dlsym(nullptr, "x"));
    // Unlike destroying a null stream, closing a null handle is an error.
    EXPECT_NE(0, tos_dlclose(nullptr));
}
}  // namespace
