// SPDX-License-Identifier: Apache-2.0
// The secrets table through xamhost: one row per place a secret can sit
// (URL user information, Basic credentials answered for a challenge, proxy
// credentials, a cookie the server sets, a login cookie credential, the
// configuration's proxy password, a sign-on at a login page, a sign-on from
// a credential file stored by cred add; the check holds the cookie credential
// without sending it), each run traced (-v: the trace messages
// and the plug-in's level-2 log lines) with its own log directory. Neither
// the secret nor its Base64 form may appear on stdout, stderr or in any log
// file, while the header names that carried it do; every log file and a
// stored credential file are 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/credentials.h"
#include "run_command.h"
#include "script_peer.h"
#include "temp_dir.h"
#include "toscore/tos.h"

namespace {

namespace fs = std::filesystem;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

std::string Base64(const std::string &text) {
    char *b = ht_uuencode(text.c_str());
    std::string s = b != nullptr ? b : "";
    TosHeapFree(nullptr, b);
    return s;
}

TEST(XamhostSecrets, NoSecretInAnyOutputOrLogOfATracedRun) {
    tgwtest::TempDir temp;
    ASSERT_TRUE(temp.Make("tgwxsecret-"));
    const std::string dir = temp.path();
    const char kChallenge[] =
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Docs\"\r\n\r\n";
    struct Row {
        const char *name;
        std::vector<PeerReply> replies;
        std::string args;                  // after "xamhost"; $PEER is the peer's URL base
        std::string config;                // the collection's tgwhttp.cfg, when the row has one
        std::vector<std::string> secrets;  // with their Base64 forms where they travel so
        std::vector<std::string> shown;    // texts that must be there
        std::string wire;                  // what the peer must have received
        std::string password = "";         // in TGW_PW for --password-env
        std::string setup = "";            // an xamhost command run first, its output checked too
        std::string privateFile = "";      // a file the row makes that must be 0600
    };
    const std::string login =
        "repository \"r\" {\n  url \"^$PEER/\"\n  loginURL \"$PEER/login\"\n  security {\n"
        "    mode WEBSERVER\n  }\n}\nsecurity {\n  usePreauthentication YES\n}\n";
    const PeerReply loggedIn =
        PeerReply::Http("HTTP/1.0 200 OK\r\nSet-Cookie: s=1; path=/\r\nContent-Length: 0\r\n\r\n");
    const std::vector<Row> rows = {
        {"URL user information",
         {PeerReply::Http("HTTP/1.0 200 OK\r\n\r\ndoc")},
         "get -v http://alice:UrlPass-7q@$HOSTPORT/doc",
         "",
         {"UrlPass-7q", Base64("alice:UrlPass-7q")},
         {"Authorization: Basic"},
         "Authorization: Basic " + Base64("alice:UrlPass-7q")},
        {"Basic credentials answered for a challenge",
         {PeerReply::Http(kChallenge), PeerReply::Http("HTTP/1.0 200 OK\r\n\r\ndoc")},
         "get -v -i --user bob --password CbPass-9x $PEER/doc",
         "",
         {"CbPass-9x", Base64("bob:CbPass-9x")},
         {"Authorization: Basic"},
         "Authorization: Basic " + Base64("bob:CbPass-9x")},
        {"proxy credentials",
         {PeerReply::Http("HTTP/1.0 200 OK\r\n\r\ndoc")},
         "get -v http://docs.example/doc --proxy $HOSTPORT --proxy-user pu --proxy-password "
         "PxPass-3k",
         "",
         {"PxPass-3k", Base64("pu:PxPass-3k")},
         {"Proxy-Authorization: Basic"},
         "Proxy-Authorization: Basic " + Base64("pu:PxPass-3k")},
        {"a cookie the server sets",
         {PeerReply::Http("HTTP/1.0 200 OK\r\nSet-Cookie: sid=SessCookie-2b; path=/\r\n\r\ndoc")},
         "get -v -i $PEER/doc",
         "",
         {"SessCookie-2b"},
         {"Set-Cookie"},
         ""},
        {"a login cookie credential",
         {PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")},
         "check -v $DIR $PEER/a --cookie-credential login=LoginCookie-4c",
         "repository \"r\" {\n  url \"^$PEER/\"\n}\n",
         {"LoginCookie-4c"},
         {"Sending header:"},
         ""},
        {"the configuration's proxy password",
         {},
         "config check -v $DIR",
         "proxy \"127.0.0.1\" 1 {\n  proxyAuth \"crawler\" \"CfgPass-5m\"\n}\n",
         {"CfgPass-5m", Base64("crawler:CfgPass-5m")},
         {},
         ""},
        {"a sign-on at a login page",
         {PeerReply::Http(kChallenge), loggedIn},
         "signon -v $DIR --user alice --password-env TGW_PW",
         login,
         {"SoPass-6d", Base64("alice:SoPass-6d")},
         {"Authorization: Basic", "status 0  module"},
         "Authorization: Basic " + Base64("alice:SoPass-6d"),
         "SoPass-6d"},
        {"a sign-on from a stored credential file",
         {PeerReply::Http(kChallenge), loggedIn},
         "signon -v $DIR --user carol --cred-file $DIR/creds",
         login,
         {"CfPass-8w", Base64("carol:CfPass-8w")},
         {"Authorization: Basic", "status 0  module"},
         "Authorization: Basic " + Base64("carol:CfPass-8w"),
         "CfPass-8w",
         "cred add $DIR/creds --collection $DIR --repository r --user carol --password-env TGW_PW",
         "$DIR/creds"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptPeer peer;
        ASSERT_TRUE(peer.Start(row.replies)) << peer.error();
        const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
        auto expand = [&](std::string s) {
            for (const auto &[from, to] :
                 {std::pair<std::string, std::string>{"$HOSTPORT", hostPort},
                  {"$PEER", "http://" + hostPort},
                  {"$DIR", dir}}) {
                for (size_t at; (at = s.find(from)) != std::string::npos;)
                    s.replace(at, from.size(), to);
            }
            return s;
        };
        const std::string logs = dir + "/logs";
        fs::remove_all(logs);
        fs::create_directories(logs);
        if (!row.config.empty()) std::ofstream(dir + "/tgwhttp.cfg") << expand(row.config);
        auto xamhost = [&](const std::string &args) {
            return tgwtest::RunXamhost(
                expand(args) + " 2>&1",
                {{"TGW_PW", row.password}, {"TDIAG_LOG_DIR", logs}, {"TDIAG_LOG_LEVEL", "2"}});
        };
        std::string all;
        if (!row.setup.empty()) {
            const auto r = xamhost(row.setup);
            EXPECT_EQ(r.status, 0) << r.out;
            all += r.out;
        }
        const auto r = xamhost(row.args);
        EXPECT_NE(r.status, -1) << r.out;
        all += r.out;
        if (!row.privateFile.empty()) {
            struct stat st;
            ASSERT_EQ(stat(expand(row.privateFile).c_str(), &st), 0) << row.privateFile;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << row.privateFile;
        }
        for (const auto &entry : fs::recursive_directory_iterator(logs)) {
            if (!entry.is_regular_file()) continue;
            struct stat st;
            ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        if (!row.wire.empty()) {
            ASSERT_GE(peer.Accepted(), 1u);
            std::string received;
            for (size_t i = 0; i < peer.Accepted(); i++)
                received += peer.Received(i);
            EXPECT_NE(received.find(row.wire), std::string::npos)
                << "the secret did not go over the wire\n"
                << received;
        }
        for (const std::string &text : row.shown)
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        for (const std::string &secret : row.secrets)
            EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
    }
}

}  // namespace
