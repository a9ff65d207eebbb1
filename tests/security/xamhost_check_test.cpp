// SPDX-License-Identifier: Apache-2.0
// xamhost check against a scripted loopback web server: one line per
// document with its verdict, the status line last, the limit, the filter
// mode from the environment, and usage errors.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"

namespace {

// Both replies carry no body, so a verdict can rest only on the status code, 200 or 403.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const char kDenied[] = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

// Gives each test its own collection directory and its own scripted peer. The peer answers 200
// once, from the list passed to Start, and then falls back to the 403 default, so the order in
// which documents are asked for decides which one is allowed.
class XamhostCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("tgwxcheck-"));
        dir_ = temp_.path();
        peer_.SetDefault(tgwtest::PeerReply::Http(kDenied));
        ASSERT_TRUE(peer_.Start({tgwtest::PeerReply::Http(kOk)})) << peer_.error();
        // Written after Start because the url pattern needs the peer's port. Every peer URL falls
        // under "r"; those with /open/ also match "open", whose mode NONE lets them pass without a
        // request. The unnamed stream closes at the end of the statement, so the file is complete
        // before a command reads it.
        std::ofstream(dir_ + "/tgwhttp.cfg")
            << "repository \"r\" {\n  url \"^http://127.0.0.1:" << peer_.port()
            << "/\"\n}\nrepository \"open\" {\n  url \"/open/\"\n  security {\n    mode NONE\n"
               "  }\n}\n";
    }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(peer_.port()) + path;
    }
    std::string command(const std::string &args) const {
        return tgwtest::XamhostCommand("check --json '" + dir_ + "' " + args);
    }
    tgwtest::TempDir temp_;
    std::string dir_;
    tgwtest::ScriptPeer peer_;
};

TEST_F(XamhostCheck, OneLinePerDocumentThenTheStatus) {
    // The empty line between the two entries must not count as a document: two URLs from the
    // arguments and two from the list give four doc lines plus the status.
    std::ofstream(dir_ + "/list") << url("/open/c") << "\n\n" << url("/d") << "\n";
    auto r =
        tgwtest::RunCommand(command(url("/a") + " " + url("/b") + " --file '" + dir_ + "/list'"));
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // /a takes the single 200, /b gets the default 403, /open/c is allowed without using up a
    // reply, and /d gets 403 again. Arguments come before the entries of the list file.
    const bool want[4] = {true, false, true, false};
    const std::string urls[4] = {url("/a"), url("/b"), url("/open/c"), url("/d")};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lines[i]["type"], "doc");
        EXPECT_EQ(lines[i]["index"], i);
        EXPECT_EQ(lines[i]["url"], urls[i]);
        EXPECT_EQ(lines[i]["allowed"], want[i]) << i;
    }
    EXPECT_EQ(lines[4]["type"], "status");
    // A denied document is a result, not a failure: two of the four are refused and the status is
    // still 0.
    EXPECT_EQ(lines[4]["status"], 0);
}

TEST_F(XamhostCheck, LimitAndFilterMode) {
    auto r = tgwtest::RunCommand(
        command(url("/open/1") + " " + url("/open/2") + " " + url("/open/3") + " --limit 2"));
    auto lines = tgwtest::JsonLines(r.out);
    // The document beyond the limit still gets its line, so three URLs with a limit of 2 yield
    // three doc lines and the status.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[2]["allowed"], false);  // not looked at
    EXPECT_EQ(peer_.Accepted(), 0u);

    // Neither URL is under /open/, so with normal checking /x would take the 200 and /y would be
    // denied. Both allowed with no connection accepted shows that the mode bypasses the server.
    r = tgwtest::RunCommand("KELVANE_HTTPGW_FILTER_MODE=1 " + command(url("/x") + " " + url("/y")));
    lines = tgwtest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["allowed"], true);
    EXPECT_EQ(lines[1]["allowed"], true);
    EXPECT_EQ(peer_.Accepted(), 0u);
}

TEST_F(XamhostCheck, UsageErrors) {
    // No document at all, a list file that can't be opened, and a malformed option next to a valid
    // URL, so that only the option can cause the last error. Each must exit with 2, unlike a
    // denial, which exits with 0.
    for (const std::string &args : {std::string(""), std::string("--file /nonexistent/list"),
                                    url("/a") + " --cookie-credential novalue"}) {
        auto r = tgwtest::RunCommand(command(args) + " 2>&1");
        EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    }
}

}  // namespace
