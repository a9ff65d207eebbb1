// SPDX-License-Identifier: Apache-2.0
// Chosen cases of the http-state suite (RFC 6265) run through our cookie
// client: the reply for set_url sets the cookie (the host and cookie path
// that the URL parser gives for set_url), then a request to result_url asks
// for its Cookie header. Our rules differ from RFC 6265 in places; the rows
// where our answer differs from upstream's say why.
//
// In the request loop the cookies of a redirect reply are stored for the
// redirect target (the URL the client holds after the redirect); that path
// belongs to the loop and its own tests. Here every cookie is set by the
// reply for set_url, as the upstream page sets it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cookies/chttpparser_parser.h"
#include "cookie_test_util.h"
#include "tgwhttp/http.h"
#include "toscore/tos.h"

namespace {

// Host and cookie path of a URL, as the client's URL parser gives them.
bool Split(const std::string &url, std::string *host, std::string *cookiePath) {
    HttpClientOptions options{};
    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != 0) return false;
    bool ok = url_parse(url.c_str(), client) == 0;
    if (ok) {
        *host = client->host;
        *cookiePath = client->cookiePath != nullptr ? client->cookiePath : "";
    }
    HttpClientFree(&client);
    return ok;
}

struct Ours {
    const char *cookie;  // our Cookie header value, or "(none)"
    const char *why;     // why it differs from upstream; null when it agrees
};

const std::map<std::string, Ours> kOurs = {
    {"0001", {"foo=bar", nullptr}},
    {"path0020", {"foo=bar", nullptr}},
    {"path0015",
     {"(none)",
      "the request's cookie path drops its final '/', so /cookie-parser-result/foo/qux is "
      "shorter than the cookie's path /cookie-parser-result/foo/qux/"}},
    {"domain0001", {"foo=bar", nullptr}},
    {"domain0003",
     {"(none)",
      "the cookie is stored under .home.example.org as given; the candidates of "
      "home.example.org are home.example.org and .example.org"}},
    {"domain0004",
     {"(none)",
      "stored under home.example.org; subdomain.home.example.org asks for itself, "
      ".home.example.org and .example.org only"}},
    {"domain0007", {"(none)", nullptr}},
    {"domain0008", {"foo=bar", nullptr}},
    {"domain0014", {"(none)", nullptr}},
    // Accepted (home.example.org ends with ".org") but never sent: ".org"
    // begins at the host's last dot and is no candidate.
    {"domain0017", {"(none)", nullptr}},
    {"domain0025", {"foo=bar", nullptr}},
    {"domain0026",
     {"(none)",
      "the domain text is stored as the attribute gave it (home.eXaMpLe.org) and the store's "
      "lookup is exact"}},
    {"domain0029", {"(none)", nullptr}},
    // The URL parser lower-cases the host of hoMe.eXaMplE.org.
    {"domain0033", {"foo=bar", nullptr}},
    {"optional-domain0030",
     {"(none)",
      "an empty domain attribute is a given attribute that matches no host, so the cookie is "
      "refused (RFC 6265 ignores it)"}},
};

TEST(HttpState, ChosenCases) {
    auto rows = ck_test::ReadTsv("cookies-http-state.tsv");
    ASSERT_EQ(rows.size(), kOurs.size());
    for (const auto &r : rows) {
        ASSERT_EQ(r.size(), 5u);
        const std::string &name = r[0];
        auto ours = kOurs.find(name);
        ASSERT_NE(ours, kOurs.end()) << name;
        std::string setHost, setPath, getHost, getPath;
        ASSERT_TRUE(Split(r[1], &setHost, &setPath)) << r[1];
        ASSERT_TRUE(Split(r[2], &getHost, &getPath)) << r[2];

        ck_test::Strings strings;
        CCookieTree store;
        ASSERT_EQ(store.Init(nullptr), 0);
        CHTTPParser parser;
        ASSERT_EQ(parser.Init(nullptr, &strings.table), 0);
        std::string reply =
            "HTTP/1.0 302 Found\r\nSet-Cookie: " + r[3] + "\r\nLocation: " + r[2] + "\r\n\r\n";
        ASSERT_EQ(parser.GetCookiesFromResp(nullptr, reply.c_str(), setHost.c_str(),
                                            setPath.c_str(), &store, 0),
                  0)
            << name;
        char *header = nullptr;
        ASSERT_EQ(parser.GetCookieReqHeader(nullptr, getHost.c_str(), getPath.c_str(), &store,
                                            &header, 0),
                  0)
            << name;
        std::string got = "(none)";
        if (header != nullptr) {
            got = header;
            ASSERT_EQ(got.substr(0, 8), "Cookie: ") << name;
            ASSERT_EQ(got.substr(got.size() - 2), "\r\n") << name;
            got = got.substr(8, got.size() - 10);
        }
        TosHeapFree(nullptr, header);
        EXPECT_EQ(got, ours->second.cookie) << name << ": " << r[3];
        if (ours->second.why == nullptr)
            EXPECT_EQ(got, r[4]) << name << " agrees with upstream";
        else
            EXPECT_NE(got, r[4]) << name << " differs from upstream: " << ours->second.why;
    }
}

}  // namespace
