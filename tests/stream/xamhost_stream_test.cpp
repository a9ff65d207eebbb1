// SPDX-License-Identifier: Apache-2.0
// `xamhost stream`: documents of a collection streamed as a host streams
// them, with the token lines of --json, the content on stdout or in -o FILE,
// several keys in turn, and the failures with their statuses and exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_command.h"
#include "temp_dir.h"
#include "test_util.h"

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";
const std::string kWelcome = kSample + "/pages/welcome.html";

std::string stream(const std::string &args) {
    return tgwtest::XamhostCommand("stream '" + kSample + "' " + args);
}

// The "type" of each line, and the lines of one type.
std::vector<std::string> types(const std::vector<nlohmann::json> &lines) {
    std::vector<std::string> out;
    for (auto &l : lines)
        out.push_back(l.at("type"));
    return out;
}

class XamhostStream : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("tgwxstrm-"));
        dir = temp_.path();
    }
    tgwtest::TempDir temp_;
    std::string dir;
};

TEST_F(XamhostStream, ALocalFileAsJsonLinesAndAsContent) {
    const std::string content = tgwtest::FileText(kWelcome);
    ASSERT_FALSE(content.empty());
    auto r = tgwtest::RunCommand(stream("webdocs/pages/welcome.html --json"));
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    const std::vector<std::string> want = {"field", "field", "field", "field", "field", "field",
                                           "field", "field", "chunk", "end",   "status"};
    ASSERT_EQ(types(lines), want) << r.out;
    EXPECT_EQ(lines[0], (nlohmann::json{{"type", "field"},
                                        {"name", "DOC_FN"},
                                        {"kind", 1},
                                        {"value", "webdocs/pages/welcome.html"}}));
    EXPECT_EQ(lines[1].at("value"), "text/html");
    EXPECT_EQ(lines[2].at("kind"), 4);
    EXPECT_TRUE(lines[2].at("value").is_number());
    EXPECT_EQ(lines[7],
              (nlohmann::json{
                  {"type", "field"}, {"name", "Size"}, {"kind", 3}, {"value", content.size()}}));
    EXPECT_EQ(lines[8].at("length"), content.size());
    EXPECT_EQ(lines[10].at("status"), 0);

    // Without --json the content goes to stdout, the listing to stderr.
    r = tgwtest::RunCommand(stream("webdocs/pages/welcome.html 2>'" + dir + "/err'"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, content);
    const std::string err = tgwtest::FileText(dir + "/err");
    EXPECT_NE(err.find("Mime-Type    text/html\n"), std::string::npos) << err;
    EXPECT_NE(err.find("content      " + std::to_string(content.size()) + " bytes in 1 chunk"),
              std::string::npos)
        << err;
}

TEST_F(XamhostStream, SeveralKeysInTurnIntoOneFileOnlyWhenAllStreamed) {
    const std::string out = dir + "/out";
    const std::string copy = kSample + "/cache/copy-0001.txt";
    const std::string keys = "webdocs/pages/welcome.html '" + copy + "'";
    auto r = tgwtest::RunCommand(stream(keys + " --json -o '" + out + "'"));
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              (nlohmann::json{{"type", "document"}, {"key", "webdocs/pages/welcome.html"}}));
    size_t documents = 0, ends = 0;
    for (auto &l : lines) {
        documents += l.at("type") == "document";
        ends += l.at("type") == "end";
    }
    EXPECT_EQ(documents, 2u);
    EXPECT_EQ(ends, 2u);
    EXPECT_EQ(tgwtest::FileText(out), tgwtest::FileText(kWelcome) + tgwtest::FileText(copy));

    // One document that fails leaves the file as it was; the first failure
    // is the status, and the others still stream.
    std::ofstream(out) << "old";
    r = tgwtest::RunCommand(stream("webdocs/pages/gone.html " + keys + " --json -o '" + out + "'"));
    EXPECT_EQ(r.status, 1) << r.out;
    lines = tgwtest::JsonLines(r.out);
    EXPECT_EQ(lines.back().at("status"), -26) << r.out;
    ends = 0;
    for (auto &l : lines)
        ends += l.at("type") == "end";
    EXPECT_EQ(ends, 2u);
    EXPECT_EQ(tgwtest::FileText(out), "old");
}

TEST_F(XamhostStream, FailuresStatusesAndExitCodes) {
    struct Case {
        std::string args;
        int exit;
        int status;  // of the status line (with --json)
    } cases[] = {
        {"webdocs/pages/missing.html --json", 1, -26},
        {"webdocs/pages --json", 1, -145},
        {"http://www.example.com/a.html --json", 1, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        auto r = tgwtest::RunCommand(stream(c.args));
        EXPECT_EQ(r.status, c.exit) << r.out;
        auto lines = tgwtest::JsonLines(r.out);
        EXPECT_EQ(lines.back().at("status"), c.status) << r.out;
    }
    for (const std::string args : {"webdocs/pages/welcome.html --field NOVALUE",
                                   "webdocs/pages/welcome.html --json -o -", ""}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(tgwtest::RunCommand(stream(args + " 2>/dev/null")).status, 2);
    }
    // The missing copy's message (a trace) names the key without its password.
    auto r = tgwtest::RunCommand(
        stream("'http://ann:s3cret@www.example.com/a' --field _Cache_Fn=/nonexistent -v --json "
               "2>/dev/null"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The CACHE_FN: '/nonexistent' does not exist, the url is: "
                         "http://ann:***@www.example.com/a"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
}

}  // namespace
