// SPDX-License-Identifier: Apache-2.0
// File handles and path queries of the portability layer, as tables.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "toscore/tos.h"

namespace {

// A scratch directory per test, removed with its files afterwards.
class TosFs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("tostest"));
        dir_ = temp_.path();
    }
    // Removal is asserted, so a scratch directory that cannot be cleaned up fails the test.
    void TearDown() override { ASSERT_TRUE(temp_.Remove()); }
    // Uses plain system calls, so the test data does not depend on the functions under test. An
    // existing file is emptied first.
    std::string Write(const std::string &name, const std::string &content) {
        std::string path = dir_ + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
        close(fd);
        return path;
    }
    // A file that cannot be opened gives "<missing>", which keeps it apart from an empty one; the
    // check after mode 2 relies on that.
    static std::string Slurp(const std::string &path) {
        std::string s;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return "<missing>";
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            s.append(buf, (size_t)n);
        close(fd);
        return s;
    }
    tgwtest::TempDir temp_;
    std::string dir_;
};

TEST_F(TosFs, OpenModes) {
    std::string path = Write("f", "keep");
    // Starts as a non-null dummy, so the null found after the failed call proves that TosFileOpen
    // cleared it. Mode 3 lies just outside the valid 0 to 2.
    TosFile *f = reinterpret_cast<TosFile *>(1);
    EXPECT_EQ(TosFileOpen(&f, path.c_str(), 3), TOS_ERR_BADARG);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(TosFileOpen(&f, nullptr, 0), TOS_ERR_BADARG);
    EXPECT_EQ(TosFileOpen(nullptr, path.c_str(), 0), TOS_ERR_BADARG);
    EXPECT_EQ(TosFileOpen(&f, (dir_ + "/missing").c_str(), 0), TOS_ERR_OPEN);
    EXPECT_EQ(f, nullptr);

    // Mode 1 keeps the content, mode 2 empties it; both create a missing file 0644.
    ASSERT_EQ(TosFileOpen(&f, path.c_str(), 1), 0);
    EXPECT_EQ(f->position, 0);
    TosFileClose(f);
    EXPECT_EQ(Slurp(path), "keep");
    ASSERT_EQ(TosFileOpen(&f, path.c_str(), 2), 0);
    TosFileClose(f);
    EXPECT_EQ(Slurp(path), "");
    for (int mode : {1, 2}) {
        std::string created = dir_ + "/new" + std::to_string(mode);
        // The umask would be taken off the mode of a new file: with 077, 0644 would become 0600.
        // It is a setting of the whole process, so the old value is put back right after the open.
        mode_t old = umask(0);
        ASSERT_EQ(TosFileOpen(&f, created.c_str(), mode), 0);
        umask(old);
        struct stat st;
        ASSERT_EQ(fstat(f->descriptor, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << mode;
        TosFileClose(f);
    }
    TosFileClose(nullptr);
}

TEST_F(TosFs, OpenWithoutMemoryFreesNothingAndReports) {
    std::string path = Write("f", "x");
    TosFile *f = nullptr;
    // Makes the allocation inside the open fail. The setting outlives the call, so it goes back to
    // 0 before anything else allocates.
    TosHeapFailAfter(1);
    EXPECT_EQ(TosFileOpen(&f, path.c_str(), 0), TOS_ERR_NOMEM);
    TosHeapFailAfter(0);
    EXPECT_EQ(f, nullptr);
}

TEST_F(TosFs, ReadAtOffsetsAndCurrentPlace) {
    std::string path = Write("f", "0123456789");
    TosFile *f = nullptr;
    ASSERT_EQ(TosFileOpen(&f, path.c_str(), 0), 0);
    // The steps share one handle, so each starts at the position the one before left, and their
    // order matters. An offset of -1 reads on from there. The position grows by the bytes really
    // read: 10 bytes asked for at offset 8 give "89" and position 10, not 18.
    struct Step {
        int32_t offset, count;
        int32_t want;          // result
        const char *bytes;     // bytes read
        int32_t wantPosition;  // known position afterwards
    } steps[] = {
        {-1, 3, 3, "012", 3},  // current place
        {-1, 3, 3, "345", 6},  // consecutive piece
        {2, 2, 2, "23", 4},    // seek back
        {4, 3, 3, "456", 7},   // offset equal to position: no seek needed
        {8, 10, 2, "89", 10},  // short read at the end
        {-1, 4, 0, "", 10},    // end of file is returned as given
        {20, 4, 0, "", 20},    // past the end: seek lands, read gives 0
        {0, 0, 0, "", 0},      // count 0
        {0, 10, 10, "0123456789", 10},
    };
    for (const Step &s : steps) {
        char buf[32] = {};
        int32_t got = TosFileRead(f, s.offset, s.count, buf);
        EXPECT_EQ(got, s.want) << "offset " << s.offset << " count " << s.count;
        // A negative result counts as no bytes here, so an error cannot turn into a huge string
        // length.
        EXPECT_EQ(std::string(buf, got > 0 ? (size_t)got : 0), s.bytes) << "offset " << s.offset;
        EXPECT_EQ(f->position, s.wantPosition) << "offset " << s.offset;
    }
    char buf[4];
    EXPECT_EQ(TosFileRead(nullptr, 0, 1, buf), TOS_ERR_BADARG);
    EXPECT_EQ(TosFileRead(f, 0, -1, buf), TOS_ERR_BADARG);
    TosFileClose(f);
}

TEST_F(TosFs, ReadSeekFailureAndReadError) {
    // A pipe cannot seek: an explicit offset other than the position gives -1.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    // Built by hand, since a pipe has no path to open. It comes from the heap that TosFileClose
    // returns handles to, and the test counts on the position starting at 0.
    TosFile *f = static_cast<TosFile *>(TosHeapAlloc(nullptr, sizeof(TosFile)));
    f->descriptor = fds[0];
    char buf[4];
    // Offset 5 differs from position 0, so a seek is tried and fails before anything is read. Both
    // bytes are still in the pipe for the next call, which needs no seek.
    EXPECT_EQ(TosFileRead(f, 5, 2, buf), -1);
    EXPECT_EQ(TosFileRead(f, -1, 2, buf), 2);
    EXPECT_EQ(f->position, 2);
    TosFileClose(f);  // closes fds[0]
    // A directory opens read only but cannot be read: the system's -1 comes back.
    ASSERT_EQ(TosFileOpen(&f, dir_.c_str(), 0), 0);
    EXPECT_EQ(TosFileRead(f, -1, 2, buf), -1);
    TosFileClose(f);
    close(fds[1]);
}

TEST_F(TosFs, CloseKeepsStandardStreams) {
    TosFile *f = static_cast<TosFile *>(TosHeapAlloc(nullptr, sizeof(TosFile)));
    f->descriptor = 2;
    TosFileClose(f);
    // F_GETFD gives -1 for a closed descriptor, so this shows that standard error survived the
    // close of its handle.
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

struct PathCase {
    const char *path;
    const char *want;  // output text; nullptr when the result is null and out is ""
};

// Trailing slashes go first, however many, and the name is what follows the last slash left:
// "a//b//" becomes "a//b" and then "b". A path that is empty or made of slashes alone has no name.
TEST(TosPath, GetName) {
    PathCase cases[] = {
        {"/a/b/", "b"}, {"b", "b"},      {"/", nullptr},  {"", nullptr},
        {"/a/b", "b"},  {"a//b//", "b"}, {"//", nullptr}, {"/a/file.txt", "file.txt"},
    };
    for (const PathCase &c : cases) {
        // The old text shows that the output is emptied even when the result is null.
        char out[64] = "stale";
        char *r = TosPathGetName(c.path, out);
        if (c.want == nullptr) {
            EXPECT_EQ(r, nullptr) << c.path;
            EXPECT_STREQ(out, "") << c.path;
        } else {
            EXPECT_EQ(r, out) << c.path;
            EXPECT_STREQ(out, c.want) << c.path;
        }
    }
    char out[8];
    EXPECT_EQ(TosPathGetName(nullptr, out), nullptr);
}

// A null result does not mean an empty output. For "/a" the cut falls on the first character: the
// result is null, yet the output is "/". For "//a" it falls one further on, and the same "/" comes
// with a non-null result.
TEST(TosPath, GetParent) {
    struct Case {
        const char *path;
        const char *out;
        bool nullResult;
    } cases[] = {
        {"/a/b", "/a", false},
        {"/a/b/d/", "/a/b", false},
        {"/a", "/", true},
        {"a", "", true},
        {"a/b", "a", false},
        {"/", "/", true},
        {"", "", true},
        // The cut is at the last slash; the slashes before it stay.
        {"a//b", "a/", false},
        {"//a", "/", false},
        {"/a//b/", "/a/", false},
        {"/a/b//", "/a", false},
    };
    for (const Case &c : cases) {
        char out[64] = "stale";
        char *r = TosPathGetParent(c.path, out);
        EXPECT_EQ(r == nullptr, c.nullResult) << c.path;
        if (r != nullptr) {
            EXPECT_EQ(r, out);
        }
        EXPECT_STREQ(out, c.out) << c.path;
        // The same buffer as input and output.
        char same[64];
        // The return value is not looked at in this pass, because the output text is defined for
        // the null cases as well.
        strcpy(same, c.path);
        TosPathGetParent(same, same);
        EXPECT_STREQ(same, c.out) << c.path << " in place";
    }
    char out[8];
    EXPECT_EQ(TosPathGetParent(nullptr, out), nullptr);
    EXPECT_EQ(TosPathGetParent("/a/b", nullptr), nullptr);
}

// The child is appended in place, so the base buffer must have room for it. A slash is put between
// the two unless the base is empty or already ends in one, and one leading slash of the child is
// dropped: "/tmp" and "//x" give "/tmp//x".
TEST(TosPath, AddChild) {
    struct Case {
        const char *base, *child, *want;
    } cases[] = {
        {"/tmp/", "/x", "/tmp/x"},
        {"", "x", "x"},
        {"/tmp", "x", "/tmp/x"},
        {"/tmp", "/x", "/tmp/x"},
        {"/tmp", "//x", "/tmp//x"},  // only one leading slash goes
        {"a", "", "a/"},
        {"/", "etc", "/etc"},
    };
    for (const Case &c : cases) {
        char base[64];
        strcpy(base, c.base);
        EXPECT_EQ(TosPathAddChild(base, c.child), base);
        EXPECT_STREQ(base, c.want) << '"' << c.base << "\" + \"" << c.child << '"';
    }
    char base[8] = "a";
    EXPECT_EQ(TosPathAddChild(nullptr, "x"), nullptr);
    EXPECT_EQ(TosPathAddChild(base, nullptr), nullptr);
    // The refused call left the base as it was, without even a slash added.
    EXPECT_STREQ(base, "a");
}

// The extension is the text after the last dot of the last path component, so the dot in
// "dir.d/file" does not count and "file." has none. Its case is kept in the output but ignored in
// the type lookup: "report.PDF" gives "PDF" and application/pdf. An extension outside the type
// table, such as "gz", is still returned while its type is null.
TEST(TosPath, ExtensionAndMimeType) {
    struct Case {
        const char *path, *ext, *mime;  // nullptr: null result
    } cases[] = {
        {"report.PDF", "PDF", "application/pdf"},
        {"archive.tar.gz", "gz", nullptr},
        {".profile", "profile", nullptr},
        {"file.", nullptr, nullptr},
        {"dir.d/file", nullptr, nullptr},
        {"/docs/a.HtMl", "HtMl", "text/html"},
        {"/docs/a.txt/", "txt", "text/plain"},  // trailing slash removed first
        {"x.text", "text", "text/plain"},
        {"x.htm", "htm", "text/html"},
        {"x.rtf", "rtf", "application/rtf"},
        {"x.exe", "exe", "application/octet-stream"},
        {"x.bin", "bin", "application/octet-stream"},
        {"x.ai", "ai", "application/postscript"},
        {"x.eps", "eps", "application/postscript"},
        {"x.PS", "PS", "application/postscript"},
        {"x.doc", "doc", "application/msword"},
        {"x.xls", "xls", "application/excel"},
        {"x.ppt", "ppt", "application/power-point"},
        {"x.pdfx", "pdfx", nullptr},  // whole-extension match only
        {"noext", nullptr, nullptr},
        {"/", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        char out[64] = "stale";
        char *r = TosPathGetExtension(c.path, out);
        // The output text is left unchecked for a null extension; the type query below must leave
        // an empty string.
        if (c.ext == nullptr) {
            EXPECT_EQ(r, nullptr) << c.path;
        } else {
            EXPECT_EQ(r, out) << c.path;
            EXPECT_STREQ(out, c.ext) << c.path;
        }
        char mime[64] = "stale";
        r = TosPathGetMimeType(c.path, mime);
        if (c.mime == nullptr) {
            EXPECT_EQ(r, nullptr) << c.path;
            EXPECT_STREQ(mime, "") << c.path;
        } else {
            EXPECT_EQ(r, mime) << c.path;
            EXPECT_STREQ(mime, c.mime) << c.path;
        }
    }
}

// The first character alone decides, and an empty or null path counts as relative.
TEST(TosPath, IsAbsolute) {
    EXPECT_EQ(TosPathIsAbsolute("/a"), 1);
    EXPECT_EQ(TosPathIsAbsolute("/"), 1);
    EXPECT_EQ(TosPathIsAbsolute("a/b"), 0);
    EXPECT_EQ(TosPathIsAbsolute(""), 0);
    EXPECT_EQ(TosPathIsAbsolute(nullptr), 0);
}

TEST_F(TosFs, ExistsAndDelete) {
    std::string path = Write("victim", "x");
    EXPECT_EQ(TosPathExists(path.c_str()), 1);
    EXPECT_EQ(TosPathExists(dir_.c_str()), 1);
    EXPECT_EQ(TosPathExists((dir_ + "/none").c_str()), 0);
    EXPECT_EQ(TosPathExists(nullptr), 0);
    EXPECT_EQ(TosPathDelete(nullptr), TOS_ERR_BADARG);
    EXPECT_EQ(TosPathDelete((dir_ + "/none").c_str()), 0);  // unlink's answer is ignored
    EXPECT_EQ(TosPathDelete((path + "/").c_str()), 0);      // trailing slash removed first
    // The delete reports 0 whether or not a file went, so this check is what proves the removal.
    // unlink refuses a regular file named with a trailing slash, hence the need to strip it.
    EXPECT_EQ(TosPathExists(path.c_str()), 0);
}

// The 1024-byte work buffer of the path queries and the 1056-byte buffer of
// TosPathExists: the longest path that fits is one below the buffer size.
TEST_F(TosFs, LengthLimits) {
    // A real path of exactly n characters: dir_/ + padding of slashes + "f".
    std::string file = Write("f", "x");
    // Repeated slashes count as one, so the long path still names the file "f". With a directory
    // of 20 characters and n = 1023, p has 21, 1001 slashes are added and the "f" makes 1023. n
    // must be greater than the length of dir_ plus 1, or the unsigned subtraction wraps round.
    auto pathOfLength = [&](size_t n) {
        std::string p = dir_ + "/";
        p.append(n - p.size() - 1, '/');
        return p + "f";
    };
    for (size_t n : {1023u, 1024u, 1055u, 1056u, 5000u}) {
        std::string p = pathOfLength(n);
        ASSERT_EQ(p.size(), n);
        // One byte of the buffer goes to the terminating null, so 1023 characters fit and 1024 do
        // not.
        bool fitsWork = n < 1024;
        // Larger than the longest path tried, so a null result comes from the work buffer's limit
        // and not from the output.
        char out[6000];
        EXPECT_EQ(TosPathGetName(p.c_str(), out) != nullptr, fitsWork) << n;
        EXPECT_EQ(TosPathGetParent(p.c_str(), out) != nullptr, fitsWork) << n;
        // The last two characters are swapped for ".f", which keeps the length at n; the type
        // check below does the same with four. Neither path exists on disk, which these queries do
        // not need.
        std::string withExt = p.substr(0, n - 2) + ".f";
        EXPECT_EQ(TosPathGetExtension(withExt.c_str(), out) != nullptr, fitsWork) << n;
        std::string pdf = p.substr(0, n - 4) + ".pdf";
        EXPECT_EQ(TosPathGetMimeType(pdf.c_str(), out) != nullptr, fitsWork) << n;
        // The file is there throughout, so a 0 from 1056 characters on means that the path was too
        // long, not that the file is missing.
        EXPECT_EQ(TosPathExists(p.c_str()), n < 1056 ? 1 : 0) << n;
    }
    // TosPathDelete: too long is a bad argument and removes nothing.
    std::string longPath = pathOfLength(1024);
    EXPECT_EQ(TosPathDelete(longPath.c_str()), TOS_ERR_BADARG);
    EXPECT_EQ(TosPathExists(file.c_str()), 1);
    // One character less fits, and the same file that survived the refused call is now removed.
    EXPECT_EQ(TosPathDelete(pathOfLength(1023).c_str()), 0);
    EXPECT_EQ(TosPathExists(file.c_str()), 0);
}

}  // namespace
