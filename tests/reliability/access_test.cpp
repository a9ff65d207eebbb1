// SPDX-License-Identifier: Apache-2.0
// Access decisions fail closed: for documents of a secured repository, every
// way the web server's answer can go wrong (no server, a stall past the
// time-out, a 500, a reset, a close inside the head, a reply that is no HTTP,
// a TLS handshake with a server that speaks none, a login that has expired,
// a redirect to the login page) leaves the document out of the result set,
// in WEBSERVER mode with the user's access cache and in DOCUMENT mode, and
// the cache never records a grant from such an answer; after a failed
// request (no answer, or one that is no refusal) the next check asks again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "script_peer.h"
#include "signed_on.h"
#include "stream_fixture.h"
#include "tgwhttp/http.h"
#include "xam_security.h"

namespace {

using Clock = std::chrono::steady_clock;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

class FailClosed : public tgwtest::StreamHost {
  protected:
    FailClosed() : StreamHost(kRegisterOwnModule) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
};

// A port nothing listens on: one the peer had and gave back.
uint16_t ClosedPort() {
    ScriptPeer gone;
    EXPECT_TRUE(gone.Start({})) << gone.error();
    const uint16_t port = gone.port();
    gone.Stop();
    return port;
}

TEST_F(FailClosed, NoFaultOfTheServerLetsADocumentPass) {
    struct Row {
        const char *name;
        bool https;  // the document URL is https on a server that speaks plain HTTP
        bool down;   // nothing listens on the port
        PeerReply reply;
        bool again = false;  // the next check asks the server again (no answer is kept)
    };
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\n";
    const std::vector<Row> rows = {
        {"server down", false, true, {}},
        {"stall past the time-out", false, false, PeerReply().ReadRequest().Stall()},
        {"stall after part of the head", false, false,
         PeerReply().ReadRequest().Send("HTTP/1.0 200 OK\r\nCont").Stall()},
        {"500", false, false, PeerReply::Http("HTTP/1.0 500 Internal Server Error\r\n\r\n")},
        {"reset", false, false, PeerReply().ReadRequest().Reset()},
        {"reset inside the head", false, false,
         PeerReply().ReadRequest().Send(head.substr(0, 20)).Reset()},
        {"close inside the head", false, false, PeerReply().ReadRequest().Send(head.substr(0, 30))},
        {"close without a byte", false, false, PeerReply::CloseSilently()},
        {"a reply that is no HTTP", false, false, PeerReply::Http("<html>hello</html>\r\n\r\n")},
        {"a status line without a code", false, false, PeerReply::Http("HTTP/1.0 OK\r\n\r\n")},
        {"a code that wraps round to 200", false, false,
         PeerReply::Http("HTTP/1.0 65736 OK\r\n\r\n")},
        {"a signed code", false, false, PeerReply::Http("HTTP/1.0 +200 OK\r\n\r\n")},
        {"a version that is none", false, false, PeerReply::Http("HTTP/1'0 200 OK\r\n\r\n")},
        {"TLS to a server without TLS", true, false, PeerReply::Http("HTTP/1.0 200 OK\r\n\r\n")},
        {"login expired (401)", false, false,
         PeerReply::Http(
             "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n")},
        {"403", false, false, PeerReply::Http("HTTP/1.0 403 Forbidden\r\n\r\n")},
        {"500, then the next check", false, false,
         PeerReply::Http("HTTP/1.0 500 Internal Server Error\r\n\r\n"), true},
        {"server down, then the next check", false, true, {}, true},
    };
    for (const char *mode : {"WEBSERVER", "DOCUMENT"}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(mode) + ": " + row.name);
            ScriptPeer peer;
            peer.SetDefault(row.reply);
            ASSERT_TRUE(peer.Start({})) << peer.error();
            const uint16_t port = row.down ? ClosedPort() : peer.port();
            const std::string base =
                std::string(row.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
            TgwHttpSessionFree(session);
            session = nullptr;
            open("timeout 1\nrepository \"r\" {\n  url \"^" + base +
                 "/\"\n  security {\n    mode " + mode + "\n  }\n}\n");
            CACLTree table;
            ASSERT_EQ(table.Init(nullptr), 0);
            tgwtest::SignedOn s;
            XamUser *user = tgwtest::SignOn(session, 0, &table, &s);
            XamDocSet *set = nullptr;
            ASSERT_EQ(XamDocSetNew(&set), 0);
            for (const char *path : {"/a", "/b?q"}) {
                uint32_t id = 0;
                ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
                ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", (base + path).c_str()), 0);
            }
            uint8_t bitmap[2] = {0, 0};
            TgwSecurityCheckDocsArg a{};
            a.size = sizeof a;
            a.version = XAM_VERSION;
            a.docCount = 2;
            a.bitmap = bitmap;
            a.docSet = reinterpret_cast<uintptr_t>(set);
            const auto start = Clock::now();
            const int16_t status = TgwHttpSecurityCheckDocs(session, user, &a);
            const auto seconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                    .count() /
                1000.0;
            EXPECT_EQ(status, 0);
            EXPECT_EQ(bitmap[0] & 3, 0) << "a document passed";
            // The configured time-out of one second gives reads two; no wait
            // goes past them.
            EXPECT_LT(seconds, 5.0);
            EXPECT_NE(s.cache.HasAccess(nullptr, 1, (base + "/other").c_str()), kCacheGranted);
            if (row.again) {
                // One document without a query, which a kept answer would serve.
                XamDocSet *one = nullptr;
                uint32_t id = 0;
                ASSERT_EQ(XamDocSetNew(&one), 0);
                ASSERT_EQ(XamDocSetAddDoc(one, &id), 0);
                ASSERT_EQ(XamDocSetSetField(one, id, "XamTgwKey", (base + "/a").c_str()), 0);
                a.docCount = 1;
                a.docSet = reinterpret_cast<uintptr_t>(one);
                bitmap[0] = 0;
                session->context->traceFlags |= 64;
                recorder.Clear();
                EXPECT_EQ(TgwHttpSecurityCheckDocs(session, user, &a), 0);
                EXPECT_EQ(bitmap[0] & 1, 0);
                EXPECT_NE(recorder.All().find("Access not granted: "), std::string::npos)
                    << "the server was not asked again\n"
                    << recorder.All();
                XamDocSetFree(one);
            }
            XamDocSetFree(set);
            XamUserFree(user);
        }
    }
}

}  // namespace
