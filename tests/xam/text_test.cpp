// SPDX-License-Identifier: Apache-2.0
// Host-kit texts and locale texts: bounded formatting, the reentrant
// tokenizer, the text hash, messages and their hook, and the ASCII rules of
// the null locale.
#include "xam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Every size is tried on the same 17-character text. The result counts the characters stored,
// without the terminator, so a cut text gives size - 1 (size 17 gives 16) and not the full length
// that snprintf would return.
TEST(StrSprintf, BoundsAndTruncates) {
    struct Case {
        int32_t size;
        const char *expected;
        int32_t result;
    } cases[] = {
        {64, "id=42 name=abcdef", 17},  // fits
        {18, "id=42 name=abcdef", 17},  // exactly fits with its terminator
        {17, "id=42 name=abcde", 16},   // one short: cut, terminated
        {6, "id=42", 5},
        {1, "", 0},
    };
    for (const auto &c : cases) {
        // The buffer is larger than the largest size, 64, so that buf[c.size] is always inside it.
        // That byte is the first one the call must leave alone, and the fill makes a stray write
        // visible.
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        int32_t n = STR_sprintf(nullptr, buf, c.size, "id=%d name=%s", 42, "abcdef");
        EXPECT_EQ(c.result, n) << "size " << c.size;
        EXPECT_STREQ(c.expected, buf) << "size " << c.size;
        EXPECT_EQ('#', buf[c.size]) << "wrote past size " << c.size;
    }
    // Size 0 leaves no room even for a terminator, so buf stays unterminated and only its first
    // byte can be compared.
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(0, STR_sprintf(nullptr, buf, 0, "%s", "x"));
    EXPECT_EQ('#', buf[0]) << "size 0 must write nothing";
    EXPECT_EQ(0, STR_sprintf(nullptr, nullptr, 10, "%s", "x"));
}

// Two tokenizations interleaved, each with its own save pointer, do not
// disturb each other (strtok would).
TEST(StrStrtok, Reentrant) {
    // Separators at the start, at the end or in a row yield no empty tokens, while the space
    // before b=2 is kept because only characters of the separator text split.
    char a[] = ";a=1; b=2;;c=3;";
    char b[] = "x,y,,z";
    char *sa = nullptr, *sb = nullptr;
    std::vector<std::string> ta, tb;
    char *p = STR_strtok(nullptr, a, ";", &sa);
    char *q = STR_strtok(nullptr, b, ",", &sb);
    // A null text argument means "go on from the save pointer". Taking one token from each text
    // per round would mix up the results if the tokenizer kept its position in shared state.
    while (p != nullptr || q != nullptr) {
        if (p != nullptr) {
            ta.push_back(p);
            p = STR_strtok(nullptr, nullptr, ";", &sa);
        }
        if (q != nullptr) {
            tb.push_back(q);
            q = STR_strtok(nullptr, nullptr, ",", &sb);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"a=1", " b=2", "c=3"}), ta);
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), tb);
    // After the end it keeps answering null.
    EXPECT_EQ(nullptr, STR_strtok(nullptr, nullptr, ";", &sa));

    char empty[] = ";;;";
    char *se = nullptr;
    EXPECT_EQ(nullptr, STR_strtok(nullptr, empty, ";", &se));
    EXPECT_EQ(nullptr, STR_strtok(nullptr, nullptr, ";", &se));
    char *unset = nullptr;
    EXPECT_EQ(nullptr, STR_strtok(nullptr, nullptr, ";", &unset)) << "no text and no position";
}

TEST(UtlStrhash, StableAndSpreadInLowBits) {
    // A negative length hashes up to the terminator, and a positive one just that many characters.
    // So 10 covers all of "repository", and 4 gives the same hash as "repo".
    EXPECT_EQ(UTL_strhash(nullptr, "repository", -3), UTL_strhash(nullptr, "repository", 10));
    EXPECT_EQ(UTL_strhash(nullptr, "repo", -3), UTL_strhash(nullptr, "repository", 4));
    EXPECT_NE(UTL_strhash(nullptr, "Repository", -3), UTL_strhash(nullptr, "repository", -3));
    // Names that differ in one character should rarely share their low 16
    // bits (callers keep only those).
    std::set<uint32_t> low;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "repo" + std::to_string(i);
        low.insert(UTL_strhash(nullptr, name.c_str(), -3) & 0xffff);
    }
    // Spreading 1000 names at random over 65536 values would make about 1000 * 999 / 2 / 65536, or
    // 7 to 8, pairs collide. The bound allows 15 lost values, twice that.
    EXPECT_GE(low.size(), 985u);
    EXPECT_EQ(0u, UTL_strhash(nullptr, nullptr, -3));
}

// Holds what the hook last received. The text is copied into a string, so it can be checked after
// the call whatever happens to the pointer.
struct Captured {
    int calls = 0;
    int32_t severity = 0, code = 0;
    std::string text;
};

// The arg is the pointer registered along with the hook, here the test's own Captured, so no
// global is needed.
void capture(void *arg, int32_t severity, int32_t code, const char *text) {
    auto *c = static_cast<Captured *>(arg);
    ++c->calls;
    c->severity = severity;
    c->code = code;
    c->text = text;
}

TEST(MsgMessage, StderrOrHook) {
    // Fetching the captured text also ends the capture, so each message that is checked needs a
    // new start.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, MSG_message(nullptr, 2, -3, "tgwhttp: maximum number of repositories exceeded"));
    EXPECT_EQ("tgwhttp: maximum number of repositories exceeded\n",
              testing::internal::GetCapturedStderr());

    Captured got;
    MSG_set_hook(capture, &got);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, MSG_message(nullptr, 2, -3, "to the hook"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a hooked message also went to stderr";
    EXPECT_EQ(1, got.calls);
    EXPECT_EQ(2, got.severity);
    EXPECT_EQ(-3, got.code);
    EXPECT_EQ("to the hook", got.text);

    // The registration outlives a single call and holds the address of the local record, so it
    // must be cleared before the test returns. The unchanged call count below proves that the hook
    // is gone.
    MSG_set_hook(nullptr, nullptr);
    testing::internal::CaptureStderr();
    MSG_message(nullptr, 2, -3, "back");
    EXPECT_EQ("back\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, got.calls);
}

TEST(Messages, StatusTexts) {
    EXPECT_STREQ("success", XamStatusText(kXamOk));
    EXPECT_STREQ("memory exhausted", XamStatusText(-22));
    EXPECT_STREQ("the configuration could not be read", XamStatusText(kXamBadConfig));
    // A code without a text of its own, negative or positive, gets a common fallback, so callers
    // can print the result without a null check.
    EXPECT_STREQ("unknown status", XamStatusText(-3));
    EXPECT_STREQ("unknown status", XamStatusText(1));
}

TEST(Locale, NullRecordHasNullLocale) {
    EXPECT_EQ(nullptr, XamGsvLocale(nullptr));
}

// Nonzero means equal here, the reverse of strncmp. A null text equals nothing at length 1, and
// length 0 makes different texts equal.
TEST(Locale, Strneq) {
    struct Case {
        const char *a, *b;
        int32_t n;
        bool equal;
    } cases[] = {
        {"Nov", "Nov 1994", 3, true},  // first n characters only
        {"Nov", "nov", 3, false},      // letter case counts
        {"/docs", "/docsearch", 5, true},
        {"/docs", "/doc", 5, false},  // shorter text ends first
        {"-local file", "-local", 6, true},
        {"abc", "abd", 2, true},
        {"abc", "abd", 3, false},
        {"", "", 4, true},
        {"x", "y", 0, true},
        {nullptr, "a", 1, false},
        {"a", nullptr, 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.equal, locStrneq(nullptr, c.a, c.b, c.n) != 0)
            << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)") << " n=" << c.n;
}

// Letters are compared in lower case: 'e' (101) sorts before 'p' (112), though it would sort after
// an unfolded 'P' (80). '[' and '{' are 32 apart just like the two cases of a letter, so folding
// by flipping that bit without a range check would wrongly make them equal.
TEST(Locale, Strnicmp) {
    struct Case {
        const char *a, *b;
        int32_t n;
        int sign;
    } cases[] = {
        {"Domain=.example.com", "domain=", 7, 0},
        {"PATH=/", "path=", 5, 0},
        {"secure", "SECURE", 6, 0},
        {"expires", "Path", 4, -1},  // 'e' < 'p'
        {"path", "expires", 4, 1},
        {"ab", "abc", 3, -1},
        {"abc", "ab", 3, 1},
        {"ab", "ab", 10, 0},
        {"[", "{", 1, -1},  // no folding outside the letters: '[' < '{'
        {"a", "b", 0, 0},
        {nullptr, "a", 1, -1},
        {"a", nullptr, 1, 1},
        {"\xc4", "\xe4", 1, -1},  // bytes above 127 are compared as they are
    };
    for (const auto &c : cases) {
        int r = locStrnicmp(nullptr, c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, since only its sign is promised, as with strcmp.
        int sign = (r > 0) - (r < 0);
        EXPECT_EQ(c.sign, sign) << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)")
                                << " n=" << c.n;
    }
}

TEST(Locale, CatRrchrCharSize) {
    // The append takes no size, so the caller must provide the room: 7 + 4 characters and a
    // terminator fit in 32. Appending null leaves the text as it was.
    char buf[32] = "Cookie:";
    EXPECT_EQ(buf, locStrcat(nullptr, buf, " a=1"));
    EXPECT_EQ(buf, locStrcat(nullptr, buf, nullptr));
    EXPECT_STREQ("Cookie: a=1", buf);

    const char *host = "a.b.example.com";
    // The dots are at 1, 3 and 11, and the terminator is at 15.
    EXPECT_EQ(host + 11, locStrrchr(nullptr, host, '.'));
    EXPECT_EQ(nullptr, locStrrchr(nullptr, "localhost", '.'));
    EXPECT_EQ(host + 15, locStrrchr(nullptr, host, 0)) << "the terminator is found like strrchr";
    EXPECT_EQ(nullptr, locStrrchr(nullptr, nullptr, '.'));

    EXPECT_EQ(1, locCharSize(nullptr, "a"));
    EXPECT_EQ(1, locCharSize(nullptr, "\xe4"));
}

}  // namespace
