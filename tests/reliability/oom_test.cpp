// SPDX-License-Identifier: Apache-2.0
// The out-of-memory table: one row per scenario of the gateway (the
// configuration read and written, a collection session, streams of a local
// file, of a cached copy and of an http document, a reply read with HttpGetReply, a cookie store
// fed ten Set-Cookie lines, result-set checks in WEBSERVER and DOCUMENT mode,
// a regular expression compiled, a sign-on through the security framework
// with a login page and a cookie URL, an https fetch through the TLS
// wrapper), each run once for every allocation it makes
// with exactly that allocation failing: Tos blocks, block-heap blocks and
// objects made with new (std::nothrow) alike. Every run ends in success or the
// documented error, leaks nothing (LeakSanitizer in the ASan build), and
// leaves the objects it touched released or still usable; an access check
// never lets a refused document pass and never caches a wrong answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "client_fixture.h"
#include "config/regexp.h"
#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_cookie.h"
#include "cookies/chttpparser_store.h"
#include "openssl_server.h"
#include "script_peer.h"
#include "security/ugw_sec.h"
#include "signed_on.h"
#include "stream_fixture.h"
#include "tgwhttp/config.h"
#include "tgwhttp/http.h"
#include "xam_security.h"
#include "xam_user.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using tgwtest::AllocRun;
using tgwtest::Fields;
using tgwtest::PeerReply;
using tgwtest::ScriptPeer;
using tgwtest::Streamed;

const std::string kSample = std::string(TGW_SOURCE_DIR) + "/samples/webdocs";
// With a zero Content-Length the grant and the refusal below both end at their heads, so the
// client has no body to wait for.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const char kDenied[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";

// Makes n letters in a fixed pattern, so content can be compared byte for byte. The step of 7 runs
// through all 26 letters, and i / 251 shifts the pattern by one letter at each block of 251 bytes,
// so neighbouring blocks differ. Byte 0 is 'a' and byte 1 is 'h'; byte 251 is (1757 + 1) % 26 =
// 16, 'q', where the unshifted pattern would give 'p'.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// The helpers here each play one run of a scenario. They build their inputs before Arm and judge
// the result after Disarm, so the fault falls within the calls between the two and not in the
// setup or the checks. A run for which counting() is true must succeed outright; the other runs
// may also end in one of the listed errors.
class OutOfMemory : public tgwtest::StreamHost {
  protected:
    OutOfMemory() : StreamHost(kRegisterOwnModule) {}
    static void SetUpTestSuite() {
        ASSERT_EQ(HttpInit(), HttpErrNone);
        // The HttpPrepRequest scenario names this host in its URL, with the port of the local
        // peer.
        tgwtest::Seed("docs.example");
    }
    static void TearDownTestSuite() { HttpTerm(); }

    TgwSessionNewArg sampleArg() { return SessionArg(kSample.c_str()); }

    // Streams key with fields under run, checking the outcome: the whole
    // content, or no memory (or, for a fetch, the failed fetch it makes).
    void streamRow(AllocRun &run, const char *key, const Fields &fields, const std::string &content,
                   bool fetch = false) {
        XamDocSet *set = docSet(fields);
        TgwStreamNewArg a = argument(key, set, 0);
        // A non-null start value, so the null check after a failure proves that the call cleared
        // the pointer itself.
        void *stream = reinterpret_cast<void *>(1);
        run.Arm();
        const int16_t status = TgwHttpStreamNew(session, nullptr, &a, &stream);
        run.Disarm();
        // Without this check a scenario that fails for some other reason than the fault could pass
        // as an accepted error.
        if (run.counting()) {
            EXPECT_EQ(status, 0) << recorder.All();
        }
        // A run may succeed although an allocation failed, but then the stream must still deliver
        // the whole content. It is drained after Disarm, so the reading has its memory.
        if (status == 0) {
            Streamed r;
            drain(stream, r);
            EXPECT_EQ(r.content, content);
        } else {
            // A fetch may also report a general failure, since the request it makes inside can
            // fail first; a local file or a cached copy has no such excuse.
            EXPECT_TRUE(status == kXamNoMemory || (fetch && status == kXamFailed)) << status;
            EXPECT_EQ(stream, nullptr);
        }
        XamDocSetFree(set);
    }

    // Checks two documents of a granting server and one of a refusing one in
    // mode for a user with an access cache, under run; then once more with
    // memory, which must give the true answer, so nothing wrong was cached.
    void checkRow(AllocRun &run, const char *mode) {
        ScriptPeer granting, refusing;
        granting.SetDefault(PeerReply::Http(kOk));
        refusing.SetDefault(PeerReply::Http(kDenied));
        ASSERT_TRUE(granting.Start({})) << granting.error();
        ASSERT_TRUE(refusing.Start({})) << refusing.error();
        // The two repositories differ in name and port, and the port in the url pattern decides
        // which of them a document belongs to.
        auto repository = [&](const char *name, uint16_t port) {
            return "repository \"" + std::string(name) +
                   "\" {\n  url \"^http://127.0.0.1:" + std::to_string(port) +
                   "/\"\n  security {\n    mode " + mode + "\n  }\n}\n";
        };
        auto url = [](uint16_t port, const char *path) {
            return "http://127.0.0.1:" + std::to_string(port) + path;
        };
        // The session is replaced because the configuration has to name the ports of this run's
        // peers. It is set to null between the free and the open so that no stale pointer is left
        // behind.
        TgwHttpSessionFree(session);
        session = nullptr;
        open(repository("g", granting.port()) + repository("r", refusing.port()));
        CACLTree table;
        ASSERT_EQ(table.Init(nullptr), 0);
        tgwtest::SignedOn g, r;
        XamUser *user = tgwtest::SignOn(session, 0, &table, &g);
        XamUser *other = tgwtest::SignOn(session, 1, &table, &r);
        // The second sign-on's certificate is attached to the first user too, so one check by that
        // user can carry a certificate for the granting and for the refusing repository.
        ASSERT_EQ(XamUserAttachCertificate(user, &r.certificate, nullptr, nullptr), 0);
        XamDocSet *set = nullptr;
        ASSERT_EQ(XamDocSetNew(&set), 0);
        // The refused document stands between two granted ones, so the true answer is "101" and a
        // failure at the first document still leaves others to be decided.
        for (const std::string &k :
             {url(granting.port(), "/a"), url(refusing.port(), "/b"), url(granting.port(), "/c")}) {
            uint32_t id = 0;
            ASSERT_EQ(XamDocSetAddDoc(set, &id), 0);
            ASSERT_EQ(XamDocSetSetField(set, id, "XamTgwKey", k.c_str()), 0);
        }
        // Runs the check and spells the bitmap out with the lowest bit first: a first byte of 5,
        // binary 101, becomes "101". The bitmap starts at zero on each call, so bits of an earlier
        // check cannot show through. The text has three characters whatever the status, which lets
        // the caller look at passed[1] even after an error.
        auto check = [&](std::string *passed) {
            uint8_t bitmap[2] = {};
            TgwSecurityCheckDocsArg a{};
            a.size = sizeof a;
            a.version = XAM_VERSION;
            a.docCount = 3;
            a.bitmap = bitmap;
            a.docSet = reinterpret_cast<uintptr_t>(set);
            const int16_t status = TgwHttpSecurityCheckDocs(session, user, &a);
            passed->clear();
            for (int i = 0; i < 3; i++)
                *passed += ((bitmap[0] >> i) & 1) ? '1' : '0';
            return status;
        };
        std::string passed;
        run.Arm();
        const int16_t status = check(&passed);
        run.Disarm();
        if (run.counting()) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(passed, "101");
        }
        EXPECT_TRUE(status == 0 || status == kXamNoMemory) << status;
        // This holds for a failed check as well: its bitmap may lack grants, but the bit of the
        // refused document must stay clear.
        EXPECT_EQ(passed[1], '0') << "a refused document passed";
        if (status == 0) {
            // With status 0 the fault may still have cost a granted document its bit, so "100",
            // "001" and "000" are accepted beside "101". Losing access is tolerated, gaining it is
            // not.
            EXPECT_TRUE(passed == "101" || passed == "100" || passed == "001" || passed == "000")
                << passed;
        }
        // Both access caches are asked about the refusing server. An unknown answer is as good as
        // a refusal here; just a cached grant fails the test.
        for (tgwtest::SignedOn *s : {&g, &r})
            EXPECT_NE(s->cache.HasAccess(nullptr, 1, url(refusing.port(), "/x").c_str()),
                      kCacheGranted);
        EXPECT_EQ(check(&passed), 0);
        EXPECT_EQ(passed, "101") << "the check after the fault";
        XamDocSetFree(set);
        XamUserFree(user);
        XamUserFree(other);
    }

    // Signs a user on through the framework with the module itself, against
    // a repository whose login page (on login) sets one cookie and whose
    // cookie URL (on cookies) sets another, under run. A sign-on that fails
    // leaves no certificate; one that succeeds leaves a certificate that
    // names the user, checks and signs off.
    void signOnRow(AllocRun &run, const ScriptPeer &login, const ScriptPeer &cookies) {
        const std::string base = "http://127.0.0.1:" + std::to_string(login.port());
        const std::string list =
            file("cookieurls", "http://127.0.0.1:" + std::to_string(cookies.port()) + "/c\n");
        TgwHttpSessionFree(session);
        session = nullptr;
        open("repository \"site\" {\n  url \"^" + base + "/\"\n  loginURL \"" + base +
             "/login\"\n  cookies {\n    useCookies YES\n    cookieUrlFile \"" + list +
             "\"\n  }\n  security {\n    mode WEBSERVER\n  }\n}\n"
             "security {\n  usePreauthentication YES\n}\n");
        // The configuration above holds a single repository, so it is the first. The pointer
        // belongs to the session's configuration, so the session must stay open until the sign-off
        // below.
        TgwHttpRepository *repository = session->config->repositories[0];
        const TSecAuthModule *module = nullptr;
        ASSERT_EQ(httpGetSecurityModule(&module, 0), 0);
        // The module under test takes over the id for this scenario. It is registered before Arm,
        // so the fault cannot hit the registration, and the fixture's module is put back at the
        // end.
        ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, module), 0);
        XamUser *user = nullptr;
        ASSERT_EQ(XamUserNew(&user, "alice"), 0);
        run.Arm();
        const int16_t status =
            static_cast<int16_t>(tgwtest::FrameworkSignOn(user, repository, "alice", "secret"));
        run.Disarm();
        // The certificate is looked up by module and repository id. The same request serves twice:
        // after the sign-on and again after the sign-off.
        XamCertRq find{};
        find.size = sizeof find;
        find.version = XAM_VERSION;
        find.moduleId = TGW_HTTP_SECURITY_MODULE_ID;
        find.repositoryId = repository->id;
        TSecCertificate *certificate = nullptr;
        // The lookup comes after Disarm, so a missing certificate is due to the sign-on and not to
        // a failed allocation in the search.
        const int16_t found = XamUserFindCertificate(user, &find, &certificate);
        if (run.counting()) {
            EXPECT_EQ(status, 0);
        }
        // A login request whose client cannot be had refuses the sign-on.
        EXPECT_TRUE(status == 0 || status == -22 || status == -80 || status == kXamNoMemory)
            << status;
        if (status != 0) {
            EXPECT_NE(found, 0) << "a failed sign-on left a certificate";
        } else {
            ASSERT_EQ(found, 0);
            const TgwSecUser *object = TgwSecUserOf(certificate);
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->userName, "alice");
            EXPECT_STREQ(object->password, "secret");
            EXPECT_EQ(certificate->flags & TSEC_CERT_FILLED, TSEC_CERT_FILLED);
            const std::string jar = tgwtest::CookiesOf(object);
            // Both cookies are required just of the run without a fault. In the others the sign-on
            // may succeed although a cookie was lost, so the jar is not judged.
            if (run.counting()) {
                EXPECT_NE(jar.find("login=l1"), std::string::npos) << jar;
                EXPECT_NE(jar.find("extra=e2"), std::string::npos) << jar;
            }
            const std::string doc = base + "/doc";
            const char *urls[1] = {doc.c_str()};
            // One URL is listed, so its answer is bit 0 and a grant makes the whole byte 1.
            TSecAcObject listed = {TSEC_AC_URLS, 1, urls};
            uint8_t bits = 0;
            EXPECT_EQ(httpCheckAccess(certificate, &listed, &bits), 0);
            EXPECT_EQ(bits, 1);
            EXPECT_EQ(TSecSignOff(user, TGW_HTTP_SECURITY_MODULE_ID, repository->id), 0);
            // After the sign-off the request that found the certificate before must find nothing.
            EXPECT_NE(XamUserFindCertificate(user, &find, &certificate), 0);
        }
        XamUserFree(user);
        // Later scenarios and tests expect the fixture's module under this id, so it is registered
        // again.
        ASSERT_EQ(TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule), 0);
    }
};

TEST_F(OutOfMemory, EveryAllocationOfEveryScenarioFailsInTurn) {
    struct Row {
        const char *name;
        int32_t least;  // allocations the scenario must at least reach
        std::function<void(AllocRun &)> scenario;
    };
    const std::string content = Bytes(20000);
    const std::string local = file("coll/a.html", content);
    // The peers start with no scripted replies and answer from their default. How many requests
    // come depends on how many allocations a scenario makes, which is not known beforehand. The
    // cookie in this reply is what the HttpGetReply scenario looks for in the headers.
    ScriptPeer peer;
    peer.SetDefault(
        PeerReply::Http("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                        "Set-Cookie: s=1; path=/\r\nContent-Length: 4\r\n\r\nbody"));
    ASSERT_TRUE(peer.Start({})) << peer.error();
    const std::string written = root + "/written";
    fs::create_directories(written);
    ScriptPeer login, cookies;
    login.SetDefault(PeerReply::Http(
        "HTTP/1.0 200 OK\r\nSet-Cookie: login=l1; Path=/\r\nContent-Length: 0\r\n\r\n"));
    cookies.SetDefault(PeerReply::Http(
        "HTTP/1.0 200 OK\r\nSet-Cookie: extra=e2; Path=/\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(login.Start({})) << login.error();
    ASSERT_TRUE(cookies.Start({})) << cookies.error();
    // An https server with a private CA for the fetch through the TLS wrapper.
    const std::string tls = root + "/tls";
    fs::create_directories(tls);
    const std::string make = std::string("sh ") + TGW_MAKE_CERTS + " " + tls + " >/dev/null";
    ASSERT_EQ(system(make.c_str()), 0) << make;
    std::ofstream(tls + "/note.txt") << "hello over TLS\n";
    tgwtest::OpensslServer www;
    ASSERT_TRUE(www.Start(tls, {"-cert", "good.pem", "-key", "good.key"}));
    // Set before the first https fetch, because the TLS wrapper reads its trust store when it is
    // first loaded; set later, the private CA would be unknown and the fetch would fail.
    setenv("TSSL_CA_FILE", (tls + "/ca.pem").c_str(), 1);

    // The scenarios capture the peers, paths and content above by reference, so those must outlive
    // the loop. Each scenario is called many times over and therefore has to set up again whatever
    // an earlier run may have changed.
    const std::vector<Row> rows = {
        {"configRead and configWrite of the sample", 20,
         [&](AllocRun &run) {
             // Written anew for each run, since a successful configWrite in the run before has
             // replaced it. The marker text tells the old file from a new one.
             std::ofstream(written + "/tgwhttp.cfg") << "# the old file\n";
             TgwSessionNewArg a = sampleArg();
             TgwHttpConfig *config = nullptr;
             run.Arm();
             int16_t read = configRead(&a, &config, nullptr);
             // The write is tried just when there is a configuration to write. The -1 is a
             // placeholder that is not judged, because a failed read returns before the checks of
             // write.
             int16_t write = read == 0 ? configWrite(config, written.c_str()) : -1;
             run.Disarm();
             if (run.counting()) {
                 ASSERT_EQ(read, 0);
                 ASSERT_EQ(write, 0);
             }
             EXPECT_TRUE(read == 0 || read == kXamNoMemory || read == kXamBadConfig) << read;
             if (read != 0) {
                 EXPECT_EQ(config, nullptr);
                 return;
             }
             EXPECT_TRUE(write == 0 || write == -14 || write == kXamBadConfig) << write;
             // A failed write leaves the old file and no temporary file.
             size_t files = 0;
             for (const auto &entry : fs::directory_iterator(written)) {
                 (void)entry;
                 files++;
             }
             EXPECT_EQ(files, 1u);
             if (write != 0) {
                 EXPECT_EQ(tgwtest::FileText(written + "/tgwhttp.cfg"), "# the old file\n");
             } else {
                 // The old file does not contain this word, so finding it shows that the new
                 // configuration took its place.
                 EXPECT_NE(tgwtest::FileText(written + "/tgwhttp.cfg").find("Intranet"),
                           std::string::npos);
             }
             // A configuration that was read is freed whether or not its write succeeded;
             // configWrite does not take it over.
             EXPECT_EQ(configReadOutFree(config), 0);
         }},
        {"SessionNew of the sample", 20,
         [&](AllocRun &run) {
             TgwSessionNewArg a = sampleArg();
             void *out = reinterpret_cast<void *>(1);
             run.Arm();
             const int16_t status = TgwHttpSessionNew(&a, &out);
             run.Disarm();
             if (run.counting()) {
                 ASSERT_EQ(status, 0);
             }
             EXPECT_TRUE(status == 0 || status == kXamNoMemory || status == kXamBadConfig)
                 << status;
             if (status != 0) {
                 EXPECT_EQ(out, nullptr);
                 return;
             }
             // A session that was made in spite of the fault must be complete enough to give its
             // information and to be freed.
             void *info = nullptr;
             EXPECT_EQ(TgwHttpSessionGetInfo(out, &info), 0);
             EXPECT_EQ(TgwHttpSessionGetInfoFree(info), 0);
             EXPECT_EQ(TgwHttpSessionFree(out), 0);
         }},
        {"StreamNew of a local file", 5,
         [&](AllocRun &run) { streamRow(run, "./a.html", {}, content); }},
        {"StreamNew of a cached copy", 5,
         [&](AllocRun &run) {
             // The copy is laid down again for each run, so no run depends on what the one before
             // left of it.
             const std::string copy = file("cache/copy", content);
             streamRow(run, "http://open/a.html", {{"_Cache_Fn", copy}, {"_Cache_Delete", ""}},
                       content);
         }},
        {"StreamNew of an http document", 10,
         [&](AllocRun &run) {
             const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/doc";
             streamRow(run, url.c_str(), {}, "body", true);
         }},
        {"HttpPrepRequest and HttpGetReply", 5,
         [&](AllocRun &run) {
             HttpClientOptions options{};
             options.connectTimeout = 5;
             options.readTimeout = 5;
             HttpClientRec *client = nullptr;
             // The client is made, given its URL, checked for a proxy and connected before Arm, so
             // the counted allocations are those of sending the request and reading the reply.
             ASSERT_EQ(HttpClientNew(&options, &client), HttpErrNone);
             const std::string url = tgwtest::Url("http", "u:p@docs.example", peer.port(), "/d");
             ASSERT_EQ(url_parse(url.c_str(), client), HttpErrNone);
             ASSERT_EQ(HttpIsProxied(client), HttpErrNone);
             ASSERT_EQ(HttpOpen(client), HttpErrNone);
             run.Arm();
             HttpError result = HttpPrepRequest(client);
             // The reply is read just when the request went out; otherwise the first error is the
             // result to judge.
             if (result == HttpErrNone) result = HttpGetReply(client, nullptr);
             run.Disarm();
             if (run.counting()) {
                 EXPECT_EQ(result, HttpErrNone);
             }
             if (result == HttpErrNone) {
                 EXPECT_NE(tgwtest::Text(client->replyHeaders).find("Set-Cookie: s=1"),
                           std::string::npos);
             } else {
                 // The connection is already open, so memory is the one accepted reason to fail,
                 // and no partly read headers may be left on the client.
                 EXPECT_EQ(result, HttpErrNoMemory);
                 EXPECT_EQ(client->replyHeaders, nullptr);
             }
             // Closing and freeing must work after a failure too, which shows that the client was
             // left in a consistent state.
             EXPECT_EQ(HttpClose(client), HttpErrNone);
             EXPECT_EQ(HttpClientFree(&client), HttpErrNone);
         }},
        {"a cookie store fed ten Set-Cookie lines", 20,
         [&](AllocRun &run) {
             // The string tree is declared before the store, so it is destroyed after it; the
             // cookies in the store were set up with these strings.
             CStringsTree strings;
             ASSERT_EQ(strings.Init(nullptr), 0);
             CCookieTree store;
             ASSERT_EQ(store.Init(nullptr), 0);
             std::vector<std::string> lines;
             for (int i = 0; i < 10; i++)
                 lines.push_back("c" + std::to_string(i) + "=v" + std::to_string(i) + "; path=/p" +
                                 std::to_string(i % 3) + (i % 2 ? "; domain=.example.org" : "") +
                                 (i == 7 ? "; expires=Wed, 09 Jun 2032 10:18:14 GMT" : ""));
             int stored = 0;
             run.Arm();
             for (const std::string &line : lines) {
                 // Init takes a writable buffer, so it gets a copy of the line.
                 std::string value = line;
                 CCookie cookie;
                 unsigned char rc =
                     cookie.Init(nullptr, &strings, value.data(), "www.example.org", "/p0/doc", 0);
                 // A cookie counts as stored when both Init and AddCookie succeed. After a failure
                 // the loop goes on with the next line, which shows that the store still takes
                 // cookies.
                 if (rc == kCookieOk) rc = store.AddCookie(nullptr, &cookie);
                 if (rc == kCookieOk) stored++;
                 EXPECT_TRUE(rc == kCookieOk || rc == kCookieNoMemory || rc == kCookieBadInput)
                     << int(rc);
             }
             run.Disarm();
             if (run.counting()) {
                 EXPECT_EQ(stored, 10);
             }
             // The store is still usable and holds exactly what was stored.
             uint32_t found = 0;
             for (const char *path : {"/p0/doc", "/p1/doc", "/p2/doc"}) {
                 CCookie **cookies = nullptr;
                 uint32_t count = 0;
                 EXPECT_EQ(store.GetCookies(nullptr, &cookies, &count, "www.example.org", path, 0),
                           0);
                 found += count;
                 store.ReleaseCookies(nullptr, cookies);
             }
             EXPECT_EQ(found, static_cast<uint32_t>(stored));
         }},
        {"StreamNew of an https document", 10,
         [&](AllocRun &run) {
             const std::string url =
                 "https://127.0.0.1:" + std::to_string(www.port()) + "/note.txt";
             streamRow(run, url.c_str(), {}, "hello over TLS\n", true);
         }},
        {"a result-set check in WEBSERVER mode", 5,
         [&](AllocRun &run) { checkRow(run, "WEBSERVER"); }},
        {"a result-set check in DOCUMENT mode", 5,
         [&](AllocRun &run) { checkRow(run, "DOCUMENT"); }},
        {"a regular expression compiled", 1,
         [&](AllocRun &run) {
             run.Arm();
             tgwhttp_regexp *expr = tgwhttp_regcomp("^https?://([a-z]+\\.)*example\\.(com|org)/");
             run.Disarm();
             if (run.counting()) {
                 ASSERT_NE(expr, nullptr);
             }
             if (expr == nullptr) return;
             EXPECT_EQ(tgwhttp_regexec(expr, "https://www.example.org/x"), 1);
             EXPECT_EQ(tgwhttp_regexec(expr, "http://example.net/"), 0);
             free(expr);
         }},
        {"a sign-on with a login page and a cookie URL", 10,
         [&](AllocRun &run) { signOnRow(run, login, cookies); }},
    };
    // The stream scenarios use this session. The result-set checks and the sign-on close it and
    // leave their own open, with other repositories, so they have to stay behind the stream
    // scenarios in the table.
    open();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t total = tgwtest::EveryAllocationFailsInTurn(row.scenario);
        // A scenario that returns early or makes its allocations outside the armed part would have
        // few faults to try and pass without testing much; the lower bound catches that.
        EXPECT_GE(total, row.least) << row.name;
        RecordProperty(row.name, total);
        // A failed ASSERT inside a scenario leaves just that function, so the loop has to look for
        // it here before it goes on with state that may be broken.
        if (HasFatalFailure()) break;
    }
    // The variable belongs to the whole process, so it is removed before other tests run.
    unsetenv("TSSL_CA_FILE");
}

}  // namespace
