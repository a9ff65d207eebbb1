// SPDX-License-Identifier: Apache-2.0
// Only a real final 2xx status line is a document or a grant. Each row is a
// web server's final answer that the client does not turn into a document
// (a redirect it cannot follow, a relative one that keeps coming back, too
// many hops, a 1xx without final status, 304, 404, 500, a challenge in a
// status line that is none, so no refusal either; a 200 as the control) and
// goes through every path that asks the server as a user: the stream, the
// field read, DocExist, and the result-set check in DOCUMENT and in
// WEBSERVER mode. Nothing but the control passes, nothing else is cached,
// nothing is streamed as content, and the stream's message names the status
// (and the Location of a redirect).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_peer.h"
#include "stream_fixture.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::SignedOn;

struct Row {
    const char *name;
    std::string reply;     // every connection's reply, or empty: a redirect chain
    const char *message;   // what the stream's failure message must contain
    const char *message2;  // and this, or null
    bool document;         // the control
};

class FinalReply : public tgwtest::SecuredStreamHost {
  protected:
    // A peer that plays row: its reply to every connection, or a chain of
    // 21 redirects to new paths of its own.
    void serve(ScriptPeer &peer, const Row &row) {
        if (!row.reply.empty()) {
            peer.SetDefault(PeerReply::Http(row.reply));
            ASSERT_TRUE(peer.Start({})) << peer.error();
            return;
        }
        peer.SetDefault(PeerReply::Http("HTTP/1.0 200 OK\r\n\r\nend of the chain"));
        ASSERT_TRUE(peer.Start({})) << peer.error();
        for (int hop = 1; hop <= 21; hop++)
            peer.Add(PeerReply::Http(
                "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(peer.port()) +
                "/hop" + std::to_string(hop) + "\r\n\r\n"));
    }
    void openFor(uint16_t port, const char *mode) {
        open("repository \"r\" {\n  url \"^http://127.0.0.1:" + std::to_string(port) +
             "/\"\n  security {\n    mode " + mode + "\n  }\n}\n");
    }
};

const Row kRows[] = {
    {"relative 302 that always comes again",
     "HTTP/1.0 302 Found\r\nLocation: /login/?next=/private/a.html\r\nContent-Length: 14\r\n\r\n"
     "the 302's body",
     "requires Redirection", nullptr, false},
    {"302 without Location", "HTTP/1.0 302 Found\r\n\r\nmoved somewhere", "302 Found",
     "without a Location", false},
    {"303 to an unsupported scheme",
     "HTTP/1.0 303 See Other\r\nLocation: ftp://127.0.0.1/x\r\n\r\nelsewhere", "303 See Other",
     "\"ftp://127.0.0.1/x\"", false},
    {"21-hop chain", "", "requires Redirection", nullptr, false},
    {"100 without a final status", "HTTP/1.1 100 Continue\r\n\r\n", "Invalid status code", nullptr,
     false},
    {"304", "HTTP/1.0 304 Not Modified\r\n\r\n", "304 Not Modified", nullptr, false},
    {"404", "HTTP/1.0 404 Not Found\r\n\r\nno such page", "404", nullptr, false},
    {"500", "HTTP/1.0 500 Internal Server Error\r\n\r\nbroken", "500", nullptr, false},
    {"401 challenge in a status line that is none",
     "HTTP/1x0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n",
     "Authorization Failed", nullptr, false},
    {"200 control", "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\ndocument", nullptr, nullptr, true},
};

TEST_F(FinalReply, OnlyAFinal2xxIsADocumentOrAGrant) {
    enum Path { kStream, kFieldRead, kDocExist, kDocumentCheck, kWebServerCheck };
    for (const Row &row : kRows) {
        for (Path path : {kStream, kFieldRead, kDocExist, kDocumentCheck, kWebServerCheck}) {
            SCOPED_TRACE(std::string(row.name) + ", path " + std::to_string(path));
            // A server of its own for each path: a chain is used up by one.
            ScriptPeer peer;
            serve(peer, row);
            openFor(peer.port(), path == kWebServerCheck ? "WEBSERVER" : "DOCUMENT");
            const std::string key =
                "http://127.0.0.1:" + std::to_string(peer.port()) + "/private/a.html";
            recorder.Clear();
            switch (path) {
                case kStream: {
                    tgwtest::Streamed s = stream(key.c_str());
                    EXPECT_EQ(s.status, row.document ? 0 : kXamFailed) << recorder.All();
                    EXPECT_EQ(s.content, row.document ? "document" : "");
                    if (row.document) break;
                    const std::string all = recorder.All();
                    EXPECT_NE(all.find(std::string("2 ") + "HTTP"), std::string::npos) << all;
                    EXPECT_NE(all.find(row.message), std::string::npos) << all;
                    if (row.message2 != nullptr) {
                        EXPECT_NE(all.find(row.message2), std::string::npos) << all;
                    }
                    break;
                }
                case kFieldRead: {
                    TgwFieldReadResult *result = nullptr;
                    EXPECT_EQ(fieldRead(key, &result), row.document ? 0 : kXamFailed);
                    if (row.document) {
                        ASSERT_NE(result, nullptr);
                        EXPECT_EQ(result->values[0], 8u);
                        EXPECT_EQ(TgwHttpDocFieldReadFree(result), 0);
                    } else {
                        EXPECT_EQ(result, nullptr);
                        EXPECT_NE(recorder.All().find(row.message), std::string::npos)
                            << recorder.All();
                    }
                    break;
                }
                case kDocExist:
                    EXPECT_EQ(exists(key), row.document ? 0 : kXamFailed);
                    break;
                case kDocumentCheck:
                    EXPECT_EQ(passes(key, nullptr), row.document);
                    break;
                case kWebServerCheck: {
                    SignedOn s;
                    XamUser *user = tgwtest::SignOn(session, 0, &table_, &s);
                    EXPECT_EQ(passes(key, user), row.document);
                    // Only the server's own answer is kept; these are none.
                    EXPECT_EQ(s.cache.HasAccess(nullptr, 1, key.c_str()),
                              row.document ? kCacheGranted : kCacheUnknown);
                    XamUserFree(user);
                    break;
                }
            }
            TgwHttpSessionFree(session);
            session = nullptr;
        }
    }
}

}  // namespace
