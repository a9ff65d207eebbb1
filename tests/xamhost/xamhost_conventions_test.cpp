// The conventions of xamhost, each as a table of command lines run through
// the built program: every command fails with exit 1 and a message when its
// standard output cannot be written; the plug-in's URL parser is the one
// judge of a URL on the command line.
#include <gtest/gtest.h>

#include <string>

#include "run_command.h"
#include "script_peer.h"

namespace {

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";

// Standard output on a full device: every command, also --help and
// --version, ends with exit 1 and names the reason on stderr.
TEST(XamhostOutput, AFullStandardOutputFailsTheCommand) {
    const std::string sample = "'" + kSample + "'";
    const char *const kLines[] = {
        "--version",
        "--help",
        "help get",
        "get --help",
        "plugin",
        "plugin --json",
        "config check SAMPLE",
        "config check --json SAMPLE",
        "info SAMPLE",
        "schema --json SAMPLE",
        "stream --json SAMPLE webdocs/pages/welcome.html",
    };
    for (const char *line : kLines) {
        std::string args = line;
        const size_t at = args.find("SAMPLE");
        if (at != std::string::npos) args.replace(at, 6, sample);
        // stderr to the pipe, stdout to the full device.
        const tgwtest::CommandResult r = tgwtest::RunXamhost(args + " 2>&1 >/dev/full");
        EXPECT_EQ(r.status, 1) << line << "\n" << r.out;
        EXPECT_NE(r.out.find("xamhost: cannot write standard output: No space left on device"),
                  std::string::npos)
            << line << "\n"
            << r.out;
        // The same line with a working output succeeds.
        EXPECT_EQ(tgwtest::RunXamhost(args + " >/dev/null 2>&1").status, 0) << line;
    }
}

// A URL or proxy that the plug-in's parser refuses is a usage error (2)
// with a message that says so, and nothing is fetched: a port outside 1 to
// 65535 never reaches another port.
TEST(XamhostUrls, TheParserIsTheOneCheck) {
    tgwtest::ScriptPeer peer;
    ASSERT_TRUE(peer.Start({tgwtest::PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nbody")}))
        << peer.error();
    const std::string port = std::to_string(peer.port());
    const struct {
        std::string args;
        int status;
        std::string says;
    } kCases[] = {
        {"get http://127.0.0.1:" + port + "+65536/", 2, "malformed URL"},
        {"get http://127.0.0.1:" + std::to_string(peer.port() + 65536) + "/", 2, "malformed URL"},
        {"get http://127.0.0.1:0/", 2, "malformed URL"},
        {"get http://127.0.0.1:-" + port + "/", 2, "malformed URL"},
        {"get http:/127.0.0.1/", 2, "malformed URL"},
        {"get 127.0.0.1:" + port + "/", 2, "unsupported scheme '127.0.0.1'"},
        {"get ftp://127.0.0.1:" + port + "/", 2, "unsupported scheme 'ftp'"},
        {"get mailto:someone", 2, "unsupported scheme 'mailto'"},
        {"get --proxy 127.0.0.1:" + port + "0000 http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy 127.0.0.1:0 http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy http://127.0.0.1/ http://127.0.0.2/", 2, "--proxy wants HOST:PORT"},
        {"get --proxy http://u:p@127.0.0.1:" + port + "/ http://127.0.0.2/", 2,
         "--proxy wants HOST:PORT"},
        // What the parser takes goes out.
        {"get http://127.0.0.1:" + port + "/ok", 0, "body"},
    };
    for (const auto &c : kCases) {
        const tgwtest::CommandResult r = tgwtest::RunXamhost(c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        if (c.status == 2) {
            EXPECT_EQ(r.out.rfind("xamhost: ", 0), 0u) << r.out;
        }
    }
    peer.Stop();
    EXPECT_EQ(peer.Accepted(), 1u) << "only the last line reached the server";
}

}  // namespace
