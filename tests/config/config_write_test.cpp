// SPDX-License-Identifier: Apache-2.0
// The configuration writer: what a written file keeps, the proxy password's
// round trip, and failures that leave the old file and no temporary file.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include "config_support.h"

using namespace cfgtest;

namespace {

// Valid content that differs from what the tests write, so a file that was replaced or cut short
// is noticed.
const char kOldText[] = "timeout 5\n";

// Every fixture, and the sample collection with its cookie URL file, read,
// written in place and read again: the same settings, and writing the
// written file again gives the same text.
TEST(ConfigWrite, KeepsEverySettingTheReaderKeeps) {
    const std::string sample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"full.cfg", readFile(fixturePath("full.cfg"))},
        {"repositories.cfg", readFile(fixturePath("repositories.cfg"))},
        {"security_top.cfg", readFile(fixturePath("security_top.cfg"))},
        {"top_level.cfg", readFile(fixturePath("top_level.cfg"))},
        {"proxy_scrambled.cfg", readFile(fixturePath("proxy_scrambled.cfg"))},
        {"agent_empty.cfg", readFile(fixturePath("agent_empty.cfg"))},
        {"empty.cfg", readFile(fixturePath("empty.cfg"))},
        {"the sample", readFile(sample + "/tgwhttp.cfg")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Collection from;
        from.setConfig(c.text);
        writeFile(from.dir() + "/cookie-urls.txt", readFile(sample + "/cookie-urls.txt"));
        ASSERT_EQ(from.read(), 0);
        const std::string before = describe(from.config());
        ASSERT_EQ(configWrite(from.config(), from.dir().c_str()), 0);
        const std::string written = readFile(from.cfgPath());
        ASSERT_EQ(from.read(), 0) << written;
        EXPECT_EQ(describe(from.config()), before) << written;
        EXPECT_EQ(written.find("Hello"), std::string::npos) << "the password is stored scrambled";
        ASSERT_EQ(configWrite(from.config(), from.dir().c_str()), 0);
        EXPECT_EQ(readFile(from.cfgPath()), written);
    }
}

// What the repositories of full.cfg keep after a write, setting by setting
// (the realm the reader does not keep goes), and the settings of another
// directory's copy: the same as in place.
TEST(ConfigWrite, FullConfigurationInAnotherDirectory) {
    Collection from;
    from.setFixture("full.cfg");
    ASSERT_EQ(from.read(), 0);
    Collection to;
    ASSERT_EQ(configWrite(from.config(), to.dir().c_str()), 0);
    EXPECT_EQ(listDir(to.dir()), std::vector<std::string>{"tgwhttp.cfg"});
    const std::string text = readFile(to.cfgPath());
    EXPECT_EQ(text.find("realm"), std::string::npos) << text;
    ASSERT_EQ(to.read(), 0) << text;
    EXPECT_EQ(describe(to.config()), describe(from.config())) << text;
    const TgwHttpConfig *cfg = to.config();
    ASSERT_EQ(cfg->repositoryCount, 2) << text;
    const TgwHttpRepository *docs = cfg->repositories[0];
    EXPECT_EQ(texts(docs->loginUrls), std::vector<std::string>{"http://docs.example/login"});
    EXPECT_EQ(texts(docs->moduleData), (std::vector<std::string>{"name", "value"}));
    EXPECT_EQ(docs->cookies->useCookies, 0);
    EXPECT_EQ(docs->cookies->cookieHeadersOnly, 1) << "its own block's default";
    EXPECT_EQ(cfg->repositories[1]->cookies->cookieHeadersOnly, 0)
        << "the top-level block's setting";
    ASSERT_NE(docs->security, nullptr);
    EXPECT_EQ(docs->security->mode, TGW_SECMODE_NONE);
    ASSERT_NE(docs->redirect, nullptr);
    EXPECT_EQ(docs->redirect->redirectHeadersOnly, 0);
    EXPECT_EQ(cfg->retries, 4);
    EXPECT_EQ(cfg->hostCache, 600);
    EXPECT_STREQ(cfg->extraHeader, "X-Extra: 1");
    EXPECT_EQ(cfg->autoLogin, 1);
    EXPECT_EQ(cfg->httpOnly, 1);
    ASSERT_NE(cfg->security, nullptr);
    EXPECT_EQ(cfg->security->mode, TGW_SECMODE_WEBSERVER);
    EXPECT_EQ(cfg->security->usePreauthentication, 1);
}

// The top-level security block goes with the file when it asks for
// concurrent checks, whole, so that the repositories keep their defaults.
TEST(ConfigWrite, KeepsTheTopLevelSecurityBlockWithConcurrencyAndKeepAlive) {
    Collection from;
    from.setConfig(
        "repository \"r\" {\n    url \"^http://r/\"\n}\nsecurity {\n    mode WEBSERVER\n    "
        "cachetimeout 60\n    cacheCgiUrl YES\n    concurrency 8\n    keepAlive YES\n}\n");
    ASSERT_EQ(from.read(), 0);
    Collection to;
    ASSERT_EQ(configWrite(from.config(), to.dir().c_str()), 0);
    const std::string text = readFile(to.cfgPath());
    ASSERT_EQ(to.read(), 0) << text;
    const SecurityConfig *security = to.config()->security;
    ASSERT_NE(security, nullptr) << text;
    EXPECT_EQ(security->concurrency, 8);
    EXPECT_EQ(security->keepAlive, 1);
    EXPECT_EQ(security->mode, TGW_SECMODE_WEBSERVER);
    EXPECT_EQ(security->cacheTimeout, 60);
    EXPECT_EQ(security->cacheCgiUrl, 1);
    EXPECT_EQ(security->usePreauthentication, 0);
    ASSERT_NE(to.config()->repositories[0]->security, nullptr);
    EXPECT_EQ(to.config()->repositories[0]->security->mode, TGW_SECMODE_WEBSERVER);
}

// A configuration of the writer's own making: a proxy with the given
// credentials, written and read back.
struct ProxyCase {
    const char *name;
    const char *user;
    const char *password;
    const char *readUser;
    const char *readPassword;
};

TEST(ConfigWrite, ProxyPasswordRoundTrip) {
    // A scrambled character can be one with a meaning in the file: the reader turns '"' into '~',
    // so a '~' is stored as a double quote and has to be escaped. The keyword takes two arguments,
    // so a missing user or password is written as empty text and comes back as "" and not as null.
    const ProxyCase cases[] = {
        {"plain", "u", "secret", "u", "secret"},
        {"blanks and wrap-around", "u", " !\"#{|}~", "u", " !\"#{|}~"},
        {"quotes and backslashes", "u", "a\"b\\c\\", "u", "a\"b\\c\\"},
        {"outside the printable range", "u", "\x01\t\x7f\xc3\xa9\xff", "u",
         "\x01\t\x7f\xc3\xa9\xff"},
        {"user without password", "only-user", nullptr, "only-user", ""},
        {"password without user", nullptr, "pw", "", "pw"},
        {"empty password", "u", "", "u", ""},
    };
    for (const ProxyCase &pc : cases) {
        SCOPED_TRACE(pc.name);
        // Lives on the stack and points at literals, so it must not go to configReadOutFree; the
        // writer is expected to leave the texts unchanged.
        TgwHttpConfig cfg{};
        cfg.proxyHost = const_cast<char *>("proxy.example");
        // A negative port must survive the trip too.
        cfg.proxyPort = -1;
        cfg.proxyUser = const_cast<char *>(pc.user);
        cfg.proxyPassword = const_cast<char *>(pc.password);
        Collection c;
        ASSERT_EQ(configWrite(&cfg, c.dir().c_str()), 0);
        ASSERT_EQ(c.read(), 0) << readFile(c.cfgPath());
        EXPECT_STREQ(c.config()->proxyUser, pc.readUser);
        EXPECT_STREQ(c.config()->proxyPassword, pc.readPassword);
        EXPECT_EQ(c.config()->proxyPort, -1);
    }
}

TEST(ConfigWrite, ZeroTimeoutAndEmptyNoProxy) {
    char *noServers[] = {nullptr};
    TgwHttpConfig cfg{};
    cfg.proxyHost = const_cast<char *>("p");
    cfg.proxyPort = 80;
    cfg.noProxy = noServers;
    Collection c;
    ASSERT_EQ(configWrite(&cfg, c.dir().c_str()), 0);
    std::string text = readFile(c.cfgPath());
    EXPECT_EQ(text.find("timeout"), std::string::npos) << text;
    // A null user agent is none: written as "" so that it reads back as none.
    EXPECT_NE(text.find("userAgent \"\""), std::string::npos) << text;
    EXPECT_EQ(text.find("proxyAuth"), std::string::npos) << text;
    EXPECT_NE(text.find("noProxy {"), std::string::npos) << text;
    ASSERT_EQ(c.read(), 0);
    EXPECT_EQ(c.config()->timeout, 0);
    ASSERT_NE(c.config()->noProxy, nullptr);
    EXPECT_EQ(c.config()->noProxy[0], nullptr);
    EXPECT_EQ(c.config()->proxyUser, nullptr);
    EXPECT_EQ(c.config()->userAgent, nullptr);
}

// Each failure leaves the old file as it was and no temporary file.
TEST(ConfigWrite, FailuresLeaveTheOldFile) {
    char *urls[] = {const_cast<char *>("http://a/"), nullptr};
    // Written as it stands, the text after the line break would begin a line of its own and be
    // read as a keyword.
    char *badUrls[] = {const_cast<char *>("http://a/\nrepository"), nullptr};
    TgwHttpRepository named{};
    named.name = const_cast<char *>("r");
    named.urls = urls;
    // The copies share the name and patterns of the first record and differ in one field, so each
    // case has a single cause for its failure.
    TgwHttpRepository noUrls = named;
    noUrls.urls = nullptr;
    TgwHttpRepository noName = named;
    noName.name = nullptr;
    TgwHttpRepository lineBreak = named;
    lineBreak.urls = badUrls;

    struct Case {
        const char *name;
        TgwHttpRepository *repo;
        const char *password;
        int16_t status;
    };
    const Case cases[] = {
        {"repository without URL patterns", &noUrls, nullptr, -31},
        {"repository without a name", &noName, nullptr, -31},
        {"a pattern the file cannot hold", &lineBreak, nullptr, -31},
        {"a password the file cannot hold", &named, "line\nbreak", -31},
    };
    for (const Case &fc : cases) {
        SCOPED_TRACE(fc.name);
        TgwHttpRepository *repos[] = {fc.repo};
        TgwHttpConfig cfg{};
        cfg.repositories = repos;
        cfg.repositoryCount = 1;
        // In the file the credentials stand inside the proxy block, so this case needs a proxy
        // host as well.
        if (fc.password != nullptr) {
            cfg.proxyHost = const_cast<char *>("p");
            cfg.proxyPassword = const_cast<char *>(fc.password);
        }
        Collection c;
        c.setConfig(kOldText);
        EXPECT_EQ(configWrite(&cfg, c.dir().c_str()), fc.status);
        // The old text must be there byte for byte: a file truncated first and then refused would
        // fail here.
        EXPECT_EQ(readFile(c.cfgPath()), kOldText);
        EXPECT_EQ(listDir(c.dir()), std::vector<std::string>{"tgwhttp.cfg"});
    }
}

TEST(ConfigWrite, BadArgumentsAndDirectories) {
    TgwHttpConfig cfg{};
    Collection c;
    c.setConfig(kOldText);
    EXPECT_EQ(configWrite(nullptr, c.dir().c_str()), -14);
    EXPECT_EQ(configWrite(&cfg, nullptr), -14);
    EXPECT_EQ(configWrite(&cfg, (c.dir() + "/missing").c_str()), -14);
    // Too long for the path: refused rather than written somewhere else, as
    // a configuration that cannot be written there, like the reader's -31.
    std::string longDir = c.dir() + "/" + std::string(1020 - c.dir().size(), 'x');
    EXPECT_EQ(configWrite(&cfg, longDir.c_str()), -31);
    EXPECT_EQ(readFile(c.cfgPath()), kOldText);
    EXPECT_EQ(listDir(c.dir()), std::vector<std::string>{"tgwhttp.cfg"});

    // An empty configuration replaces the old file with one that holds only
    // its user agent, none.
    ASSERT_EQ(configWrite(&cfg, c.dir().c_str()), 0);
    EXPECT_EQ(readFile(c.cfgPath()), "userAgent \"\"\n");
    EXPECT_EQ(listDir(c.dir()), std::vector<std::string>{"tgwhttp.cfg"});
}

// The new file keeps the old one's permissions, except that a file holding
// proxy credentials is for its owner only.
TEST(ConfigWrite, Permissions) {
    // Returns the permission bits, or -1 when the file cannot be examined, which equals none of
    // the expected modes.
    auto modeOf = [](const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    TgwHttpConfig plain{};
    plain.timeout = 5;
    TgwHttpConfig withPassword{};
    withPassword.proxyHost = const_cast<char *>("p");
    withPassword.proxyPassword = const_cast<char *>("pw");

    Collection c;
    c.setConfig(kOldText);
    // Set explicitly, so the result does not depend on the umask of the test run.
    ASSERT_EQ(chmod(c.cfgPath().c_str(), 0640), 0);
    ASSERT_EQ(configWrite(&plain, c.dir().c_str()), 0);
    EXPECT_EQ(modeOf(c.cfgPath()), 0640);
    // Opens the file to the group first, so the 0600 below can only come from the write. A
    // password without a user is enough to count as credentials.
    ASSERT_EQ(chmod(c.cfgPath().c_str(), 0664), 0);
    ASSERT_EQ(configWrite(&withPassword, c.dir().c_str()), 0);
    EXPECT_EQ(modeOf(c.cfgPath()), 0600);

    Collection fresh;
    ASSERT_EQ(configWrite(&withPassword, fresh.dir().c_str()), 0);
    // With no old file to take a mode from, the group and other bits must still be clear; the
    // owner's bits are left open.
    EXPECT_EQ(modeOf(fresh.cfgPath()) & 077, 0);
}

}  // namespace
