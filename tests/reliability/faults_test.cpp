// SPDX-License-Identifier: Apache-2.0
// The fault table against the scripted peer, through xamhost get: a valid
// reply closed at every byte offset, a reset after the head, stalls after the
// head and in the middle of the body, a body trickled below the time-out, a
// head trickled past it, and a 2 MiB header. Each row: the exit status, the document written whole
// or not at all, and no wait past the time-outs. Then xamhost signon against a login page that is
// down, refuses, redirects to itself or stalls: each row's status and exit code, in time, and no
// certificate that claims success.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.Make("tgw-faults-"));
        dir_ = temp_.path();
    }
    struct Outcome {
        int status;
        std::string out;      // stdout and stderr
        bool wrote;           // the -o file exists
        std::string written;  // its bytes
        double seconds;
    };
    // xamhost get of the peer's /doc, the reply played by reply.
    Outcome Get(const PeerReply &reply) {
        ScriptPeer peer;
        EXPECT_TRUE(peer.Start({reply})) << peer.error();
        const fs::path out = dir_ / "out.bin";
        fs::remove(out);
        const auto start = Clock::now();
        const auto r = tgwtest::RunXamhost(
            "get --connect-timeout 2 --read-timeout 2 -o '" + out.string() +
                "' http://127.0.0.1:" + std::to_string(peer.port()) + "/doc 2>&1",
            {{"TDIAG_LOG_DIR", (dir_ / "logs").string()}});
        Outcome o{r.status, r.out, fs::exists(out), tgwtest::FileText(out),
                  std::chrono::duration<double>(Clock::now() - start).count()};
        return o;
    }
    tgwtest::TempDir temp_;
    fs::path dir_;
};

const std::string kBody = "0123456789abcdefghij";
const std::string kReply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(kBody.size()) + "\r\n\r\n" + kBody;

TEST_F(Faults, AReplyClosedAtEveryByteOffsetIsNeverADocument) {
    for (size_t cut = 0; cut <= kReply.size(); cut++) {
        SCOPED_TRACE("closed after " + std::to_string(cut) + " bytes");
        const Outcome o = Get(PeerReply().ReadRequest().Send(kReply.substr(0, cut)));
        EXPECT_LT(o.seconds, 5.0);
        if (cut == kReply.size()) {
            EXPECT_EQ(o.status, 0) << o.out;
            EXPECT_EQ(o.written, kBody);
        } else {
            EXPECT_EQ(o.status, 1) << o.out;
            EXPECT_TRUE(!o.wrote || o.written.empty()) << o.written;
            EXPECT_NE(o.out.find("xamhost:"), std::string::npos) << o.out;
        }
    }
}

TEST_F(Faults, ResetsStallsTrickleAndAHugeHeader) {
    const size_t head = kReply.size() - kBody.size();
    struct Row {
        const char *name;
        PeerReply reply;
        int status;
        double seconds;
    };
    const std::vector<Row> rows = {
        {"a reset after the head", PeerReply().ReadRequest().Send(kReply.substr(0, head)).Reset(),
         1, 5},
        {"a reset in the middle of the body",
         PeerReply().ReadRequest().Send(kReply.substr(0, head + 5)).Pause(50).Reset(), 1, 5},
        {"a stall before the first byte", PeerReply().ReadRequest().Stall(), 1, 5},
        {"a stall after the head", PeerReply().ReadRequest().Send(kReply.substr(0, head)).Stall(),
         1, 8},
        {"a stall in the middle of the body",
         PeerReply().ReadRequest().Send(kReply.substr(0, head + 5)).Stall(), 1, 8},
        {"a body trickled longer than the time-out, each piece within it",
         PeerReply().ReadRequest().Send(kReply.substr(0, head)).SendInPieces(kBody, 4, 600), 0, 8},
        {"a head trickled longer than the time-out",
         PeerReply().ReadRequest().SendInPieces(kReply, 1, 100), 1, 5},
        {"a 2 MiB header",
         PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\n" +
                                        std::string(2 << 20, 'a').replace(0, 4, "X-A:") +
                                        "\r\n\r\n" + kBody),
         1, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = Get(row.reply);
        EXPECT_EQ(o.status, row.status) << o.out;
        EXPECT_LT(o.seconds, row.seconds);
        if (row.status == 0) {
            EXPECT_EQ(o.written, kBody);
        } else {
            EXPECT_TRUE(!o.wrote || o.written.empty()) << o.written.size() << " bytes written";
        }
    }
}

TEST_F(Faults, SignOnWhenTheLoginPageFails) {
    struct Row {
        const char *name;
        bool listening;  // false: nothing listens on the login page's port
        std::function<PeerReply(const std::string &base)> reply;  // base: the peer's URL base
        int status;  // of the certificate line and of the run
        int exit;
        double seconds;
    };
    const std::string challenge =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Content-Length: 0\r\n\r\n";
    const std::vector<Row> rows = {
        {"the login page down", false, nullptr, -80, 1, 5},
        {"the login page answers 401", true,
         [&](const std::string &) { return PeerReply::Http(challenge); }, -80, 1, 5},
        {"the login page redirects to itself", true,
         [](const std::string &base) {
             return PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + base +
                                    "/login\r\nContent-Length: 0\r\n\r\n");
         },
         -80, 1, 5},
        // Only a final 2xx of the login page signs on: a redirect the client
        // cannot follow and an error page are no answer to the credentials.
        {"the login page redirects without a Location", true,
         [](const std::string &) {
             return PeerReply::Http("HTTP/1.0 302 Found\r\nContent-Length: 0\r\n\r\n");
         },
         -80, 1, 5},
        {"the login page is a 500", true,
         [](const std::string &) {
             return PeerReply::Http("HTTP/1.0 500 Internal Server Error\r\n\r\n");
         },
         -80, 1, 5},
        {"the login page stalls", true,
         [](const std::string &) { return PeerReply().ReadRequest().Stall(); }, -80, 1, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptPeer peer;
        uint16_t port = tgwtest::UnusedLoopbackPort();
        if (row.listening) {
            ASSERT_TRUE(peer.Start({})) << peer.error();
            port = peer.port();
            peer.SetDefault(row.reply("http://127.0.0.1:" + std::to_string(port)));
        }
        ASSERT_NE(port, 0);
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        std::ofstream(dir_ / "tgwhttp.cfg")
            << "repository \"site\" {\n  url \"^" << base << "/\"\n  loginURL \"" << base
            << "/login\"\n  security {\n    mode WEBSERVER\n  }\n}\ntimeout 2\n"
            << "security {\n  usePreauthentication YES\n}\n";
        const auto start = Clock::now();
        const auto r = tgwtest::RunXamhost(
            "signon --json '" + dir_.string() + "' --user alice --password-env TGW_PW 2>&1",
            {{"TGW_PW", "pw"}, {"TDIAG_LOG_DIR", (dir_ / "logs").string()}});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_LT(seconds, row.seconds);
        EXPECT_EQ(r.status, row.exit) << r.out;
        const auto lines = tgwtest::JsonLines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0]["type"], "certificate");
        EXPECT_EQ(lines[0]["status"], row.status);
        // The login failed (0x20), and the certificate is not filled (0x1).
        EXPECT_EQ(lines[0]["flags"].get<int>() & 0x21, 0x20) << r.out;
        EXPECT_EQ(lines[1]["status"], row.status);
        if (row.listening) {
            EXPECT_GE(peer.Accepted(), 1u) << "the login page was not asked";
        }
    }
}

}  // namespace
