// SPDX-License-Identifier: Apache-2.0
// The HTTP security module against scripted loopback web servers: identity
// and information requests, sign-on with the login page (domain retry,
// refusal, cookies), pre-authenticated cookies, the release by where the
// object lives, the access check of listed URLs, the credential file, memory
// exhaustion at every allocation of a sign-on, and sign-ons and checks of
// two users on many threads.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "config/ugw_cfg.h"
#include "cookies/chttpparser_store.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "gateway_host.h"
#include "script_peer.h"
#include "signed_on.h"
#include "security/cred_rd.h"
#include "security/ugw_sec.h"
#include "test_util.h"
#include "tgwhttp/entry.h"
#include "tgwhttp/http.h"
#include "xam_args.h"
#include "xam_session.h"
#include "xam_user.h"

namespace {

using tgwtest::PeerReply;
using tgwtest::ScriptPeer;

const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const char kToHome[] = "HTTP/1.0 302 Found\r\nLocation: /home\r\nContent-Length: 0\r\n\r\n";
// Scripted once, this makes a client come back with credentials. As a peer's default it also
// answers that second request, so the login is refused for good.
const char kChallenge[] =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
// Two separate Set-Cookie lines, so a client that kept just the first or the last would fail the
// cookie checks.
const char kTwoCookies[] =
    "HTTP/1.0 200 OK\r\nSet-Cookie: session=s1; Path=/\r\nSet-Cookie: lang=en; Path=/\r\n"
    "Content-Length: 0\r\n\r\n";

// Encodes independently of the module, so the expected header does not come from the code under
// test. "u:p" is 0x753A70, which splits into 29, 19, 41 and 48 and gives "dTpw". Empty input gives
// an empty string.
std::string base64(const std::string &in) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // The casts to uint8_t matter where char is signed: a byte above 0x7F would otherwise be
        // sign-extended and overwrite the bits of its neighbours.
        uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += k[(v >> s) & 63];
    }
    // The loop stops with zero, one or two bytes left. With 5 bytes it takes one group, leaves i
    // at 3, and i + 2 == 5 selects the two-byte branch; a multiple of three needs no padding.
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        // One byte fills 8 of the 12 bits that two digits hold, the low four being zero. The first
        // digit needs no mask because v stays below 2^24.
        out += std::string{k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += std::string{k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// Builds the whole header line with its CRLF, so a search for it matches the complete credentials
// and not just a prefix of a longer value.
std::string basic(const std::string &user, const std::string &password) {
    return "Authorization: Basic " + base64(user + ":" + password) + "\r\n";
}

// A credential built from items; texts are kept by the object.
class Cred {
  public:
    // The value is copied, but the name is kept as a bare pointer and must outlive the object; the
    // tests pass literals. The item's value stays null until get() fills it in.
    Cred &add(uint32_t type, const std::string &value, const char *name = nullptr) {
        texts_.push_back(value);
        TSecCredItem item{};
        item.type = type;
        item.name = const_cast<char *>(name);
        items_.push_back(item);
        textIndex_.push_back(texts_.size() - 1);
        return *this;
    }
    Cred &repository(TgwHttpRepository *r) { return word(TSEC_ITEM_REPOSITORY, r); }
    // Stores a pointer or a number cast to one. SIZE_MAX in textIndex_ tells get() that there is
    // no text behind this item and its value must be left alone.
    Cred &word(uint32_t type, void *value) {
        TSecCredItem item{};
        item.type = type;
        item.value = value;
        items_.push_back(item);
        textIndex_.push_back(SIZE_MAX);
        return *this;
    }
    // Text pointers are set here and not in add(), because a growing texts_ moves its strings and
    // would leave earlier c_str() pointers dangling. The result points into this object: it holds
    // until the next add() or word(), and for a temporary Cred until the end of the full
    // expression, which covers the call it is passed to.
    TSecCredential *get() {
        for (size_t i = 0; i < items_.size(); i++)
            if (textIndex_[i] != SIZE_MAX)
                items_[i].value = const_cast<char *>(texts_[textIndex_[i]].c_str());
        credential_.count = static_cast<uint32_t>(items_.size());
        credential_.items = items_.data();
        return &credential_;
    }

  private:
    std::vector<std::string> texts_;
    std::vector<TSecCredItem> items_;
    // Runs parallel to items_: one entry for each item, either an index into texts_ or SIZE_MAX.
    std::vector<size_t> textIndex_;
    TSecCredential credential_{};
};

class SignOn : public tgwtest::GatewayHost {
  protected:
    SignOn() : GatewayHost("signon", "tgwsignon-", kDriver) {}
    static void SetUpTestSuite() { ASSERT_EQ(HttpInit(), HttpErrNone); }
    static void TearDownTestSuite() { HttpTerm(); }
    // A repository for the peer's URLs with its login page at /login and
    // the top-level switch for logins at sign-on.
    void openSite(uint16_t port, const std::string &more = "", bool preauth = true) {
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        open("repository \"site\" {\n  url \"^" + base + "/\"\n  loginURL \"" + base +
             "/login\"\n" + more + "  security {\n    mode WEBSERVER\n  }\n}\n" +
             (preauth ? "security {\n  usePreauthentication YES\n}\n" : ""));
    }
    TgwHttpRepository *repository(size_t i = 0) { return session->config->repositories[i]; }
    const TgwHttpReposAppData *data(size_t i = 0) {
        return static_cast<const TgwHttpReposAppData *>(repository(i)->appData);
    }
    static std::string url(uint16_t port, const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Releases what a sign-on left on *certificate.
    static void release(TSecCertificate **certificate) {
        TSecAcObject object = {TSEC_AC_CERTIFICATE, 1, certificate};
        EXPECT_EQ(httpReleaseObject(&object), 0);
    }
};

// Covers the parts of the module that need no session: its entry table, its id and the information
// requests. The id and the stored path belong to the module and not to a test, so changes to them
// outlast a call.
TEST_F(SignOn, DriverTableModuleIdAndInformationRequests) {
    const void *const *table = nullptr;
    ASSERT_EQ(sechttp(&table), 0);
    // The table is flat: a leading name, then name and value pairs at 1 and 2 and at 3 and 4,
    // closed by the null at 5.
    EXPECT_STREQ(static_cast<const char *>(table[0]), "TSecDriver");
    EXPECT_STREQ(static_cast<const char *>(table[1]), "Multithreading");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[2]), 2u);
    EXPECT_STREQ(static_cast<const char *>(table[3]), "GetSecurityModule");
    EXPECT_EQ(table[5], nullptr);

    // Id 0 keeps the module's id; 1200 renumbers the certificates made later.
    const TSecAuthModule *module = nullptr;
    ASSERT_EQ(httpGetSecurityModule(&module, 0), 0);
    EXPECT_EQ(httpdata.id, 57332);
    EXPECT_EQ(module->authenticate, &httpAuthenticate);
    EXPECT_EQ(module->end, nullptr);
    ASSERT_EQ(httpGetSecurityModule(&module, 1200), 0);
    TSecCertificate *certificate = nullptr;
    EXPECT_EQ(httpAuthenticate(Cred().add(TSEC_ITEM_USER, "u").get(), &certificate), 0);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(certificate->moduleId, 1200);
    release(&certificate);
    EXPECT_EQ(certificate, nullptr);
    // Puts the usual id back, because the other tests configure and compare against 57332.
    ASSERT_EQ(httpGetSecurityModule(&module, 57332), 0);

    struct Case {
        int32_t code;
        const char *input;
        int16_t status;
    };
    TSecModuleRq rq{};
    rq.code = TSEC_INFO_TEMPLATES;
    ASSERT_EQ(httpGetModuleInfo(&rq), 0);
    const TSecCredTemplates *t = static_cast<const TSecCredTemplates *>(rq.output);
    ASSERT_EQ(t->requiredCount, 3u);
    EXPECT_EQ(t->required[0].type, 1u);
    EXPECT_EQ(t->required[1].type, 2u);
    EXPECT_EQ(t->required[2].type, 4u);
    ASSERT_EQ(t->optionalCount, 2u);
    EXPECT_EQ(t->optional[0].type, 3u);
    EXPECT_EQ(t->optional[1].type, 14u);

    // Request 3 sets the path, an empty text keeps it, 4 reads it; 7 is unknown.
    const Case cases[] = {{3, "/creds/a", 0}, {3, "", 0}, {3, nullptr, 0}, {7, nullptr, -14}};
    // The empty and the null input run after the path is set, so the read below would show if
    // either had cleared it.
    for (const Case &c : cases) {
        TSecModuleRq r{};
        r.code = c.code;
        r.input = const_cast<char *>(c.input);
        EXPECT_EQ(httpGetModuleInfo(&r), c.status) << c.code;
    }
    TSecModuleRq get{};
    get.code = TSEC_INFO_GET_DATA;
    ASSERT_EQ(httpGetModuleInfo(&get), 0);
    EXPECT_STREQ(static_cast<const char *>(get.output), "/creds/a");
    TSecModuleRq minus{};
    minus.code = TSEC_INFO_MINUS_ONE;
    EXPECT_EQ(httpGetModuleInfo(&minus), 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(minus.output), -1);
    EXPECT_EQ(httpGetModuleInfo(nullptr), 0);
}

TEST_F(SignOn, DomainNameFailsThenTheBareNameLogsIn) {
    ScriptPeer peer;
    // Each login attempt: a challenge, then the answer with the credentials.
    ASSERT_TRUE(peer.Start({PeerReply::Http(kChallenge), PeerReply::Http(kChallenge),
                            PeerReply::Http(kChallenge), PeerReply::Http(kTwoCookies)}));
    openSite(peer.port());
    TSecCertificate *certificate = nullptr;
    Cred c;
    c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "p").add(TSEC_ITEM_DOMAIN, "D");
    ASSERT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), 0);
    EXPECT_NE(peer.Received(1).find(basic("D\\u", "p")), std::string::npos) << peer.Received(1);
    EXPECT_NE(peer.Received(3).find(basic("u", "p")), std::string::npos) << peer.Received(3);
    const TgwSecUser *object = TgwSecUserOf(certificate);
    ASSERT_NE(object, nullptr);
    // The certificate keeps the name that the login accepted, here the bare one, and not the name
    // tried first.
    EXPECT_STREQ(object->userName, "u");
    EXPECT_STREQ(object->password, "p");
    EXPECT_EQ(certificate->repositoryId, repository()->id);
    EXPECT_EQ(certificate->flags & TSEC_CERT_FILLED, TSEC_CERT_FILLED);
    EXPECT_NE(object->accessCache, nullptr);
    // Both cookies of the login page are in the store.
    const std::string cookies = tgwtest::CookiesOf(object);
    EXPECT_NE(cookies.find("session=s1"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("lang=en"), std::string::npos) << cookies;
    release(&certificate);
}

// Counterpart of the retry: the first attempt succeeds, so the bare name is never tried and the
// qualified one is stored. One scripted reply is enough.
TEST_F(SignOn, DomainQualifiedNameWhenTheLoginTakesIt) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({PeerReply::Http(kOk)}));
    openSite(peer.port());
    TSecCertificate *certificate = nullptr;
    Cred c;
    c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "p").add(TSEC_ITEM_DOMAIN, "D");
    ASSERT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), 0);
    EXPECT_STREQ(TgwSecUserOf(certificate)->userName, "D\\u");
    // No challenge: no credentials on the wire, the login request's head ends.
    EXPECT_EQ(peer.Received(0).find("Authorization"), std::string::npos);
    release(&certificate);
}

// A login page that lets the user in without asking for anything has
// verified nothing: the sign-on succeeds with a warning in the log, which
// names the page without its password. A page that asks, or a repository
// that signs on through a login form, gives none.
TEST_F(SignOn, LoginPageThatAsksForNothingIsWarnedAbout) {
    const std::string kWarning = "asked for no credentials: nothing was verified";
    struct Row {
        const char *what;
        std::vector<const char *> replies;
        bool form;
        bool warned;
    } rows[] = {
        {"answers at once", {kOk}, false, true},
        {"asks for the password first", {kChallenge, kOk}, false, false},
        {"takes the posted login form", {kToHome, kOk}, true, false},
    };
    tgwtest::DiagLevel level(2);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ScriptPeer peer;
        std::vector<PeerReply> script;
        for (const char *reply : row.replies)
            script.push_back(PeerReply::Http(reply));
        ASSERT_TRUE(peer.Start(std::move(script)));
        const std::string page =
            "http://op:hush@127.0.0.1:" + std::to_string(peer.port()) + "/login";
        TgwHttpSessionFree(session);
        session = nullptr;
        open(
            "repository \"site\" {\n  url \"^" + url(peer.port(), "/") + "\"\n  loginURL \"" +
            page + "\"\n" +
            (row.form ? "  loginForm {\n    userField \"u\"\n    passwordField \"p\"\n  }\n" : "") +
            "}\nsecurity {\n  usePreauthentication YES\n}\n");
        const size_t before = tgwtest::LogLinesWith(kWarning);
        TSecCertificate *certificate = nullptr;
        Cred c;
        c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "p");
        ASSERT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), 0);
        EXPECT_EQ(tgwtest::LogLinesWith(kWarning) - before, row.warned ? 1u : 0u);
        if (row.warned) {
            EXPECT_EQ(tgwtest::LogLinesWith("the login page http://op:***@127.0.0.1:" +
                                            std::to_string(peer.port()) + "/login " + kWarning),
                      1u)
                << tgwtest::LogText();
        }
        EXPECT_EQ(tgwtest::LogLinesWith("hush"), 0u);
        EXPECT_EQ(peer.Accepted(), row.replies.size());
        release(&certificate);
    }
}

// Sign-on through a site's login form: the form's page is fetched, its
// hidden inputs go back with the constant fields, the name and the password
// in one POST to the login URL, and only a site that lets the user in (a 2xx
// away from the login pages, and the success cookie when one is asked for)
// signs the user on; a refusal leaves no cookie store behind.
TEST_F(SignOn, FormLoginPostsToTheLoginUrlAndJudgesWhereTheSiteSendsTheUser) {
    const std::string page =
        "HTTP/1.0 200 OK\r\nSet-Cookie: pre=1; Path=/\r\nContent-Type: text/html\r\n\r\n"
        "<html><form id=search action=/search><input type=hidden name=q value=no></form>"
        "<form method=post action=/login><input type=hidden name=csrf value='t&amp;k'>"
        "<input name=httpd_username><input type=password name=httpd_password></form></html>";
    const std::string home =
        "HTTP/1.0 200 OK\r\nSet-Cookie: session=s1; Path=/\r\n"
        "Content-Length: 4\r\n\r\nhome";
    const std::string again = "HTTP/1.0 302 Found\r\nLocation: /login.html?error=1\r\n\r\n";
    struct Row {
        const char *what;
        bool formPage;  // the block names formURL /login.html
        const char *successCookie;
        std::vector<std::string> replies;  // page (when formPage), POST, the hops after it
        int16_t status;
        size_t requests;
    } rows[] = {
        {"the site lets the user in", true, "session", {page, kToHome, home}, 0, 3},
        {"without a form page: constant fields only", false, nullptr, {kToHome, home}, 0, 2},
        {"the site shows the login page again", true, nullptr, {page, again, page}, -80, 3},
        {"the POST answered at the login URL itself", false, nullptr, {kOk}, -80, 1},
        {"no success cookie set", true, "session", {page, kToHome, kOk}, -80, 3},
        {"the form page is missing", true, nullptr, {"HTTP/1.0 404 Not Found\r\n\r\n"}, -80, 1},
        {"a page without a login form",
         true,
         nullptr,
         {"HTTP/1.0 200 OK\r\n\r\n<html>no form</html>"},
         -80,
         1},
        {"a challenge to the POST", false, nullptr, {kChallenge}, -80, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ScriptPeer peer;
        std::vector<PeerReply> script;
        for (const std::string &reply : row.replies)
            script.push_back(PeerReply::Http(reply));
        ASSERT_TRUE(peer.Start(std::move(script)));
        TgwHttpSessionFree(session);
        session = nullptr;
        std::string block = "  loginForm {\n";
        if (row.formPage) block += "    formURL \"" + url(peer.port(), "/login.html") + "\"\n";
        block +=
            "    userField \"httpd_username\"\n    passwordField \"httpd_password\"\n"
            "    field \"remember\" \"1 2\"\n";
        if (row.successCookie != nullptr)
            block += std::string("    successCookie \"") + row.successCookie + "\"\n";
        block += "  }\n  cookies {\n    useCookies YES\n  }\n";
        openSite(peer.port(), block);
        TSecCertificate *certificate = nullptr;
        Cred c;
        c.add(TSEC_ITEM_USER, "alice").add(TSEC_ITEM_PASSWORD, "s3cret&=");
        EXPECT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), row.status);
        peer.Stop();
        EXPECT_EQ(peer.Accepted(), row.requests);
        const size_t post = row.formPage ? 1 : 0;
        if (peer.Accepted() > post) {
            const std::string sent = peer.Received(post);
            EXPECT_EQ(sent.rfind("POST /login HTTP/1.", 0), 0u) << sent;
            EXPECT_NE(sent.find("Content-Type: application/x-www-form-urlencoded\r\n"),
                      std::string::npos)
                << sent;
            // Hidden inputs of the login form only, then the block's fields.
            const std::string body = row.formPage ? "csrf=t%26k&remember=1+2&httpd_username=alice&"
                                                    "httpd_password=s3cret%26%3D"
                                                  : "remember=1+2&httpd_username=alice&"
                                                    "httpd_password=s3cret%26%3D";
            EXPECT_EQ(sent.substr(sent.size() - body.size()), body) << sent;
            if (row.formPage) {
                EXPECT_NE(sent.find("Cookie: pre=1"), std::string::npos) << sent;
                EXPECT_EQ(peer.Received(0).find("s3cret"), std::string::npos);
            }
            for (size_t i = post + 1; i < peer.Accepted(); i++)
                EXPECT_EQ(peer.Received(i).rfind("GET ", 0), 0u) << peer.Received(i);
        }
        if (row.status == 0) {
            const TgwSecUser *object = TgwSecUserOf(certificate);
            ASSERT_NE(object, nullptr);
            EXPECT_NE(tgwtest::CookiesOf(object).find("session=s1"), std::string::npos);
            release(&certificate);
        } else {
            // Refused as a refused Basic login is: nothing of the user stays.
            EXPECT_EQ(certificate, nullptr);
        }
        EXPECT_EQ(tgwtest::LogLinesWith("s3cret"), 0u) << tgwtest::LogText();
    }
}

TEST_F(SignOn, RefusedLoginReleasesAndCookieUrlsGoWithoutCredentials) {
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kChallenge));
    ASSERT_TRUE(peer.Start({}));
    std::ofstream(dir + "/cookieurls") << url(peer.port(), "/cookie") << "\n";
    openSite(peer.port(), "  cookies {\n    useCookies YES\n    cookieUrlFile \"" + dir +
                              "/cookieurls\"\n  }\n");
    // The host's certificate with its payload made by the module.
    TSecCertificate host{};
    host.flags = TSEC_CERT_HOST_PAYLOAD;
    TSecCertificate *certificate = &host;
    Cred c;
    c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "wrong");
    EXPECT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), -80);
    EXPECT_EQ(certificate, &host);
    EXPECT_EQ(host.flags & (TSEC_CERT_LOGIN_FAILED | TSEC_CERT_FILLED), TSEC_CERT_LOGIN_FAILED);
    EXPECT_EQ(host.payload, nullptr);
    // Login: challenge and answer. Then the cookie URL, without the user's
    // credentials: its challenge has no answer, so it ends after one request.
    peer.Stop();
    ASSERT_EQ(peer.Accepted(), 3u);
    EXPECT_NE(peer.Received(1).find(basic("u", "wrong")), std::string::npos);
    EXPECT_NE(peer.Received(2).find("HEAD /cookie "), std::string::npos) << peer.Received(2);
    EXPECT_EQ(peer.Received(2).find("Authorization"), std::string::npos) << peer.Received(2);
    EXPECT_EQ(tgwtest::LogLinesWith("Cannot get cookie from one of the cookie urls"), 1u);

    // A refused login with the certificate in the module's object: the
    // caller's pointer is cleared, and the cookie URL still goes, bare.
    ScriptPeer again;
    again.SetDefault(PeerReply::Http(kChallenge));
    ASSERT_TRUE(again.Start({}));
    std::ofstream(dir + "/cookieurls") << url(again.port(), "/cookie") << "\n";
    TgwHttpSessionFree(session);
    session = nullptr;
    openSite(again.port(), "  cookies {\n    useCookies YES\n    cookieUrlFile \"" + dir +
                               "/cookieurls\"\n  }\n");
    certificate = nullptr;
    Cred d;
    d.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "wrong");
    EXPECT_EQ(httpAuthenticate(d.repository(repository()).get(), &certificate), -80);
    EXPECT_EQ(certificate, nullptr);
    again.Stop();
    ASSERT_EQ(again.Accepted(), 3u);
    EXPECT_EQ(again.Received(2).find("Authorization"), std::string::npos) << again.Received(2);
}

// The caller brings the cookie itself, so the switch for logins is on and yet the login page is
// not asked. The peer is there only to count connections, and the count must stay at zero.
TEST_F(SignOn, PreAuthenticatedCookiesWithoutLoginRequest) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({}));
    openSite(peer.port());
    TSecCertificate *certificate = nullptr;
    Cred c;
    c.add(TSEC_ITEM_USER, "u")
        .add(TSEC_ITEM_NAMED, "Set-Cookie: ticket=t9; Domain=127.0.0.1; Path=/\r\n", "Cookie")
        .word(TSEC_ITEM_PREAUTH, reinterpret_cast<void *>(uintptr_t(1)));
    ASSERT_EQ(httpAuthenticate(c.repository(repository()).get(), &certificate), 0);
    // The Set-Cookie line given in comes back as a request header: name and value remain, Domain
    // and Path are gone.
    EXPECT_EQ(tgwtest::CookiesOf(TgwSecUserOf(certificate)), "Cookie: ticket=t9\r\n");
    peer.Stop();
    EXPECT_EQ(peer.Accepted(), 0u);
    release(&certificate);
}

// Two ways to sign on without a request: the top-level switch is missing, or the repository
// belongs to module 5. The first still gets a cookie store, the second gets neither store nor
// access cache, though its repository id is recorded.
TEST_F(SignOn, NoLoginWithoutTheSwitchOrForAnotherModulesData) {
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start({}));
    const std::string base = url(peer.port(), "");
    open("repository \"site\" {\n  url \"^" + base + "/\"\n  loginURL \"" + base +
         "/login\"\n}\nrepository \"other\" {\n  securityModuleId 5\n  url \"/x/\"\n"
         "  loginURL \"" +
         base + "/login\"\n  moduleData \"name\" \"value\"\n}\n");
    // Without the top-level usePreauthentication: stores, no login.
    TSecCertificate *certificate = nullptr;
    ASSERT_EQ(httpAuthenticate(Cred().add(TSEC_ITEM_USER, "u").repository(repository(0)).get(),
                               &certificate),
              0);
    EXPECT_NE(TgwSecUserOf(certificate)->cookieStore, nullptr);
    release(&certificate);
    // A foreign module's block is packed pairs, not repository data.
    ASSERT_EQ(httpAuthenticate(Cred().add(TSEC_ITEM_USER, "u").repository(repository(1)).get(),
                               &certificate),
              0);
    EXPECT_EQ(TgwSecUserOf(certificate)->cookieStore, nullptr);
    EXPECT_EQ(TgwSecUserOf(certificate)->accessCache, nullptr);
    EXPECT_EQ(certificate->repositoryId, repository(1)->id);
    release(&certificate);
    peer.Stop();
    // Read after both sign-ons, so the zero covers the two of them.
    EXPECT_EQ(peer.Accepted(), 0u);
    // loginURL makes no request without data or URL.
    EXPECT_EQ(loginURL(nullptr, nullptr, base.c_str()), 0);
    EXPECT_EQ(loginURL(data(), nullptr, ""), 0);
    EXPECT_EQ(loginURL(data(), nullptr, nullptr), 0);
}

// Release depends on who owns what. A certificate made by the module goes entirely, a payload made
// for the host's certificate goes alone, and a payload supplied by the host is only emptied. Each
// case also signs on or releases through the same pointer the caller holds.
TEST_F(SignOn, ReleaseByWhereTheObjectLives) {
    Cred c;
    c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "p");
    // In the module's object: the caller's pointer is cleared.
    TSecCertificate *inObject = nullptr;
    ASSERT_EQ(httpAuthenticate(c.get(), &inObject), 0);
    ASSERT_NE(inObject, nullptr);
    release(&inObject);
    EXPECT_EQ(inObject, nullptr);

    // A payload made for flag 0x100: freed, the certificate stays.
    TSecCertificate host{};
    // With this flag the module allocates the payload but leaves the certificate, here on the
    // stack, to the host. Freeing the certificate would be an error.
    host.flags = TSEC_CERT_HOST_PAYLOAD;
    TSecCertificate *pointer = &host;
    ASSERT_EQ(httpAuthenticate(c.get(), &pointer), 0);
    ASSERT_NE(host.payload, nullptr);
    // Signing on again releases the first payload (the leak check sees it).
    ASSERT_EQ(httpAuthenticate(Cred().add(TSEC_ITEM_USER, "v").get(), &pointer), 0);
    EXPECT_STREQ(TgwSecUserOf(&host)->userName, "v");
    release(&pointer);
    EXPECT_EQ(pointer, &host);
    EXPECT_EQ(host.payload, nullptr);
    EXPECT_EQ(host.flags & TSEC_CERT_FILLED, 0u);

    // The host's payload: reused, only the module's fields are cleared.
    TgwSecUser payload{};
    TSecCertificate hosted{};
    hosted.payload = &payload;
    pointer = &hosted;
    ASSERT_EQ(httpAuthenticate(c.get(), &pointer), 0);
    EXPECT_EQ(payload.certificate, &hosted);
    ASSERT_EQ(httpAuthenticate(c.get(), &pointer), 0);  // again: the first buffer goes
    release(&pointer);
    EXPECT_EQ(pointer, &hosted);
    EXPECT_EQ(hosted.payload, &payload);
    EXPECT_EQ(payload.userName, nullptr);
    EXPECT_EQ(payload.certificate, nullptr);
    EXPECT_EQ(hosted.flags & TSEC_CERT_FILLED, 0u);

    // No payload to reuse; no certificate pointer at all.
    TSecCertificate empty{};
    pointer = &empty;
    EXPECT_EQ(httpAuthenticate(c.get(), &pointer), -14);
    EXPECT_EQ(httpAuthenticate(c.get(), nullptr), -14);

    // Blocks of types 4 and 64; null references and other types.
    void *block = malloc(16);
    TSecAcObject four = {TSEC_AC_BLOCK, 0, &block};
    EXPECT_EQ(httpReleaseObject(&four), 0);
    EXPECT_EQ(block, nullptr);
    TSecAcObject none = {TSEC_AC_CERTIFICATE, 1, nullptr};
    EXPECT_EQ(httpReleaseObject(&none), -1);
    TSecAcObject other = {2, 1, &block};
    EXPECT_EQ(httpReleaseObject(&other), -1);
}

// Bit i stands for URL i. The start value 0x2 marks /1 as already allowed, so only /0 and /2 are
// requested, in list order, and their bits 0x1 and 0x4 bring the map to 0x7. The null certificate
// means the check runs without a user.
TEST_F(SignOn, CheckAccessAsksOnlyForClearBits) {
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kOk));
    ASSERT_TRUE(peer.Start({}));
    const std::string urls[3] = {url(peer.port(), "/0"), url(peer.port(), "/1"),
                                 url(peer.port(), "/2")};
    const char *list[3] = {urls[0].c_str(), urls[1].c_str(), urls[2].c_str()};
    TSecAcObject object = {TSEC_AC_URLS, 3, list};
    uint8_t bitmap = 0x2;
    EXPECT_EQ(httpCheckAccess(nullptr, &object, &bitmap), 0);
    EXPECT_EQ(bitmap, 0x7);
    peer.Stop();
    ASSERT_EQ(peer.Accepted(), 2u);
    // rfind with position 0 matches only at the start, so this checks the request line itself and
    // not some later text.
    EXPECT_EQ(peer.Received(0).rfind("HEAD /0 ", 0), 0u) << peer.Received(0);
    EXPECT_EQ(peer.Received(1).rfind("HEAD /2 ", 0), 0u) << peer.Received(1);
    for (uint32_t type : {uint32_t(TSEC_AC_BLOCK), uint32_t(TSEC_AC_BLOCK64)}) {
        TSecAcObject block = {type, 0, nullptr};
        EXPECT_EQ(httpCheckAccess(nullptr, &block, &bitmap), -1);
    }
    TSecAcObject other = {TSEC_AC_CERTIFICATE, 0, nullptr};
    EXPECT_EQ(httpCheckAccess(nullptr, &other, &bitmap), 0);
}

// The return value 0 only says that the check ran; the answer is in the bitmap. A caller that
// looked at the status alone would take this document as allowed.
TEST_F(SignOn, CheckAccessFailsClosedOnAReplyThatIsNoHttp) {
    // A body without a status line is delivered as a document, yet it says
    // nothing about access: the bit stays clear.
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http("<html>no status line</html>"));
    ASSERT_TRUE(peer.Start({}));
    const std::string u = url(peer.port(), "/doc");
    const char *list[1] = {u.c_str()};
    TSecAcObject object = {TSEC_AC_URLS, 1, list};
    uint8_t bitmap = 0;
    EXPECT_EQ(httpCheckAccess(nullptr, &object, &bitmap), 0);
    EXPECT_EQ(bitmap, 0);
    EXPECT_NE(DocAccessCheck(u.c_str(), nullptr), 0);
}

TEST_F(SignOn, CredentialFileByRepository) {
    // Three credentials: repository 7, one without repository item, 9.
    TgwHttpRepository r7{}, r9{};
    r7.securityModuleId = r9.securityModuleId = 57332;
    r7.id = 7;
    r9.id = 9;
    Cred a, none, b;
    a.add(TSEC_ITEM_USER, "seven").repository(&r7);
    none.add(TSEC_ITEM_USER, "nobody");
    b.add(TSEC_ITEM_USER, "nine").repository(&r9);
    const std::string path = dir + "/creds";
    {
        std::ofstream out(path, std::ios::binary);
        for (Cred *c : {&a, &none, &b}) {
            uint8_t *packed = nullptr;
            uint32_t size = 0;
            ASSERT_EQ(TSecPackCredential(c->get(), &packed, &size), 0);
            out.write(reinterpret_cast<const char *>(packed), size);
            free(packed);
        }
    }
    struct Case {
        uint16_t module;
        uint32_t repository;
        uint32_t flags;
        const char *user;  // null: no credential
    } cases[] = {{57332, 9, 0, "nine"},  {57332, 7, 0, "seven"}, {0, 9, 0, "nine"},
                 {57332, 8, 0, nullptr}, {5, 9, 0, nullptr},     {0, 0, 0, "seven"},
                 {0, 0, 2, "seven"}};
    for (const Case &c : cases) {
        TSecCredential *found = GetCredential(path.c_str(), c.module, c.repository, c.flags);
        if (c.user == nullptr) {
            EXPECT_EQ(found, nullptr) << c.module << "/" << c.repository;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.module << "/" << c.repository;
        EXPECT_STREQ(static_cast<const char *>(found->items[0].value), c.user);
        EXPECT_EQ(TSecFreeCredential(found), 0);
    }
    EXPECT_EQ(GetCredential(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetCredential((dir + "/missing").c_str(), 0, 0, 0), nullptr);
    // A copy cut inside its last credential: the first is whole, the last is none.
    const std::string cut = dir + "/cut";
    {
        const auto size = std::filesystem::file_size(path);
        std::filesystem::copy_file(path, cut);
        std::filesystem::resize_file(cut, size - 3);
    }
    const struct {
        uint32_t repository;
        const char *user;  // null: no credential
    } cutRows[] = {{7, "seven"}, {9, nullptr}};
    for (const auto &row : cutRows) {
        TSecCredential *found = GetCredential(cut.c_str(), 57332, row.repository, 0);
        EXPECT_EQ(found != nullptr, row.user != nullptr) << row.repository;
        if (found == nullptr) continue;
        EXPECT_STREQ(static_cast<const char *>(found->items[0].value), row.user);
        EXPECT_EQ(TSecFreeCredential(found), 0);
    }

    // A sign-on without credential reads the file by the certificate's repository.
    TSecModuleRq set{};
    set.code = TSEC_INFO_SET_DATA;
    set.input = const_cast<char *>(path.c_str());
    ASSERT_EQ(httpGetModuleInfo(&set), 0);
    TSecCertificate host{};
    host.flags = TSEC_CERT_HOST_PAYLOAD;
    host.repositoryId = 9;
    TSecCertificate *pointer = &host;
    ASSERT_EQ(httpAuthenticate(nullptr, &pointer), 0);
    EXPECT_STREQ(TgwSecUserOf(&host)->userName, "nine");
    release(&pointer);

    // Reader contract.
    TSecUnpackRq rq{};
    char byte = 0;
    EXPECT_EQ(cred_reader(nullptr, &byte, 1), -1);
    EXPECT_EQ(cred_reader(&rq, nullptr, 1), -1);
    EXPECT_EQ(cred_reader(&rq, &byte, -1), -1);
    EXPECT_EQ(cred_reader(&rq, &byte, 0), 0);
    // Two bytes asked of a file of one: a short read.
    const std::string one = dir + "/one";
    std::ofstream(one) << "x";
    rq.file = fopen(one.c_str(), "r");
    ASSERT_NE(rq.file, nullptr);
    char two[2] = {};
    EXPECT_EQ(cred_reader(&rq, two, 2), 1);
    fclose(static_cast<FILE *>(rq.file));
}

// Repeats one sign-on while allocations fail in turn. Each run must end with an allowed status and
// leave nothing behind, whichever step was hit. The session is opened beforehand, so its
// allocations are not part of the runs.
TEST_F(SignOn, EveryAllocationOfASignOnMayFail) {
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kTwoCookies));
    ASSERT_TRUE(peer.Start({}));
    openSite(peer.port());
    tgwtest::EveryAllocationFailsInTurn([&](tgwtest::AllocRun &run) {
        Cred c;
        c.add(TSEC_ITEM_USER, "u").add(TSEC_ITEM_PASSWORD, "p").add(TSEC_ITEM_DOMAIN, "D");
        TSecCertificate *certificate = nullptr;
        run.Arm();
        const int16_t status = httpAuthenticate(c.repository(repository()).get(), &certificate);
        // Disarmed before the checks and the release, so that cleaning up does not meet an
        // injected failure.
        run.Disarm();
        // A failing login request (its client could not be had) refuses.
        EXPECT_TRUE(status == 0 || status == -22 || status == -80) << status;
        // In the counting run no allocation fails, so it must succeed completely. This proves that
        // the other runs interrupt a sign-on that would otherwise work.
        if (run.counting()) {
            EXPECT_EQ(status, 0);
            EXPECT_NE(tgwtest::CookiesOf(TgwSecUserOf(certificate)).find("session=s1"),
                      std::string::npos);
        }
        // A failed sign-on may or may not leave a certificate; either way the pointer has to be
        // null at the end.
        if (certificate != nullptr) release(&certificate);
        EXPECT_EQ(certificate, nullptr);
    });
}

TEST_F(SignOn, TwoUsersSignOnAndCheckOnManyThreads) {
    ScriptPeer peer;
    peer.SetDefault(PeerReply::Http(kTwoCookies));
    ASSERT_TRUE(peer.Start({}));
    openSite(peer.port());
    const TSecAuthModule *module = nullptr;
    ASSERT_EQ(httpGetSecurityModule(&module, 0), 0);
    ASSERT_EQ(TSecRegisterModule(57332, module), 0);
    XamUser *users[2] = {};
    for (int u = 0; u < 2; u++) {
        ASSERT_EQ(XamUserNew(&users[u], u == 0 ? "alice" : "bob"), 0);
        TSecSignOnRq rq{};
        rq.size = sizeof rq;
        rq.version = XAM_VERSION;
        rq.moduleId = 57332;
        rq.prepare = TSEC_PREPARE_HOST;
        rq.repositoryId = repository()->id;
        Cred c;
        c.add(TSEC_ITEM_USER, u == 0 ? "alice" : "bob").repository(repository());
        ASSERT_EQ(TSecSignOn(users[u], &rq, c.get(), nullptr), 0);
    }
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++)
        threads.emplace_back([&, t] {
            XamDocSet *set = nullptr;
            uint32_t id = 0;
            const std::string key = url(peer.port(), "/doc" + std::to_string(t));
            if (XamDocSetNew(&set) != 0 || XamDocSetAddDoc(set, &id) != 0 ||
                XamDocSetSetField(set, id, "XamTgwKey", key.c_str()) != 0)
                return;
            for (int round = 0; round < 4; round++) {
                uint8_t bitmap = 0;
                TgwSecurityCheckDocsArg a{};
                a.size = sizeof a;
                a.version = XAM_VERSION;
                a.docCount = 1;
                a.bitmap = &bitmap;
                a.docSet = reinterpret_cast<uintptr_t>(set);
                if (TgwHttpSecurityCheckDocs(session, users[t % 2], &a) == 0 && bitmap == 1)
                    allowed++;
                // The module's own check of the same URL for the same user.
                XamCertRq rq{};
                rq.size = sizeof rq;
                rq.version = XAM_VERSION;
                rq.moduleId = 57332;
                rq.repositoryId = repository()->id;
                TSecCertificate *certificate = nullptr;
                const char *list[1] = {key.c_str()};
                TSecAcObject object = {TSEC_AC_URLS, 1, list};
                uint8_t bits = 0;
                if (XamUserFindCertificate(users[t % 2], &rq, &certificate) == 0 &&
                    httpCheckAccess(certificate, &object, &bits) == 0 && bits == 1)
                    allowed++;
            }
            XamDocSetFree(set);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(allowed.load(), 16 * 4 * 2);
    for (XamUser *u : users)
        XamUserFree(u);
    TSecRegisterModule(57332, nullptr);
}

}  // namespace
