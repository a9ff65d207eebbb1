// SPDX-License-Identifier: Apache-2.0
// Every path that asks a web server as a user — the stream, the field read,
// DocExist and the result-set check — sees the same answer and sends the
// same user: a fetch redirected to the repository's login URL or its login
// form's page is refused on all of them (never streamed as the document),
// and the configured header and the user's cookie credential go on all of
// them, the configured line first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_peer.h"
#include "stream_fixture.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::SignedOn;

const char kFormPage[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 44\r\n\r\n"
    "<form action=/login><input type=password>\n";

enum Path { kStream, kFieldRead, kDocExist, kDocumentCheck, kWebServerCheck };
const Path kPaths[] = {kStream, kFieldRead, kDocExist, kDocumentCheck, kWebServerCheck};
const char *const kPathNames[] = {"stream", "field read", "DocExist", "DOCUMENT check",
                                  "WEBSERVER check"};

class UserPaths : public tgwtest::SecuredStreamHost {
  protected:
    static std::string base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(UserPaths, TheLoginPageIsNeverTheDocument) {
    struct Row {
        const char *what;
        const char *location;  // where /private/a.html redirects: a path of the peer
        bool form;             // the repository has a login form whose page is /login.html
        bool refused;
    } rows[] = {
        {"the login URL, with a query", "/login?from=a", false, true},
        {"the login form's page", "/login.html", true, true},
        {"the form page of no login form", "/login.html", false, false},
        {"a page below the login URL", "/login/next", true, false},
    };
    for (const Row &row : rows) {
        for (Path path : kPaths) {
            SCOPED_TRACE(std::string(row.what) + ", " + kPathNames[path]);
            ScriptPeer peer;
            peer.SetDefault(PeerReply::Http(kFormPage));
            ASSERT_TRUE(peer.Start({})) << peer.error();
            const std::string at = base(peer.port());
            peer.Add(PeerReply::Http("HTTP/1.0 302 Found\r\nLocation: " + at + row.location +
                                     "\r\n\r\n"));
            const std::string form = "  loginForm {\n    formURL \"" + at +
                                     "/login.html\"\n    userField \"u\"\n"
                                     "    passwordField \"p\"\n  }\n";
            open("repository \"r\" {\n  url \"127\\.0\\.0\\.1:" + std::to_string(peer.port()) +
                 "/\"\n  loginURL \"" + at + "/login\"\n" + (row.form ? form : "") +
                 "  security {\n    mode " + (path == kWebServerCheck ? "WEBSERVER" : "DOCUMENT") +
                 "\n  }\n}\n");
            // The key carries a password of its own, which no message shows.
            const std::string key =
                "http://op:hush@127.0.0.1:" + std::to_string(peer.port()) + "/private/a.html";
            const std::string message =
                "URL: http://op:***@127.0.0.1:" + std::to_string(peer.port()) +
                "/private/a.html was redirected to the login page: the "
                "user must sign on";
            recorder.Clear();
            switch (path) {
                case kStream: {
                    tgwtest::Streamed s = stream(key.c_str());
                    EXPECT_EQ(s.status, row.refused ? kXamAccessRefused : 0) << recorder.All();
                    EXPECT_EQ(s.content,
                              row.refused ? "" : "<form action=/login><input type=password>\n");
                    EXPECT_EQ(recorder.Count(kTgwMsgError, message), row.refused ? 1u : 0u)
                        << recorder.All();
                    EXPECT_EQ(recorder.All().find("hush"), std::string::npos) << recorder.All();
                    break;
                }
                case kFieldRead: {
                    TgwFieldReadResult *result = nullptr;
                    EXPECT_EQ(fieldRead(key, &result), row.refused ? kXamAccessRefused : 0);
                    EXPECT_EQ(result == nullptr, row.refused);
                    EXPECT_EQ(recorder.Count(kTgwMsgError, message), row.refused ? 1u : 0u)
                        << recorder.All();
                    if (result != nullptr) {
                        EXPECT_EQ(TgwHttpDocFieldReadFree(result), 0);
                    }
                    break;
                }
                case kDocExist:
                    EXPECT_EQ(exists(key), row.refused ? kXamAccessRefused : 0);
                    break;
                case kDocumentCheck:
                    EXPECT_EQ(passes(key, nullptr), !row.refused);
                    break;
                case kWebServerCheck: {
                    SignedOn s;
                    XamUser *user = tgwtest::SignOn(session, 0, &table_, &s);
                    EXPECT_EQ(passes(key, user), !row.refused);
                    // The login page is the server's answer: the user is refused.
                    EXPECT_EQ(s.cache.HasAccess(nullptr, 1, (at + "/other").c_str()),
                              row.refused ? kCacheDenied : kCacheGranted);
                    XamUserFree(user);
                    break;
                }
            }
            EXPECT_EQ(peer.Accepted(), 2u) << "the document and the page it redirects to";
            TgwHttpSessionFree(session);
            session = nullptr;
        }
    }
}

// The request head of each path for a user with a cookie credential: the
// configured header first, then the stream's out-of-band lines, then the
// cookie. Without the repository's module in the host no path has a
// certificate, so none sends the cookie.
TEST_F(UserPaths, OneUserWithTheSameLinesOnEveryPath) {
    struct Row {
        const char *what;
        const char *configured;  // the `header` setting, or null
        bool moduleKnown;
        const char *lines;  // what every path's head carries after the client's own lines
    } rows[] = {
        {"configured header and cookie", "X-Crawler: t", true,
         "X-Crawler: t\r\nCookie: sid=42\r\n"},
        {"cookie alone", nullptr, true, "Cookie: sid=42\r\n"},
        {"module unknown to the host", "X-Crawler: t", false, "X-Crawler: t\r\n"},
    };
    const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    for (const Row &row : rows) {
        for (Path path : {kStream, kFieldRead, kDocExist, kDocumentCheck}) {
            SCOPED_TRACE(std::string(row.what) + ", " + kPathNames[path]);
            if (!row.moduleKnown) TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, nullptr);
            ScriptPeer peer;
            peer.SetDefault(PeerReply::Http(kOk));
            ASSERT_TRUE(peer.Start({})) << peer.error();
            open("repository \"r\" {\n  url \"^" + base(peer.port()) + "/\"\n}\n" +
                 (row.configured != nullptr ? "header \"" + std::string(row.configured) + "\"\n"
                                            : ""));
            XamUser *user = newUser();
            ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0), "sid",
                                          "42"),
                      0);
            const std::string key = base(peer.port()) + "/doc";
            switch (path) {
                case kStream:
                    EXPECT_EQ(streamAs(user, key).status, 0) << recorder.All();
                    break;
                case kFieldRead: {
                    TgwFieldReadResult *result = nullptr;
                    EXPECT_EQ(fieldRead(key, &result, user), 0) << recorder.All();
                    TgwHttpDocFieldReadFree(result);
                    break;
                }
                case kDocExist:
                    EXPECT_EQ(exists(key, user), 0);
                    break;
                default:
                    EXPECT_TRUE(passes(key, user));
                    break;
            }
            const std::string request = peer.Received(0);
            EXPECT_NE(request.find("\r\nAccept: */*\r\n" + std::string(row.lines) + "\r\n"),
                      std::string::npos)
                << request;
            TgwHttpSessionFree(session);
            session = nullptr;
            ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule), 0);
        }
    }

    // The stream's out-of-band lines go between the configured line and the cookie.
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kOk));
    ASSERT_TRUE(peer.Start({})) << peer.error();
    open("repository \"r\" {\n  url \"^" + base(peer.port()) + "/\"\n}\nheader \"X-Crawler: t\"\n");
    XamUser *user = newUser();
    ASSERT_EQ(XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId(0), "sid", "42"),
              0);
    tgwHttpOOBArgRec oob{};
    memcpy(oob.tag, TGW_OOB_TAG, sizeof oob.tag);
    oob.header = const_cast<char *>("X-A: 1");
    EXPECT_EQ(streamAs(user, base(peer.port()) + "/doc", {}, &oob).status, 0) << recorder.All();
    const std::string request = peer.Received(0);
    EXPECT_NE(request.find("\r\nX-Crawler: t\r\nX-A: 1\r\nCookie: sid=42\r\n\r\n"),
              std::string::npos)
        << request;

    // An empty key names no document: DocExist asks nobody.
    EXPECT_EQ(exists(""), kXamBadArgument);
    EXPECT_EQ(peer.Accepted(), 1u);
}

}  // namespace
