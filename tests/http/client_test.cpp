// SPDX-License-Identifier: Apache-2.0
// The client record's life, the proxy decision, the cookie echo, the error
// texts and the Base64 encoder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "http/buffer.h"
#include "http/dncache.h"
#include "http/http.h"
#include "http/credentials.h"
#include "toscore/tos.h"

namespace {

// Reads a text back through HttpGetErrorString. The code is a plain int so that tests can pass
// values outside the enumeration. A text that fills the capacity has no terminator, hence strnlen,
// and the extra byte filled with X lies beyond what the call may write.
std::string ErrorText(HttpClientRec *client, int code, uint16_t capacity = 255) {
    std::vector<char> buffer(capacity + 1, 'X');
    HttpGetErrorString(client, static_cast<HttpError>(code), buffer.data(), capacity);
    return std::string(buffer.data(), strnlen(buffer.data(), capacity));
}

// Gives each test a new client and frees it afterwards. The client keeps the address of options_,
// so the options must live at least as long as it does; as a member of the fixture they do.
class Client : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(HttpClientNew(&options_, &client_), HttpErrNone); }
    void TearDown() override {
        if (client_) {
            EXPECT_EQ(HttpClientFree(&client_), HttpErrNone);
        }
    }
    HttpClientOptions options_{};
    HttpClientRec *client_ = nullptr;
};

TEST(ClientNew, ChecksArgumentsAndReportsExhaustion) {
    HttpClientOptions options{};
    // A recognizable value that is never dereferenced. It shows below that a failed call did not
    // store anything, not even null.
    HttpClientRec *client = reinterpret_cast<HttpClientRec *>(0x1);
    EXPECT_EQ(HttpClientNew(nullptr, &client), HttpErrInvalidCall);
    EXPECT_EQ(HttpClientNew(&options, nullptr), HttpErrInvalidCall);
    TosHeapFailAfter(1);
    EXPECT_EQ(HttpClientNew(&options, &client), HttpErrNoMemory);
    TosHeapFailAfter(0);
    EXPECT_EQ(client, reinterpret_cast<HttpClientRec *>(0x1)) << "out is untouched on failure";

    ASSERT_EQ(HttpClientNew(&options, &client), HttpErrNone);
    EXPECT_EQ(client->options, &options);
    EXPECT_EQ(client->socket, -1);
    EXPECT_EQ(client->url, nullptr);
    EXPECT_EQ(HttpClientFree(&client), HttpErrNone);
    EXPECT_EQ(client, nullptr);
    // The first free set the pointer to null, so a second one is refused as an invalid call and
    // does not free the memory twice.
    EXPECT_EQ(HttpClientFree(&client), HttpErrInvalidCall);
    EXPECT_EQ(HttpClientFree(nullptr), HttpErrInvalidCall);
    EXPECT_EQ(HttpClientReset(nullptr), HttpErrInvalidCall);
    EXPECT_EQ(HttpClientClear(nullptr), HttpErrInvalidCall);
    HttpClientHeaderFree(nullptr);
}

// Fills every owned field, so that ASan's leak check sees any that reset or
// clear forgets.
void FillClient(HttpClientRec *c) {
    // The URL carries a user, a password, a port and a query so that the parser fills its own
    // fields too. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(url_parse("http://u:p@docs.example:8000/dir/page.html?q=1", c), HttpErrNone);
    // Every text is a separate heap copy, because the reset and the clear give each one back to
    // the heap. An owned text field added to the record belongs in this list, or the leak check
    // cannot notice it.
    char **texts[] = {&c->spoolPath,     &c->addedHeaders, &c->firstUrl,        &c->realm,
                      &c->authScheme,    &c->replyVersion, &c->statusText,      &c->replyHeaders,
                      &c->contentLength, &c->contentType,  &c->contentEncoding, &c->contentLanguage,
                      &c->expires,       &c->lastModified, &c->cookie};
    for (char **t : texts)
        *t = TosHeapStrCpy(nullptr, "value");
    c->body = create_buffer(64);
    ASSERT_NE(c->body, nullptr);
    ASSERT_EQ(add_buffer(c->body, "body", 4), 0);
    // Nonzero values in the plain fields let the memcmp in the tests notice any that are not set
    // back.
    c->statusCode = 200;
    c->headOnly = 1;
    c->useProxy = 1;
    c->ntlm = 1;
}

TEST_F(Client, ResetClosesTheSocketAndReturnsToTheNewState) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FillClient(client_);
    // The read end of a pipe stands in for a connection: the reset closes it like any descriptor,
    // and no server is needed.
    client_->socket = fds[0];
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);

    HttpClientRec fresh{};
    fresh.options = &options_;
    fresh.socket = -1;
    // The whole record is compared as bytes, so a field added later is covered without a change
    // here.
    EXPECT_EQ(memcmp(client_, &fresh, sizeof fresh), 0) << "all zero except options and socket -1";
    // fcntl with F_GETFD fails on a descriptor that is not open. Nothing may open a new one
    // between the reset and this check, or the number could be in use again.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "the descriptor was closed";
    close(fds[1]);
}

TEST_F(Client, ResetWithKeepSocketLeavesTheDescriptorOpen) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    client_->socket = fds[0];
    client_->keepSocket = 1;
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(client_->socket, -1);
    // With keepSocket set the descriptor belongs to the caller after the reset, so the test closes
    // both ends itself.
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1) << "the descriptor is forgotten, not closed";
    close(fds[0]);
    close(fds[1]);
}

TEST_F(Client, ClearKeepsTheConnection) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FillClient(client_);
    client_->socket = fds[0];
    client_->ssl = &fds;  // any non-null marker; nothing frees it
    ASSERT_EQ(HttpClientClear(client_), HttpErrNone);

    // FillClient also set statusCode, headOnly and ntlm; they are left out here because a clear
    // sets them back to zero. The proxy choice stays, since it belongs to the connection that is
    // kept.
    HttpClientRec want{};
    want.options = &options_;
    want.socket = fds[0];
    want.ssl = &fds;
    want.useProxy = 1;
    EXPECT_EQ(memcmp(client_, &want, sizeof want), 0)
        << "zero except options, socket, ssl and useProxy";
    EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
    // The marker is not a real SSL object, so it is taken out before the reset closes the
    // connection.
    client_->ssl = nullptr;
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    close(fds[1]);
}

// The bytes of watched blocks as TosHeapFree saw them, just before the free.
struct FreedBytes {
    // Static because the heap's hook is a plain function with no context argument. The sizes are
    // recorded before the free, as the hook receives only the address.
    static std::map<const void *, size_t> watched;
    static std::map<const void *, std::string> seen;
    // Copies the bytes while the block is still valid; reading them after the free would be
    // undefined. Blocks that are not watched are ignored, so the other texts of the client do not
    // disturb the result.
    static void Hook(const void *block) {
        auto w = watched.find(block);
        if (w != watched.end())
            seen[block] = std::string(static_cast<const char *>(block), w->second);
    }
};
std::map<const void *, size_t> FreedBytes::watched;
std::map<const void *, std::string> FreedBytes::seen;

TEST_F(Client, SecretsAreWipedBeforeTheirMemoryIsFreed) {
    const struct {
        char **field;
        const char *secret;
    } kFields[] = {
        {&client_->user, "alice"},
        {&client_->password, "s3cret"},
        {&client_->cookie, "sid=c00kie"},
        {&client_->addedHeaders, "Cookie: sid=c00kie\r\n"},
        {&client_->replyHeaders, "Set-Cookie: sid=c00kie\r\n"},
    };
    FreedBytes::watched.clear();
    FreedBytes::seen.clear();
    std::vector<const void *> blocks;
    for (const auto &f : kFields) {
        *f.field = TosHeapStrCpy(nullptr, f.secret);
        ASSERT_NE(*f.field, nullptr);
        // The terminator is counted, so the block for "alice" has 6 bytes and all 6 must be zero
        // when it is freed.
        FreedBytes::watched[*f.field] = strlen(f.secret) + 1;
        // The addresses are noted now because the reset sets the fields of the record to zero.
        blocks.push_back(*f.field);
    }
    // The hook is installed only for the reset, so no other free is recorded.
    TosHeapSetFreeHook(&FreedBytes::Hook);
    ASSERT_EQ(HttpClientReset(client_), HttpErrNone);
    TosHeapSetFreeHook(nullptr);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(kFields[i].secret);
        auto seen = FreedBytes::seen.find(blocks[i]);
        // A missing entry means the block was released another way or not at all, which is a
        // different failure from one that was freed with its text still in it.
        ASSERT_NE(seen, FreedBytes::seen.end()) << "the block was not freed through TosHeapFree";
        EXPECT_EQ(seen->second, std::string(strlen(kFields[i].secret) + 1, '\0'));
    }
}

// The missing client is noticed before the code is looked at, so even 0, which otherwise means no
// error, gives the text for an invalid call.
TEST(ErrorString, NullClientGivesInvalidCallForEveryCode) {
    for (int code : {0, 9, 10, 24, 26, 27})
        EXPECT_EQ(ErrorText(nullptr, code), "Invalid API call");
}

TEST(ErrorString, EveryCodeHasItsText) {
    static const char *const kTexts[] = {
        "No Error Occurred",
        "Invalid API call",
        "No more memory available",
        "DNS Lookup failure - Host unknown",
        "DNS Timeout received - Host unknown",
        "HTTP Connection Refused",
        "HTTP Connection Time-Out occurred",
        "HTTP Read/Write Time-Out occurred",
        "Unexpected Socket Error occurred",
        "Unknown Error",
        nullptr,  // 10: composed
        "HTTPError Proxy Authorization Required/Failed",
        "HTTPError Proxy Server Error",
        "HTTPError NTLM Authorization only supported on NT",
        "SSL Not Supported",
        "SSL Handshaking failed",
        "Empty Document Received",
        "Maximum download size has been exceeded",
        "Malformed URL was given",
        "Unknown Error",
        "TCPIP Protocol Stack is bad",
        "Setting a required TCPIP socket option failed",
        "Documented cannot be downloaded to a file",
        "HTTPError Invalid status code returned by HTTP server",
        nullptr,  // 24: by status
        "HTTPError Document has moved or changed and requires Redirection",
        "HTTPError Connection has been reset by peer.",
    };
    HttpClientOptions options{};
    HttpClientRec client{};
    client.options = &options;
    // The index in the table is the error code. The two null entries depend on more than the code
    // and are covered by the authorization and status tests below.
    for (int code = 0; code <= 26; ++code) {
        if (kTexts[code] == nullptr) continue;
        EXPECT_EQ(ErrorText(&client, code), kTexts[code]) << "code " << code;
    }
    // Codes above the last one and negative ones must not index past the texts.
    for (int code : {27, 100, -1})
        EXPECT_EQ(ErrorText(&client, code), "Unknown Error") << code;
}

TEST(ErrorString, StatusCodesChooseTheTextOf24) {
    static const struct {
        uint16_t status;
        const char *text;
    } kCases[] = {
        {400, "HTTP/1.0 Error: Bad request"},
        {402, "HTTP/1.0 Error: PaymentRequired"},
        {403, "HTTP/1.0 Error: Forbidden"},
        {404, "HTTP/1.0 Error: Not found"},
        {405, "HTTP/1.1 Error: Method Not Allowed"},
        {406, "HTTP/1.1 Error: Not Acceptable"},
        {408, "HTTP/1.1 Error: Request Timeout"},
        {409, "HTTP/1.1 Error: Conflict"},
        {410, "HTTP/1.1 Error: Gone"},
        {411, "HTTP/1.1 Error: Length Required"},
        {412, "HTTP/1.1 Error: Precondition Failed"},
        {413, "HTTP/1.1 Error: Request Entity Too Large"},
        {414, "HTTP/1.1 Error: Request-URI Too Long"},
        {415, "HTTP/1.1 Error: Unsupported Media Type"},
        {500, "HTTP/1.0 Error: Internal Error"},
        {501, "HTTP/1.0 Error: Not Implemented"},
        {502, "HTTP/1.0 Error: Service temporarily overloaded"},
        {503, "HTTP/1.0 Error: Gateway timeout 503"},
        {504, "HTTP/1.1 Error: Gateway Timeout"},
        {505, "HTTP/1.1 Error: HTTP Version Not Supported"},
        {507, "Unknown HTTP Server Error Code"},
        {401, "Unknown HTTP Server Error Code"},
        {0, "Unknown HTTP Server Error Code"},
    };
    HttpClientOptions options{};
    HttpClientRec client{};
    client.options = &options;
    // One client serves all rows, so each text has to follow the current statusCode. The last
    // three rows, 507, 401 and 0, have no text of their own under this error.
    for (const auto &c : kCases) {
        client.statusCode = c.status;
        EXPECT_EQ(ErrorText(&client, HttpErrStatus), c.text) << "status " << c.status;
    }
}

// Holds what the callback returns and what it was given. The result and the user come first
// because the tests fill them by position, as in probe{0, name}; the other members take their
// defaults.
struct AuthProbe {
    uint8_t result = 0;
    std::string user = {};
    std::string seenHost = {}, seenRealm = {};
    uint16_t seenPort = 0, userSize = 0, passwordSize = 0;
    int calls = 0;
};

// Plays the host's credential callback. It records its arguments, then writes both texts with
// snprintf, which cuts them to the given size and always terminates them. A null host or realm is
// recorded as a word, because a std::string must not be built from null.
uint8_t ProbeAuth(void *arg, const char *host, uint16_t port, const char *realm, char *user,
                  uint16_t userSize, char *password, uint16_t passwordSize) {
    auto *probe = static_cast<AuthProbe *>(arg);
    ++probe->calls;
    probe->seenHost = host ? host : "(null)";
    probe->seenRealm = realm ? realm : "(null)";
    probe->seenPort = port;
    probe->userSize = userSize;
    probe->passwordSize = passwordSize;
    snprintf(user, userSize, "%s", probe->user.c_str());
    snprintf(password, passwordSize, "secret");
    return probe->result;
}

TEST(ErrorString, AuthorizationFailureAsksTheCallbackForTheUser) {
    HttpClientOptions options{};
    HttpClientRec client{};
    client.options = &options;
    // Literals are fine here because this record is on the stack and is never reset, so nothing
    // tries to free them.
    client.host = const_cast<char *>("docs.example");
    client.port = 8080;
    client.realm = const_cast<char *>("Docs");
    // No callback is set yet, so there is nobody to ask for a user name.
    EXPECT_EQ(ErrorText(&client, HttpErrAuthFailed),
              "HTTPError 401 Authorization Failed, no security module");

    static const struct {
        uint8_t result;
        const char *user;
        const char *text;
    } kCases[] = {
        {0, "alice", "HTTPError 401 Authorization Failed for user: alice"},
        {0, "", "HTTPError 401 Authorization Failed, missing credentials"},
        {1, "alice", "HTTPError 401 Authorization Failed, missing credentials"},
    };
    // A user is named only if the callback returns 0 and supplies a name that is not empty. A name
    // that comes with result 1 is ignored, as the third row shows.
    for (const auto &c : kCases) {
        AuthProbe probe{c.result, c.user};
        options.authFunc = ProbeAuth;
        options.authArg = &probe;
        EXPECT_EQ(ErrorText(&client, HttpErrAuthFailed), c.text);
        // The probe is new for each row, so a count of 1 proves a single call per error text.
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.seenHost, "docs.example");
        EXPECT_EQ(probe.seenPort, 8080);
        EXPECT_EQ(probe.seenRealm, "Docs");
        EXPECT_EQ(probe.userSize, 128);
        EXPECT_EQ(probe.passwordSize, 128);
    }
}

TEST(ErrorString, LongestTextFitsIn173Bytes) {
    // 127 characters are the longest name that fits in the callback's 128 bytes with its
    // terminator. The fixed part has 45, so the text is 45 + 127 = 172 bytes, and 173 with the
    // zero byte.
    AuthProbe probe{0, std::string(127, 'u')};
    HttpClientOptions options{};
    options.authFunc = ProbeAuth;
    options.authArg = &probe;
    HttpClientRec client{};
    client.options = &options;
    std::string text = ErrorText(&client, HttpErrAuthFailed, 173);
    EXPECT_EQ(text.size(), 172u);
    EXPECT_EQ(text, "HTTPError 401 Authorization Failed for user: " + std::string(127, 'u'));
}

TEST(ErrorString, CapacityBoundsTheCopyAndZeroFillsTheRest) {
    HttpClientOptions options{};
    HttpClientRec client{};
    client.options = &options;
    char buffer[64];
    memset(buffer, 'X', sizeof buffer);
    // The text is longer than 10 bytes, so exactly 10 are copied and no terminator follows. A
    // caller that needs one must keep a byte beyond the capacity it passes.
    HttpGetErrorString(&client, HttpErrNoMemory, buffer, 10);
    EXPECT_EQ(std::string(buffer, 10), "No more me");
    EXPECT_EQ(buffer[10], 'X') << "nothing is written past the capacity, not even a terminator";

    memset(buffer, 'X', sizeof buffer);
    HttpGetErrorString(&client, HttpErrNone, buffer, 40);
    EXPECT_STREQ(buffer, "No Error Occurred");
    // The text has 17 characters, so the remaining 40 - 17 = 23 bytes are zero-filled, and the
    // byte after them is untouched.
    EXPECT_EQ(std::string(buffer + 17, 23), std::string(23, '\0'));
    EXPECT_EQ(buffer[40], 'X');
    HttpGetErrorString(&client, HttpErrNone, nullptr, 40);  // no buffer: nothing happens
}

TEST(IsProxied, DecidesFromProxyHostExceptionsAndNoProxy) {
    char intranet[] = "Intranet";
    // The list ends with a null pointer. Its entry has a capital letter to show that case does not
    // matter.
    char *noProxy[] = {intranet, nullptr};
    static const struct {
        const char *proxyHost;
        bool withNoProxy;
        const char *host;
        uint8_t useProxy;
    } kCases[] = {
        {nullptr, false, "docs.example", 0}, {"", false, "docs.example", 0},
        {"proxy", false, "docs.example", 1}, {"proxy", false, "localhost", 0},
        {"proxy", false, "LOCALHOST", 0},    {"proxy", false, "127.0.0.1", 0},
        {"proxy", false, "127.0.0.2", 1},    {"proxy", true, "intranet", 0},
        {"proxy", true, "docs.intranet", 1}, {"proxy", true, "intranet.example", 1},
        {"proxy", true, "docs.example", 1},
    };
    for (const auto &c : kCases) {
        HttpClientOptions options{};
        options.proxyHost = const_cast<char *>(c.proxyHost);
        options.noProxy = c.withNoProxy ? noProxy : nullptr;
        HttpClientRec client{};
        client.options = &options;
        client.host = const_cast<char *>(c.host);
        // 7 is neither answer, so a call that forgets to store its decision is noticed in every
        // row.
        client.useProxy = 7;
        EXPECT_EQ(HttpIsProxied(&client), HttpErrNone);
        EXPECT_EQ(client.useProxy, c.useProxy)
            << "proxy " << (c.proxyHost ? c.proxyHost : "(null)") << ", host " << c.host;
    }
    // Without options there is no proxy setting to decide from, so the call is refused.
    HttpClientRec bare{};
    EXPECT_EQ(HttpIsProxied(&bare), HttpErrInvalidCall);
    EXPECT_EQ(HttpIsProxied(nullptr), HttpErrInvalidCall);
}

// Sets the three reply texts that HttpRFC2109 frees. They must be heap copies, and the old
// pointers are overwritten, so it may be called again only after HttpRFC2109 has set them to null.
void SetReply(HttpClientRec *c, const char *headers) {
    c->replyHeaders = TosHeapStrCpy(nullptr, headers);
    c->statusText = TosHeapStrCpy(nullptr, "Found");
    c->replyVersion = TosHeapStrCpy(nullptr, "HTTP/1.1");
}

TEST_F(Client, RFC2109EchoesTheFirstCookieOnce) {
    // The value ends at the first semicolon, which drops the path, and the second Set-Cookie line
    // is ignored.
    SetReply(client_, "Location: http://h/b\r\nSet-Cookie: id=42; path=/\r\nSet-Cookie: x=1\r\n");
    ASSERT_EQ(HttpRFC2109(client_), HttpErrNone);
    EXPECT_STREQ(client_->addedHeaders, "Cookie: id=42\r\n");
    EXPECT_STREQ(client_->cookie, "id=42");
    EXPECT_EQ(client_->replyHeaders, nullptr);
    EXPECT_EQ(client_->statusText, nullptr);
    EXPECT_EQ(client_->replyVersion, nullptr);

    // The lower-case name must be recognized too; otherwise the unchanged header text below would
    // prove nothing about repeated values.
    SetReply(client_, "set-cookie: id=42\r\n");
    ASSERT_EQ(HttpRFC2109(client_), HttpErrNone);
    EXPECT_STREQ(client_->addedHeaders, "Cookie: id=42\r\n") << "the same value is not added again";

    // Up to the semicolon the value is "$Version 1 session=abc", and what follows its last blank
    // is session=abc. A new value is appended after the earlier Cookie line and does not replace
    // it.
    SetReply(client_, "Set-Cookie: $Version 1 session=abc;Path=/\r\n");
    ASSERT_EQ(HttpRFC2109(client_), HttpErrNone);
    EXPECT_STREQ(client_->cookie, "session=abc") << "the value starts after the last blank";
    EXPECT_STREQ(client_->addedHeaders, "Cookie: id=42\r\nCookie: session=abc\r\n");

    // A reply without a cookie leaves the cookie and the added headers alone, yet its texts are
    // still freed.
    SetReply(client_, "Content-Type: text/html\r\n");
    ASSERT_EQ(HttpRFC2109(client_), HttpErrNone);
    EXPECT_STREQ(client_->addedHeaders, "Cookie: id=42\r\nCookie: session=abc\r\n");
    EXPECT_STREQ(client_->cookie, "session=abc");
    EXPECT_EQ(client_->replyHeaders, nullptr);

    EXPECT_EQ(HttpRFC2109(nullptr), HttpErrInvalidCall);
}

TEST_F(Client, RFC2109KeepsHeadersWhenTheyCannotGrow) {
    client_->addedHeaders = TosHeapStrCpy(nullptr, "X-A: 1\r\n");
    SetReply(client_, "Set-Cookie: id=7\r\n");
    // The cookie copy is the first allocation, the enlarged header text the second.
    TosHeapFailAfter(2);
    EXPECT_EQ(HttpRFC2109(client_), HttpErrNoMemory);
    TosHeapFailAfter(0);
    // The old header text must stay valid when the larger one cannot be allocated, since the
    // client still owns it and TearDown frees it.
    EXPECT_STREQ(client_->addedHeaders, "X-A: 1\r\n");
    EXPECT_EQ(client_->replyHeaders, nullptr) << "the reply's texts are freed in every case";
}

TEST(Base64, MatchesTheReferenceTable) {
    std::ifstream in(std::string(TGW_TESTDATA_DIR) + "/base64.tsv");
    ASSERT_TRUE(in) << "tests/data/base64.tsv";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // Each row holds the input in hexadecimal, a tab and the expected text. Empty lines and
        // lines that start with # are skipped and not counted.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hex, want;
        std::getline(fields, hex, '\t');
        std::getline(fields, want, '\t');
        std::string bytes;
        // Two digits make one byte, so "4142" becomes "AB". An odd digit at the end would be
        // ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        // The encoder gets no length and stops at the first zero byte, so a row with 00 in its
        // input would be encoded only up to there.
        char *got = ht_uuencode(bytes.c_str());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), want) << "input " << hex;
        // The encoded text belongs to the caller and goes back to the same heap.
        TosHeapFree(nullptr, got);
        ++rows;
    }
    // The count guards against a table that was cut short or read wrongly; a row added to the file
    // needs a new number here.
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(ht_uuencode(nullptr), nullptr);
    TosHeapFailAfter(1);
    EXPECT_EQ(ht_uuencode("abc"), nullptr);
    TosHeapFailAfter(0);
}

TEST(Library, InitInstallsTheBrokenPipeHandlerAndTermRemovesIt) {
    // This expects that no earlier test in the same process left the library initialized.
    EXPECT_EQ(HttpTerm(), HttpErrNone) << "term without init does nothing";
    ASSERT_EQ(HttpInit(), HttpErrNone);
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &tcpconnectdrop);
    EXPECT_EQ(HttpInit(), HttpErrNone);
    // The default action of SIGPIPE ends the process, so reaching the next line shows that the
    // handler took the signal.
    EXPECT_EQ(raise(SIGPIPE), 0) << "the process survives a broken pipe";
    // HttpInit ran twice above, but one HttpTerm is enough to bring back the default action: the
    // calls are not counted.
    ASSERT_EQ(HttpTerm(), HttpErrNone);
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_EQ(HttpTerm(), HttpErrNone);
}

// Tear-down puts back the broken-pipe disposition that set-up found: the
// default, an ignored signal, or a handler of the host program.
void HostPipeHandler(int) {}

TEST(Library, TermRestoresTheBrokenPipeDispositionInitFound) {
    const struct {
        const char *name;
        void (*handler)(int);
    } kBefore[] = {
        {"default", SIG_DFL},
        {"ignored", SIG_IGN},
        {"the host's handler", HostPipeHandler},
    };
    struct sigaction saved;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &saved), 0);
    ASSERT_EQ(HttpTerm(), HttpErrNone);
    for (const auto &b : kBefore) {
        SCOPED_TRACE(b.name);
        struct sigaction action {};
        action.sa_handler = b.handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGPIPE, &action, nullptr), 0);
        ASSERT_EQ(HttpInit(), HttpErrNone);
        struct sigaction now;
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, &tcpconnectdrop);
        ASSERT_EQ(HttpTerm(), HttpErrNone);
        ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, b.handler);
    }
    ASSERT_EQ(sigaction(SIGPIPE, &saved, nullptr), 0);
}

}  // namespace
