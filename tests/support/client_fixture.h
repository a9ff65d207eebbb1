// SPDX-License-Identifier: Apache-2.0
// The HTTP client's test fixture, shared by the http, tls and service tests:
// test host names that resolve to 127.0.0.1 through the host cache alone (no
// resolver is ever asked about them), URLs that name a loopback port, the
// client's texts for assertions, and a fixture that sets the library up once
// per suite and gives every test a fresh client with bounded time-outs.
#ifndef TGW_TESTS_SUPPORT_CLIENT_FIXTURE_H
#define TGW_TESTS_SUPPORT_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <string>

#include "http/dncache.h"
#include "http/http.h"

namespace tgwtest {

// Makes name resolve to 127.0.0.1 through the host cache alone.
inline void Seed(const char *name) {
    hostname_add(htonl(INADDR_LOOPBACK), name, static_cast<int32_t>(strlen(name)));
}

inline std::string Url(const char *scheme, const std::string &host, uint16_t port,
                       const char *path = "/") {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + path;
}

// A client field as text; "(null)" for a null field.
inline std::string Text(const char *field) {
    return field != nullptr ? field : "(null)";
}

// The body in memory; "(null)" when there is none.
inline std::string Body(const HttpClientRec *client) {
    if (client->body == nullptr) return "(null)";
    return std::string(client->body->data, static_cast<size_t>(client->body->length));
}

// The library set up for the suite, with docs.example and other.example
// seeded; a new client for each test (https allowed, 5-second time-outs),
// freed after it.
class ClientTest : public ::testing::Test {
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
    void TearDown() override {
        if (client_ != nullptr) {
            EXPECT_EQ(HttpClientFree(&client_), HttpErrNone);
        }
    }

    // Parses url, decides the proxy and opens the connection.
    HttpError Open(const std::string &url) {
        HttpError parsed = url_parse(url.c_str(), client_);
        if (parsed != HttpErrNone) return parsed;
        EXPECT_EQ(HttpIsProxied(client_), HttpErrNone);
        return HttpOpen(client_);
    }

    HttpClientOptions options_{};
    HttpClientRec *client_ = nullptr;
};

}  // namespace tgwtest

#endif
