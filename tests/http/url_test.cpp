// SPDX-License-Identifier: Apache-2.0
// The URL parser as one table, the dot-segment helpers, and the rules for
// failures: nothing changes on an error, and memory exhaustion leaks nothing.
#include <gtest/gtest.h>

#include <string>

#include "alloc_fault.h"
#include "http/http.h"
#include "toscore/tos.h"
#include "http/url.h"

namespace {

// Tests URL parsing, dot-segment removal, reference resolution and lower-casing through
// googletest. The parse tests fill a client record from HttpClientNew, compare its fields with a
// table row or an earlier state, and release it with HttpClientFree. The resolve tests need no
// record: they receive a heap string through an out pointer and give it back with TosHeapFree. Two
// further tests repeat one parse and one resolution while allocations fail in turn. Str maps a
// null pointer to "(null)", so an absent field can be compared and printed like a string, and
// stays distinct from an empty one.
std::string Str(const char *s) {
    return s ? std::string(s) : std::string("(null)");
}

// Rows are positional aggregates, so a field added in the middle shifts the values of the full
// rows. Failure rows stop after the result and take the defaults below, which the table test then
// does not read.
struct UrlCase {
    const char *url;
    uint8_t sslEnabled;
    HttpError result;
    // Expected fields when the result filled them (0 or 14); (null) for none.
    uint16_t scheme = 0;
    // A null pointer here expects a null field in the record, whereas "" expects an empty string.
    // The root path shows the difference: its extension is null, its cookie path is "".
    const char *host = nullptr;
    uint16_t port = 0;
    const char *path = nullptr;
    // A fragment is dropped from an http target when it stands before the query, but one after the
    // query stays as part of it: "/a#top?q" gives "/a?q", while "?x=1#f" is kept whole.
    const char *requestUri = nullptr;
    // Compared with the url field: scheme and host in lower case, the port as given, the user
    // information unescaped, then the request target.
    const char *normal = nullptr;
    const char *extension = nullptr;
    // The path up to its last slash, so "/a/c.html" gives "/a". A path with a single segment is
    // special: "/x" without a dot is kept whole, "/x.txt" becomes "/", and "/" alone becomes "".
    const char *cookiePath = nullptr;
    // Cut from the normalized URL, not from the path. That is why "/%2541" ends in "/A" here,
    // while its cookie path is "/%41".
    const char *baseUrl = nullptr;
    const char *user = nullptr;
    const char *password = nullptr;
};

// The port rows aim at wraparound: 65617 is 65536 + 81, so keeping just the low 16 bits would turn
// it into port 81, and 65536 would turn into 0. In the "/%2541" row the first unescaping turns
// "%25" into "%" and leaves "/%41"; the second turns that into "/A".
const UrlCase kCases[] = {
    // Scheme in capitals, host case, named port, dot segments, query with a fragment.
    {"HTTP://Example.COM:81/a/./b/../c.html?x=1#f", 0, HttpErrNone, 1, "example.com", 81,
     "/a/c.html", "/a/c.html?x=1#f", "http://example.com:81/a/c.html?x=1#f", "html", "/a",
     "http://example.com:81/a", nullptr, nullptr},
    // A named default port stays in the URL; an unnamed one does not.
    {"http://h:80/", 0, HttpErrNone, 1, "h", 80, "/", "/", "http://h:80/", nullptr, "",
     "http://h:80", nullptr, nullptr},
    {"http://h/", 0, HttpErrNone, 1, "h", 80, "/", "/", "http://h/", nullptr, "", "http://h",
     nullptr, nullptr},
    {"https://h/x", 1, HttpErrNone, 2, "h", 443, "/x", "/x", "https://h/x", nullptr, "/x",
     "https://h/x", nullptr, nullptr},
    {"HtTpS://H:8443", 1, HttpErrNone, 2, "h", 8443, "/", "/", "https://h:8443/", nullptr, "",
     "https://h:8443", nullptr, nullptr},
    // User information, unescaped.
    {"http://u:p@h/", 0, HttpErrNone, 1, "h", 80, "/", "/", "http://u:p@h/", nullptr, "",
     "http://u:p@h", "u", "p"},
    {"http://a%40b:p%3Aw@h/", 0, HttpErrNone, 1, "h", 80, "/", "/", "http://a@b:p:w@h/", nullptr,
     "", "http://a@b:p:w@h", "a@b", "p:w"},
    {"http://anon@h/d/", 0, HttpErrNone, 1, "h", 80, "/d/", "/d/", "http://anon@h/d/", nullptr,
     "/d", "http://anon@h/d", "anon", nullptr},
    // The path ends at the first blank; a trailing line end goes.
    {"http://h/a b", 0, HttpErrNone, 1, "h", 80, "/a", "/a", "http://h/a", nullptr, "/a",
     "http://h/a", nullptr, nullptr},
    {"http://h/x.txt\r\n", 0, HttpErrNone, 1, "h", 80, "/x.txt", "/x.txt", "http://h/x.txt", "txt",
     "/", "http://h", nullptr, nullptr},
    // Dot segments: a leading "/../" stops the removal; escaped dots stay.
    // (The dots of ".." also count for the extension.)
    {"http://h/../x", 0, HttpErrNone, 1, "h", 80, "/../x", "/../x", "http://h/../x", "/x", "/..",
     "http://h/..", nullptr, nullptr},
    {"http://h/a/../../x/./y", 0, HttpErrNone, 1, "h", 80, "/../x/y", "/../x/y", "http://h/../x/y",
     "/x/y", "/../x", "http://h/../x", nullptr, nullptr},
    {"http://h/a/%2e%2e/b", 0, HttpErrNone, 1, "h", 80, "/a/../b", "/a/../b", "http://h/a/../b",
     "/b", "/a/..", "http://h/a/..", nullptr, nullptr},
    // Escapes: the path is unescaped; the target is escaped again from a
    // second unescaping; the query goes out as given.
    {"http://h/a%20b/c.txt?q=%20", 0, HttpErrNone, 1, "h", 80, "/a b/c.txt", "/a%20b/c.txt?q=%20",
     "http://h/a%20b/c.txt?q=%20", "txt", "/a b", "http://h/a%20b", nullptr, nullptr},
    {"http://h/%2541", 0, HttpErrNone, 1, "h", 80, "/%41", "/A", "http://h/A", nullptr, "/%41",
     "http://h/A", nullptr, nullptr},
    // Fragments: cut from http paths, kept (and escaped) in https paths.
    {"http://h/a#top?q", 0, HttpErrNone, 1, "h", 80, "/a", "/a?q", "http://h/a?q", nullptr, "/a",
     "http://h/a?q", nullptr, nullptr},
    {"https://h/a.html#frag", 1, HttpErrNone, 2, "h", 443, "/a.html#frag", "/a.html%23frag",
     "https://h/a.html%23frag", "html#frag", "/", "https://h", nullptr, nullptr},
    // Extensions: the last dot of the whole path, also in a directory name.
    {"http://h/v1.2/doc", 0, HttpErrNone, 1, "h", 80, "/v1.2/doc", "/v1.2/doc", "http://h/v1.2/doc",
     "2/doc", "/v1.2", "http://h/v1.2", nullptr, nullptr},
    {"http://h/?a=b", 0, HttpErrNone, 1, "h", 80, "/", "/?a=b", "http://h/?a=b", nullptr, "",
     "http://h/?a=b", nullptr, nullptr},
    // Ports from 1 to 65535; an empty one is the scheme's.
    {"http://h:65535/p", 0, HttpErrNone, 1, "h", 65535, "/p", "/p", "http://h:65535/p", nullptr,
     "/p", "http://h:65535/p", nullptr, nullptr},
    {"http://h:1/", 0, HttpErrNone, 1, "h", 1, "/", "/", "http://h:1/", nullptr, "", "http://h:1",
     nullptr, nullptr},
    {"http://h:/p", 0, HttpErrNone, 1, "h", 80, "/p", "/p", "http://h/p", nullptr, "/p",
     "http://h/p", nullptr, nullptr},
    // Any other port is malformed, never another port.
    {"http://h:65617/p", 0, HttpErrBadUrl},
    {"http://h:65536/p", 0, HttpErrBadUrl},
    {"http://h:0/p", 0, HttpErrBadUrl},
    {"http://h:8080+65536/p", 0, HttpErrBadUrl},
    {"http://h:-80/p", 0, HttpErrBadUrl},
    {"http://h:80x/p", 0, HttpErrBadUrl},
    // https while the options forbid it: 14 with the fields filled.
    {"https://h/x", 0, HttpErrSslUnsupported, 2, "h", 443, "/x", "/x", "https://h/x", nullptr, "/x",
     "https://h/x", nullptr, nullptr},
    // Failures.
    {"ftp://h/", 0, HttpErrBadScheme},
    {"mailto:someone", 0, HttpErrBadScheme},
    {"http:/h", 0, HttpErrBadUrl},
    {"http:///x", 0, HttpErrBadUrl},
    {"http://", 0, HttpErrBadUrl},
    {"http:", 0, HttpErrBadUrl},
    {"no colon at all", 0, HttpErrBadUrl},
    {"", 0, HttpErrBadUrl},
    {nullptr, 0, HttpErrInvalidCall},
};

// Each row gets a new record, because a later parse leaves fields alone that its URL has no value
// for. With a shared record, the user of one row would show up in the next row that expects null.
TEST(UrlParse, Table) {
    for (const UrlCase &c : kCases) {
        // The rows share the same assertion lines, so the URL in the trace is what tells a failing
        // row from the others.
        SCOPED_TRACE(Str(c.url));
        HttpClientOptions options{};
        options.sslEnabled = c.sslEnabled;
        HttpClientRec *client = nullptr;
        // Has to be an ASSERT, as the checks below dereference the record.
        ASSERT_EQ(HttpClientNew(&options, &client), HttpErrNone);
        EXPECT_EQ(url_parse(c.url, client), c.result);
        // A refused https URL is checked like a success, since that result still comes with the
        // fields filled in.
        if (c.result == HttpErrNone || c.result == HttpErrSslUnsupported) {
            EXPECT_EQ(client->scheme, c.scheme);
            EXPECT_EQ(Str(client->host), Str(c.host));
            EXPECT_EQ(client->port, c.port);
            EXPECT_EQ(Str(client->path), Str(c.path));
            EXPECT_EQ(Str(client->requestUri), Str(c.requestUri));
            EXPECT_EQ(Str(client->url), Str(c.normal));
            EXPECT_EQ(Str(client->extension), Str(c.extension));
            EXPECT_EQ(Str(client->cookiePath), Str(c.cookiePath));
            EXPECT_EQ(Str(client->baseUrl), Str(c.baseUrl));
            EXPECT_EQ(Str(client->user), Str(c.user));
            EXPECT_EQ(Str(client->password), Str(c.password));
            EXPECT_EQ(client->sendAuth, c.user || c.password ? 1 : 0);
        } else {
            // The record was new, so a failed parse has to leave the pointers null and the scheme
            // 0.
            EXPECT_EQ(client->url, nullptr);
            EXPECT_EQ(client->host, nullptr);
            EXPECT_EQ(client->scheme, 0);
        }
        EXPECT_EQ(HttpClientFree(&client), HttpErrNone);
    }
    // Stands outside the table because the rows always supply a record.
    EXPECT_EQ(url_parse("http://h/", nullptr), HttpErrInvalidCall);
}

// Two successful parses come first, so that the failing ones meet a record with both fresh and
// left-over values.
TEST(UrlParse, ReparsingReplacesFieldsAndFailuresChangeNothing) {
    HttpClientOptions options{};
    HttpClientRec *client = nullptr;
    ASSERT_EQ(HttpClientNew(&options, &client), HttpErrNone);
    // This URL supplies the user, password and extension that the second one lacks, which makes
    // the left-overs visible below.
    ASSERT_EQ(url_parse("http://u:p@one.example/a/doc.html", client), HttpErrNone);
    ASSERT_EQ(url_parse("http://two.example:8080/b/", client), HttpErrNone);
    EXPECT_STREQ(client->url, "http://two.example:8080/b/");
    EXPECT_STREQ(client->host, "two.example");
    EXPECT_STREQ(client->cookiePath, "/b");
    // Fields the new URL has no value for stay as they were.
    EXPECT_STREQ(client->extension, "html");
    EXPECT_STREQ(client->user, "u");
    EXPECT_EQ(client->sendAuth, 1);

    // Keeps the pointer, not a copy of the text. Comparing it after a failure also catches a
    // string that was freed and replaced by an equal one.
    char *url = client->url;
    // Three ways to fail: a scheme that is not supported, no "//" after the colon, and an empty
    // host.
    for (const char *bad : {"ftp://x/", "http:x", "http://"}) {
        EXPECT_NE(url_parse(bad, client), HttpErrNone) << bad;
        EXPECT_EQ(client->url, url);
        EXPECT_STREQ(client->url, "http://two.example:8080/b/");
        EXPECT_EQ(client->port, 8080);
        EXPECT_EQ(client->scheme, 1);
    }
    EXPECT_EQ(HttpClientFree(&client), HttpErrNone);
}

TEST(UrlParse, MemoryExhaustionAtEveryAllocationLeavesTheRecordAsItWas) {
    // Carries user information, a mixed-case host, a port, dot segments and a query, so one parse
    // passes through many of the steps that build fields.
    const char *url = "http://u:p@Docs.Example:81/a/./b/../c.html?x=1";
    HttpClientOptions options{};
    HttpClientRec *client = nullptr;
    ASSERT_EQ(HttpClientNew(&options, &client), HttpErrNone);
    // The record is captured by reference and shared by the rounds, so each round must hand it
    // back empty.
    tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        // Arm and Disarm enclose just the parse, which keeps the allocations of the assertions and
        // of the reset out of the experiment.
        run.Arm();
        HttpError result = url_parse(url, client);
        run.Disarm();
        // The counting round has to succeed; otherwise the rounds that follow would prove nothing
        // about a complete parse.
        if (run.counting()) {
            EXPECT_EQ(result, HttpErrNone);
        }
        // A failed ASSERT leaves the lambda, not the test, and skips the reset at its end.
        ASSERT_TRUE(result == HttpErrNone || result == HttpErrNoMemory) << result;
        if (result == HttpErrNoMemory) {
            // The record was empty before the call, so "as it was" means null pointers here, even
            // when the failure comes late in the parse.
            EXPECT_EQ(client->url, nullptr);
            EXPECT_EQ(client->host, nullptr);
            EXPECT_EQ(client->user, nullptr);
        } else {
            // "/a/./b/../c.html" first becomes "/a/b/../c.html", then "/a/c.html"; the host goes
            // to lower case.
            EXPECT_STREQ(client->url, "http://u:p@docs.example:81/a/c.html?x=1");
        }
        // Without this, the fields of a successful round would still be there in the next one and
        // break its null checks.
        ASSERT_EQ(HttpClientReset(client), HttpErrNone);
    });
    EXPECT_EQ(HttpClientFree(&client), HttpErrNone);
}

// Both helpers edit the buffer in place, and a segment counts just when a slash follows it: "/a/."
// and "/a/b/.." come out unchanged.
TEST(UrlParse, DotSegmentHelpers) {
    static const struct {
        const char *in;
        const char *dot;     // after remove_dot
        // In "/a/../../x" the first ".." takes "a" away, which leaves "/../x"; that one has no
        // segment before it and stays.
        const char *dotdot;  // after remove_dot then remove_dotdot
    } kCases[] = {
        {"/a/./b", "/a/b", "/a/b"},
        {"/a/././b/./", "/a/b/", "/a/b/"},
        {"/a/b/../c", "/a/b/../c", "/a/c"},
        {"/a/b/c/../../d", "/a/b/c/../../d", "/a/d"},
        {"/../x", "/../x", "/../x"},
        {"/a/../../x", "/a/../../x", "/../x"},
        {"/a/b/..", "/a/b/..", "/a/b/.."},
        {"/a/.", "/a/.", "/a/."},
        {"/", "/", "/"},
    };
    for (const auto &c : kCases) {
        std::string path = c.in;
        // The address of the first character gives a writable, null-terminated buffer, which the
        // helper needs.
        remove_dot(&path[0]);
        // The helper moves the terminator but cannot change the length the string object holds.
        // "/a/./b" would keep length 6 after shrinking to "/a/b", and the comparison would include
        // the stale bytes.
        path.resize(strlen(path.c_str()));
        EXPECT_EQ(path, c.dot) << c.in;
        // Works on the output of remove_dot, so a "." segment is already gone and cannot be taken
        // for the one that ".." removes.
        remove_dotdot(&path[0]);
        path.resize(strlen(path.c_str()));
        EXPECT_EQ(path, c.dotdot) << c.in;
    }
}

// The examples of RFC 3986 section 5.4 (normal, then abnormal) against their
// base, with the fragment dropped (it never goes to a server), and the
// client's own rules: the base's user part stays behind, a base without a
// scheme resolves nothing.
TEST(UrlResolve, Table) {
    // Unlike the parser, the resolver drops a ".." that climbs above the root: from "/b/c/",
    // "../../../g" uses two steps to reach "/" and loses the third, giving "/g". Dot segments
    // inside a query are left alone, as in "g?y/../x".
    static const struct {
        // The user part ends at the last "@": "a@b:p:w@h" has the host "h". The parser produces
        // this form when it unescapes "a%40b:p%3Aw@h".
        const char *base;
        // An empty reference is valid and yields the base without its fragment; a null one is an
        // invalid call.
        const char *reference;
        HttpError result;
        const char *expected;
    } kCases[] = {
        {"http://a/b/c/d;p?q", "g:h", HttpErrNone, "g:h"},
        {"http://a/b/c/d;p?q", "g", HttpErrNone, "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", HttpErrNone, "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", HttpErrNone, "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", HttpErrNone, "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", HttpErrNone, "http://g"},
        {"http://a/b/c/d;p?q", "?y", HttpErrNone, "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", HttpErrNone, "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", HttpErrNone, "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", "g#s", HttpErrNone, "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g?y#s", HttpErrNone, "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", ";x", HttpErrNone, "http://a/b/c/;x"},
        {"http://a/b/c/d;p?q", "g;x", HttpErrNone, "http://a/b/c/g;x"},
        {"http://a/b/c/d;p?q", "g;x?y#s", HttpErrNone, "http://a/b/c/g;x?y"},
        {"http://a/b/c/d;p?q", "", HttpErrNone, "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", ".", HttpErrNone, "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "./", HttpErrNone, "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", HttpErrNone, "http://a/b/"},
        {"http://a/b/c/d;p?q", "../", HttpErrNone, "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", HttpErrNone, "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../..", HttpErrNone, "http://a/"},
        {"http://a/b/c/d;p?q", "../../", HttpErrNone, "http://a/"},
        {"http://a/b/c/d;p?q", "../../g", HttpErrNone, "http://a/g"},
        // Abnormal examples.
        {"http://a/b/c/d;p?q", "../../../g", HttpErrNone, "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../../g", HttpErrNone, "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", HttpErrNone, "http://a/g"},
        {"http://a/b/c/d;p?q", "/../g", HttpErrNone, "http://a/g"},
        {"http://a/b/c/d;p?q", "g.", HttpErrNone, "http://a/b/c/g."},
        {"http://a/b/c/d;p?q", ".g", HttpErrNone, "http://a/b/c/.g"},
        {"http://a/b/c/d;p?q", "g..", HttpErrNone, "http://a/b/c/g.."},
        {"http://a/b/c/d;p?q", "..g", HttpErrNone, "http://a/b/c/..g"},
        {"http://a/b/c/d;p?q", "./../g", HttpErrNone, "http://a/b/g"},
        {"http://a/b/c/d;p?q", "./g/.", HttpErrNone, "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "g/./h", HttpErrNone, "http://a/b/c/g/h"},
        {"http://a/b/c/d;p?q", "g/../h", HttpErrNone, "http://a/b/c/h"},
        {"http://a/b/c/d;p?q", "g;x=1/./y", HttpErrNone, "http://a/b/c/g;x=1/y"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", HttpErrNone, "http://a/b/c/y"},
        {"http://a/b/c/d;p?q", "g?y/./x", HttpErrNone, "http://a/b/c/g?y/./x"},
        {"http://a/b/c/d;p?q", "g?y/../x", HttpErrNone, "http://a/b/c/g?y/../x"},
        {"http://a/b/c/d;p?q", "g#s/./x", HttpErrNone, "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g#s/../x", HttpErrNone, "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "http:g", HttpErrNone, "http:g"},  // the strict reading
        // An absolute reference loses its dot segments and fragment too.
        {"http://a/b/c/d;p?q", "HTTPS://o:8443/x/../y#f", HttpErrNone, "HTTPS://o:8443/y"},
        // The base's user part and port: the port stays, the user part not.
        {"http://u:p@h:81/dir/doc", "/login/", HttpErrNone, "http://h:81/login/"},
        {"http://a@b:p:w@h/d/x", "y", HttpErrNone, "http://h/d/y"},
        {"http://u:p@h/d/x", "//v:w@other/x", HttpErrNone, "http://v:w@other/x"},
        // A base with an empty path merges below "/".
        {"http://h", "x", HttpErrNone, "http://h/x"},
        {"http://h", "?q", HttpErrNone, "http://h?q"},
        {"/relative/base", "x", HttpErrBadUrl, nullptr},
        {"", "x", HttpErrBadUrl, nullptr},
        {nullptr, "x", HttpErrInvalidCall, nullptr},
        {"http://h/", nullptr, HttpErrInvalidCall, nullptr},
    };
    for (const auto &c : kCases) {
        // Either side may be null in the last rows, and a std::string must not be built from a
        // null pointer, hence Str on both.
        SCOPED_TRACE(Str(c.base) + " + " + Str(c.reference));
        // Starts as a non-null marker, so the rows that expect null prove that the call itself
        // stores null on failure.
        char *out = reinterpret_cast<char *>(1);
        EXPECT_EQ(url_resolve(c.base, c.reference, &out), c.result);
        EXPECT_EQ(Str(out), Str(c.expected));
        // The result belongs to the caller. The failure rows come through here too, with a null
        // pointer.
        TosHeapFree(nullptr, out);
    }
    EXPECT_EQ(url_resolve("http://h/", "x", nullptr), HttpErrInvalidCall);
}

// Each round is independent, because the resolver gets its input as strings and keeps no record
// between calls.
TEST(UrlResolve, MemoryExhaustionAtEveryAllocationLeavesNoResult) {
    const int32_t allocations = tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        char *out = nullptr;
        run.Arm();
        const HttpError result = url_resolve("http://a/b/c/d;p?q", "../g?y#s", &out);
        run.Disarm();
        if (result == HttpErrNone) {
            EXPECT_STREQ(out, "http://a/b/g?y");
        } else {
            EXPECT_EQ(result, HttpErrNoMemory);
            // The pointer was null before the call, so this shows that no partial result is handed
            // out; the marker in the table test covers the storing of null.
            EXPECT_EQ(out, nullptr);
        }
        TosHeapFree(nullptr, out);
    });
    // With no allocation counted, the failure branch above would never have run and the test would
    // pass without testing anything.
    EXPECT_GE(allocations, 1);
}

TEST(UrlParse, TolowerReturnsTheEnd) {
    // An array, not a pointer to the literal, because the text is changed in place and a literal
    // must not be written to.
    char text[] = "MiXeD.Example-123";
    char *end = Tolower(text);
    EXPECT_STREQ(text, "mixed.example-123");
    // The end is the position of the terminator, so a caller can get the length by subtraction
    // without scanning again. Digits, the dot and the hyphen pass through unchanged.
    EXPECT_EQ(end, text + strlen(text));
    EXPECT_EQ(Tolower(nullptr), nullptr);
}

}  // namespace
