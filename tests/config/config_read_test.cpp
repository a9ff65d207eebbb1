// SPDX-License-Identifier: Apache-2.0
// The configuration reader and the settings blocks: fixtures of the file's
// cases, the cookie URL file, errors with their reports, and an
// out-of-memory loop over a whole read.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "alloc_fault.h"
#include "config_support.h"
#include "config/regexp.h"
#include "toscore/tos.h"

using namespace cfgtest;

namespace {

// Builds the id a repository is expected to carry: the module id in the upper 16 bits, the low 16
// bits of the name's hash below. Module 7 gives 0x0007 followed by four hash digits, module 0
// leaves just the hash.
uint32_t repoId(uint16_t module, const char *name) {
    // The cast comes before the shift because a uint16_t is promoted to int: the usual module
    // 57332 (0xDFF4) shifted by 16 would not fit a signed int.
    return (static_cast<uint32_t>(module) << 16) + (UTL_strhash(nullptr, name, -3) & 0xFFFF);
}

// A file with no keywords is still a successful read and gives a complete record: lists and
// optional blocks are null, numbers are zero, and the user agent has a built-in text. The handles
// that come from the host session are filled in as well.
TEST(ConfigRead, FileWithoutKeywords) {
    Collection c;
    c.setFixture("empty.cfg");
    ASSERT_EQ(c.read(), 0);
    TgwHttpConfig *cfg = c.config();
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->repositoryCount, 0);
    EXPECT_EQ(cfg->repositories, nullptr);
    EXPECT_STREQ(cfg->userAgent, "Kelvane-URL-Gateway/3.0");
    EXPECT_EQ(cfg->proxyHost, nullptr);
    EXPECT_EQ(cfg->noProxy, nullptr);
    EXPECT_EQ(cfg->extraHeader, nullptr);
    EXPECT_EQ(cfg->timeout, 0);
    EXPECT_EQ(cfg->security, nullptr);
    EXPECT_NE(cfg->db, nullptr);
    EXPECT_EQ(cfg->gsv, XamSessionGetGsv(c.hostSession, 0));
    EXPECT_TRUE(c.reported().empty());
}

// An absent userAgent keyword gives the built-in text, an empty one gives null. The two must stay
// distinct, as the empty value is the way to send no agent at all.
TEST(ConfigRead, EmptyUserAgentMeansNone) {
    Collection c;
    c.setFixture("agent_empty.cfg");
    ASSERT_EQ(c.read(), 0);
    EXPECT_EQ(c.config()->userAgent, nullptr);
}

TEST(ConfigRead, TopLevelSettingsAndProxy) {
    Collection c;
    c.setFixture("top_level.cfg");
    ASSERT_EQ(c.read(), 0);
    TgwHttpConfig *cfg = c.config();
    EXPECT_EQ(cfg->timeout, 65535) << "the top of its 16 bits";
    EXPECT_EQ(cfg->retries, 3);
    EXPECT_EQ(cfg->hostCache, 100);
    EXPECT_STREQ(cfg->extraHeader, "X-Trace: on");
    EXPECT_EQ(cfg->autoLogin, 1) << "TRUE";
    EXPECT_EQ(cfg->httpOnly, 0) << "YES";
    EXPECT_STREQ(cfg->proxyHost, "proxy.example");
    EXPECT_EQ(cfg->proxyPort, 8080);
    // The clear credentials replace the scrambled ones.
    EXPECT_STREQ(cfg->proxyUser, "clear-user");
    EXPECT_STREQ(cfg->proxyPassword, "clear-pass");
    // Only the servers are hosts reached without the proxy.
    EXPECT_EQ(texts(cfg->noProxy), (std::vector<std::string>{"inside.example", "10.0.0.1"}));
}

// The record holds the password in clear, so code that uses the configuration has nothing to
// decode. DecryptAdminPwd below checks the character rule by itself.
TEST(ConfigRead, ScrambledProxyPasswordIsReadInClear) {
    Collection c;
    c.setFixture("proxy_scrambled.cfg");
    ASSERT_EQ(c.read(), 0);
    EXPECT_STREQ(c.config()->proxyUser, "user");
    EXPECT_STREQ(c.config()->proxyPassword, "Hello World");
    EXPECT_EQ(c.config()->proxyPort, 3128);
}

TEST(ConfigRead, FlagTexts) {
    struct Row {
        const char *text;
        int expected;
    };
    // Both keywords take plain text (kwArgsStr), not the YES/NO choice list of the blocks, so the
    // reader compares the text itself. That is why YES, which the choice table maps to 1, gives 0
    // here, and why one trailing blank is enough to miss.
    const Row rows[] = {{"True", 1}, {"TRUE", 1}, {"true", 1}, {"1", 1},
                        {"YES", 0},  {"0", 0},    {"", 0},     {"True ", 0}};
    for (const Row &row : rows) {
        Collection c;
        // The quotes carry the empty text and the trailing blank to the reader as part of the
        // value.
        c.setConfig(std::string("autoLogin \"") + row.text + "\"\nhttpOnly \"" + row.text + "\"\n");
        ASSERT_EQ(c.read(), 0) << row.text;
        EXPECT_EQ(c.config()->autoLogin, row.expected) << "'" << row.text << "'";
        EXPECT_EQ(c.config()->httpOnly, row.expected) << "'" << row.text << "'";
    }
}

TEST(ConfigRead, Repositories) {
    // The capture has to exist before the read, since the complaint about the bad pattern is sent
    // while the file is being read.
    HostMessages messages;
    // The 7 goes into the argument's defaultModuleId; the first repository takes it, the second
    // sets its own 5.
    Collection c(7);
    c.setFixture("repositories.cfg");
    ASSERT_EQ(c.read(), 0);
    TgwHttpConfig *cfg = c.config();
    ASSERT_EQ(cfg->repositoryCount, 2);

    TgwHttpRepository *unnamed = cfg->repositories[0];
    EXPECT_STREQ(unnamed->type, "HTTP gateway repository (Kelvane)");
    EXPECT_STREQ(unnamed->name, "Kelvane HTTP gateway repository");
    EXPECT_EQ(unnamed->securityModuleId, 7) << "the collection's default";
    EXPECT_EQ(unnamed->id, repoId(7, "Kelvane HTTP gateway repository"));
    EXPECT_EQ(texts(unnamed->urls), (std::vector<std::string>{"http://a.example/.*"}));
    // The compiled array runs parallel to urls, one slot for each pattern, and has a closing null
    // of its own.
    ASSERT_NE(unnamed->compiled[0], nullptr);
    EXPECT_EQ(unnamed->compiled[1], nullptr);
    EXPECT_EQ(unnamed->loginUrls, nullptr);
    EXPECT_EQ(unnamed->moduleData, nullptr);
    EXPECT_EQ(unnamed->redirect, nullptr) << "no redirect block anywhere";
    EXPECT_EQ(unnamed->security, nullptr) << "no security block anywhere";

    TgwHttpRepository *named = cfg->repositories[1];
    EXPECT_STREQ(named->name, "named");
    EXPECT_EQ(named->securityModuleId, 5);
    EXPECT_EQ(named->id, repoId(5, "named"));
    // The bad first pattern keeps its slot; its compiled slot is null.
    EXPECT_EQ(texts(named->urls), (std::vector<std::string>{"*bad", "http://b.example/.*"}));
    // A null in this array is therefore no reliable end mark: slot 0 is null for '*bad' while slot
    // 1 holds a usable pattern. Code that walks the patterns has to take its length from urls.
    EXPECT_EQ(named->compiled[0], nullptr);
    ASSERT_NE(named->compiled[1], nullptr);
    EXPECT_EQ(tgwhttp_regexec(named->compiled[1], "http://b.example/doc"), 1);
    EXPECT_EQ(named->compiled[2], nullptr);
    EXPECT_TRUE(messages.contains("tgwhttp: bad regular expression string: '*bad'"));
    EXPECT_EQ(texts(named->loginUrls), (std::vector<std::string>{"http://b.example/login"}));
    // Each moduleData line adds two entries to one flat array, key then value, so entry 2n is a
    // key and entry 2n + 1 its value.
    EXPECT_EQ(texts(named->moduleData), (std::vector<std::string>{"k1", "v1", "k2", "v2"}));
    ASSERT_NE(named->redirect, nullptr);
    EXPECT_EQ(named->redirect->redirectHeadersOnly, 1) << "block without its setting";
    ASSERT_NE(named->security, nullptr);
    // The repository's own security block fills this record; the test for top-level blocks covers
    // the case where it has none.
    EXPECT_EQ(named->security->mode, TGW_SECMODE_REALM);
    EXPECT_EQ(named->security->cacheTimeout, 3600);
    EXPECT_EQ(named->security->cacheCgiUrl, 0);
    EXPECT_EQ(named->security->usePreauthentication, 0);

    // Neither repository has a cookies block: both take the top-level one.
    for (TgwHttpRepository *repo : {unnamed, named}) {
        ASSERT_NE(repo->cookies, nullptr);
        EXPECT_EQ(repo->cookies->useCookies, 0) << repo->name;
        EXPECT_EQ(repo->cookies->cookieHeadersOnly, 0) << repo->name;
        EXPECT_EQ(repo->cookies->cookieUrls, nullptr);
    }
    EXPECT_TRUE(c.reported().empty());
}

// A default of 0 overrides even an explicit securityModuleId: the second repository of this
// fixture asks for 5 and still ends with 0. The id is built from the cleared value, so its upper
// 16 bits are zero too.
TEST(ConfigRead, DefaultModuleZeroClearsEveryModuleId) {
    Collection c(0);
    c.setFixture("repositories.cfg");
    ASSERT_EQ(c.read(), 0);
    ASSERT_EQ(c.config()->repositoryCount, 2);
    for (uint16_t i = 0; i < 2; i++) {
        TgwHttpRepository *repo = c.config()->repositories[i];
        EXPECT_EQ(repo->securityModuleId, 0) << repo->name;
        EXPECT_EQ(repo->id, repoId(0, repo->name)) << repo->name;
    }
}

// A block at the top level serves repositories that lack one. The values are copied into a record
// for each repository, so changing or freeing one does not touch the other.
TEST(ConfigRead, TopLevelBlocksAreDefaults) {
    Collection c;
    c.setFixture("security_top.cfg");
    ASSERT_EQ(c.read(), 0);
    TgwHttpConfig *cfg = c.config();
    ASSERT_NE(cfg->security, nullptr);
    EXPECT_EQ(cfg->security->mode, TGW_SECMODE_DIRECTORY);
    EXPECT_EQ(cfg->security->cacheTimeout, 60);
    EXPECT_EQ(cfg->security->cacheCgiUrl, 1);
    EXPECT_EQ(cfg->security->usePreauthentication, 1) << "the top-level record keeps it";
    ASSERT_EQ(cfg->repositoryCount, 1);
    TgwHttpRepository *repo = cfg->repositories[0];
    ASSERT_NE(repo->security, nullptr);
    EXPECT_NE(repo->security, cfg->security) << "each record is its own";
    EXPECT_EQ(repo->security->mode, TGW_SECMODE_DIRECTORY);
    EXPECT_EQ(repo->security->cacheTimeout, 60);
    EXPECT_EQ(repo->security->cacheCgiUrl, 1);
    // The one setting that is not passed down: the top-level record has 1, the repository's copy
    // has 0.
    EXPECT_EQ(repo->security->usePreauthentication, 0) << "never for a repository";
    ASSERT_NE(repo->redirect, nullptr);
    EXPECT_EQ(repo->redirect->redirectHeadersOnly, 0);
    // No cookies block anywhere: the defaults.
    ASSERT_NE(repo->cookies, nullptr);
    // Without any cookies block both switches are on, unlike the Repositories test, where the
    // top-level block turns them off.
    EXPECT_EQ(repo->cookies->useCookies, 1);
    EXPECT_EQ(repo->cookies->cookieHeadersOnly, 1);
    EXPECT_EQ(repo->cookies->cookieUrls, nullptr);
    EXPECT_EQ(repo->cookies->cookieUrlCount, 0);
}

// `concurrency` of the top-level security block: 1 to 64, 1 when absent;
// out of range (also beyond 16 bits, where a cut would give a fitting
// number) the read fails with a message; a repository's block has none.
TEST(ConfigRead, ConcurrencyOfTheTopLevelSecurityBlock) {
    const std::string repository = "repository \"r\" {\n    url \"^http://r/\"\n}\n";
    struct Row {
        const char *block;  // the top-level block's settings
        int16_t status;
        uint16_t concurrency;
    } rows[] = {
        {"", 0, 1},
        {"    concurrency 1\n", 0, 1},
        {"    mode WEBSERVER\n    concurrency 8\n", 0, 8},
        {"    concurrency 64\n", 0, 64},
        {"    concurrency 0\n", -31, 0},
        {"    concurrency 65\n", -31, 0},
        {"    concurrency -1\n", -31, 0},
        {"    concurrency 65544\n", -31, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.block);
        HostMessages messages;
        Collection c;
        c.setConfig(std::string("security {\n") + r.block + "}\n" + repository);
        ASSERT_EQ(c.read(), r.status);
        if (r.status != 0) {
            EXPECT_TRUE(messages.contains("concurrency"))
                << ::testing::PrintToString(messages.texts());
            EXPECT_TRUE(messages.contains("1 to 64")) << ::testing::PrintToString(messages.texts());
            continue;
        }
        ASSERT_NE(c.config()->security, nullptr);
        EXPECT_EQ(c.config()->security->concurrency, r.concurrency);
        ASSERT_NE(c.config()->repositories[0]->security, nullptr);
        EXPECT_EQ(c.config()->repositories[0]->security->concurrency, 0) << "the top level only";
    }
    Collection inRepository;
    inRepository.setConfig(
        "repository \"r\" {\n    url \"^http://r/\"\n    security {\n        concurrency 8\n    "
        "}\n}\n");
    EXPECT_EQ(inRepository.read(), -31);
}

// `keepAlive` of the top-level security block: off when absent; a
// repository's block does not know it.
TEST(ConfigRead, KeepAliveOfTheTopLevelSecurityBlock) {
    const std::string repository = "repository \"r\" {\n    url \"^http://r/\"\n}\n";
    const struct Row {
        const char *block;
        uint8_t keepAlive;
    } rows[] = {{"", 0},
                {"    keepAlive YES\n", 1},
                {"    keepAlive NO\n", 0},
                {"    concurrency 4\n    keepAlive YES\n", 1}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.block);
        Collection c;
        c.setConfig(std::string("security {\n") + r.block + "}\n" + repository);
        ASSERT_EQ(c.read(), 0);
        ASSERT_NE(c.config()->security, nullptr);
        EXPECT_EQ(c.config()->security->keepAlive, r.keepAlive);
        EXPECT_EQ(c.config()->repositories[0]->security->keepAlive, 0);
    }
    Collection inRepository;
    inRepository.setConfig(
        "repository \"r\" {\n    url \"^http://r/\"\n    security {\n        keepAlive YES\n"
        "    }\n}\n");
    EXPECT_EQ(inRepository.read(), -31);
}

TEST(ConfigRead, SyntaxErrorNamesItsLine) {
    HostMessages messages;
    Collection c;
    c.setFixture("syntax_error.cfg");
    // A value that is neither null nor a real record. If a failing read stored null in out,
    // comparing with null would not show it; comparing with this does. It is never dereferenced.
    TgwHttpConfig *sentinel = reinterpret_cast<TgwHttpConfig *>(0x1);
    TgwHttpConfig *out = sentinel;
    // The mark must precede the call, because added() returns just what the log gained after it.
    LogMark log;
    // configRead straight, to see that out stays untouched.
    TgwAppSession session{};
    EXPECT_EQ(configRead(&c.arg, &out, &session), -31);
    EXPECT_EQ(out, sentinel);
    EXPECT_TRUE(messages.contains(c.cfgPath() + ":3:"))
        << ::testing::PrintToString(messages.texts());
    EXPECT_NE(
        log.added().find("Failed reading http gateway configuration from '" + c.cfgPath() + "'"),
        std::string::npos)
        << log.added();

    // Through a session, the error function hears of it as well.
    EXPECT_EQ(c.read(), -31);
    // read() empties the list first, so exactly one entry means one report for this read and none
    // left from the direct call above.
    ASSERT_EQ(c.reported().size(), 1u);
    EXPECT_EQ(c.reported()[0].first, 2);
    EXPECT_EQ(c.reported()[0].second,
              "Failed reading http gateway configuration from '" + c.cfgPath() + "'");
}

// The collection makes its directory but no tgwhttp.cfg until a test sets one. The result is the
// same -31 as for a syntax error, and the report names the path.
TEST(ConfigRead, MissingFileIsUnreadable) {
    Collection c;
    EXPECT_EQ(c.read(), -31);
    EXPECT_EQ(c.config(), nullptr);
    ASSERT_EQ(c.reported().size(), 1u);
    EXPECT_NE(c.reported()[0].second.find(c.cfgPath()), std::string::npos);
}

TEST(ConfigRead, MissingArgumentParts) {
    Collection c;
    c.setFixture("empty.cfg");
    TgwHttpConfig *sentinel = reinterpret_cast<TgwHttpConfig *>(0x1);
    // Each copy lacks a single part, so each -14 can be put down to that part. The file itself is
    // present and readable.
    TgwSessionNewArg noSession = c.arg;
    noSession.hostSession = nullptr;
    TgwSessionNewArg noDirectory = c.arg;
    noDirectory.directory = nullptr;
    // The casts give the three entries one type; a braced list with a bare nullptr and non-const
    // pointers has no common element type to deduce.
    for (const TgwSessionNewArg *arg : {static_cast<const TgwSessionNewArg *>(nullptr),
                                        static_cast<const TgwSessionNewArg *>(&noSession),
                                        static_cast<const TgwSessionNewArg *>(&noDirectory)}) {
        TgwHttpConfig *out = sentinel;
        // The session argument is null as well, which the reader accepts: a missing session is not
        // among the parts that give -14.
        EXPECT_EQ(configRead(arg, &out, nullptr), -14);
        EXPECT_EQ(out, sentinel);
    }
}

// Makes directories below base down to a path of exactly length bytes.
std::string deepDirectory(const std::string &base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // Components are kept to 200 bytes because file systems commonly limit a name to 255. The
        // 1 taken off is the slash added below. From an 18-byte base to 1011 bytes, four
        // components with their slashes reach 822 and the fifth gets the remaining 188.
        size_t part = std::min<size_t>(200, length - path.size() - 1);
        if (part == 0) part = 1, path.pop_back();
        path += "/" + std::string(part, 'd');
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
    return path;
}

TEST(ConfigRead, DirectoryTooLongForThePath) {
    Collection c;
    TgwSessionNewArg arg = c.arg;
    // The longest directory that fits: path and terminator take 1024 bytes.
    std::string fits = deepDirectory(c.dir(), 1024 - strlen("/tgwhttp.cfg") - 1);
    writeFile(fits + "/tgwhttp.cfg", "timeout 9\n");
    arg.directory = fits.c_str();
    TgwHttpConfig *out = nullptr;
    ASSERT_EQ(configRead(&arg, &out, nullptr), 0);
    EXPECT_EQ(out->timeout, 9);
    // A result of a direct configRead belongs to the caller; the collection frees just what its
    // own read() produced.
    configReadOutFree(out);

    // One byte more is refused, not cut.
    std::string tooLong = fits + "/e";
    ASSERT_EQ(mkdir(tooLong.c_str(), 0755), 0);
    // A valid file does exist in the longer directory, so the failure below comes from the length
    // and not from a missing file.
    writeFile(tooLong + "/tgwhttp.cfg", "timeout 9\n");
    arg.directory = tooLong.c_str();
    out = nullptr;
    LogMark log;
    EXPECT_EQ(configRead(&arg, &out, nullptr), -31);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(log.added().find("Failed reading http gateway configuration from '"),
              std::string::npos);
}

// ---- Keyword table ----

struct KwRow {
    const char *path;  // parent path and keyword, as "proxy/noProxy/server"
    // Unique among the keywords of one parent, not over the whole table: "repository",
    // "security/mode" and "redirect/redirectheadersonly" are all 1.
    int32_t id;
    // Compared with both minArgs and maxArgs, so the listed keywords take a fixed number of
    // arguments.
    int32_t args;
    // Compared as a pointer: the descriptor must use this very array. Null for a block that takes
    // no arguments.
    const CdbValDesc *const *types;
    int16_t flags;
};

// Follows the path one name at a time, starting in p_root and going on in the kids of the keyword
// just found. "proxy/noProxy/server" takes three rounds. Returns null as soon as a name is not in
// its table, or when a keyword without kids is asked for one.
const CdbKwDesc *findKeyword(const std::string &path) {
    const CdbKwDesc *const *table = p_root;
    const CdbKwDesc *found = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // After the last slash the length is npos, which takes the rest of the path.
        std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
        found = nullptr;
        // The tables end with a null entry, and a keyword without children may have no table at
        // all. Names are compared with regard to case.
        for (const CdbKwDesc *const *t = table; t != nullptr && *t != nullptr; t++)
            if (name == (*t)->name) found = *t;
        if (found == nullptr || slash == std::string::npos) return found;
        table = found->kids;
        start = slash + 1;
    }
    return found;
}

TEST(ConfigRead, KeywordTable) {
    const int16_t R = CDB_KW_REPEAT, O = CDB_KW_ONCE;
    const KwRow rows[] = {
        {"repository", 1, 1, kwArgsStr, R},
        {"proxy", 2, 2, kwArgsStrInt, O},
        {"timeout", 3, 1, kwArgsInt, O},
        {"retries", 4, 1, kwArgsInt, O},
        {"header", 5, 1, kwArgsStr, O},
        {"hostCache", 7, 1, kwArgsInt, O},
        {"userAgent", 6, 1, kwArgsStr, O},
        {"autoLogin", 8, 1, kwArgsStr, O},
        {"httpOnly", 16, 1, kwArgsStr, O},
        {"cookies", 23, 0, nullptr, O},
        {"redirect", 24, 0, nullptr, O},
        {"security", 25, 0, nullptr, O},
        {"repository/securityModuleId", 11, 1, kwArgsInt, O},
        {"repository/realm", 12, 1, kwArgsStr, R},
        {"repository/url", 13, 1, kwArgsStr, R},
        {"repository/loginURL", 9, 1, kwArgsStr, O},
        {"repository/server", 14, 1, kwArgsStr, R},
        {"repository/domain", 15, 1, kwArgsStr, R},
        {"repository/cookies", 23, 0, nullptr, O},
        {"repository/redirect", 24, 0, nullptr, O},
        {"repository/security", 25, 0, nullptr, O},
        {"repository/moduleData", 40, 2, kwArgsStrStr, R},
        {"repository/loginForm", 41, 0, nullptr, O},
        {"repository/loginForm/formURL", 1, 1, kwArgsStr, O},
        {"repository/loginForm/userField", 2, 1, kwArgsStr, O},
        {"repository/loginForm/passwordField", 3, 1, kwArgsStr, O},
        {"repository/loginForm/field", 4, 2, kwArgsStrStr, R},
        {"repository/loginForm/successCookie", 5, 1, kwArgsStr, O},
        {"proxy/proxyAuth2", 20, 2, kwArgsStrStr, O},
        {"proxy/proxyAuth", 21, 2, kwArgsStrStr, O},
        {"proxy/noProxy", 22, 0, nullptr, O},
        {"proxy/noProxy/url", 13, 1, kwArgsStr, R},
        {"proxy/noProxy/server", 14, 1, kwArgsStr, R},
        {"proxy/noProxy/domain", 15, 1, kwArgsStr, R},
        {"cookies/cookieheadersonly", 1, 1, kwArgsBool, O},
        {"cookies/useCookies", 2, 1, kwArgsBool, O},
        {"cookies/cookieUrlFile", 3, 1, kwArgsStr, O},
        {"redirect/redirectheadersonly", 1, 1, kwArgsBool, O},
        {"security/mode", 1, 1, kwArgsSecMode, O},
        {"security/cachetimeout", 2, 1, kwArgsInt, O},
        {"security/usePreauthentication", 3, 1, kwArgsBool, O},
        {"security/cacheCgiUrl", 4, 1, kwArgsBool, O},
        {"security/concurrency", 5, 1, kwArgsInt, O},
        {"security/keepAlive", 6, 1, kwArgsBool, O},
    };
    for (const KwRow &row : rows) {
        const CdbKwDesc *d = findKeyword(row.path);
        ASSERT_NE(d, nullptr) << row.path;
        EXPECT_EQ(d->id, row.id) << row.path;
        EXPECT_EQ(d->minArgs, row.args) << row.path;
        EXPECT_EQ(d->maxArgs, row.args) << row.path;
        EXPECT_EQ(d->argTypes, row.types) << row.path;
        EXPECT_EQ(d->flags, row.flags) << row.path;
        EXPECT_EQ(memcmp(d->reserved, "\0\0\0\0\0\0", 6), 0) << row.path;
    }
    // The top level in its fixed order; the blocks under a repository are the
    // same descriptors as at the top level.
    const char *order[] = {"repository", "proxy",     "timeout",   "retries",
                           "header",     "hostCache", "userAgent", "autoLogin",
                           "httpOnly",   "cookies",   "redirect",  "security"};
    for (size_t i = 0; i < 12; i++)
        EXPECT_STREQ(p_root[i]->name, order[i]);
    EXPECT_EQ(p_root[12], nullptr);
    EXPECT_EQ(findKeyword("repository/cookies"), &p_cookies);

    // Value descriptors and choice tables.
    EXPECT_EQ(gw_pv_str.type, CDB_VT_TEXT);
    EXPECT_EQ(gw_pv_int.type, CDB_VT_INT);
    EXPECT_EQ(gw_pv_bool.type, CDB_VT_CHOICE);
    EXPECT_EQ(gw_pv_bool.choices, gw_cdbcg_bool);
    EXPECT_EQ(gw_pv_secmode.choices, gw_cdbcg_secmode);
    const std::pair<const char *, int> boolWords[] = {{"NO", 0},   {"YES", 1}, {"FALSE", 0},
                                                      {"TRUE", 1}, {"0", 0},   {"1", 1}};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_STREQ(gw_cdbcg_bool[i].word, boolWords[i].first);
        EXPECT_EQ(gw_cdbcg_bool[i].value, boolWords[i].second);
    }
    EXPECT_EQ(gw_cdbcg_bool[6].word, nullptr);
    const char *modes[] = {"DOCUMENT", "WEBSERVER", "DIRECTORY", "REALM", "NONE"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(gw_cdbcg_secmode[i].word, modes[i]);
        EXPECT_EQ(gw_cdbcg_secmode[i].value, i);
    }
    EXPECT_EQ(gw_cdbcg_secmode[5].word, nullptr);
}

// The repository count is 16 bits wide: 65535 repositories are read, and
// one more fails the read at its line rather than wrapping the count.
TEST(ConfigRead, AtMost65535Repositories) {
    for (int n : {65535, 65536}) {
        SCOPED_TRACE(n);
        HostMessages messages;
        Collection c;
        std::string text;
        text.reserve(n * 16);
        for (int i = 0; i < n; i++)
            text += "repository \"r\"\n";
        c.setConfig(text);
        if (n == 65535) {
            ASSERT_EQ(c.read(), 0);
            ASSERT_EQ(c.config()->repositoryCount, 65535);
            EXPECT_NE(c.config()->repositories[65534]->appData, nullptr);
        } else {
            EXPECT_EQ(c.read(), kXamBadConfig);
            EXPECT_EQ(c.config(), nullptr);
            EXPECT_TRUE(messages.contains(c.cfgPath() +
                                          ":65536: 'repository' number 65536 is out of range: "
                                          "a configuration holds 0 to 65535"))
                << ::testing::PrintToString(messages.texts());
        }
    }
}

// Every number of the file against the range of the field it goes to (a
// cache time-out also against the cache's 48 hours): each bound is read as
// it is, one below or above it fails the read with the line, the keyword and
// the range. Beyond 32 bits the database itself refuses the number.
TEST(ConfigRead, NumbersInRange) {
    using Field = int64_t (*)(const TgwHttpConfig *);
    const struct Row {
        const char *keyword;
        std::string before, after;  // the file around the number
        int line;                   // that the number stands on
        int argument;
        int64_t min, max;
        Field field;
    } rows[] = {
        {"timeout", "#\ntimeout ", "\n", 2, 1, 0, 65535,
         [](const TgwHttpConfig *c) -> int64_t { return c->timeout; }},
        {"retries", "#\nretries ", "\n", 2, 1, 0, 65535,
         [](const TgwHttpConfig *c) -> int64_t { return c->retries; }},
        {"hostCache", "#\nhostCache ", "\n", 2, 1, INT32_MIN, INT32_MAX,
         [](const TgwHttpConfig *c) -> int64_t { return c->hostCache; }},
        {"proxy", "#\nproxy \"p\" ", "\n", 2, 2, 0, 65535,
         [](const TgwHttpConfig *c) -> int64_t { return static_cast<uint16_t>(c->proxyPort); }},
        {"securityModuleId", "repository \"r\" {\n  securityModuleId ", "\n}\n", 2, 1, 0, 65535,
         [](const TgwHttpConfig *c) -> int64_t { return c->repositories[0]->securityModuleId; }},
        {"cachetimeout", "security {\n  cachetimeout ", "\n}\n", 2, 1, 0, 172800,
         [](const TgwHttpConfig *c) -> int64_t { return c->security->cacheTimeout; }},
        {"cachetimeout", "repository \"r\" {\n  security {\n  cachetimeout ", "\n  }\n}\n", 3, 1, 0,
         172800,
         [](const TgwHttpConfig *c) -> int64_t {
             return c->repositories[0]->security->cacheTimeout;
         }},
    };
    for (const Row &row : rows) {
        for (int64_t value : {row.min - 1, row.min, row.max, row.max + 1}) {
            SCOPED_TRACE(row.before + std::to_string(value));
            HostMessages messages;
            Collection c;
            c.setConfig(row.before + std::to_string(value) + row.after);
            const bool inRange = value >= row.min && value <= row.max;
            if (inRange) {
                ASSERT_EQ(c.read(), 0) << ::testing::PrintToString(messages.texts());
                EXPECT_EQ(row.field(c.config()), value);
                continue;
            }
            EXPECT_EQ(c.read(), kXamBadConfig);
            EXPECT_EQ(c.config(), nullptr);
            const bool beyond32 = value < INT32_MIN || value > INT32_MAX;
            const std::string range =
                beyond32 ? "" : " " + std::to_string(row.min) + " to " + std::to_string(row.max);
            EXPECT_TRUE(messages.contains(c.cfgPath() + ":" + std::to_string(row.line) +
                                          ": argument " + std::to_string(row.argument) + " of '" +
                                          row.keyword + "' is out of range" + range + ": " +
                                          std::to_string(value)))
                << ::testing::PrintToString(messages.texts());
        }
    }
}

// ---- Cookie URL file ----

struct CookieCase {
    const char *name;
    const char *value;  // cookieUrlFile; $DIR stands for the collection directory
    const char *useCookies;
    const char *file;     // file written into the collection directory, or null
    const char *content;  // its content
    // Expected URLs in file order. An empty list also demands that cookieUrls is null.
    std::vector<std::string> urls;
    const char *warning;  // expected log text, $DIR replaced; null for none
};

// Replaces each "$DIR" by the directory, which is known only once the collection exists. The
// search restarts at the front each time, so dir must not contain "$DIR" itself, or the loop would
// not end.
std::string expand(const std::string &text, const std::string &dir) {
    std::string out = text;
    for (size_t at; (at = out.find("$DIR")) != std::string::npos;)
        out.replace(at, 4, dir);
    return out;
}

// The file text for n numbered hosts. manyUrlList makes the matching expected list, so both must
// build a URL in the same way.
std::string manyUrls(int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += "http://host" + std::to_string(i) + "/\n";
    return out;
}

std::vector<std::string> manyUrlList(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back("http://host" + std::to_string(i) + "/");
    return out;
}

TEST(ConfigRead, CookieUrlFile) {
    const std::string thirtyThree = manyUrls(33);
    const CookieCase cases[] = {
        {"local prefix, empty middle line",
         "-local list.txt",
         "YES",
         "list.txt",
         "http://a/\n\nhttp://b/\n",
         {"http://a/", "http://b/"},
         nullptr},
        {"CR LF line ends",
         "-local list.txt",
         "YES",
         "list.txt",
         "http://a/\r\nhttp://b/\r\n",
         {"http://a/", "http://b/"},
         nullptr},
        {"last line without line end",
         "-local list.txt",
         "YES",
         "list.txt",
         "http://only/",
         {"http://only/"},
         nullptr},
        {"blanks stay in the URL",
         "-local list.txt",
         "YES",
         "list.txt",
         "http://a/ b c\n",
         {"http://a/ b c"},
         nullptr},
        {"33 URLs grow the list once", "-local list.txt", "YES", "list.txt", thirtyThree.c_str(),
         manyUrlList(33), nullptr},
        {"a path without the prefix",
         "$DIR/other.txt",
         "YES",
         "other.txt",
         "http://p/\n",
         {"http://p/"},
         nullptr},
        {"useCookies NO: the file is not read",
         "-local list.txt",
         "NO",
         "list.txt",
         "http://a/\n",
         {},
         nullptr},
        {"missing file",
         "-local none.txt",
         "YES",
         nullptr,
         nullptr,
         {},
         "Warning, cannot read file: $DIR/none.txt"},
        {"empty file",
         "-local list.txt",
         "YES",
         "list.txt",
         "",
         {},
         "Warning, empty file: $DIR/list.txt"},
        {"prefix without a blank names no file",
         "-locallist.txt",
         "YES",
         "list.txt",
         "http://a/\n",
         {},
         "Warning, cannot read file: -locallist.txt"},
        {"empty value", "", "YES", "list.txt", "http://a/\n", {}, nullptr},
        {"a -local name that climbs out of the directory",
         "-local ../list.txt",
         "YES",
         nullptr,
         nullptr,
         {},
         "Warning, a -local file must lie in the collection directory: -local ../list.txt"},
        {"a -local name with a \"..\" element that comes back",
         "-local sub/../list.txt",
         "YES",
         "list.txt",
         "http://a/\n",
         {},
         "Warning, a -local file must lie in the collection directory: -local sub/../list.txt"},
        {"an absolute -local name, even of a file in the directory",
         "-local $DIR/list.txt",
         "YES",
         "list.txt",
         "http://a/\n",
         {},
         "Warning, a -local file must lie in the collection directory: -local $DIR/list.txt"},
        {"dots that are no element",
         "-local ..list.txt",
         "YES",
         "..list.txt",
         "http://a/\n",
         {"http://a/"},
         nullptr},
    };
    for (const CookieCase &cc : cases) {
        SCOPED_TRACE(cc.name);
        Collection c;
        if (cc.file != nullptr) writeFile(c.dir() + "/" + cc.file, cc.content);
        c.setConfig("cookies {\n    useCookies " + std::string(cc.useCookies) +
                    "\n    cookieUrlFile \"" + expand(cc.value, c.dir()) +
                    "\"\n}\nrepository \"r\" {\n}\n");
        LogMark log;
        ASSERT_EQ(c.read(), 0);
        ASSERT_EQ(c.config()->repositoryCount, 1);
        const CookieConfig *cookies = c.config()->repositories[0]->cookies;
        ASSERT_NE(cookies, nullptr);
        std::vector<std::string> got;
        for (int32_t i = 0; i < cookies->cookieUrlCount; i++)
            got.push_back(cookies->cookieUrls[i]);
        EXPECT_EQ(got, cc.urls);
        EXPECT_EQ(cookies->cookieUrls == nullptr, cc.urls.empty());
        if (cc.warning != nullptr)
            EXPECT_NE(log.added().find(expand(cc.warning, c.dir())), std::string::npos)
                << log.added();
        else
            EXPECT_EQ(log.added().find("Warning"), std::string::npos) << log.added();
    }
}

// ---- Decryption ----

TEST(ConfigRead, DecryptAdminPwd) {
    struct Row {
        const char *scrambled;
        const char *clear;
    };
    // Shift 3 down within blank..tilde, wrapping at the bottom; bytes outside
    // that range stay.
    EXPECT_EQ(decryptAdminPwd(nullptr), nullptr);
    EXPECT_EQ(decryptAdminPwd(""), nullptr);
    // Blank to tilde is 95 characters. '#' (35) goes down to blank (32); blank itself would go to
    // 29, so 95 is added and it becomes '|' (124). A tab and the byte 0xE9 lie outside the range
    // and pass unchanged.
    const Row table[] = {{"Khoor", "Hello"}, {"#", " "}, {" ", "|"},          {"!", "}"},
                         {"\"", "~"},        {"~", "{"}, {"\t\xe9", "\t\xe9"}};
    for (const Row &row : table) {
        char *clear = decryptAdminPwd(row.scrambled);
        ASSERT_NE(clear, nullptr);
        EXPECT_STREQ(clear, row.clear) << row.scrambled;
        // The clear text is a heap block of its own that the caller must free.
        free(clear);
    }
}

// ---- Out of memory ----

// Every heap allocation of a read fails in turn: each run ends in success or
// a clean failure, and a successful read with missing app-data blocks misses
// them only from some repository on.
TEST(ConfigRead, EveryAllocationMayFail) {
    Collection c(7);
    std::string text = readFile(fixturePath("repositories.cfg")) +
                       readFile(fixturePath("top_level.cfg")) +
                       "repository \"third\" {\n    url \"x\"\n}\n";
    writeFile(c.dir() + "/list.txt", "http://a/\nhttp://b/\n");
    // The file is written once, before the loop, so the runs all read the same text.
    c.setConfig(text);
    int failures = 0;
    const int32_t total = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        // Arm and Disarm enclose just the read. Allocations made by the checks below must not be
        // hit, or the test itself would fail instead of the reader.
        run.Arm();
        int16_t rc = c.read();
        run.Disarm();
        if (run.counting()) {
            // In the counting run the read has to succeed, otherwise the number of allocations
            // would be that of an aborted read.
            ASSERT_EQ(rc, 0);
        }
        if (rc != 0) {
            EXPECT_TRUE(rc == -22 || rc == -31) << rc;
            // read() clears the pointer before it calls configRead, so null here shows that a
            // failed read handed out no partial record.
            EXPECT_EQ(c.config(), nullptr);
            failures++;
            return;
        }
        TgwHttpConfig *cfg = c.config();
        ASSERT_NE(cfg, nullptr);
        // Set at the first repository without a block. Present, missing, missing is accepted;
        // missing, present is not.
        bool missing = false;
        for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
            if (cfg->repositories[i]->appData == nullptr)
                missing = true;
            else
                EXPECT_FALSE(missing) << "a block after a missing one";
        }
    });
    // Guards against a loop that tests nothing: the read must have made allocations, and some
    // failed allocation must have reached the result.
    EXPECT_GT(total, 10);
    EXPECT_GT(failures, 0);
}

}  // namespace
