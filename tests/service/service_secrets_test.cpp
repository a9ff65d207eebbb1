// SPDX-License-Identifier: Apache-2.0
// A login-and-fetch exchange with every trace switched on (trace flags 64,
// diagnostics level 2): a URL with a password, a challenge answered by the
// callback, cookies set by the challenge, a redirect and the document, an
// extra Cookie header, an echoed cookie, a circular redirect and an error
// status. Neither a password (plain or in Base64) nor any cookie value may
// reach the log files or the error function; the traces themselves must be
// there, showing the URL with its password masked.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/credentials.h"
#include "service_fixture.h"
#include "toscore/tos.h"

namespace {

using svctest::Challenge;
using svctest::Document;
using svctest::Login;
using svctest::Redirect;
using svctest::Reply;
using svctest::Url;
using tgwtest::ScriptPeer;

using Secrets = svctest::Service;

// Every file under the test's log directory, concatenated.
std::string AllLogs() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(tgwtest::LogPath()).parent_path();
    std::string all;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

std::string Base64(const std::string &text) {
    char *b = ht_uuencode(text.c_str());
    std::string s = b != nullptr ? b : "";
    TosHeapFree(nullptr, b);
    return s;
}

TEST_F(Secrets, NoPasswordOrCookieValueInLogsOrReports) {
    tgwtest::DiagLevel level(2);
    app_ = recorder_.App(64, 2);
    const std::string urlPassword = "UrlPass-7q", callbackPassword = "CbPass-9x";
    const std::vector<std::string> cookieValues = {
        "ChalCookie-1a", "SessCookie-2b", "PrefCookie-4c", "ExtraCookie-3z", "EchoCookie-5d"};
    static char extra[] = "Cookie: pre=ExtraCookie-3z\r\n";
    options_.extraHeaders = extra;
    Login login;
    login.user = "alice";
    login.password = callbackPassword;
    options_.authFunc = &Login::Func;
    options_.authArg = &login;

    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    const std::string user = "alice:" + urlPassword + "@";
    // 1: login with a store: challenge, redirect, document.
    peer.Add(Reply("401 Unauthorized",
                   "Set-Cookie: chal=ChalCookie-1a; path=/\r\n"
                   "WWW-Authenticate: Basic realm=\"Docs\"\r\n"));
    peer.Add(Redirect(Url(port, "/docs/doc.html", "docs.example", user),
                      "Set-Cookie: session=SessCookie-2b; path=/\r\n"));
    peer.Add(Reply("200 OK", "Set-Cookie: pref=PrefCookie-4c; path=/\r\n", "the document"));
    // 2: without a store: an echoed cookie and a circular redirect.
    const std::string x = Url(port, "/x", "docs.example", user);
    const std::string y = Url(port, "/y", "docs.example", user);
    peer.Add(Redirect(y, "Set-Cookie: echo=EchoCookie-5d\r\n"));
    peer.Add(Redirect(x));
    peer.Add(Redirect(y));
    peer.Add(Redirect(x));
    // 3: an error status.
    peer.Add(Reply("404 Not Found"));

    EXPECT_EQ(Get(Url(port, "/login/start.html", "docs.example", user), true), HttpErrNone);
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(Get(x, false), HttpErrRedirect);
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(Get(Url(port, "/gone", "docs.example", user), true), HttpErrStatus);
    ASSERT_EQ(peer.Accepted(), 8u);

    // The secrets did go over the wire, so the scenario exercised them.
    EXPECT_NE(peer.Received(1).find(Base64("alice:" + callbackPassword)), std::string::npos);
    EXPECT_NE(peer.Received(2).find("session=SessCookie-2b"), std::string::npos);
    EXPECT_NE(peer.Received(4).find("Cookie: echo=EchoCookie-5d"), std::string::npos);

    const std::string logs = AllLogs();
    const std::string reports = recorder_.All();
    // The traces were made, with the URL's password masked.
    for (const std::string &text :
         {std::string("Redirecting...: http://alice:***@docs.example:"),
          std::string("Circular link detected for: http://alice:***@docs.example:"),
          std::string("HTTP error status: 404 for URL: http://alice:***@docs.example:"),
          std::string("Sending Cookie header:"), std::string("Set-Cookie value:")}) {
        EXPECT_NE(reports.find(text), std::string::npos) << text << "\n" << reports;
        EXPECT_NE(logs.find(text), std::string::npos) << text;
    }
    EXPECT_NE(logs.find("Sending header:"), std::string::npos);
    EXPECT_NE(logs.find("Authorizing..."), std::string::npos);

    std::vector<std::string> secrets = cookieValues;
    for (const std::string &password : {urlPassword, callbackPassword}) {
        secrets.push_back(password);
        secrets.push_back(Base64("alice:" + password));
    }
    for (const std::string &secret : secrets) {
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
        EXPECT_EQ(reports.find(secret), std::string::npos) << secret << "\n" << reports;
    }
}

// Every block freed through TosHeapFree is searched for one secret.
struct FreedSecret {
    static std::string secret;
    static int blocks;
    static int hits;
    static void Hook(const void *block) {
        ++blocks;
        const size_t size = malloc_usable_size(const_cast<void *>(block));
        if (memmem(block, size, secret.data(), secret.size()) != nullptr) ++hits;
    }
};
std::string FreedSecret::secret;
int FreedSecret::blocks = 0;
int FreedSecret::hits = 0;

// A form posted with every trace on: its password goes over the wire once,
// and reaches neither the logs, nor the error function, nor memory that is
// freed while it still holds it.
TEST_F(Secrets, APostedFormIsNeitherPrintedNorLeftInFreedMemory) {
    tgwtest::DiagLevel level(2);
    app_ = recorder_.App(64, 2);
    const std::string password = "FormPass-8k";
    const std::string form = "httpd_username=alice&httpd_password=" + password + "&login=1";
    ScriptPeer peer;
    const uint16_t port = Listen(peer);
    peer.Add(Reply("302 Found", "Location: /private/\r\nSet-Cookie: session=s1; path=/\r\n"));
    peer.Add(Document());

    FreedSecret::secret = password;
    FreedSecret::blocks = FreedSecret::hits = 0;
    TosHeapSetFreeHook(&FreedSecret::Hook);
    const HttpError result = HttpServicePost(Url(port, "/login").c_str(), client_, &app_, &store_,
                                             &parser_, form.data(), form.size());
    const HttpError reset = HttpClientReset(client_);
    TosHeapSetFreeHook(nullptr);
    EXPECT_EQ(result, HttpErrNone);
    EXPECT_EQ(reset, HttpErrNone);
    EXPECT_NE(peer.Received(0).find("\r\n\r\n" + form), std::string::npos) << peer.Received(0);
    EXPECT_EQ(peer.Received(1).find(password), std::string::npos) << peer.Received(1);
    EXPECT_GT(FreedSecret::blocks, 0);
    EXPECT_EQ(FreedSecret::hits, 0) << "a freed block still held the form's password";

    const std::string logs = AllLogs();
    const std::string reports = recorder_.All();
    EXPECT_NE(logs.find("Sending header:  POST /login HTTP/1.0"), std::string::npos);
    EXPECT_NE(reports.find("Redirecting...: "), std::string::npos) << reports;
    EXPECT_EQ(logs.find(password), std::string::npos);
    EXPECT_EQ(reports.find(password), std::string::npos) << reports;
}

}  // namespace
