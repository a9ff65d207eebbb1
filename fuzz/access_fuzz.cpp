// SPDX-License-Identifier: Apache-2.0
// The access decisions of the result-set check and of DocExist on arbitrary
// web server replies. A loopback server answers every request of the
// decisions from a script of the input: status lines, header lines, Location
// values relative or absolute (to the document's server or to another
// host), challenges, cookies, closes and resets at any byte. The input's
// first byte picks the repository (DOCUMENT or WEBSERVER, with or without
// login pages), the user (none, signed on with cookie store and access
// cache, signed on without store, or a cookie credential) and whether the
// HEAD requests keep their connections (keepAlive); the second the
// one to three decisions (a check or DocExist, of a plain or a query URL);
// the rest is the replies (see RepliesFrom). Asserted:
// - a document passes only when the last reply it got is a real 2xx status
//   line and, for a repository with login pages, that reply did not answer
//   the login URL or the login form's page (or the check's answer came from
//   a grant in the user's cache);
// - the user's cache changes only to a grant after such a reply, or to a
//   refusal after a real 401 or 407 or a 2xx of a login page;
// - the user's password, sign-on cookie and cookie credential reach no
//   server but the document's (127.0.0.1 with its port, as the Host line
//   names it).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"
#include "config/ugw_session.h"
#include "frame/methods.h"
#include "fuzz_gateway.h"
#include "fuzz_peer.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "tgwhttp/config.h"
#include "toscore/tos.h"
#include "xam_args.h"
#include "xam_index.h"
#include "xam_security.h"
#include "xam_user.h"

namespace {

using tgwfuzz::PeerExchange;

const char kPassword[] = "Pw9Zq";
const char kStoreCookie[] = "Ck7Vx";
const char kCredentialCookie[] = "Cc3Ty";

// The gateway's own module, registered so that the users' certificates for
// its repositories are looked up; it checks nothing itself.
const TSecAuthModule kOwnModule{};

// The repositories: mode, path prefix, and whether they name login pages.
struct Repository {
    const char *name;
    const char *mode;
    const char *prefix;
    bool loginPages;
};
const Repository kRepositories[4] = {{"doc", "DOCUMENT", "/doc/", false},
                                     {"web", "WEBSERVER", "/web/", false},
                                     {"docl", "DOCUMENT", "/dl/", true},
                                     {"webl", "WEBSERVER", "/wl/", true}};

struct World {
    tgwfuzz::FuzzPeer peer;
    tgwfuzz::FuzzGateway gateway;
    std::string own;                   // the document server's base URL
    std::vector<std::string> secrets;  // the user's credentials as a request carries them
    bool ready = false;

    World() {
        if (!peer.Start()) return;
        own = tgwfuzz::BaseUrl(peer, 0);
        // Every server but the two loopback ones is reached through a proxy
        // on a port where nothing listens: no input sends a byte off the
        // machine.
        std::string config =
            "timeout 1\nproxy \"127.0.0.1\" 1 {\n  noProxy {\n    server \"127.0.0.2\"\n  }\n}\n";
        for (const Repository &r : kRepositories) {
            config +=
                std::string("repository \"") + r.name + "\" {\n  url \"^" + own + r.prefix + "\"\n";
            if (r.loginPages)
                config += "  loginURL \"" + own + "/login\"\n  loginForm {\n    formURL \"" + own +
                          "/login.html\"\n    userField \"u\"\n    passwordField \"p\"\n  }\n";
            config += std::string("  security {\n    mode ") + r.mode + "\n  }\n}\n";
        }
        config += "security {\n  keepAlive NO\n}\n";
        if (!gateway.Open("tgw-accessfuzz-", "", config, TGW_HTTP_SECURITY_MODULE_ID)) return;
        if (gateway.session->config->repositoryCount != 4) return;
        if (gateway.session->config->security == nullptr) return;
        if (TSecRegisterModule(TGW_HTTP_SECURITY_MODULE_ID, &kOwnModule) != 0) return;
        secrets = {kPassword, kStoreCookie, kCredentialCookie,
                   tgwfuzz::BasicOf("alice", kPassword)};
        ready = true;
    }
};

// A user signed on for one repository, as a sign-on leaves the security
// object: name, password, and as asked a cookie store holding the sign-on's
// cookie and an access cache.
struct SignedOn {
    TSecCertificate certificate{};
    TgwSecUser object{};
    CMemoryCache cache;
    CCookieTree store;
    char name[8] = "alice";
    char password[8] = {0};

    bool Make(XamUser *user, uint32_t repositoryId, bool withStore) {
        memcpy(password, kPassword, sizeof kPassword);
        certificate.moduleId = TGW_HTTP_SECURITY_MODULE_ID;
        certificate.repositoryId = repositoryId;
        certificate.flags = TSEC_CERT_FILLED;
        certificate.payloadSize = sizeof object;
        certificate.payload = &object;
        object.certificate = &certificate;
        object.userName = name;
        object.password = password;
        if (cache.Init(nullptr, g_pAclTree, 3600, 0) != 0) return false;
        object.accessCache = &cache;
        if (withStore) {
            if (store.Init(nullptr) != 0) return false;
            CHTTPParser parser;
            if (parser.Init(nullptr, g_pcookieStr) != 0 ||
                parser.GetCookiesFromResp(
                    nullptr,
                    (std::string("Set-Cookie: sid=") + kStoreCookie + "; Path=/\r\n").c_str(),
                    "127.0.0.1", "/", &store, 0) != 0)
                return false;
            object.cookieStore = &store;
        }
        return XamUserAttachCertificate(user, &certificate, nullptr, nullptr) == 0;
    }
};

// One decision and what it saw.
struct Decision {
    bool check = true;  // the result-set check; false: DocExist
    bool passed = false;
    int16_t before = kCacheUnknown, after = kCacheUnknown;
    std::vector<PeerExchange> exchanges;
};

// Stops the run with what the decision saw, for whoever reads the finding.
[[noreturn]] void violated(const char *rule, const Decision &d) {
    char what[256];
    snprintf(what, sizeof what, "access_fuzz: %s (%s, passed %d, cache %d -> %d)", rule,
             d.check ? "check" : "DocExist", d.passed ? 1 : 0, d.before, d.after);
    tgwfuzz::Violated(what, d.exchanges);
}

void judge(const World &w, const Repository &r, const Decision &d) {
    unsigned code = 0;
    const PeerExchange *last = d.exchanges.empty() ? nullptr : &d.exchanges.back();
    const bool real = last != nullptr && tgwfuzz::RealStatusLine(last->reply.bytes, &code);
    const bool twoXX = real && code >= 200 && code <= 299;
    const bool login = last != nullptr && r.loginPages && tgwfuzz::AtLoginPage(w.peer, *last, true);
    if (d.passed) {
        if (last == nullptr) {
            // Only a grant the user's cache held answers without a request.
            if (!d.check || d.before != kCacheGranted) violated("passed unasked", d);
        } else if (!twoXX) {
            violated("passed without a real 2xx status line", d);
        } else if (login) {
            violated("passed at a login page", d);
        }
    }
    if (d.after != d.before) {
        if (!d.check || last == nullptr) violated("cache changed without a request", d);
        if (d.after == kCacheGranted && !(d.passed && twoXX && !login))
            violated("cached a grant that was none", d);
        if (d.after == kCacheDenied &&
            (d.passed || !real || !(code == 401 || code == 407 || (twoXX && login))))
            violated("cached a refusal that was none", d);
        if (d.after != kCacheGranted && d.after != kCacheDenied) violated("cache forgot", d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static World w;
    if (!w.ready) abort();
    if (size < 2) return 0;
    if (tgwfuzz::InputHoldsSecret(data, size, w.secrets)) return 0;

    const Repository &repository = kRepositories[data[0] & 3];
    const size_t r = static_cast<size_t>(&repository - kRepositories);
    const int userKind = (data[0] >> 2) & 3;
    /* The check reads the setting at each call. */
    w.gateway.session->config->security->keepAlive = (data[0] >> 4) & 1;
    const uint8_t plan = data[1];
    const int count = (plan & 3) == 3 ? 3 : (plan & 3) + 1;
    w.peer.Play(tgwfuzz::RepliesFrom(w.peer, data + 2, size - 2));

    TgwAppSession *session = w.gateway.session;
    const uint32_t repositoryId = session->config->repositories[r]->id;
    XamUser *user = nullptr;
    SignedOn signedOn;
    if (userKind != 0) {
        if (XamUserNew(&user, "alice") != 0) abort();
        if (userKind == 2) {
            if (XamUserAttachCookie(user, TGW_HTTP_SECURITY_MODULE_ID, repositoryId, "ck",
                                    kCredentialCookie) != 0)
                abort();
        } else if (!signedOn.Make(user, repositoryId, userKind == 1)) {
            abort();
        }
    }
    CMemoryCache *cache = userKind == 1 || userKind == 3 ? &signedOn.cache : nullptr;
    const std::string plain = w.own + repository.prefix + "a";
    const std::string query = w.own + repository.prefix + "b?q=1";

    std::vector<PeerExchange> all;
    for (int i = 0; i < count; i++) {
        const int op = (plan >> (2 + 2 * i)) & 3;
        const std::string &key = (op & 1) != 0 ? query : plain;
        Decision d;
        d.check = (op & 2) == 0;
        if (cache != nullptr)
            d.before = cache->HasAccess(nullptr, TGW_SECMODE_WEBSERVER, plain.c_str());
        if (d.check) {
            XamDocSet *set = nullptr;
            uint32_t id = 0;
            if (XamDocSetNew(&set) != 0 || XamDocSetAddDoc(set, &id) != 0 ||
                XamDocSetSetField(set, id, "XamTgwKey", key.c_str()) != 0)
                abort();
            uint8_t bitmap[2] = {0, 0};
            TgwSecurityCheckDocsArg a{};
            a.size = sizeof a;
            a.version = XAM_VERSION;
            a.docCount = 1;
            a.bitmap = bitmap;
            a.docSet = reinterpret_cast<uintptr_t>(set);
            if (TgwHttpSecurityCheckDocs(session, user, &a) != 0) abort();
            // Only the document's own bit may be set.
            if ((bitmap[0] & ~1u) != 0 || bitmap[1] != 0) abort();
            d.passed = bitmap[0] == 1;
            XamDocSetFree(set);
        } else {
            TgwDocExistArg a{};
            a.size = sizeof a;
            a.version = XAM_VERSION;
            a.key = key.c_str();
            d.passed = TgwHttpDocExists(session, user, &a) == 0;
        }
        d.exchanges = w.peer.Settle();
        if (cache != nullptr)
            d.after = cache->HasAccess(nullptr, TGW_SECMODE_WEBSERVER, plain.c_str());
        judge(w, repository, d);
        all.insert(all.end(), d.exchanges.begin(), d.exchanges.end());
    }

    // The user's credentials went to the document's server alone.
    if (tgwfuzz::SecretLeft(w.peer, all, w.secrets))
        tgwfuzz::Violated("access_fuzz: a credential went to another origin", all);
    XamUserFree(user);
    return 0;
}
