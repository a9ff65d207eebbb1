// SPDX-License-Identifier: Apache-2.0
// A fixture for the request loop: the shared client fixture, a cookie store
// with its parser and strings table, a context whose error function records
// every report, and helpers for scripted replies and the requests the peer
// received.
#ifndef TGW_TESTS_SERVICE_SERVICE_FIXTURE_H
#define TGW_TESTS_SERVICE_SERVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "client_fixture.h"
#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"
#include "http/http_service.h"
#include "script_peer.h"
#include "test_util.h"

namespace svctest {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

inline std::string Url(uint16_t port, const std::string &path,
                       const std::string &host = "docs.example", const std::string &userinfo = "") {
    return tgwtest::Url("http", userinfo + host, port, path.c_str());
}

// A reply head: status line, the given header lines (each ending in CR LF),
// blank line, then body.
inline PeerReply Reply(const std::string &status, const std::string &headers = "",
                       const std::string &body = "") {
    return PeerReply::Http("HTTP/1.0 " + status + "\r\n" + headers + "\r\n" + body);
}

inline PeerReply Redirect(const std::string &location, const std::string &headers = "") {
    return Reply("302 Found", headers + "Location: " + location + "\r\n");
}

inline PeerReply Document(const std::string &body = "doc") {
    return Reply("200 OK", "Content-Type: text/plain\r\n", body);
}

inline PeerReply Challenge() {
    return Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Docs\"\r\n", "denied");
}

// The request line of a request ("GET /a HTTP/1.0").
inline std::string RequestLine(const std::string &request) {
    return request.substr(0, request.find("\r\n"));
}

// How often text occurs in s.
inline size_t Occurrences(const std::string &s, const std::string &text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
        ++n;
    return n;
}

// Credentials handed out by the callback, and what it was asked.
struct Login {
    bool give = true;
    std::string user = "u", password = "p";
    int calls = 0;
    std::string realm = "(null)";

    static uint8_t Func(void *arg, const char *, uint16_t, const char *realm, char *user,
                        uint16_t userSize, char *password, uint16_t passwordSize) {
        auto *self = static_cast<Login *>(arg);
        ++self->calls;
        self->realm = realm != nullptr ? realm : "(null)";
        if (!self->give) return 1;
        snprintf(user, userSize, "%s", self->user.c_str());
        snprintf(password, passwordSize, "%s", self->password.c_str());
        return 0;
    }
};

class Service : public tgwtest::ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(strings_.Init(nullptr), 0);
        ASSERT_EQ(store_.Init(nullptr), 0);
        ASSERT_EQ(parser_.Init(nullptr, &strings_), 0);
        app_ = recorder_.App(64, 0);
    }

    // Starts peer on an ephemeral port with an empty script; replies that
    // name the port are added afterwards.
    static uint16_t Listen(ScriptPeer &peer) {
        EXPECT_TRUE(peer.Start({})) << peer.error();
        return peer.port();
    }

    // A call with the context and, when cookies is set, the store.
    HttpError Get(const std::string &url, bool cookies) {
        return cookies ? HttpGet2(url.c_str(), client_, &app_, &store_, &parser_)
                       : HttpGet2(url.c_str(), client_, &app_, nullptr, nullptr);
    }

    CStringsTree strings_;
    CCookieTree store_;
    CHTTPParser parser_;
    tgwtest::Recorder recorder_;
    AppDataStruct app_{};
};

}  // namespace svctest

#endif
