// SPDX-License-Identifier: Apache-2.0
// The sample collection and `xamhost config`: the sample shows every keyword
// and reads cleanly; xamhost prints its repositories, names the line of a
// parse error with exit status 1, fails on a pattern that does not compile,
// keeps non-UTF-8 names out of harm's way in JSON, and writes through the
// plug-in's writer (in place with a backup).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_support.h"
#include "run_command.h"

using namespace cfgtest;

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

void collectNames(const CdbKwDesc *const *table, std::set<std::string> &names) {
    for (; table != nullptr && *table != nullptr; table++) {
        if (!names.insert((*table)->name).second) continue;
        collectNames((*table)->kids, names);
    }
}

TEST(Sample, ShowsEveryKeyword) {
    std::set<std::string> names;
    collectNames(p_root, names);
    ASSERT_EQ(names.size(), 36u);
    std::string text = readFile(kSample + "/tgwhttp.cfg");
    for (const std::string &name : names) {
        // As a statement: at the start of a line, maybe commented out.
        bool found = text.find("\n" + name + " ") != std::string::npos;
        for (const char *lead : {"\n    ", "\n        ", "\n    # ", "\n# "})
            found = found || text.find(lead + name + " ") != std::string::npos;
        EXPECT_TRUE(found) << name;
    }
}

TEST(Sample, ReadsAsASessionReadsIt) {
    Collection c;
    c.arg.directory = kSample.c_str();
    ASSERT_EQ(c.read(), 0);
    TgwHttpConfig *cfg = c.config();
    ASSERT_EQ(cfg->repositoryCount, 3);
    EXPECT_STREQ(cfg->repositories[0]->name, "Intranet");
    EXPECT_EQ(cfg->repositories[0]->cookies->cookieUrlCount, 2);
    EXPECT_EQ(cfg->repositories[1]->securityModuleId, 5);
    EXPECT_STREQ(cfg->proxyPassword, "crawl-Pass 2");
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        for (size_t u = 0; r->urls[u] != nullptr; u++)
            EXPECT_NE(r->compiled[u], nullptr) << r->urls[u];
        EXPECT_NE(r->appData, nullptr);
    }
    EXPECT_TRUE(c.reported().empty());
}

TEST(XamhostConfig, CheckPrintsTheRepositories) {
    tgwtest::CommandResult r = tgwtest::RunXamhost("config check '" + kSample + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char *name : {"\"Intranet\"", "\"Partner wiki\"", "\"Public site\""})
        EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("proxy.example.com:3128"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("crawl-Pass"), std::string::npos) << "no password in the output";

    tgwtest::CommandResult j = tgwtest::RunXamhost("config check --json '" + kSample + "'");
    ASSERT_EQ(j.status, 0) << j.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(j.out);
    ASSERT_EQ(lines.size(), 2u) << j.out;
    EXPECT_EQ(lines[1]["status"], 0);
    nlohmann::json doc = lines[0];
    ASSERT_EQ(doc["repositories"].size(), 3u);
    EXPECT_EQ(doc["repositories"][1]["securityModuleId"], 5);
    EXPECT_EQ(doc["proxy"]["password"], true);
    EXPECT_EQ(doc["timeout"], 60);
}

TEST(XamhostConfig, BrokenCopyNamesTheLine) {
    Collection c;
    std::string text = readFile(kSample + "/tgwhttp.cfg");
    size_t at = text.find("\nretries 2\n");
    ASSERT_NE(at, std::string::npos);
    int line = 2;
    for (size_t i = 0; i < at; i++)
        line += text[i] == '\n';
    text.replace(at, 11, "\nretries two\n");
    c.setConfig(text);
    tgwtest::CommandResult r = tgwtest::RunXamhost("config check '" + c.dir() + "' 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("tgwhttp.cfg:" + std::to_string(line) + ":"), std::string::npos) << r.out;

    auto usage = tgwtest::RunXamhost("config check 2>&1");
    EXPECT_EQ(usage.status, 2) << usage.out;
}

// A pattern that does not compile fails the check, in text and in JSON; a
// Latin-1 repository name and a login URL with a password do not break or
// leak into the output.
TEST(XamhostConfig, BadPatternAndLatin1Name) {
    Collection c;
    c.setConfig(
        "repository \"Caf\xe9\" {\n    url \"^http://a\\.example/(\"\n"
        "    loginURL \"http://op:hush@a.example/login\"\n}\n");
    auto text = tgwtest::RunXamhost("config check '" + c.dir() + "' 2>&1");
    EXPECT_EQ(text.status, 1) << text.out;
    EXPECT_NE(text.out.find("1 URL pattern do not compile"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("hush"), std::string::npos) << text.out;

    auto json = tgwtest::RunXamhost("config check --json '" + c.dir() + "'");
    EXPECT_EQ(json.status, 1) << json.out;
    EXPECT_EQ(json.out.find("hush"), std::string::npos) << json.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(json.out);
    ASSERT_GE(lines.size(), 2u);
    const nlohmann::json &config = lines[lines.size() - 2];
    EXPECT_EQ(config["repositories"][0]["name"], "Caf\xef\xbf\xbd") << "U+FFFD for the byte";
    EXPECT_EQ(config["repositories"][0]["urls"][0]["valid"], false);
    EXPECT_NE(lines.back()["status"], 0);
}

// `config check` shows a login form with the values of its constant fields
// masked, in text and in JSON; written back, the check shows the same.
TEST(XamhostConfig, LoginFormShownMaskedAndWrittenBack) {
    Collection c, written;
    c.setConfig(
        "repository \"Portal\" {\n    url \"^https://portal\\.example\\.com/\"\n"
        "    loginForm {\n        formURL \"https://op:hush@portal.example.com/login.html\"\n"
        "        userField \"httpd_username\"\n        passwordField \"httpd_password\"\n"
        "        field \"token\" \"s3cr3t\"\n        successCookie \"session\"\n    }\n}\n");
    auto check = [](const std::string &dir, bool json) {
        return tgwtest::RunXamhost(std::string("config check ") +
                                   (json ? "--json --show-secrets '" : "'") + dir + "' 2>&1");
    };
    auto text = check(c.dir(), false);
    ASSERT_EQ(text.status, 0) << text.out;
    const char kLine[] =
        "       loginForm   form https://op:***@portal.example.com/login.html, user "
        "httpd_username, password httpd_password, field token=***, success cookie session\n";
    EXPECT_NE(text.out.find(kLine), std::string::npos) << text.out;
    auto json = check(c.dir(), true);
    ASSERT_EQ(json.status, 0) << json.out;
    for (const auto &out : {text.out, json.out}) {
        EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
        EXPECT_EQ(out.find("hush"), std::string::npos) << out;
    }
    const nlohmann::json form = tgwtest::JsonLines(json.out)[0]["repositories"][0]["loginForm"];
    EXPECT_EQ(form["userField"], "httpd_username");
    EXPECT_EQ(form["passwordField"], "httpd_password");
    EXPECT_EQ(form["fields"], nlohmann::json::parse(R"([{"name":"token","value":"***"}])"));
    EXPECT_EQ(form["successCookie"], "session");

    auto w =
        tgwtest::RunXamhost("config write '" + c.dir() + "' --to '" + written.dir() + "' 2>&1");
    ASSERT_EQ(w.status, 0) << w.out;
    auto again = check(written.dir(), false);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(kLine), std::string::npos) << again.out;
    EXPECT_EQ(tgwtest::JsonLines(check(written.dir(), true).out)[0]["repositories"][0]["loginForm"],
              form);
}

// The concurrency and keep-alive of checks in text and JSON; config write
// keeps them; a concurrency out of range fails the check, which says why.
TEST(XamhostConfig, ConcurrencyAndKeepAliveShownAndKept) {
    Collection c;
    c.setConfig(
        "security {\n    mode WEBSERVER\n    concurrency 8\n    keepAlive YES\n}\nrepository "
        "\"r\" {\n    url \"^http://r/\"\n}\n");
    auto text = tgwtest::RunXamhost("config check '" + c.dir() + "' 2>&1");
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("mode WEBSERVER, cache 3600 s, CGI URLs NO, preauthentication NO, "
                            "concurrency 8, keep-alive YES"),
              std::string::npos)
        << text.out;
    auto json = tgwtest::RunXamhost("config check --json '" + c.dir() + "'");
    ASSERT_EQ(json.status, 0) << json.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(lines[0]["security"]["concurrency"], 8);
    EXPECT_EQ(lines[0]["repositories"][0]["security"].count("concurrency"), 0u);
    EXPECT_EQ(lines[0]["security"]["keepAlive"], true);

    Collection to;
    auto w = tgwtest::RunXamhost("config write '" + c.dir() + "' --to '" + to.dir() + "' 2>&1");
    ASSERT_EQ(w.status, 0) << w.out;
    ASSERT_EQ(to.read(), 0);
    ASSERT_NE(to.config()->security, nullptr);
    EXPECT_EQ(to.config()->security->concurrency, 8);
    EXPECT_EQ(to.config()->security->keepAlive, 1);

    c.setConfig("security {\n    concurrency 65\n}\n");
    auto bad = tgwtest::RunXamhost("config check '" + c.dir() + "' 2>&1");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("concurrency 65 is out of range: 1 to 64"), std::string::npos)
        << bad.out;
}

TEST(XamhostConfig, WriteGoesThroughTheWriter) {
    Collection c;
    auto w = tgwtest::RunXamhost("config write '" + kSample + "' --to '" + c.dir() + "' 2>&1");
    ASSERT_EQ(w.status, 0) << w.out;
    EXPECT_EQ(listDir(c.dir()), std::vector<std::string>{"tgwhttp.cfg"});
    ASSERT_EQ(c.read(), 0);
    EXPECT_EQ(c.config()->repositoryCount, 3);
    EXPECT_STREQ(c.config()->proxyPassword, "crawl-Pass 2");
    EXPECT_EQ(c.config()->retries, 2) << "kept by the writer";

    // A directory that cannot take the file: exit 1, nothing left behind.
    auto bad =
        tgwtest::RunXamhost("config write '" + kSample + "' --to '" + c.dir() + "/missing' 2>&1");
    EXPECT_EQ(bad.status, 1) << bad.out;
}

// config write in place, as a user runs it again and again: each write
// keeps the file it replaces as the next numbered backup (tgwhttp.cfg.~N~,
// one above the highest there), never overwrites one, and config check
// shows the same settings before and after.
TEST(XamhostConfig, WriteInPlaceKeepsNumberedBackups) {
    const std::string original = readFile(kSample + "/tgwhttp.cfg");
    Collection c;
    c.setConfig(original);
    writeFile(c.dir() + "/cookie-urls.txt", readFile(kSample + "/cookie-urls.txt"));
    // What config check shows, without the line that names the file.
    auto shown = [&c]() {
        auto r = tgwtest::RunXamhost("config check --json '" + c.dir() + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
        return lines.empty() ? nlohmann::json() : lines[0];
    };
    const nlohmann::json before = shown();
    ASSERT_EQ(before["repositories"][0]["cookies"]["cookieUrls"], 2);
    const struct {
        const char *made;   // the backup that the write names
        const char *plant;  // a file put there before the write, or null
        const char *kept;   // a backup whose text must be the original's
    } kWrites[] = {
        {"tgwhttp.cfg.~1~", nullptr, "tgwhttp.cfg.~1~"},
        {"tgwhttp.cfg.~2~", nullptr, "tgwhttp.cfg.~1~"},
        // Gaps and other names do not count; the highest number does.
        {"tgwhttp.cfg.~8~", "tgwhttp.cfg.~7~", "tgwhttp.cfg.~1~"},
        {"tgwhttp.cfg.~9~", "tgwhttp.cfg.~x~", "tgwhttp.cfg.~1~"},
    };
    for (const auto &w : kWrites) {
        SCOPED_TRACE(w.made);
        if (w.plant != nullptr) writeFile(c.dir() + "/" + w.plant, "planted\n");
        const std::string replaced = readFile(c.cfgPath());
        auto r = tgwtest::RunXamhost("config write --json '" + c.dir() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0]["backup"], c.dir() + "/" + w.made) << r.out;
        EXPECT_EQ(readFile(c.dir() + "/" + w.made), replaced);
        EXPECT_EQ(readFile(c.dir() + "/" + w.kept), original);
        if (w.plant != nullptr) {
            EXPECT_EQ(readFile(c.dir() + "/" + w.plant), "planted\n");
        }
        nlohmann::json after = shown();
        EXPECT_EQ(after["repositories"], before["repositories"]);
        after["configuration"] = before["configuration"];
        EXPECT_EQ(after, before) << after.dump(2);
    }
    // The file that holds the proxy's credentials is its owner's alone.
    struct stat st;
    ASSERT_EQ(stat(c.cfgPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // In text: the backup named, with the word that the comments are in it.
    auto text = tgwtest::RunXamhost("config write '" + c.dir() + "' 2>&1");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("the old file, with its comments, is " + c.cfgPath() + ".~10~"),
              std::string::npos)
        << text.out;
}

}  // namespace
