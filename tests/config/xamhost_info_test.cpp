// SPDX-License-Identifier: Apache-2.0
// `xamhost info`: the collection opened through the plug-in's driver and
// session as a host opens it. The information record shows the repositories
// as the configuration reader builds them (names, module ids under the
// default module id, identifiers); a missing or broken tgwhttp.cfg ends with
// -31 and the reader's own message; -v shows the session's banners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_support.h"
#include "run_command.h"

using namespace cfgtest;

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

std::string info(const std::string &args) {
    return tgwtest::XamhostCommand("info " + args);
}

// The sample's configuration as the reader builds it with moduleId.
struct Expected {
    std::vector<std::string> names;
    std::vector<int> modules;
    std::vector<uint32_t> ids;
};

Expected readSample(uint16_t moduleId) {
    Expected e;
    Collection c(moduleId);
    c.setConfig(readFile(kSample + "/tgwhttp.cfg"));
    EXPECT_EQ(c.read(), 0);
    for (uint16_t i = 0; c.config() != nullptr && i < c.config()->repositoryCount; i++) {
        const TgwHttpRepository *r = c.config()->repositories[i];
        e.names.push_back(r->name);
        e.modules.push_back(r->securityModuleId);
        e.ids.push_back(r->id);
    }
    return e;
}

TEST(XamhostInfo, PrintsTheSessionRecord) {
    const Expected e = readSample(57332);
    ASSERT_EQ(e.names.size(), 3u);

    auto text = tgwtest::RunCommand(info("'" + kSample + "' 2>&1"));
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("name           Kelvane HTTP Gateway\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("version        3.0\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("repositories   3\n"), std::string::npos) << text.out;
    char line[128];
    for (size_t i = 0; i < e.names.size(); i++) {
        snprintf(line, sizeof line, "  %zu  \"%s\"  module %d  id 0x%08x\n", i + 1,
                 e.names[i].c_str(), e.modules[i], e.ids[i]);
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }
    EXPECT_EQ(text.out.find("***"), std::string::npos) << "banners only with -v";

    auto json = tgwtest::RunCommand(info("--json '" + kSample + "'"));
    ASSERT_EQ(json.status, 0) << json.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    const nlohmann::json &rec = lines[0];
    EXPECT_EQ(rec["type"], "info");
    EXPECT_EQ(rec["name"], "Kelvane HTTP Gateway");
    EXPECT_EQ(rec["version"], "3.0");
    ASSERT_EQ(rec["texts"].size(), 2u);
    EXPECT_EQ(rec["texts"][0], "Kelvane HTTP Gateway");
    EXPECT_FALSE(rec["texts"][1].get<std::string>().empty());
    ASSERT_EQ(rec["repositories"].size(), 3u);
    for (size_t i = 0; i < e.names.size(); i++) {
        EXPECT_EQ(rec["repositories"][i]["name"], e.names[i]);
        EXPECT_EQ(rec["repositories"][i]["moduleId"], e.modules[i]);
        EXPECT_EQ(rec["repositories"][i]["id"], e.ids[i]);
    }
    EXPECT_EQ(lines[1]["status"], 0);
}

// The default module id reaches the reader through SessionNew: 57332 unless
// --module-id says otherwise; with 0 no repository keeps a module.
TEST(XamhostInfo, ModuleIdReachesTheReader) {
    const struct {
        const char *option;
        uint16_t moduleId;
        std::vector<int> modules;
    } cases[] = {
        {"", 57332, {57332, 5, 57332}},
        {"--module-id 7", 7, {57332, 5, 7}},
        {"--module-id 0", 0, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        const Expected e = readSample(c.moduleId);
        EXPECT_EQ(e.modules, c.modules);
        auto r = tgwtest::RunCommand(info(std::string(c.option) + " --json '" + kSample + "'"));
        ASSERT_EQ(r.status, 0) << r.out;
        std::vector<nlohmann::json> lines = tgwtest::JsonLines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        ASSERT_EQ(lines[0]["repositories"].size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(lines[0]["repositories"][i]["moduleId"], c.modules[i]);
            EXPECT_EQ(lines[0]["repositories"][i]["id"], e.ids[i]);
        }
    }
    EXPECT_EQ(tgwtest::RunCommand(info("--module-id 65536 '" + kSample + "' 2>&1")).status, 2);
    EXPECT_EQ(tgwtest::RunCommand(info("2>&1")).status, 2);
}

// No file, and a file with an error on a known line: -31, exit 1, and the
// reader's message (naming the file, and the line) before the status line.
TEST(XamhostInfo, MissingOrBrokenConfiguration) {
    std::string sample = readFile(kSample + "/tgwhttp.cfg");
    size_t at = sample.find("\nretries 2\n");
    ASSERT_NE(at, std::string::npos);
    int line = 2;
    for (size_t i = 0; i < at; i++)
        line += sample[i] == '\n';
    std::string broken = sample;
    broken.replace(at, 11, "\nretries two\n");

    const struct {
        const char *name;
        const std::string *text;  // null: no tgwhttp.cfg
        std::string message;      // what the reader's message holds after the path
    } cases[] = {
        {"missing", nullptr, "tgwhttp.cfg: cannot open"},
        {"broken", &broken, "tgwhttp.cfg:" + std::to_string(line) + ": "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Collection dir;
        if (c.text != nullptr) dir.setConfig(*c.text);

        auto text = tgwtest::RunCommand(info("'" + dir.dir() + "' 2>&1"));
        EXPECT_EQ(text.status, 1) << text.out;
        EXPECT_NE(text.out.find("xamhost: " + dir.dir() + "/" + c.message), std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("status -31"), std::string::npos) << text.out;

        auto json = tgwtest::RunCommand(info("--json '" + dir.dir() + "'"));
        EXPECT_EQ(json.status, 1) << json.out;
        std::vector<nlohmann::json> lines = tgwtest::JsonLines(json.out);
        ASSERT_GE(lines.size(), 2u) << json.out;
        EXPECT_EQ(lines.back()["status"], -31);
        bool found = false;
        for (const nlohmann::json &l : lines)
            found = found || (l["type"] == "message" && l["code"] == 2 &&
                              l["text"].get<std::string>().find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << json.out;
        for (const nlohmann::json &l : lines)
            EXPECT_NE(l["type"], "info") << json.out;
    }
}

// -v: the host session asks for trace messages, and the session's banners
// arrive as code 64 (message lines in JSON, on stderr in text).
TEST(XamhostInfo, TraceShowsTheBanners) {
    const char *const banners[] = {"*** TgwHttpSessionNew (Initialize Collection session) ***",
                                   "*** TgwHttpSessionFree (Free Collection session) ***"};
    auto json = tgwtest::RunCommand(info("-v --json '" + kSample + "' 2>/dev/null"));
    ASSERT_EQ(json.status, 0) << json.out;
    std::vector<nlohmann::json> lines = tgwtest::JsonLines(json.out);
    for (const char *banner : banners) {
        bool found = false;
        for (const nlohmann::json &l : lines)
            found = found || (l["type"] == "message" && l["code"] == 64 && l["text"] == banner);
        EXPECT_TRUE(found) << banner << "\n" << json.out;
    }

    auto text = tgwtest::RunCommand(info("-v '" + kSample + "' 2>&1 >/dev/null"));
    ASSERT_EQ(text.status, 0) << text.out;
    for (const char *banner : banners)
        EXPECT_NE(text.out.find(std::string("xamhost: ") + banner), std::string::npos) << text.out;
    // The level-2 log lines come too, although the driver's set-up of the
    // diagnostics package reads the level afresh.
    EXPECT_NE(text.out.find("xamhost: log 2 ugw_drvr: *** TgwHttpSessionNew"), std::string::npos)
        << text.out;
}

}  // namespace
