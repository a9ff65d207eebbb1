// SPDX-License-Identifier: Apache-2.0
// The regular-expression engine: Henry Spencer's regression list as a table,
// the edge cases of the URL patterns, long texts and hard patterns beside
// POSIX regexec, every failure message, the program bytes, and the search
// hints.
#include <gtest/gtest.h>
#include <regex.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/regexp.h"
#include "toscore/tos.h"

namespace {

struct FreeRegexp {
    void operator()(tgwhttp_regexp *r) const { free(r); }
};
using Regexp = std::unique_ptr<tgwhttp_regexp, FreeRegexp>;

Regexp compile(const char *pattern, const char **message = nullptr) {
    return Regexp(tgwhttp_regcomp_msg(pattern, message));
}

std::string span(const char *from, const char *to) {
    return from && to ? std::string(from, to) : std::string();
}

// Expands a substitution template over the expression's positions: & is the
// whole match, \1..\9 a group (empty when it took no part).
std::string expand(const tgwhttp_regexp *r, const std::string &templ) {
    std::string out;
    for (size_t i = 0; i < templ.size(); i++) {
        char c = templ[i];
        if (c == '&') {
            out += span(r->startp[0], r->endp[0]);
        } else if (c == '\\' && i + 1 < templ.size() && templ[i + 1] >= '1' &&
                   templ[i + 1] <= '9') {
            int n = templ[++i] - '0';
            out += span(r->startp[n], r->endp[n]);
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// ---- Spencer's list ----

TEST(RegexpSpencer, WholeListAsTable) {
    // The compile failures of the list and the message each must give.
    const std::map<int, std::string> messages = {
        {38, "unmatched []"},
        {39, "unmatched []"},
        {51, "*+ operand could be empty"},
        {52, "?+* follows nothing"},
        {53, "*+ operand could be empty"},
        {54, "*+ operand could be empty"},
        {55, "?+* follows nothing"},
        {57, "trailing \\"},
        {62, "unmatched ()"},
        {63, "unmatched ()"},
        {67, "nested *?+"},
        {68, "nested *?+"},
        {69, "*+ operand could be empty"},
        {70, "*+ operand could be empty"},
        {71, "*+ operand could be empty"},
        {72, "*+ operand could be empty"},
        {77, "*+ operand could be empty"},
        {78, "*+ operand could be empty"},
        {79, "unmatched ()"},
        {87, "*+ operand could be empty"},
        {112, "too many ()"},
    };
    // Line 37, a[b-a]: the list rejects every range whose first byte is above
    // its last; our rule refuses a range only when the first byte is more than
    // one above the last, so [b-a] compiles. Checked separately below.
    const std::map<int, std::string> skipped = {
        {37, "[b-a] is a valid (empty) range under our rule"}};

    std::ifstream in(TGW_TESTDATA_DIR "/spencer-regexp-tests.txt", std::ios::binary);
    ASSERT_TRUE(in) << "cannot open the list";
    std::string line;
    int lineno = 0, yes = 0, no = 0, bad = 0, ran = 0;
    while (std::getline(in, line)) {
        lineno++;
        std::vector<std::string> f = split_tabs(line);
        ASSERT_EQ(f.size(), 5u) << "line " << lineno << ": " << line;
        const std::string &result = f[2];
        (result == "y" ? yes : result == "n" ? no : bad)++;
        if (skipped.count(lineno)) continue;
        SCOPED_TRACE("line " + std::to_string(lineno) + ": " + line);
        ran++;

        const char *message = nullptr;
        Regexp r = compile(f[0].c_str(), &message);
        if (result == "c") {
            EXPECT_EQ(r, nullptr);
            ASSERT_TRUE(messages.count(lineno)) << "no expected message for this line";
            EXPECT_STREQ(message, messages.at(lineno).c_str());
            continue;
        }
        ASSERT_NE(r, nullptr) << "compile failed: " << (message ? message : "(null)");
        EXPECT_EQ(message, nullptr);
        int matched = tgwhttp_regexec(r.get(), f[1].c_str());
        if (result == "n") {
            EXPECT_EQ(matched, 0);
            continue;
        }
        ASSERT_EQ(result, "y");
        ASSERT_EQ(matched, 1);
        EXPECT_EQ(expand(r.get(), f[3]), f[4]);
    }
    EXPECT_EQ(lineno, 118);
    EXPECT_EQ(yes, 74);
    EXPECT_EQ(no, 22);
    EXPECT_EQ(bad, 22);
    EXPECT_EQ(ran, 117);
}

TEST(RegexpSpencer, RangeOneBelowItsStartIsAccepted) {
    // [b-a] holds just 'b' (the range adds nothing); [c-a] is refused.
    Regexp r = compile("a[b-a]");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tgwhttp_regexec(r.get(), "xab"), 1);
    EXPECT_EQ(tgwhttp_regexec(r.get(), "aa"), 0);
    const char *message = nullptr;
    EXPECT_EQ(compile("a[c-a]", &message), nullptr);
    EXPECT_STREQ(message, "invalid [] range");
}

// ---- Matching ----

struct MatchCase {
    const char *pattern;
    const char *text;
    int matches;
    const char *whole;  // text of the match when it matches
};

class RegexpMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexpMatch, AnswerAndMatchedText) {
    const MatchCase &c = GetParam();
    Regexp r = compile(c.pattern);
    ASSERT_NE(r, nullptr);
    tgwhttp_regmatch m;
    ASSERT_EQ(tgwhttp_regexec_pos(r.get(), c.text, &m, nullptr), c.matches);
    ASSERT_EQ(tgwhttp_regexec(r.get(), c.text), c.matches);
    if (c.matches) {
        EXPECT_EQ(span(m.startp[0], m.endp[0]), c.whole);
        EXPECT_EQ(span(r->startp[0], r->endp[0]), c.whole);
        EXPECT_GE(m.startp[0], c.text);
        EXPECT_LE(m.endp[0], c.text + strlen(c.text));
    } else {
        // A failed match leaves no stale positions behind.
        for (int i = 0; i < TGWHTTP_NSUBEXP; i++) {
            EXPECT_EQ(m.startp[i], nullptr);
            EXPECT_EQ(r->startp[i], nullptr);
            EXPECT_EQ(r->endp[i], nullptr);
        }
    }
}

const MatchCase kMatchCases[] = {
    // The empty pattern matches every text, the empty one too.
    {"", "abc", 1, ""},
    {"", "", 1, ""},
    {"|", "x", 1, ""},
    // a* takes the empty match at the start rather than a later 'a'.
    {"a*", "b", 1, ""},
    {"a*", "baa", 1, ""},
    // The * and + of ab* and ab+ take the b alone.
    {"ab*", "abab", 1, "ab"},
    {"ab*", "a", 1, "a"},
    {"ab+", "a", 0, nullptr},
    {"ab+", "xabbbc", 1, "abbb"},
    {"abc?", "abd", 1, "ab"},
    // Brackets: leading ] and -, trailing -, negation, ranges, high bytes.
    {"[]a]", "]", 1, "]"},
    {"[a-]", "-", 1, "-"},
    {"[-a]", "x-", 1, "-"},
    {"[^]a]", "]]ab", 1, "b"},
    {"[^a-z]", "abc", 0, nullptr},
    {"[0-9]+", "page42.html", 1, "42"},
    {"[\xe0-\xef]", "caf\xe9", 1, "\xe9"},
    {"[^/]*\\.pdf", "/a/b/doc.pdf", 1, "doc.pdf"},
    // Case-sensitive bytes, no locale.
    {"HOST", "a/host/b", 0, nullptr},
    {"host", "a/HOST/b/host", 1, "host"},
    // Unanchored search, leftmost match; ^ and $ anchor anywhere.
    {"host/docs", "x/host/docs/a.html", 1, "host/docs"},
    {"^host", "x/host", 0, nullptr},
    {"a|^b", "ab", 1, "a"},
    {"x|^b", "ab", 0, nullptr},
    {"html$", "a.html.bak", 0, nullptr},
    {"\\.html$", "a.html?x.html", 1, ".html"},
    // A literal that must appear (after a leading *) rules out texts early,
    // but never a text that does contain it.
    {".*docs/.*\\.pdf", "http://h/docs/a.pdf", 1, "http://h/docs/a.pdf"},
    {".*docs/.*\\.pdf", "http://h/doc/a.pdf", 0, nullptr},
    {"x*abc", "zzabc", 1, "abc"},
    // Repetition backtracks; the first alternative that works wins.
    {"^https?://[a-z]+\\.intra/", "https://wiki.intra/page", 1, "https://wiki.intra/"},
    {"^https?://[a-z]+\\.intra/", "ftp://wiki.intra/", 0, nullptr},
    {"(a|ab)c?", "abc", 1, "a"},  // not the longest match
    {"(a+)+b", "aaaaaaaaaaaaaaaaaaaab", 1, "aaaaaaaaaaaaaaaaaaaab"},
    {"a.*b.*c", "xaxbxbxcx", 1, "axbxbxc"},
    // Where tries start: a leading set or run of a set, a leading .* or .+.
    {"[ab]c", "xxacbc", 1, "ac"},
    {"[0-9]+x", "a1b12x", 1, "12x"},
    {"[^a]b", "aab", 0, nullptr},
    {"x+y", "xzxxy", 1, "xxy"},
    {".*b", "aab", 1, "aab"},
    {".+b", "b", 0, nullptr},
    {".+b", "cab", 1, "cab"},
    {".*^a", "ba", 0, nullptr},
    {".*$", "", 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexpMatch, ::testing::ValuesIn(kMatchCases));

TEST(RegexpGroups, NineNestedGroupsCompileAndFillEveryPosition) {
    const char *text = "xay";
    Regexp r = compile("(((((((((a)))))))))");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tgwhttp_regexec(r.get(), text), 1);
    for (int i = 0; i < TGWHTTP_NSUBEXP; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->startp[i], text + 1);
        EXPECT_EQ(r->endp[i], text + 2);
    }
}

TEST(RegexpGroups, NineSideBySideGroupsAndATenth) {
    Regexp r = compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tgwhttp_regexec(r.get(), "-abcdefghi-"), 1);
    EXPECT_EQ(span(r->startp[9], r->endp[9]), "i");
    const char *message = nullptr;
    EXPECT_EQ(compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", &message), nullptr);
    EXPECT_STREQ(message, "too many ()");
}

TEST(RegexpGroups, LastRepetitionWinsAndAbsentGroupsStayNull) {
    Regexp r = compile("(a|b)*c(x)?");
    ASSERT_NE(r, nullptr);
    const char *text = "abbac";
    ASSERT_EQ(tgwhttp_regexec(r.get(), text), 1);
    EXPECT_EQ(r->startp[1], text + 3);
    EXPECT_EQ(r->endp[1], text + 4);
    EXPECT_EQ(r->startp[2], nullptr);
    EXPECT_EQ(r->endp[2], nullptr);
    // Positions of a later match do not leak from an earlier one.
    ASSERT_EQ(tgwhttp_regexec(r.get(), "cx"), 1);
    EXPECT_EQ(r->startp[1], nullptr);
    EXPECT_EQ(span(r->startp[2], r->endp[2]), "x");
}

TEST(RegexpMatchLimits, LongTextsDoNotUseTheCStack) {
    // Each repetition of a group pushes backtracking state; a long text must
    // neither overflow the C stack nor fail.
    std::string text(100000, 'a');
    text += 'b';
    Regexp r = compile("^(a|c)*b$");
    ASSERT_NE(r, nullptr);
    const char *message = "unset";
    EXPECT_EQ(tgwhttp_regexec_pos(r.get(), text.c_str(), nullptr, &message), 1);
    EXPECT_EQ(message, nullptr);
}

// Repetitions for building long texts.
std::string repeat(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++)
        out += piece;
    return out;
}

// A URL of 3,013 bytes whose only "zw" comes early, after many x, y and z:
// every try at an x backs off through each later y and z.
std::string long_xyz_url() {
    std::string url = "http://h/xyzw/" + repeat("xyz", 1000);
    url.resize(3013);
    return url;
}

TEST(RegexpLongTexts, LongUrlMatchesAsPosixDoes) {
    const std::string url = long_xyz_url();
    Regexp r = compile("x.*y.*zw");
    ASSERT_NE(r, nullptr);
    tgwhttp_regmatch m;
    const char *message = "unset";
    ASSERT_EQ(tgwhttp_regexec_pos(r.get(), url.c_str(), &m, &message), 1);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(m.startp[0], url.c_str() + 9);
    EXPECT_EQ(span(m.startp[0], m.endp[0]), "xyzw");
    EXPECT_EQ(tgwhttp_regexec(r.get(), url.c_str()), 1);

    regex_t posix;
    ASSERT_EQ(regcomp(&posix, "x.*y.*zw", REG_EXTENDED | REG_NOSUB), 0);
    EXPECT_EQ(regexec(&posix, url.c_str(), 0, nullptr, 0), 0);
    regfree(&posix);
}

// Patterns that backtrack exponentially without remembering failed states.
struct HardCase {
    const char *pattern;
    std::string text;
    int matches;
    size_t start;  // offset of the match when it matches
};

TEST(RegexpLongTexts, PathologicalPatternsAnswerQuicklyAndRightly) {
    const std::string as = repeat("a", 3000);
    const std::string path = "http://h/" + repeat("d/", 1500);
    const HardCase cases[] = {
        {"(a+)+b", as, 0, 0},
        {"(a|a)*c", as + "bc", 1, 3001},
        {"(a|aa)+$", as + "b", 0, 0},
        {"(a|a)+(a|a)+(a|a)+b", as, 0, 0},
        {"(a|a)+(a|a)+(a|a)+b", as + "b", 1, 0},
        {"(.*/)*[^/]+\\.pdf$", path + "f.pdfx", 0, 0},
        {"(.*/)*[^/]+\\.pdf$", path + "f.pdf", 1, 0},
    };
    for (const HardCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        Regexp r = compile(c.pattern);
        ASSERT_NE(r, nullptr);
        tgwhttp_regmatch m;
        const char *message = "unset";
        auto begin = std::chrono::steady_clock::now();
        int got = tgwhttp_regexec_pos(r.get(), c.text.c_str(), &m, &message);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(got, c.matches);
        EXPECT_EQ(message, nullptr);
        if (got && c.matches) {
            EXPECT_EQ(m.startp[0], c.text.c_str() + c.start);
        }
        EXPECT_LT(seconds, 2.0);
    }
}

TEST(RegexpLongTexts, AgreeWithPosixOnLongTexts) {
    // Answer and start of the leftmost match; the ends may differ, as POSIX
    // takes the longest match and we the first one found.
    const char *const patterns[] = {
        "x.*y.*zw",           "(a|b)*c", "^http://[^/]+/(docs|wiki)/.*\\.pdf$",
        "(.*/)*[^/]+\\.pdf$", "[0-9]+x", "a.*b.*c.*d",
        "(ab|a)(bc|c)*d",     ".*zz$",   "^(x|y)+z",
        "(x+x+)+y",           "d/d/f",   "y$",
    };
    const std::string texts[] = {
        long_xyz_url(),
        repeat("xyz", 1200) + "w",
        repeat("ab", 2000) + "c",
        repeat("ab", 2000),
        "http://h/docs/" + repeat("d/", 1500) + "f.pdf",
        "http://h/docs/" + repeat("d/", 1500) + "f.pdf?x",
        repeat("a1b2c3", 600) + "12x",
        repeat("abc", 1500) + "dzz",
        repeat("xy", 2000) + "z",
        repeat("x", 3000) + "y",
        repeat("x", 3000),
    };
    for (const char *pattern : patterns) {
        Regexp r = compile(pattern);
        ASSERT_NE(r, nullptr) << pattern;
        regex_t posix;
        ASSERT_EQ(regcomp(&posix, pattern, REG_EXTENDED), 0) << pattern;
        for (const std::string &text : texts) {
            SCOPED_TRACE(std::string(pattern) + " on text of " + std::to_string(text.size()) +
                         " bytes beginning " + text.substr(0, 24));
            tgwhttp_regmatch m;
            const char *message = "unset";
            int ours = tgwhttp_regexec_pos(r.get(), text.c_str(), &m, &message);
            regmatch_t pm[1];
            int theirs = regexec(&posix, text.c_str(), 1, pm, 0) == 0;
            EXPECT_EQ(message, nullptr);
            ASSERT_EQ(ours, theirs);
            if (ours) {
                EXPECT_EQ(m.startp[0] - text.c_str(), pm[0].rm_so);
            }
        }
        regfree(&posix);
    }
}

TEST(RegexpLongTexts, EveryAllocationOfAHardMatchMayFail) {
    // The memo of this match is too big to be kept in place, and the stack
    // grows: each allocation failing in turn gives "out of space" and 0, or
    // (once the failure hits none) the right answer.
    const std::string text = repeat("a", 3000) + "bc";
    Regexp r = compile("(a|a)*c");
    ASSERT_NE(r, nullptr);
    TosHeapFailAfter(0);
    ASSERT_EQ(tgwhttp_regexec_pos(r.get(), text.c_str(), nullptr, nullptr), 1);
    int32_t allocations = TosHeapFailAfter(0);
    ASSERT_GE(allocations, 2);
    for (int32_t n = 1; n <= allocations + 1; n++) {
        SCOPED_TRACE(n);
        const char *message = nullptr;
        TosHeapFailAfter(n);
        int got = tgwhttp_regexec_pos(r.get(), text.c_str(), nullptr, &message);
        TosHeapFailAfter(0);
        if (n <= allocations) {
            EXPECT_EQ(got, 0);
            EXPECT_STREQ(message, "out of space");
        } else {
            EXPECT_EQ(got, 1);
            EXPECT_EQ(message, nullptr);
        }
    }
}

TEST(RegexpMatchLimits, StackGrowthWithoutMemoryFailsCleanly) {
    // Forty repetitions of a group need more backtracking entries than the
    // matcher keeps in place; the first heap growth fails.
    std::string text(40, 'a');
    text += 'c';
    Regexp r = compile("(a|b)*c");
    ASSERT_NE(r, nullptr);
    const char *message = nullptr;
    TosHeapFailAfter(1);
    int got = tgwhttp_regexec_pos(r.get(), text.c_str(), nullptr, &message);
    TosHeapFailAfter(0);
    EXPECT_EQ(got, 0);
    EXPECT_STREQ(message, "out of space");
    EXPECT_EQ(tgwhttp_regexec_pos(r.get(), text.c_str(), nullptr, &message), 1);
    EXPECT_EQ(message, nullptr);
}

// ---- Failure messages ----

struct FailCase {
    const char *pattern;
    const char *message;
};

class RegexpCompileFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(RegexpCompileFailure, GivesItsMessage) {
    const FailCase &c = GetParam();
    const char *message = nullptr;
    EXPECT_EQ(compile(c.pattern, &message), nullptr);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(tgwhttp_regcomp(c.pattern), nullptr);
}

const FailCase kFailCases[] = {
    {nullptr, "NULL argument"},
    {"(a*)*", "*+ operand could be empty"},
    {"(a?)+", "*+ operand could be empty"},
    {"(^)*", "*+ operand could be empty"},
    {"a**", "nested *?+"},
    {"a+?", "nested *?+"},
    {"(ab)*+", "nested *?+"},
    {"*a", "?+* follows nothing"},
    {"a|*b", "?+* follows nothing"},
    {"(+)", "?+* follows nothing"},
    {"?", "?+* follows nothing"},
    {"[z-a]", "invalid [] range"},
    {"[a-c-a]", "invalid [] range"},
    {"[a", "unmatched []"},
    {"[]", "unmatched []"},
    {"[a-", "unmatched []"},
    {"(a", "unmatched ()"},
    {"a)", "unmatched ()"},
    {"(a))", "unmatched ()"},
    {"a\\", "trailing \\"},
    {"((((((((((a))))))))))", "too many ()"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexpCompileFailure, ::testing::ValuesIn(kFailCases));

TEST(RegexpCompileFailure, SizeLimitIsExact) {
    // A run of n letters costs n + 11 bytes: magic, BRANCH, EXACTLY with its
    // terminator, END. 32767 bytes or more are refused.
    std::string fits(32755, 'a'), over(32756, 'a');
    Regexp r = compile(fits.c_str());
    ASSERT_NE(r, nullptr);
    std::string text = "b" + fits;
    EXPECT_EQ(tgwhttp_regexec(r.get(), text.c_str()), 1);
    const char *message = nullptr;
    EXPECT_EQ(compile(over.c_str(), &message), nullptr);
    EXPECT_STREQ(message, "regexp too big");
    // A syntax error is found before the size.
    std::string bad = over + "(";
    EXPECT_EQ(compile(bad.c_str(), &message), nullptr);
    EXPECT_STREQ(message, "unmatched ()");
}

TEST(RegexpMatchFailure, NullArguments) {
    Regexp r = compile("a");
    ASSERT_NE(r, nullptr);
    const char *message = nullptr;
    EXPECT_EQ(tgwhttp_regexec_pos(nullptr, "a", nullptr, &message), 0);
    EXPECT_STREQ(message, "NULL parameter");
    message = nullptr;
    EXPECT_EQ(tgwhttp_regexec_pos(r.get(), nullptr, nullptr, &message), 0);
    EXPECT_STREQ(message, "NULL parameter");
    EXPECT_EQ(tgwhttp_regexec(nullptr, "a"), 0);
    EXPECT_EQ(tgwhttp_regexec(r.get(), nullptr), 0);
}

// A compiled program with one byte changed, and the message the match gives.
struct CorruptCase {
    const char *pattern;
    size_t offset;  // into program
    unsigned char value;
    const char *text;
    const char *message;
};

class RegexpCorruptProgram : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(RegexpCorruptProgram, GivesItsMessage) {
    const CorruptCase &c = GetParam();
    Regexp r = compile(c.pattern);
    ASSERT_NE(r, nullptr);
    r->program[c.offset] = (char)c.value;
    const char *message = nullptr;
    EXPECT_EQ(tgwhttp_regexec_pos(r.get(), c.text, nullptr, &message), 0);
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(tgwhttp_regexec(r.get(), c.text), 0);
}

// "abc": 0 magic, 1 BRANCH, 4 EXACTLY "abc" (next offset at 5..6), 11 END.
// "a*":  0 magic, 1 BRANCH, 4 STAR, 7 EXACTLY "a" (its operand), 12 END.
const CorruptCase kCorruptCases[] = {
    {"abc", 0, 0x9B, "abc", "corrupted program"}, {"abc", 4, 40, "abc", "memory corruption"},
    {"abc", 4, 12, "abc", "memory corruption"},   {"abc", 4, 20, "abc", "memory corruption"},
    {"abc", 6, 0, "abc", "corrupted pointers"},   {"a*", 7, 1, "aaa", "internal foulup"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexpCorruptProgram, ::testing::ValuesIn(kCorruptCases));

// ---- Program bytes and search hints ----

struct ProgramCase {
    const char *pattern;
    std::vector<unsigned char> bytes;
};

class RegexpProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RegexpProgram, BytesAsDesigned) {
    const ProgramCase &c = GetParam();
    Regexp r = compile(c.pattern);
    ASSERT_NE(r, nullptr);
    std::vector<unsigned char> got((unsigned char *)r->program,
                                   (unsigned char *)r->program + c.bytes.size());
    EXPECT_EQ(got, c.bytes);
}

const ProgramCase kProgramCases[] = {
    {"", {0x9C, 6, 0, 6, 9, 0, 3, 0, 0, 0}},
    // BRANCH, EXACTLY "a", STAR over EXACTLY "b", END.
    {"ab*", {0x9C, 6, 0, 16, 8, 0, 5, 'a', 0, 10, 0, 8, 8, 0, 0, 'b', 0, 0, 0, 0}},
    // (a)* on a complex operand: BRANCH(OPEN1 BRANCH(EXACTLY) CLOSE1 BACK)
    // BRANCH(NOTHING) END.
    {"(a)*", {0x9C, 6,  0, 29, 6, 0, 20, 21, 0, 3, 6, 0, 8, 8, 0, 5, 'a',
              0,    31, 0, 3,  7, 0, 17, 6,  0, 3, 9, 0, 3, 0, 0, 0}},
    // [a-c] expands the range into the operand.
    {"[a-c]", {0x9C, 6, 0, 10, 4, 0, 7, 'a', 'b', 'c', 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexpProgram, ::testing::ValuesIn(kProgramCases));

struct HintCase {
    const char *pattern;
    char regstart;
    char reganch;
    const char *regmust;  // null for none
};

class RegexpHints : public ::testing::TestWithParam<HintCase> {};

TEST_P(RegexpHints, FirstCharacterAnchorAndRequiredLiteral) {
    const HintCase &c = GetParam();
    Regexp r = compile(c.pattern);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->regstart, c.regstart);
    EXPECT_EQ(r->reganch, c.reganch);
    if (!c.regmust) {
        EXPECT_EQ(r->regmust, nullptr);
        EXPECT_EQ(r->regmlen, 0);
    } else {
        ASSERT_NE(r->regmust, nullptr);
        EXPECT_STREQ(r->regmust, c.regmust);
        EXPECT_EQ(r->regmlen, (int)strlen(c.regmust));
        // It points into the program.
        EXPECT_GT(r->regmust, r->program);
    }
}

const HintCase kHintCases[] = {
    {"abc", 'a', 0, nullptr},           {"a*bc", 0, 0, "bc"},
    {"^http://", 0, 1, nullptr},        {"abc|abd", 0, 0, nullptr},
    {".*docs/.*\\.pdf", 0, 0, "docs/"}, {".*ab.*cd", 0, 0, "cd"},  // equal lengths: the later one
    {"x?abc(defg)", 0, 0, "abc"},  // only literals on the top-level chain
    {"x+abc", 0, 0, nullptr},      // + is not a leading * or ?
    {"(ab)c", 0, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegexpHints, ::testing::ValuesIn(kHintCases));

}  // namespace
