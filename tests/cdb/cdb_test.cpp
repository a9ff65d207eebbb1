// SPDX-License-Identifier: Apache-2.0
// The host kit's configuration database: reading and checking a file against
// a keyword table shaped like the gateway's, the errors with their lines,
// dump and read round trips, and trees built by hand as the writer builds them.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xam.h"

namespace {

// ---- A keyword table shaped like the gateway's ----

const CdbChoice kBool[] = {{0, "NO"}, {1, "YES"}, {0, "FALSE"}, {1, "TRUE"},
                           {0, "0"},  {1, "1"},   {0, nullptr}};
// A choice pairs the number that the checked tree stores with the word used in the file. Reading
// ignores case, so "rEaLm" becomes 3, and a dump writes the word as spelled here.
const CdbChoice kMode[] = {{0, "DOCUMENT"}, {1, "WEBSERVER"}, {2, "DIRECTORY"},
                           {3, "REALM"},    {4, "NONE"},      {0, nullptr}};

// A text argument also takes a bare word: autoLogin TRUE is kept as the text "TRUE" because this
// type, not the look of the word, decides.
const CdbValDesc vStr = {CDB_VT_TEXT, 0, nullptr, 0};
// An integer must be a bare number within 32 signed bits. A quoted "30" is refused even though its
// content is numeric.
const CdbValDesc vInt = {CDB_VT_INT, 0, nullptr, 0};
// Several words share one value here, so code that walks the tree sees 0 or 1 and not which word
// the file used.
const CdbValDesc vBool = {CDB_VT_CHOICE, 0, kBool, 0};
const CdbValDesc vMode = {CDB_VT_CHOICE, 0, kMode, 0};

// These arrays give the type of each argument by position, starting after the keyword's name:
// argument 1 has the type at index 0.
const CdbValDesc *const aStr[] = {&vStr};
const CdbValDesc *const aInt[] = {&vInt};
const CdbValDesc *const aStrInt[] = {&vStr, &vInt};
const CdbValDesc *const aStrStr[] = {&vStr, &vStr};
const CdbValDesc *const aBool[] = {&vBool};
const CdbValDesc *const aMode[] = {&vMode};

// Short names keep the table rows readable. O counts within one parent block, so two repositories
// may each hold one cookies block.
const int16_t R = CDB_KW_REPEAT, O = CDB_KW_ONCE;

// The numbers in a row are the id and then the smallest and largest argument count. Ids need to be
// unique only among siblings: 2 is useCookies here, cachetimeout under security and proxy at the
// top level.
const CdbKwDesc kUseCookies = {"useCookies", 2, 1, 1, aBool, nullptr, O, {}};
const CdbKwDesc kCookieUrlFile = {"cookieUrlFile", 3, 1, 1, aStr, nullptr, O, {}};
const CdbKwDesc *const kidsCookies[] = {&kUseCookies, &kCookieUrlFile, nullptr};
// The same descriptor is listed both at the top level and inside a repository, so a change here
// alters what both places accept.
const CdbKwDesc kCookies = {"cookies", 23, 0, 0, nullptr, kidsCookies, O, {}};

// The trailing underscore keeps this descriptor apart from kMode, the choice list that it reaches
// through aMode.
const CdbKwDesc kMode_ = {"mode", 1, 1, 1, aMode, nullptr, O, {}};
const CdbKwDesc kCacheTimeout = {"cachetimeout", 2, 1, 1, aInt, nullptr, O, {}};
const CdbKwDesc *const kidsSecurity[] = {&kMode_, &kCacheTimeout, nullptr};
const CdbKwDesc kSecurity = {"security", 25, 0, 0, nullptr, kidsSecurity, O, {}};

const CdbKwDesc kModuleId = {"securityModuleId", 11, 1, 1, aInt, nullptr, O, {}};
const CdbKwDesc kUrl = {"url", 13, 1, 1, aStr, nullptr, R, {}};
const CdbKwDesc kModuleData = {"moduleData", 40, 2, 2, aStrStr, nullptr, R, {}};
// The null at the end is the only mark of the list's length; descFor stops there too.
const CdbKwDesc *const kidsRepository[] = {&kModuleId, &kUrl,        &kCookies,
                                           &kSecurity, &kModuleData, nullptr};
// The repository is not among its own kids, which is why the check refuses a nested one although
// the reader accepts it.
const CdbKwDesc kRepository = {"repository", 1, 1, 1, aStr, kidsRepository, R, {}};

const CdbKwDesc kServer = {"server", 14, 1, 1, aStr, nullptr, R, {}};
const CdbKwDesc *const kidsNoProxy[] = {&kServer, nullptr};
const CdbKwDesc kNoProxy = {"noProxy", 22, 0, 0, nullptr, kidsNoProxy, O, {}};
const CdbKwDesc kProxyAuth2 = {"proxyAuth2", 20, 2, 2, aStrStr, nullptr, O, {}};
const CdbKwDesc *const kidsProxy[] = {&kProxyAuth2, &kNoProxy, nullptr};
// This is the one row with both two arguments of different types and a block, so it serves the
// cases about counts, integer arguments and unclosed blocks.
const CdbKwDesc kProxy = {"proxy", 2, 2, 2, aStrInt, kidsProxy, O, {}};

const CdbKwDesc kTimeout = {"timeout", 3, 1, 1, aInt, nullptr, O, {}};
const CdbKwDesc kUserAgent = {"userAgent", 6, 1, 1, aStr, nullptr, O, {}};
// The type is text although the sample gives a word that kBool knows; that shows the check does
// not guess a type from the word.
const CdbKwDesc kAutoLogin = {"autoLogin", 8, 1, 1, aStr, nullptr, O, {}};
// A keyword with optional arguments, for the "a to b arguments" check.
const CdbKwDesc kHeader = {"header", 5, 0, 2, aStrStr, nullptr, R, {}};

// The root of the table: the tests pass it to both the check and the dump, so a row added here
// changes what each of them accepts.
const CdbKwDesc *const kRoot[] = {&kRepository, &kProxy,    &kTimeout, &kUserAgent, &kAutoLogin,
                                  &kCookies,    &kSecurity, &kHeader,  nullptr};

// A file that uses every kind of statement and argument.
const char kSample[] =
    "# gateway settings\n"
    "timeout 30   # seconds\n"
    "userAgent \"Agent \\\"7\\\" \\\\ x\"\n"
    "autoLogin TRUE\n"
    "\n"
    "repository \"intranet\" {\n"
    "    securityModuleId 57332\n"
    "    url \"http://intra\\.example/.*\"\n"
    "    url \"https://intra\\.example/docs#frag\"\n"
    "    cookies {\n"
    "        useCookies no\n"
    "        cookieUrlFile \"-local list.txt\"\n"
    "    }\n"
    "    moduleData \"k\" \"v\"\n"
    "}\n"
    "\trepository \"\" {\r\n"
    "\t\turl \"\"\r\n"
    "\t\tsecurity {\r\n"
    "\t\t\tmode WebServer\r\n"
    "\t\t\tcachetimeout -5\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "proxy \"proxy.local\" 3128 {\n"
    "    proxyAuth2 \"me\" \"sec ret\"\n"
    "    noProxy {\n"
    "        server \"a.local\"\n"
    "        server \"b.local\"\n"
    "    }\n"
    "}\n"
    "cookies {\n"
    "  useCookies 1\n"
    "}\n"
    "header\n"
    "header \"X-A: 1\" \"\"\n"
    "repository last";  // the last line without a line end

// ---- Helpers ----

// Collects what reaches the host's message hook.
std::vector<std::string> g_messages;
// Messages with another severity or code are dropped here. Syntax errors, check errors and open
// failures all arrive with this pair, so a test that expects one message counts just those.
void collect(void *, int32_t severity, int32_t code, const char *text) {
    if (severity == 2 && code == -3) g_messages.push_back(text);
}

// Gives each test a fresh database, an empty message list and a hook that fills it. Paths handed
// out by tempPath are removed at the end.
class Cdb : public ::testing::Test {
  protected:
    void SetUp() override {
        // The list is global and outlives a test, so messages of the test before must go before
        // the hook is set.
        g_messages.clear();
        MSG_set_hook(collect, nullptr);
        ASSERT_EQ(CDB_create(nullptr, &db_, "tgwhttp.cfg"), 0);
        ASSERT_NE(db_, nullptr);
    }
    // Texts and keywords obtained from db_ must not be used after this. If creation failed, db_ is
    // still null, which CDB_destroy accepts.
    void TearDown() override {
        CDB_destroy(nullptr, db_);
        MSG_set_hook(nullptr, nullptr);
        // Some paths were handed out but never created, such as that of the missing file; the
        // failing unlink is ignored.
        for (auto &f : files_)
            unlink(f.c_str());
    }
    // The length goes along with the data, so a text with a NUL byte inside reaches the reader
    // whole.
    int32_t readText(const std::string &text, const char *name = "tgwhttp.cfg") {
        return CDB_read_text(nullptr, db_, name, text.data(), text.size());
    }
    // Makes a name and books it for removal, but creates no file. The process id keeps test
    // processes that run side by side apart; within one test the stem must differ.
    std::string tempPath(const std::string &stem) {
        std::string p = ::testing::TempDir() + "/cdb_" + std::to_string(getpid()) + "_" + stem;
        files_.push_back(p);
        return p;
    }
    // Dumps db with the table into a file and returns the text (or the result).
    int32_t dump(CDB *db, std::string *text) {
        // The number of booked paths makes each dump's name new: three dumps in one test go to
        // dump0, dump1 and dump2.
        std::string path = tempPath("dump" + std::to_string(files_.size()));
        OSTR *out = nullptr;
        EXPECT_EQ(OSTR_FILE_create(nullptr, &out, path.c_str(), 0), 0);
        int32_t rc = CDB_dump(nullptr, db, kRoot, out);
        // The stream must be closed before the file is read below, or text still buffered could be
        // missing.
        EXPECT_EQ(OSTR_destroy(nullptr, out), 0);
        // Binary mode keeps line ends as written, so the comparisons see the exact bytes.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        *text = ss.str();
        // The result is returned and not asserted, because the bad-tree tests expect a failure
        // here together with an empty text.
        return rc;
    }
    CDB *db_ = nullptr;
    std::vector<std::string> files_;
};

// Id 0 stands for children of every id; otherwise n counts from 0 among the children with that id.
// Null comes back when there is no such child, including for a negative n.
CDB_KW *kid(CDB_KW *kw, int32_t id, int32_t n) {
    return CDB_get_childkw(nullptr, kw, id, n);
}
// Argument 0 is the keyword's own name. Use this on text arguments or on an unchecked tree: after
// the check an integer argument holds the number itself, which is no pointer.
const char *text(CDB_KW *kw, int32_t i) {
    return reinterpret_cast<const char *>(CDB_get_argval(nullptr, kw, i));
}
// Index -1 gives the keyword's id, which is 0 until the check has run on a tree that was read.
intptr_t val(CDB_KW *kw, int32_t i) {
    return CDB_get_argval(nullptr, kw, i);
}

const CdbKwDesc *descFor(const CdbKwDesc *const *table, int32_t id) {
    // A null table is allowed, since a keyword without a block has null kids.
    for (; table && *table; table++)
        if ((*table)->id == id) return *table;
    return nullptr;
}

// Compares two parsed trees keyword by keyword: texts by content, integers and
// choices by value, as the table types them.
void expectSameTree(CDB_KW *a, CDB_KW *b, const CdbKwDesc *const *table, const std::string &at) {
    // An ASSERT leaves just this call, so after a mismatch in one child the caller still goes on
    // to the next sibling.
    ASSERT_EQ(CDB_get_childct(nullptr, a, 0), CDB_get_childct(nullptr, b, 0)) << at;
    for (int32_t n = 0; n < CDB_get_childct(nullptr, a, 0); n++) {
        CDB_KW *x = kid(a, 0, n), *y = kid(b, 0, n);
        std::string here = at + "/" + text(x, 0);
        ASSERT_STREQ(text(x, 0), text(y, 0)) << here;
        // Both trees must have been checked: with ids still 0, the table lookup below would find
        // nothing.
        ASSERT_EQ(val(x, -1), val(y, -1)) << here;
        ASSERT_EQ(CDB_get_argct(nullptr, x), CDB_get_argct(nullptr, y)) << here;
        const CdbKwDesc *d = descFor(table, (int32_t)val(x, -1));
        ASSERT_NE(d, nullptr) << here;
        // The name at index 0 is compared above, and the types have no entry for it, hence i - 1.
        // For proxy "h" 3128, argument 2 uses aStrInt[1], the integer type.
        for (int32_t i = 1; i < CDB_get_argct(nullptr, x); i++) {
            if (d->argTypes[i - 1]->type == CDB_VT_TEXT)
                EXPECT_STREQ(text(x, i), text(y, i)) << here << " argument " << i;
            else
                EXPECT_EQ(val(x, i), val(y, i)) << here << " argument " << i;
        }
        // A leaf passes null kids. The recursion ends there, as the child counts are equal and 0
        // and the loop never looks at the table.
        expectSameTree(x, y, d->kids, here);
    }
}

// ---- Reading and walking ----

TEST_F(Cdb, ReadsAndTypesEveryKindOfArgument) {
    ASSERT_EQ(readText(kSample), 0) << CDB_get_error(nullptr, db_);
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    ASSERT_NE(root, nullptr);
    // Before the check, keywords have id 0 and arguments are their texts.
    CDB_KW *first = kid(root, 0, 0);
    EXPECT_STREQ(text(first, 0), "timeout");
    EXPECT_EQ(val(first, -1), 0);
    EXPECT_STREQ(text(first, 1), "30");

    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    EXPECT_EQ(CDB_get_error(nullptr, db_), nullptr);
    EXPECT_TRUE(g_messages.empty());
    // Ten top-level keywords: timeout, userAgent, autoLogin, three repositories, proxy, cookies
    // and two headers. Those inside blocks are not counted.
    EXPECT_EQ(CDB_get_childct(nullptr, root, 0), 10);
    EXPECT_EQ(CDB_get_childct(nullptr, root, 1), 3);
    EXPECT_EQ(CDB_get_childct(nullptr, root, 5), 2);
    EXPECT_EQ(CDB_get_childct(nullptr, root, 99), 0);
    // Three repositories have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(kid(root, 1, 3), nullptr);
    EXPECT_EQ(kid(root, 0, 10), nullptr);
    EXPECT_EQ(kid(root, 0, -1), nullptr);

    first = kid(root, 3, 0);
    // The check types the tree in place, so the keyword found by its new id is the same object as
    // the one read before.
    EXPECT_EQ(first, kid(root, 0, 0));
    EXPECT_EQ(val(first, -1), 3);
    EXPECT_EQ(val(first, 1), 30);
    // The count includes the name: "timeout 30" has two.
    EXPECT_EQ(CDB_get_argct(nullptr, first), 2);
    EXPECT_EQ(val(first, 2), 0);  // no such argument
    EXPECT_STREQ(text(kid(root, 6, 0), 1), "Agent \"7\" \\ x");
    EXPECT_STREQ(text(kid(root, 8, 0), 1), "TRUE");  // a bare word as a text

    CDB_KW *intranet = kid(root, 1, 0);
    // Three keywords precede this repository in the file, so index 3 among all children and index
    // 0 among the repositories meet at one object.
    EXPECT_EQ(intranet, kid(root, 0, 3));
    EXPECT_STREQ(text(intranet, 1), "intranet");
    EXPECT_EQ(val(kid(intranet, 11, 0), 1), 57332);
    ASSERT_EQ(CDB_get_childct(nullptr, intranet, 13), 2);
    // An unknown escape keeps its backslash; '#' inside a text is no comment.
    EXPECT_STREQ(text(kid(intranet, 13, 0), 1), "http://intra\\.example/.*");
    EXPECT_STREQ(text(kid(intranet, 13, 1), 1), "https://intra\\.example/docs#frag");
    CDB_KW *cookies = kid(intranet, 23, 0);
    EXPECT_EQ(val(kid(cookies, 2, 0), 1), 0);  // "no"
    EXPECT_STREQ(text(kid(cookies, 3, 0), 1), "-local list.txt");
    CDB_KW *md = kid(intranet, 40, 0);
    EXPECT_STREQ(text(md, 1), "k");
    EXPECT_STREQ(text(md, 2), "v");

    // CR LF line ends and tabs; an empty name and an empty pattern.
    CDB_KW *unnamed = kid(root, 1, 1);
    EXPECT_STREQ(text(unnamed, 1), "");
    EXPECT_STREQ(text(kid(unnamed, 13, 0), 1), "");
    CDB_KW *sec = kid(unnamed, 25, 0);
    EXPECT_EQ(val(kid(sec, 1, 0), 1), 1);  // "WebServer"
    EXPECT_EQ(val(kid(sec, 2, 0), 1), -5);

    CDB_KW *proxy = kid(root, 2, 0);
    EXPECT_STREQ(text(proxy, 1), "proxy.local");
    EXPECT_EQ(val(proxy, 2), 3128);
    EXPECT_STREQ(text(kid(proxy, 20, 0), 2), "sec ret");
    CDB_KW *noProxy = kid(proxy, 22, 0);
    ASSERT_EQ(CDB_get_childct(nullptr, noProxy, 14), 2);
    EXPECT_STREQ(text(kid(noProxy, 14, 1), 1), "b.local");

    EXPECT_EQ(val(kid(kid(root, 23, 0), 2, 0), 1), 1);  // "1" as a choice
    // A header without arguments still counts its name, which gives 1 and not 0.
    EXPECT_EQ(CDB_get_argct(nullptr, kid(root, 5, 0)), 1);
    EXPECT_STREQ(text(kid(root, 5, 1), 2), "");
    // The file ends right after this word, so the value shows that the reader finishes a last line
    // that has no line end.
    EXPECT_STREQ(text(kid(root, 1, 2), 1), "last");
    EXPECT_EQ(val(kid(root, 1, 2), -1), 1);
}

TEST_F(Cdb, IntegerLimitsAndChoiceCase) {
    // Both ends of the 32-bit range must pass; the error cases 2147483648 and -2147483649 lie one
    // step beyond them.
    ASSERT_EQ(readText("timeout 2147483647\nsecurity {\nmode rEaLm\n}\n"
                       "repository \"r\" {\nsecurityModuleId -2147483648\n}\n"),
              0);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    EXPECT_EQ(val(kid(root, 3, 0), 1), INT32_MAX);
    EXPECT_EQ(val(kid(kid(root, 25, 0), 1, 0), 1), 3);
    EXPECT_EQ(val(kid(kid(root, 1, 0), 11, 0), 1), INT32_MIN);
    // A second check of the same tree gives the same result.
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    // After the first check the argument is a number and no longer a text. The second check has to
    // notice that, or it would take the number for a pointer.
    EXPECT_EQ(val(kid(root, 3, 0), 1), INT32_MAX);
}

// Each keyword knows the line it was read from, for its reader's messages;
// the root and keywords built by hand have none.
TEST_F(Cdb, KeywordsKnowTheirLines) {
    ASSERT_EQ(readText(kSample), 0) << CDB_get_error(nullptr, db_);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    CDB_KW *unnamed = kid(root, 1, 1);
    const struct {
        CDB_KW *kw;
        int32_t line;
    } rows[] = {
        {kid(root, 3, 0), 2},                          // after a comment line
        {kid(root, 1, 0), 6},                          // after an empty line
        {kid(kid(kid(root, 1, 0), 23, 0), 3, 0), 12},  // two blocks deep
        {kid(kid(unnamed, 25, 0), 2, 0), 20},          // CR LF line ends
        {root, 0},
        {CDB_add_childkw(nullptr, db_, root, 0, "timeout", 3), 0},
        {nullptr, 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CDB_get_line(nullptr, row.kw), row.line) << row.line;
}

TEST_F(Cdb, EmptyAndCommentOnlyTextsGiveAnEmptyTree) {
    // One database serves all four texts, since each read replaces the tree. The root is fetched
    // anew in each round for that reason.
    for (const char *t : {"", "\n\n", "# only a comment\n   # another\n", "\r\n\t \r\n"}) {
        ASSERT_EQ(readText(t), 0) << t;
        ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << t;
        EXPECT_EQ(CDB_get_childct(nullptr, CDB_get_rootkw(nullptr, db_), 0), 0) << t;
    }
}

TEST_F(Cdb, ReadsAFileAndNamesItInMessages) {
    std::string path = tempPath("file.cfg");
    {
        // Binary mode writes the CR LF pairs unchanged on any platform, and the inner block closes
        // the file before it is read.
        std::ofstream f(path, std::ios::binary);
        f << "timeout 5\r\nproxy \"h\" 80 {\r\n}\r\nbogus 1\r\n";
    }
    // The read succeeds although "bogus" is unknown, because the reader knows no table; the check
    // below is what reports it.
    ASSERT_EQ(CDB_read(nullptr, db_, path.c_str(), 0, 0, 0), 0) << CDB_get_error(nullptr, db_);
    EXPECT_EQ(CDB_parse(nullptr, db_, kRoot), CDB_E_SYNTAX);
    std::string expected = path + ":4: unknown keyword 'bogus'";
    EXPECT_STREQ(CDB_get_error(nullptr, db_), expected.c_str());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], expected);

    // A null path reads the file the database was created with.
    CDB *named = nullptr;
    ASSERT_EQ(CDB_create(nullptr, &named, path.c_str()), 0);
    EXPECT_EQ(CDB_read(nullptr, named, nullptr, 0, 0, 0), 0);
    // The tree was not checked, so the unknown keyword counts as well: timeout, proxy and bogus.
    EXPECT_EQ(CDB_get_childct(nullptr, CDB_get_rootkw(nullptr, named), 0), 3);
    CDB_destroy(nullptr, named);
}

TEST_F(Cdb, UnreadableFilesAreReportedWithTheirPath) {
    std::string missing = tempPath("missing.cfg");
    g_messages.clear();
    EXPECT_EQ(CDB_read(nullptr, db_, missing.c_str(), 0, 0, 0), CDB_E_OPEN);
    ASSERT_EQ(g_messages.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is the reason for the
    // failure and is left open.
    EXPECT_EQ(g_messages[0].rfind(missing + ": cannot open: ", 0), 0u) << g_messages[0];
    // A directory given as the path has to fail as an open error too, not be read as an empty
    // file.
    EXPECT_EQ(CDB_read(nullptr, db_, ::testing::TempDir().c_str(), 0, 0, 0), CDB_E_OPEN);
    EXPECT_NE(std::string(CDB_get_error(nullptr, db_)).find("directory"), std::string::npos);
    // The fourth argument must be 0 here. The call is refused as an argument error before the
    // missing file matters.
    EXPECT_EQ(CDB_read(nullptr, db_, missing.c_str(), 1, 0, 0), CDB_E_ARG);
}

TEST_F(Cdb, ASecondReadReplacesTheTreeAndKeepsOldTexts) {
    ASSERT_EQ(readText("userAgent \"first\"\n"), 0);
    // This pointer is kept across the next read on purpose: a text of the replaced tree must stay
    // readable while the database lives.
    const char *old = text(kid(CDB_get_rootkw(nullptr, db_), 0, 0), 1);
    ASSERT_EQ(readText("timeout 1\ntimeout 2\nuserAgent \"second\"\n", "other.cfg"), 0);
    EXPECT_STREQ(old, "first");
    // The root is fetched after the second read, so that the failed third read can be shown to
    // leave this very object in place.
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    EXPECT_EQ(CDB_get_childct(nullptr, root, 0), 3);
    // Messages now name the file read last.
    EXPECT_EQ(CDB_parse(nullptr, db_, kRoot), CDB_E_SYNTAX);
    EXPECT_STREQ(CDB_get_error(nullptr, db_),
                 "other.cfg:2: 'timeout' may appear only once at the top level (first on line 1)");
    // A failed read leaves the tree and the file name as they were.
    EXPECT_EQ(readText("timeout 3\n}\n", "third.cfg"), CDB_E_SYNTAX);
    EXPECT_EQ(CDB_get_rootkw(nullptr, db_), root);
    EXPECT_EQ(CDB_get_childct(nullptr, root, 0), 3);
    EXPECT_STREQ(text(kid(root, 0, 2), 1), "second");
    // The check runs on the tree of the second read again, and its message must name other.cfg,
    // not the file whose read failed.
    EXPECT_EQ(CDB_parse(nullptr, db_, kRoot), CDB_E_SYNTAX);
    EXPECT_EQ(std::string(CDB_get_error(nullptr, db_)).rfind("other.cfg:2:", 0), 0u);
}

// ---- Errors, each with its line ----

struct ErrorCase {
    // Becomes part of the test's name with blanks turned into underscores, so labels must still
    // differ after that change.
    const char *label;
    // A std::string and not a C string, because one case holds a NUL byte in the middle.
    std::string text;
    bool syntax;  // found by the reader (else by the check)
    // The whole message is compared, so changed wording in the database breaks these cases.
    std::string expected;
};

std::string deepNesting(int levels) {
    std::string s;
    for (int i = 0; i < levels; i++)
        s += "repository \"r\" {\n";
    for (int i = 0; i < levels; i++)
        s += "}\n";
    return s;
}

// Each text holds one problem to report. In the NUL case the length 25 is counted by hand, as the
// literal's own length would stop at the NUL. The long keyword has 101 characters, of which the
// message shows 60: the k, 59 times x and then the dots.
const ErrorCase kErrors[] = {
    // The reader.
    {"open text", "timeout 1\nuserAgent \"abc\n", true,
     "t.cfg:2: text of 'userAgent' is not closed"},
    {"escaped close", "userAgent \"abc\\\"\n", true, "t.cfg:1: text of 'userAgent' is not closed"},
    {"carriage return in text", "userAgent \"a\rb\"\n", true,
     "t.cfg:1: text of 'userAgent' holds a carriage return"},
    {"stray close", "timeout 1\n}\n", true, "t.cfg:2: '}' without an open block"},
    {"open block", "timeout 1\nproxy \"h\" 1 {\n  noProxy {\n  }\n", true,
     "t.cfg:2: block of 'proxy' is not closed"},
    {"brace mid-line", "proxy \"h\" { 1\n}\n", true, "t.cfg:1: '{' must end the line"},
    {"close with more", "proxy \"h\" 1 {\n} x\n", true, "t.cfg:2: '}' must stand on its own line"},
    {"close in line", "timeout 1 }\n", true, "t.cfg:1: '}' must stand on its own line"},
    {"text first", "\n\n\"timeout\" 1\n", true, "t.cfg:3: keyword expected, found a text"},
    {"brace first", "{\n", true, "t.cfg:1: keyword expected before '{'"},
    {"number first", "# c\n42 x\n", true, "t.cfg:2: '42' is not a keyword"},
    {"quote in word", "userAgent ab\"c\"\n", true,
     "t.cfg:1: unexpected '\"' in an argument of 'userAgent'"},
    {"glued text", "header \"a\"\"b\"\n", true,
     "t.cfg:1: blank expected after the text in 'header'"},
    {"nul byte", std::string("timeout 1\nuser\0Agent \"x\"\n", 25), true,
     "t.cfg:2: line holds a NUL byte"},
    {"long line", "timeout 1\nuserAgent \"" + std::string(CDB_MAX_LINE, 'a') + "\"\n", true,
     "t.cfg:2: line is longer than 65536 bytes"},
    {"deep nesting", deepNesting(CDB_MAX_DEPTH + 1), true,
     "t.cfg:65: keywords nested deeper than 64 levels"},
    // The check against the table.
    {"unknown", "timeout 1\n\nnoSuchThing 1\n", false, "t.cfg:3: unknown keyword 'noSuchThing'"},
    {"unknown inner", "proxy \"h\" 1 {\n  noProxy {\n    host \"x\"\n  }\n}\n", false,
     "t.cfg:3: unknown keyword 'host' in 'noProxy'"},
    {"case of keyword", "Timeout 1\n", false, "t.cfg:1: unknown keyword 'Timeout'"},
    {"misplaced top", "timeout 1\nurl \"x\"\n", false,
     "t.cfg:2: 'url' is not allowed at the top level"},
    {"misplaced inner", "repository \"r\" {\n  proxyAuth2 \"u\" \"p\"\n}\n", false,
     "t.cfg:2: 'proxyAuth2' is not allowed in 'repository'"},
    {"too many", "timeout 1 2\n", false, "t.cfg:1: 'timeout' takes 1 argument, found 2"},
    {"too few", "userAgent \"a\"\nproxy \"h\"\n", false,
     "t.cfg:2: 'proxy' takes 2 arguments, found 1"},
    {"none", "timeout\n", false, "t.cfg:1: 'timeout' takes 1 argument, found 0"},
    {"range of counts", "header \"a\" \"b\" \"c\"\n", false,
     "t.cfg:1: 'header' takes 0 to 2 arguments, found 3"},
    {"text for integer", "timeout \"30\"\n", false,
     "t.cfg:1: argument 1 of 'timeout' must be an integer, found '30'"},
    {"word for integer", "proxy \"h\" eighty\n", false,
     "t.cfg:1: argument 2 of 'proxy' must be an integer, found 'eighty'"},
    {"integer too big", "timeout 2147483648\n", false,
     "t.cfg:1: argument 1 of 'timeout' is out of range: 2147483648"},
    {"integer too small", "timeout -2147483649\n", false,
     "t.cfg:1: argument 1 of 'timeout' is out of range: -2147483649"},
    {"unknown choice", "security {\n  mode SOMETIMES\n}\n", false,
     "t.cfg:2: argument 1 of 'mode': unknown choice 'SOMETIMES' (one of DOCUMENT, WEBSERVER, "
     "DIRECTORY, REALM, NONE)"},
    {"repeat top", "timeout 1\nuserAgent \"a\"\ntimeout 2\n", false,
     "t.cfg:3: 'timeout' may appear only once at the top level (first on line 1)"},
    {"repeat inner",
     "repository \"a\" {\n  cookies {\n  }\n}\nrepository \"b\" {\n  cookies {\n  }\n"
     "  cookies {\n  }\n}\n",
     false, "t.cfg:8: 'cookies' may appear only once in 'repository' (first on line 6)"},
    {"block on a leaf", "timeout 5 {\n}\n", false, "t.cfg:1: 'timeout' takes no block"},
    {"long keyword", "k" + std::string(100, 'x') + " 1\n", false,
     "t.cfg:1: unknown keyword 'k" + std::string(59, 'x') + "...'"},
};

class CdbErrors : public Cdb, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CdbErrors, NamesFileLineAndProblem) {
    const ErrorCase &c = GetParam();
    // A tree read before must survive a failed read.
    ASSERT_EQ(readText("timeout 7\n", "t.cfg"), 0);
    // Cases of the check must get through the reader without an error first, or they would test
    // the wrong stage.
    int32_t rc = readText(c.text, "t.cfg");
    if (!c.syntax) {
        ASSERT_EQ(rc, 0) << CDB_get_error(nullptr, db_);
        rc = CDB_parse(nullptr, db_, kRoot);
    } else {
        // The earlier tree was never checked, so its argument is still the text "7" and not a
        // number.
        EXPECT_STREQ(text(kid(CDB_get_rootkw(nullptr, db_), 0, 0), 1), "7");
    }
    EXPECT_EQ(rc, CDB_E_SYNTAX);
    ASSERT_NE(CDB_get_error(nullptr, db_), nullptr);
    EXPECT_EQ(std::string(CDB_get_error(nullptr, db_)), c.expected);
    // The good read at the start must stay silent, and the failure must be reported once, for the
    // count to be 1.
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, CdbErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase> &i) {
                             std::string n = i.param.label;
                             // GoogleTest allows just letters, digits and underscores in these
                             // names, so "glued text" becomes "glued_text".
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

TEST_F(Cdb, NestingAtTheLimitIsRead) {
    // Exactly 64 levels pass the reader, while the error case with 65 does not; the limit itself
    // is still allowed.
    ASSERT_EQ(readText(deepNesting(CDB_MAX_DEPTH)), 0) << CDB_get_error(nullptr, db_);
    // The table does not nest repositories; the check stops at the second level.
    EXPECT_EQ(CDB_parse(nullptr, db_, kRoot), CDB_E_SYNTAX);
    EXPECT_STREQ(CDB_get_error(nullptr, db_),
                 "tgwhttp.cfg:2: 'repository' is not allowed in 'repository'");
}

TEST_F(Cdb, ALineAtTheLimitIsRead) {
    // The 12 bytes are the keyword, its blank and the two quotes: 9 + 1 + 2. The line is then
    // exactly CDB_MAX_LINE bytes long without its line end.
    std::string agent(CDB_MAX_LINE - 12, 'a');
    ASSERT_EQ(readText("userAgent \"" + agent + "\"\n"), 0) << CDB_get_error(nullptr, db_);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0);
    // The comparison goes through std::string, so it compares contents and not pointers.
    EXPECT_EQ(text(kid(CDB_get_rootkw(nullptr, db_), 6, 0), 1), agent);
}

TEST_F(Cdb, TooLargeInputIsRefused) {
    // One byte over 16 MiB. With nothing but line ends, no line is too long, so the total size
    // alone can cause the refusal.
    std::string big((16u << 20) + 1, '\n');
    EXPECT_EQ(readText(big), CDB_E_SYNTAX);
    EXPECT_NE(std::string(CDB_get_error(nullptr, db_)).find("larger than"), std::string::npos);
}

// ---- Dump and read back ----

TEST_F(Cdb, DumpReadsBackToTheSameTree) {
    ASSERT_EQ(readText(kSample), 0);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    std::string first;
    ASSERT_EQ(dump(db_, &first), 0) << CDB_get_error(nullptr, db_);

    CDB *again = nullptr;
    ASSERT_EQ(CDB_create(nullptr, &again, "again.cfg"), 0);
    ASSERT_EQ(CDB_read_text(nullptr, again, nullptr, first.data(), first.size()), 0)
        << CDB_get_error(nullptr, again) << "\n"
        << first;
    ASSERT_EQ(CDB_parse(nullptr, again, kRoot), 0) << CDB_get_error(nullptr, again);
    // Both trees were checked above, which this comparison needs for the ids and types.
    expectSameTree(CDB_get_rootkw(nullptr, db_), CDB_get_rootkw(nullptr, again), kRoot, "");
    // And the text is a fixed point.
    std::string second;
    ASSERT_EQ(dump(again, &second), 0);
    // A first dump may change layout and spelling, such as "no" or a bare word for a text; a
    // second one must change nothing more.
    EXPECT_EQ(first, second);
    CDB_destroy(nullptr, again);

    // An unchecked tree is written the same way.
    CDB *raw = nullptr;
    ASSERT_EQ(CDB_create(nullptr, &raw, "raw.cfg"), 0);
    ASSERT_EQ(CDB_read_text(nullptr, raw, nullptr, kSample, strlen(kSample)), 0);
    std::string unchecked;
    ASSERT_EQ(dump(raw, &unchecked), 0) << CDB_get_error(nullptr, raw);
    // The arguments of this tree are still texts, so the dump has to apply the table's types
    // itself to arrive at the same words.
    EXPECT_EQ(unchecked, first);
    CDB_destroy(nullptr, raw);
}

TEST_F(Cdb, DumpWritesTheTablesWordsAndLayout) {
    ASSERT_EQ(readText("repository \"a\\\\b\" {\n url \"q\\\"\"\n security {\n  mode webserver\n"
                       " }\n}\nproxy \"h\" -1\nsecurity {\n}\n"),
              0);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    std::string out;
    ASSERT_EQ(dump(db_, &out), 0);
    // Text marks are escaped again, "webserver" becomes the table's spelling, and proxy gets an
    // empty block although the input had none, since its row in the table has kids.
    EXPECT_EQ(out,
              "repository \"a\\\\b\" {\n"
              "    url \"q\\\"\"\n"
              "    security {\n"
              "        mode WEBSERVER\n"
              "    }\n"
              "}\n"
              "proxy \"h\" -1 {\n"
              "}\n"
              "security {\n"
              "}\n");
}

// ---- Building a tree as the writer does ----

CDB_KW *add(CDB *db, CDB_KW *parent, const char *name, int32_t id, std::vector<intptr_t> args) {
    // New keywords go after the existing children, so the order of the calls is the order in the
    // dump. The 0 is the only value these tests pass successfully.
    CDB_KW *kw = CDB_add_childkw(nullptr, db, parent, 0, name, id);
    EXPECT_NE(kw, nullptr) << name;
    // The failure is already recorded; returning here keeps the calls below from working on a null
    // keyword.
    if (!kw) return nullptr;
    // The name takes slot 0, hence one more than the list holds: a proxy with two arguments gets
    // 3. This must come before the values, as a slot that does not exist yet is refused.
    EXPECT_EQ(CDB_set_argct(nullptr, db, kw, (int32_t)args.size() + 1), 0);
    for (size_t i = 0; i < args.size(); i++)
        EXPECT_EQ(CDB_set_argval(nullptr, db, kw, (int32_t)i + 1, args[i]), 0);
    return kw;
}
// Carries a text through the integer slot that all arguments share; text() turns it back. The
// table's type decides later how the slot is read.
intptr_t T(const char *s) {
    return reinterpret_cast<intptr_t>(s);
}

TEST_F(Cdb, BuiltTreeDumpsAsExpectedAndReadsBack) {
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    CDB_KW *r = add(db_, root, "repository", 1, {T("docs \"main\"")});
    add(db_, r, "securityModuleId", 11, {57332});
    add(db_, r, "url", 13, {T("http://a/.*")});
    // The text holds one backslash, which the dump must double so that reading gives one again.
    add(db_, r, "url", 13, {T("C:\\dir")});
    // The narrow type checks the sign: widened to the slot it must stay -2 and not turn into
    // 65534.
    CDB_KW *p = add(db_, root, "proxy", 2, {T("proxy"), (int16_t)-2});
    // An empty text must still be written as a pair of quotes, and the signs for comments and
    // blocks must mean nothing inside a text.
    add(db_, p, "proxyAuth2", 20, {T(""), T("#{}")});
    add(db_, p, "noProxy", 22, {});
    add(db_, root, "userAgent", 6, {T("UA/1")});
    add(db_, root, "timeout", 3, {45});
    CDB_KW *s = add(db_, root, "security", 25, {});
    add(db_, s, "mode", 1, {4});
    // The walking functions see the built tree at once.
    EXPECT_EQ(CDB_get_childct(nullptr, r, 13), 2);
    // Repository, proxy and userAgent were added before timeout, so it stands at index 3.
    EXPECT_EQ(kid(root, 3, 0), kid(root, 0, 3));
    EXPECT_EQ(val(kid(root, 2, 0), 2), -2);

    std::string out;
    ASSERT_EQ(dump(db_, &out), 0) << CDB_get_error(nullptr, db_);
    EXPECT_EQ(out,
              "repository \"docs \\\"main\\\"\" {\n"
              "    securityModuleId 57332\n"
              "    url \"http://a/.*\"\n"
              "    url \"C:\\\\dir\"\n"
              "}\n"
              "proxy \"proxy\" -2 {\n"
              "    proxyAuth2 \"\" \"#{}\"\n"
              "    noProxy {\n"
              "    }\n"
              "}\n"
              "userAgent \"UA/1\"\n"
              "timeout 45\n"
              "security {\n"
              "    mode NONE\n"
              "}\n");

    // The built tree passes the check as it stands; the text reads back to it.
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0) << CDB_get_error(nullptr, db_);
    CDB *back = nullptr;
    ASSERT_EQ(CDB_create(nullptr, &back, "back.cfg"), 0);
    ASSERT_EQ(CDB_read_text(nullptr, back, nullptr, out.data(), out.size()), 0);
    ASSERT_EQ(CDB_parse(nullptr, back, kRoot), 0) << CDB_get_error(nullptr, back);
    // The database built by hand passed the check just above, so both trees carry the types and
    // ids that the comparison relies on.
    expectSameTree(root, CDB_get_rootkw(nullptr, back), kRoot, "");
    CDB_destroy(nullptr, back);
}

struct BadTree {
    const char *label;
    // A plain function pointer, so the lambdas in the list must not capture anything.
    void (*build)(CDB *db, CDB_KW *root);
    const char *expected;
    // The default lets rows leave it out; the line break row is the one that sets it to false.
    bool checkRefuses = true;  // a line break is only unwritable, not wrong
};

// Keywords built by hand come from no line, so these messages have the file name alone, and the
// repeated one does not say where the first stands.
const BadTree kBadTrees[] = {
    {"unset argument",
     [](CDB *db, CDB_KW *root) {
         // Built without add(), which would fill every slot. Count 3 makes two argument slots and
         // the second stays unset, which is reported differently from a slot set to 0.
         CDB_KW *kw = CDB_add_childkw(nullptr, db, root, 0, "proxy", 2);
         CDB_set_argct(nullptr, db, kw, 3);
         CDB_set_argval(nullptr, db, kw, 1, T("h"));
     },
     "w.cfg: argument 2 of 'proxy' is not set"},
    {"null text", [](CDB *db, CDB_KW *root) { add(db, root, "userAgent", 6, {0}); },
     "w.cfg: argument 1 of 'userAgent' has no text"},
    {"line break", [](CDB *db, CDB_KW *root) { add(db, root, "userAgent", 6, {T("a\nb")}); },
     "w.cfg: argument 1 of 'userAgent' holds a line break", false},
    {"unknown id", [](CDB *db, CDB_KW *root) { add(db, root, "retries", 4, {3}); },
     "w.cfg: keyword 'retries' (id 4) is not allowed at the top level"},
    {"id of another", [](CDB *db, CDB_KW *root) { add(db, root, "userAgent", 3, {3}); },
     "w.cfg: keyword 'userAgent' has the id 3 of 'timeout'"},
    {"count", [](CDB *db, CDB_KW *root) { add(db, root, "timeout", 3, {}); },
     "w.cfg: 'timeout' takes 1 argument, found 0"},
    {"no choice",
     [](CDB *db, CDB_KW *root) { add(db, add(db, root, "security", 25, {}), "mode", 1, {9}); },
     "w.cfg: argument 1 of 'mode': 9 is no choice (one of DOCUMENT, WEBSERVER, DIRECTORY, "
     "REALM, NONE)"},
    {"repeat",
     [](CDB *db, CDB_KW *root) {
         // The first timeout is valid on its own; the tree goes wrong with the second.
         add(db, root, "timeout", 3, {1});
         add(db, root, "timeout", 3, {2});
     },
     "w.cfg: 'timeout' may appear only once at the top level"},
    {"children of a leaf",
     [](CDB *db, CDB_KW *root) { add(db, add(db, root, "timeout", 3, {1}), "url", 13, {T("x")}); },
     "w.cfg: 'timeout' takes no block"},
};

class CdbBadTrees : public Cdb, public ::testing::WithParamInterface<BadTree> {};

TEST_P(CdbBadTrees, AreNotWritten) {
    CDB *db = nullptr;
    // A database of its own, because the expected messages name w.cfg and the fixture's database
    // has another name.
    ASSERT_EQ(CDB_create(nullptr, &db, "w.cfg"), 0);
    GetParam().build(db, CDB_get_rootkw(nullptr, db));
    // Drops whatever building the tree may have reported, so that the count below covers the dump
    // alone.
    g_messages.clear();
    std::string out;
    EXPECT_EQ(dump(db, &out), CDB_E_SYNTAX);
    // Nothing at all may be written, not even the keywords before the bad one, such as the first
    // timeout of the repeated pair.
    EXPECT_EQ(out, "");
    ASSERT_NE(CDB_get_error(nullptr, db), nullptr);
    // Read before the check below runs, since the stored message belongs to the last call.
    EXPECT_STREQ(CDB_get_error(nullptr, db), GetParam().expected);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], GetParam().expected);
    // The check refuses the same tree.
    EXPECT_EQ(CDB_parse(nullptr, db, kRoot), GetParam().checkRefuses ? CDB_E_SYNTAX : 0);
    CDB_destroy(nullptr, db);
}

INSTANTIATE_TEST_SUITE_P(All, CdbBadTrees, ::testing::ValuesIn(kBadTrees),
                         [](const ::testing::TestParamInfo<BadTree> &i) {
                             std::string n = i.param.label;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

// A table that names a value type the database does not know is refused,
// not guessed at.
TEST_F(Cdb, BrokenTablesAreReported) {
    static const CdbValDesc vOdd = {1, 0, nullptr, 0};
    static const CdbValDesc *const aOdd[] = {&vOdd};
    static const CdbKwDesc kOdd = {"odd", 1, 1, 1, aOdd, nullptr, O, {}};
    // Demands one argument but gives no types for it, so the check must notice the null list
    // before it looks up a type.
    static const CdbKwDesc kNoTypes = {"notypes", 2, 1, 1, nullptr, nullptr, O, {}};
    static const CdbKwDesc *const table[] = {&kOdd, &kNoTypes, nullptr};
    ASSERT_EQ(readText("odd 1\n"), 0);
    EXPECT_EQ(CDB_parse(nullptr, db_, table), CDB_E_SYNTAX);
    // The fault lies in the table and not in the text, so the message has no line number.
    EXPECT_STREQ(CDB_get_error(nullptr, db_),
                 "tgwhttp.cfg: keyword table: 'odd' has an unknown value type 1");
    // The faulty row for "odd" is still in the table but is not reported now: a row is judged when
    // the text uses its keyword.
    ASSERT_EQ(readText("notypes 1\n"), 0);
    EXPECT_EQ(CDB_parse(nullptr, db_, table), CDB_E_SYNTAX);
    EXPECT_STREQ(CDB_get_error(nullptr, db_),
                 "tgwhttp.cfg: keyword table: bad argument bounds of 'notypes'");
}

TEST_F(Cdb, MisuseIsRefusedNotCrashed) {
    CDB *other = nullptr;
    ASSERT_EQ(CDB_create(nullptr, &other, nullptr), 0);
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    // The root of another database: calls that take a database and a keyword must notice that the
    // two do not belong together.
    CDB_KW *foreign = CDB_get_rootkw(nullptr, other);

    EXPECT_EQ(CDB_create(nullptr, nullptr, "x"), CDB_E_ARG);
    EXPECT_EQ(CDB_read(nullptr, nullptr, "x", 0, 0, 0), CDB_E_ARG);
    EXPECT_EQ(CDB_read_text(nullptr, db_, nullptr, nullptr, 3), CDB_E_ARG);
    // Null data is refused with a length of 3 but accepted with 0, where it means an empty text.
    EXPECT_EQ(CDB_read_text(nullptr, db_, nullptr, nullptr, 0), 0);
    EXPECT_EQ(CDB_parse(nullptr, nullptr, kRoot), CDB_E_ARG);
    EXPECT_EQ(CDB_parse(nullptr, db_, nullptr), CDB_E_ARG);
    EXPECT_EQ(CDB_dump(nullptr, db_, kRoot, nullptr), CDB_E_ARG);
    EXPECT_EQ(CDB_get_rootkw(nullptr, nullptr), nullptr);
    EXPECT_EQ(CDB_get_childct(nullptr, nullptr, 0), 0);
    EXPECT_EQ(CDB_get_childkw(nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(CDB_get_argval(nullptr, nullptr, -1), 0);
    EXPECT_EQ(CDB_get_argct(nullptr, nullptr), 0);
    EXPECT_EQ(CDB_destroy(nullptr, nullptr), 0);
    EXPECT_STREQ(text(foreign, 0), "");

    // In turn: no parent, a parent from the other database, no name, and a nonzero fourth
    // argument.
    EXPECT_EQ(CDB_add_childkw(nullptr, db_, nullptr, 0, "timeout", 3), nullptr);
    EXPECT_EQ(CDB_add_childkw(nullptr, db_, foreign, 0, "timeout", 3), nullptr);
    EXPECT_EQ(CDB_add_childkw(nullptr, db_, root, 0, nullptr, 3), nullptr);
    EXPECT_EQ(CDB_add_childkw(nullptr, db_, root, 1, "timeout", 3), nullptr);
    CDB_KW *kw = CDB_add_childkw(nullptr, db_, root, 0, "timeout", 3);
    ASSERT_NE(kw, nullptr);
    // The name itself counts, so a count below 1 is impossible.
    EXPECT_EQ(CDB_set_argct(nullptr, db_, kw, 0), CDB_E_ARG);
    EXPECT_EQ(CDB_set_argct(nullptr, other, kw, 2), CDB_E_ARG);
    // The root accepts no arguments, even from its own database.
    EXPECT_EQ(CDB_set_argct(nullptr, db_, root, 2), CDB_E_ARG);
    EXPECT_EQ(CDB_set_argval(nullptr, db_, kw, 1, 5), CDB_E_ARG);  // no arguments yet
    ASSERT_EQ(CDB_set_argct(nullptr, db_, kw, 2), 0);
    // Slot 0 is the name and cannot be replaced. With a count of 2, slot 1 is the only one that
    // can be set, so slot 2 is refused as well.
    EXPECT_EQ(CDB_set_argval(nullptr, db_, kw, 0, 5), CDB_E_ARG);
    EXPECT_EQ(CDB_set_argval(nullptr, db_, kw, 2, 5), CDB_E_ARG);
    EXPECT_EQ(CDB_set_argval(nullptr, db_, kw, 1, 5), 0);
    EXPECT_EQ(val(kw, 1), 5);
    EXPECT_EQ(val(kw, -1), 3);
    EXPECT_EQ(CDB_get_error(nullptr, db_), nullptr);  // the last call succeeded

    // Building deeper than the limit fails with a message.
    CDB_KW *deep = root;
    int levels = 0;
    // The bound allows one try beyond the limit: the 65th call has to return null and leave levels
    // at 64. Without a limit the loop would still end, at 65.
    while (deep && levels <= CDB_MAX_DEPTH) {
        deep = CDB_add_childkw(nullptr, db_, deep, 0, "repository", 1);
        if (deep) levels++;
    }
    EXPECT_EQ(levels, CDB_MAX_DEPTH);
    EXPECT_NE(std::string(CDB_get_error(nullptr, db_)).find("deeper than 64"), std::string::npos);
    CDB_destroy(nullptr, other);
}

// The walking functions only read, so several threads may walk one tree.
TEST_F(Cdb, ThreadsWalkOneTreeAtOnce) {
    ASSERT_EQ(readText(kSample), 0);
    ASSERT_EQ(CDB_parse(nullptr, db_, kRoot), 0);
    CDB_KW *root = CDB_get_rootkw(nullptr, db_);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves.
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            // Many rounds make it likely that the walks really overlap, since one walk over this
            // small tree is very short.
            for (int round = 0; round < 200; round++) {
                int n = 0;
                for (int32_t i = 0; i < CDB_get_childct(nullptr, root, 1); i++) {
                    CDB_KW *r = kid(root, 1, i);
                    // Adds the url patterns and one more for a name that is not empty: 2 + 1 for
                    // intranet, 1 + 0 for the unnamed one and 0 + 1 for the last.
                    n += CDB_get_childct(nullptr, r, 13) + (text(r, 1)[0] != 0);
                }
                found[t] = n;
            }
        });
    // All threads must be done before their results are read and before TearDown destroys the tree
    // they walk.
    for (auto &th : threads)
        th.join();
    for (int n : found)
        EXPECT_EQ(n, 5);  // 2 + 1 + 0 patterns, 2 named repositories
}

}  // namespace
