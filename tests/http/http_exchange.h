// A fixture for request and reply tests: a client whose test host names
// resolve to 127.0.0.1 through the host cache alone, connected to a scripted
// peer, plus readers for the diagnostics log and the client's texts.
#ifndef TGW_TESTS_HTTP_HTTP_EXCHANGE_H
#define TGW_TESTS_HTTP_HTTP_EXCHANGE_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "http/dncache.h"
#include "http/http.h"
#include "script_peer.h"

namespace tgwtest {

// Makes name resolve to 127.0.0.1 through the cache alone.
inline void Seed(const char *name) {
    hostname_add(htonl(INADDR_LOOPBACK), name, static_cast<int32_t>(strlen(name)));
}

inline std::string Url(const char *scheme, const char *host, uint16_t port,
                       const char *path = "/") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

// A client field as text; "(null)" for a null field.
inline std::string Text(const char *field) {
    return field != nullptr ? field : "(null)";
}

inline std::string Body(const HttpClientRec *client) {
    if (client->body == nullptr) return "(null)";
    return std::string(client->body->data, static_cast<size_t>(client->body->length));
}

// Everything the diagnostics library wrote to channel 4 so far.
inline std::string ChannelLog() {
    const char *dir = getenv("TDIAG_LOG_DIR");  // CTest gives each test its own
    if (dir == nullptr || *dir == '\0') dir = "logs";
    std::ifstream log(std::string(dir) + "/channel4.log");
    std::stringstream all;
    all << log.rdbuf();
    return all.str();
}

class Exchange : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(HttpInit(), HttpErrNone);
        Seed("docs.example");
        Seed("other.example");
    }
    static void TearDownTestSuite() { HttpTerm(); }
    void SetUp() override {
        options_.sslEnabled = 1;
        options_.connectTimeout = 5;
        options_.readTimeout = 5;
        ASSERT_EQ(HttpClientNew(&options_, &client_), HttpErrNone);
    }
    void TearDown() override { EXPECT_EQ(HttpClientFree(&client_), HttpErrNone); }

    // Parses url, decides the proxy and opens the connection.
    HttpError Open(const std::string &url) {
        HttpError parsed = url_parse(url.c_str(), client_);
        if (parsed != HttpErrNone) return parsed;
        EXPECT_EQ(HttpIsProxied(client_), HttpErrNone);
        return HttpOpen(client_);
    }

    // One download of url from a fresh peer that plays reply; *request gets
    // the bytes the peer received (when given).
    HttpError Fetch(const PeerReply &reply, const char *path = "/doc",
                    std::string *request = nullptr) {
        ScriptPeer peer;
        EXPECT_TRUE(peer.Start({reply})) << peer.error();
        HttpError opened = Open(Url("http", "docs.example", peer.port(), path));
        if (opened != HttpErrNone) return opened;
        HttpError result = HttpDownload(client_);
        EXPECT_EQ(HttpClose(client_), HttpErrNone);
        if (request != nullptr) *request = peer.Received(0);
        return result;
    }

    HttpClientOptions options_{};
    HttpClientRec *client_ = nullptr;
};

}  // namespace tgwtest

#endif
