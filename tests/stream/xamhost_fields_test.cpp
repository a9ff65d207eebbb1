// SPDX-License-Identifier: Apache-2.0
// `xamhost stream` over http with a cookie credential, `xamhost fields`,
// `xamhost schema` and `xamhost exists` against a collection whose
// repository covers a scripted loopback web server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

class XamhostFields : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("tgwxfld-"));
        dir = temp_.path();
    }
    // A collection with a repository of the gateway's own module for each port.
    void collection(const std::vector<uint16_t> &ports) {
        std::ofstream out(dir + "/tgwhttp.cfg");
        for (uint16_t port : ports)
            out << "repository \"peer" << port << "\" {\n  url \"^http://127.0.0.1:" << port
                << "/\"\n}\n";
        out << "timeout 5\nheader \"X-Crawler: test\"\n";
    }
    std::string run(const std::string &command, const std::string &collectionDir,
                    const std::string &args) {
        return tgwtest::XamhostCommand(command + " '" + collectionDir + "' " + args);
    }
    std::string url(uint16_t port, const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    tgwtest::TempDir temp_;
    std::string dir;
};

TEST_F(XamhostFields, StreamOverHttpWithACookieCredentialMasksCookieValues) {
    const std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: sess=topsecret\r\n"
        "Content-Length: 2\r\n\r\nhi";
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(reply), PeerReply::Http(reply)})) << peer.error();
    collection({peer.port()});
    const std::string args =
        "'" + url(peer.port(), "/doc.txt") + "' --cookie-credential sid=42 --json";
    auto r = tgwtest::RunCommand(run("stream", dir, args));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(peer.Received(0).find("\r\nCookie: sid=42\r\n"), std::string::npos)
        << peer.Received(0);
    EXPECT_EQ(r.out.find("topsecret"), std::string::npos) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    bool headers = false;
    for (auto &l : lines)
        if (l.at("type") == "field" && l.at("name") == "HTTP_HEADERS") headers = true;
    EXPECT_TRUE(headers) << r.out;
    EXPECT_EQ(lines.back().at("status"), 0);

    r = tgwtest::RunCommand(run("stream", dir, args + " --show-secrets"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("topsecret"), std::string::npos) << r.out;
}

TEST_F(XamhostFields, FieldsAndSchemaLines) {
    auto r = tgwtest::RunCommand(
        run("fields", kSample, "webdocs/pages/welcome.html Size mime-type DOC --json"));
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    const auto size = std::filesystem::file_size(kSample + "/pages/welcome.html");
    EXPECT_EQ(lines[0], (nlohmann::json{{"type", "column"},
                                        {"name", "Size"},
                                        {"found", true},
                                        {"columnType", 3},
                                        {"flags", 4},
                                        {"form", 2},
                                        {"size", 50},
                                        {"id", 3},
                                        {"value", size}}));
    EXPECT_EQ(lines[1].at("value"), "text/html");
    EXPECT_EQ(lines[1].at("name"), "mime-type");
    EXPECT_EQ(lines[2].at("found"), false);
    EXPECT_TRUE(lines[2].at("value").is_null());
    EXPECT_EQ(lines[3].at("status"), 0);

    r = tgwtest::RunCommand(run("fields", kSample, "webdocs/pages/missing.html Size --json"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tgwtest::JsonLines(r.out).back().at("status"), -26) << r.out;

    r = tgwtest::RunCommand(run("schema", kSample, "--json"));
    ASSERT_EQ(r.status, 0) << r.out;
    lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 15u) << r.out;
    EXPECT_EQ(lines[5], (nlohmann::json{{"type", "column"},
                                        {"name", "Modified"},
                                        {"columnType", 4},
                                        {"flags", 4},
                                        {"form", 2},
                                        {"size", 50},
                                        {"id", 7}}));
    EXPECT_EQ(lines[13].at("name"), "tlang");
    EXPECT_EQ(lines[14].at("status"), 0);
}

// "_SECURITY" is the number its column points to: the challenge bit of a
// document whose server asked for (and got) a signed-on user's credentials,
// 0 for a local file.
TEST_F(XamhostFields, SecurityFieldIsTheNumber) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: "
                                            "Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"),
                            PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi")}))
        << peer.error();
    collection({peer.port()});
    const struct {
        std::string collection, key, user;
        uint32_t value;
    } rows[] = {
        {dir, url(peer.port(), "/challenged"), " --user alice --password secret", 0x40000000u},
        {kSample, "webdocs/pages/welcome.html", "", 0},
    };
    for (const auto &row : rows) {
        auto r = tgwtest::RunCommand(
            run("fields", row.collection, "'" + row.key + "' _SECURITY --json" + row.user));
        ASSERT_EQ(r.status, 0) << r.out;
        auto lines = tgwtest::JsonLines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0].at("value"), row.value) << r.out;
    }
}

TEST_F(XamhostFields, ExistsStatuses) {
    ScriptPeer denying, peer;
    denying.SetDefault(
        PeerReply::Http("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                        "Content-Length: 0\r\n\r\n"));
    peer.SetDefault(PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(denying.Start({})) << denying.error();
    ASSERT_TRUE(peer.Start({})) << peer.error();
    collection({denying.port(), peer.port()});
    const uint16_t closed = tgwtest::UnusedLoopbackPort();
    const struct {
        std::string key;
        int status, exit;
    } rows[] = {
        {url(denying.port(), "/refused"), -81, 1},
        {url(peer.port(), "/granted"), 0, 0},
        {url(closed, "/nobody"), -2, 1},
    };
    for (const auto &row : rows) {
        auto r = tgwtest::RunCommand(run("exists", dir, "'" + row.key + "' --json"));
        EXPECT_EQ(r.status, row.exit) << row.key << "\n" << r.out;
        auto lines = tgwtest::JsonLines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().at("status"), row.status) << row.key << "\n" << r.out;
    }
    // The HEAD request carries the configured header as a line of its own.
    EXPECT_NE(peer.Received(0).find("\r\nX-Crawler: test\r\n"), std::string::npos)
        << peer.Received(0);
}

}  // namespace
