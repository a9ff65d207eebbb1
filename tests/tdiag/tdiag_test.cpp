// SPDX-License-Identifier: Apache-2.0
// The diagnostics library: entry format and level filtering, one file per
// channel, explicit dumps with callbacks, and crash dumps in a child process
// that must still die of its signal.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tdiag_fixture.h"

namespace {

int32_t LevelWord() {
    int32_t v;
    memcpy(&v, gDiagInfo + TDIAG_LEVEL_OFFSET, sizeof v);
    return v;
}

void Entry(int32_t channel, int32_t level, const char *module, int32_t line, const char *text) {
    TDiagLock();
    const char *t = diagLogPrintf("%s", text);
    TDiagLogEx(channel, level, module, line, t);
    TDiagUnlock();
}

using TDiag = TDiagFixture;

TEST_F(TDiag, LevelFromEnvironment) {
    struct Case {
        const char *env;  // nullptr: unset
        int32_t want;
    } cases[] = {{"2", 2}, {nullptr, 1}, {"", 1}, {"abc", 1}, {"0", 0}, {"5", 5}, {"3x", 1}};
    for (const Case &c : cases) {
        ASSERT_EQ(Restart(c.env), 0);
        EXPECT_EQ(TDiagGetLogLevel(4), c.want) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(LevelWord(), c.want) << (c.env ? c.env : "(unset)");
    }
    TDiagSetLogLevel(7);
    EXPECT_EQ(LevelWord(), 7);
    EXPECT_EQ(TDiagGetLogLevel(4), 7);
    // A second set-up (a second driver) keeps the level that is in force.
    TDiagInitRec init = {};
    EXPECT_EQ(TDiagPkgInitEx(&init), 0);
    EXPECT_EQ(TDiagGetLogLevel(4), 7);
    TDiagPkgTerm();
}

// The level is already in gDiagInfo when the library is loaded, before any
// set-up: checked in a fresh process started with the setting.
TEST(TDiagLoad, LevelBeforeSetUp) {
    const char *expect = getenv("TDIAG_EXPECT_LEVEL");
    if (expect != nullptr) {
        EXPECT_EQ(LevelWord(), atoi(expect));
        return;
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TDIAG_LOG_LEVEL", "3", 1);
        setenv("TDIAG_EXPECT_LEVEL", "3", 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl("/proc/self/exe", "tdiag_test", "--gtest_filter=TDiagLoad.LevelBeforeSetUp",
              (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TDiag, EntryFormatAndLevelFiltering) {
    ASSERT_EQ(Restart("2"), 0);
    ASSERT_EQ(TDiagSetLogDir(4, "tgwhttp"), 0);
    struct Case {
        int32_t level;
        const char *text;
        const char *logged;  // nullptr: filtered out
    } cases[] = {
        {1, "Http Init failed", "Http Init failed"},
        {2, "*** TgwHttpSessionFree (Free Collection session) ***",
         "*** TgwHttpSessionFree (Free Collection session) ***"},
        {3, "too detailed", nullptr},
        {1, "trailing line feed\n", "trailing line feed"},
        {2, "two\nlines\r", "two\\nlines"},
        {1, "", ""},
    };
    int line = 100;
    for (const Case &c : cases)
        Entry(4, c.level, "inet", line++, c.text);
    std::vector<std::string> got = Lines("tgwhttp.log");
    std::regex form(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (-?\d+) (\S+) (-?\d+) (.*)$)");
    size_t k = 0;
    line = 100;
    for (const Case &c : cases) {
        int thisLine = line++;
        if (c.logged == nullptr) continue;
        ASSERT_LT(k, got.size()) << c.text;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[k], m, form)) << got[k];
        EXPECT_EQ(m[2], std::to_string(c.level)) << got[k];
        EXPECT_EQ(m[3], "inet") << got[k];
        EXPECT_EQ(m[4], std::to_string(thisLine)) << got[k];
        EXPECT_EQ(m[5], c.logged) << got[k];
        ++k;
    }
    EXPECT_EQ(k, got.size());
    // Level 0 writes nothing at level 1 or above.
    TDiagSetLogLevel(0);
    Entry(4, 1, "inet", 1, "silenced");
    EXPECT_EQ(Lines("tgwhttp.log").size(), got.size());
}

TEST_F(TDiag, OneFilePerChannel) {
    ASSERT_EQ(TDiagSetLogDir(4, "tgwhttp"), 0);
    Entry(4, 1, "ugw_drvr", 1, "on four");
    Entry(7, 1, "other", 2, "on seven");
    Entry(1000, 1, "far", 3, "on a thousand");
    Entry(4, 1, "ugw_drvr", 4, "four again");
    auto texts = [this](const std::string &file) {
        std::vector<std::string> t;
        for (const std::string &l : Lines(file))
            t.push_back(l.substr(l.find(' ') + 1));
        return t;
    };
    EXPECT_EQ(texts("tgwhttp.log"),
              (std::vector<std::string>{"1 ugw_drvr 1 on four", "1 ugw_drvr 4 four again"}));
    EXPECT_EQ(texts("channel7.log"), (std::vector<std::string>{"1 other 2 on seven"}));
    EXPECT_EQ(texts("channel1000.log"), (std::vector<std::string>{"1 far 3 on a thousand"}));
    // Renaming a channel moves its later entries.
    ASSERT_EQ(TDiagSetLogDir(7, "seven"), 0);
    Entry(7, 1, "other", 5, "renamed");
    EXPECT_EQ(texts("seven.log"), (std::vector<std::string>{"1 other 5 renamed"}));
    EXPECT_EQ(texts("channel7.log").size(), 1u);

    // Names that would leave the log directory, and channels without a slot.
    struct Bad {
        int32_t channel;
        const char *name;
    } bad[] = {{4, "../escape"}, {4, "a/b"},   {4, ".."},   {4, "."},
               {4, ""},          {4, nullptr}, {-1, "neg"}, {64, "big"}};
    for (const Bad &b : bad)
        EXPECT_NE(TDiagSetLogDir(b.channel, b.name), 0)
            << b.channel << " " << (b.name ? b.name : "(null)");
    Entry(4, 1, "ugw_drvr", 6, "still here");
    EXPECT_EQ(texts("tgwhttp.log").size(), 3u);
}

TEST_F(TDiag, LongTextIsWholeAndCut) {
    std::string big(200000, 'x');
    TDiagLock();
    const char *t = diagLogPrintf("<%s>", big.c_str());
    EXPECT_EQ(strlen(t), big.size() + 2);
    TDiagLogEx(4, 1, "m", 1, t);
    // Past the 1 MiB limit the text is cut, not overrun.
    std::string huge(2 << 20, 'y');
    t = diagLogPrintf("%s", huge.c_str());
    EXPECT_EQ(strlen(t), (1u << 20) - 1);
    TDiagUnlock();
    std::vector<std::string> got = Lines("channel4.log");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(got[0].size() - big.size() - 2), "<" + big + ">");
}

// Dump callbacks record what they were called with and write two lines.
struct Seen {
    std::string name;
    int calls = 0;
    TDiagDumpRec last = {};
};

TDiagDumpRec *WriteLines(TDiagDumpRec *rec) {
    Seen *s = static_cast<Seen *>(rec->data);
    s->calls++;
    s->last = *rec;
    char line[128];
    snprintf(line, sizeof line, "%s first (crash=%d)\n", s->name.c_str(), (int)rec->crash);
    TDiagDumpLog(line);
    snprintf(line, sizeof line, "%s second\n", s->name.c_str());
    TDiagDumpLog(line);
    return rec;
}

TEST_F(TDiag, DumpNowWithTwoCallbacks) {
    Seen a{"alpha"}, b{"beta"};
    ASSERT_EQ(TDiagRegisterCallback(4, WriteLines, &a), 0);
    ASSERT_EQ(TDiagRegisterCallback(9, WriteLines, &b), 0);
    char path[512];
    ASSERT_EQ(TDiagDumpNow("operator asked\nfor it", path, sizeof path), 0);
    std::string name = std::string(path).substr(dir_.size() + 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(dump-(\d+)-(\d+)\.txt)"))) << path;
    EXPECT_EQ(m[1], std::to_string(getpid()));
    uintptr_t serial = std::stoul(m[2]);
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("tdiag dump " + std::to_string(serial) +
                                                      " pid \\d+ \\S+ request operator asked "
                                                      "for it")))
        << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"alpha first (crash=0)", "alpha second",
                                        "beta first (crash=0)", "beta second"}));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.last.channel, 4u);
    EXPECT_EQ(a.last.data, &a);
    EXPECT_EQ(a.last.serial, serial);
    EXPECT_EQ(b.last.channel, 9u);
    EXPECT_EQ(b.last.data, &b);

    // Unregistered data is no longer called; a second dump gets a new file.
    EXPECT_EQ(TDiagUnRegisterCallback(4, &a), 0);
    EXPECT_NE(TDiagUnRegisterCallback(4, &a), 0);
    EXPECT_NE(TDiagUnRegisterCallback(4, &b), 0);  // b is on channel 9
    ASSERT_EQ(TDiagDumpNow(nullptr, path, sizeof path), 0);
    lines = ReadLines(path);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
    EXPECT_EQ(b.last.serial, serial + 1);
    EXPECT_EQ(Files("dump-").size(), 2u);
    EXPECT_NE(TDiagRegisterCallback(4, nullptr, &a), 0);

    // Outside a dump, TDiagDumpLog writes nothing anywhere.
    TDiagDumpLog("stray\n");
    EXPECT_EQ(ReadLines(path).size(), 3u);
    // A short path buffer is cut and terminated.
    char tiny[8];
    ASSERT_EQ(TDiagDumpNow("x", tiny, sizeof tiny), 0);
    EXPECT_EQ(strlen(tiny), 7u);
    EXPECT_EQ(TDiagUnRegisterCallback(9, &b), 0);
}

// Crash dumps: a child sets up the package, registers a callback and meets a
// crash signal. It must leave a dump with the callback's lines and still die
// of that signal (or reach the handler that was there before).
enum class How { kRaise, kFault, kAbort, kPrevious };

Seen gChildSeen{"child"};

void PreviousHandler(int) {
    _exit(42);
}

void ChildCrash(const std::string &dir, int sig, How how) {
    // End the package the fixture set up, then start from the default action
    // (whatever a sanitizer runtime put there) before setting up again.
    TDiagPkgTerm();
    signal(sig, how == How::kPrevious ? PreviousHandler : SIG_DFL);
    setenv("TDIAG_LOG_DIR", dir.c_str(), 1);
    TDiagInitRec init = {};
    if (TDiagPkgInitEx(&init) != 0) _exit(3);
    if (TDiagRegisterCallback(4, WriteLines, &gChildSeen) != 0) _exit(4);
    switch (how) {
        case How::kRaise:
        case How::kPrevious:
            raise(sig);
            break;
        case How::kFault: {
            void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED) _exit(5);
            *static_cast<volatile int *>(page) = 1;
            break;
        }
        case How::kAbort:
            abort();
    }
    _exit(6);  // the signal did not end the process
}

TEST_F(TDiag, CrashDumpInChild) {
    struct Case {
        int sig;
        How how;
        const char *header;
    } cases[] = {
        {SIGSEGV, How::kRaise, "crash SIGSEGV 11"}, {SIGSEGV, How::kFault, "crash SIGSEGV 11"},
        {SIGBUS, How::kRaise, "crash SIGBUS 7"},    {SIGFPE, How::kRaise, "crash SIGFPE 8"},
        {SIGABRT, How::kAbort, "crash SIGABRT 6"},  {SIGSEGV, How::kPrevious, "crash SIGSEGV 11"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header + std::string(c.how == How::kPrevious ? " to previous handler" : ""));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ChildCrash(dir_, c.sig, c.how);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.how == How::kPrevious) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 42);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        std::vector<std::string> dumps = Files("dump-" + std::to_string(pid) + "-");
        ASSERT_EQ(dumps.size(), 1u);
        std::vector<std::string> lines = Lines(dumps[0]);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find(c.header), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "child first (crash=1)");
        EXPECT_EQ(lines[2], "child second");
    }
}

}  // namespace
