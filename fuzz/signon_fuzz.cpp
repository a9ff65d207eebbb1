// SPDX-License-Identifier: Apache-2.0
// The sign-on (httpAuthenticate) on arbitrary web server replies: a loopback
// server answers the login page's requests from a script of the input (see
// RepliesFrom). The input's first byte picks the login (bits 0-1: a Basic
// login page; a login form with its page; one without a page; one with its
// page and a success cookie), whether the credential names a domain (bit 2:
// a refused login is tried again with the bare name) and where the security
// object lives (bits 3-4: made by the module, a payload made for the host's
// certificate, the host's own payload; 3 as 0). Asserted:
// - a sign-on succeeds only when the last reply is a real 2xx status line;
//   for a login form also only after the form went to the login URL, when
//   that reply did not answer the login URL or the form's page (where there
//   is one), and, with a success cookie, when the user's store holds that
//   cookie for the final URL;
// - a refused sign-on leaves no security object: no certificate made by the
//   module, no payload made for the host, nothing of the module's in the
//   host's payload (so no cookie store);
// - the password (as such, in the form or in a Basic credential) reaches no
//   origin but the login URL's (127.0.0.1 with its port).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/ugw_session.h"
#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_parser.h"
#include "fuzz_gateway.h"
#include "fuzz_peer.h"
#include "security/ugw_sec.h"
#include "tgwhttp/config.h"
#include "toscore/tos.h"
#include "xam.h"
#include "xam_security.h"

namespace {

using tgwfuzz::PeerExchange;

const char kPassword[] = "Pw9Zq";

// The repositories: how their users log in.
struct Login {
    const char *name;
    const char *form;  // the loginForm block's lines, or null: the Basic login page
    bool page;         // the form is fetched from its page first
    bool successCookie;
};
const Login kLogins[4] = {
    {"basic", nullptr, false, false},
    {"form", "    formURL \"%A/login.html\"\n    field \"remember\" \"1\"\n", true, false},
    {"bare", "", false, false},
    {"cookie", "    formURL \"%A/login.html\"\n    successCookie \"sess\"\n", true, true}};

struct World {
    tgwfuzz::FuzzPeer peer;
    tgwfuzz::FuzzGateway gateway;
    std::vector<std::string> secrets;
    bool ready = false;

    World() {
        if (!peer.Start()) return;
        const std::string own = tgwfuzz::BaseUrl(peer, 0);
        // Every server but the two loopback ones is reached through a proxy
        // on a port where nothing listens.
        std::string config =
            "timeout 1\nproxy \"127.0.0.1\" 1 {\n  noProxy {\n    server \"127.0.0.2\"\n  }\n}\n"
            "security {\n  usePreauthentication YES\n}\n";
        for (const Login &l : kLogins) {
            config += std::string("repository \"") + l.name + "\" {\n  url \"^" + own + "/" +
                      l.name + "/\"\n  loginURL \"" + own + "/login\"\n";
            if (l.form != nullptr) {
                std::string lines = l.form;
                const size_t at = lines.find("%A");
                if (at != std::string::npos) lines.replace(at, 2, own);
                config += "  loginForm {\n" + lines +
                          "    userField \"u\"\n    passwordField \"p\"\n  }\n";
            }
            config += "  cookies {\n    useCookies YES\n  }\n}\n";
        }
        if (!gateway.Open("tgw-signonfuzz-", "", config, TGW_HTTP_SECURITY_MODULE_ID)) return;
        if (gateway.session->config->repositoryCount != 4) return;
        secrets = {kPassword, tgwfuzz::BasicOf("alice", kPassword),
                   tgwfuzz::BasicOf("D\\alice", kPassword)};
        ready = true;
    }
};

// Whether the user's store holds a cookie named name for the host and path
// that exchange e asked.
bool storeHolds(const TgwSecUser *object, const PeerExchange &e, const char *name) {
    if (object == nullptr || object->cookieStore == nullptr) return false;
    std::string host = tgwfuzz::HostOf(e.request);
    host = host.substr(0, host.find(':'));
    CHTTPParser parser;
    char *line = nullptr;
    if (parser.Init(nullptr, g_pcookieStr) != 0 ||
        parser.GetCookieReqHeader(nullptr, host.c_str(), tgwfuzz::PathOf(e.request).c_str(),
                                  object->cookieStore, &line, 0) != 0)
        return false;
    const std::string text = line != nullptr ? std::string("; ") + (strchr(line, ':') + 2) : "";
    TosHeapFree(nullptr, line);
    return text.find(std::string("; ") + name + "=") != std::string::npos;
}

[[noreturn]] void violated(const char *rule, int16_t status,
                           const std::vector<PeerExchange> &exchanges) {
    tgwfuzz::Violated(
        std::string("signon_fuzz: ") + rule + " (status " + std::to_string(status) + ")",
        exchanges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static World w;
    if (!w.ready) abort();
    if (size < 1) return 0;
    if (tgwfuzz::InputHoldsSecret(data, size, w.secrets)) return 0;
    const size_t r = data[0] & 3;
    const Login &login = kLogins[r];
    const bool domain = (data[0] & 4) != 0;
    const int where = ((data[0] >> 3) & 3) % 3;
    w.peer.Play(tgwfuzz::RepliesFrom(w.peer, data + 1, size - 1));

    TgwHttpRepository *repository = w.gateway.session->config->repositories[r];
    char user[] = "alice", domainName[] = "D";
    char password[sizeof kPassword];
    memcpy(password, kPassword, sizeof kPassword);
    TSecCredItem items[4] = {};
    uint32_t n = 0;
    items[n].type = TSEC_ITEM_USER;
    items[n++].value = user;
    items[n].type = TSEC_ITEM_PASSWORD;
    items[n++].value = password;
    if (domain) {
        items[n].type = TSEC_ITEM_DOMAIN;
        items[n++].value = domainName;
    }
    items[n].type = TSEC_ITEM_REPOSITORY;
    items[n++].value = repository;
    TSecCredential credential{};
    credential.count = n;
    credential.items = items;

    // Where the security object lives: made by the module (no certificate
    // handed in), a payload the module makes for the host's certificate, or
    // the host's own zero-filled payload.
    TSecCertificate host{};
    TgwSecUser hostPayload{};
    TSecCertificate *certificate = nullptr;
    if (where == 1) {
        host.flags = TSEC_CERT_HOST_PAYLOAD;
        certificate = &host;
    } else if (where == 2) {
        host.payload = &hostPayload;
        host.payloadSize = sizeof hostPayload;
        certificate = &host;
    }
    const int16_t status = httpAuthenticate(&credential, &certificate);
    const std::vector<PeerExchange> exchanges = w.peer.Settle();
    if (status != 0 && status != kXamSignOnRefused)
        violated("unexpected status", status, exchanges);

    if (status == 0) {
        if (exchanges.empty()) violated("signed on unasked", status, exchanges);
        const PeerExchange &last = exchanges.back();
        unsigned code = 0;
        if (!tgwfuzz::RealStatusLine(last.reply.bytes, &code) || code < 200 || code > 299)
            violated("signed on without a real 2xx status line", status, exchanges);
        if (login.form != nullptr) {
            bool posted = false;
            for (const PeerExchange &e : exchanges)
                posted = posted || (e.request.compare(0, 5, "POST ") == 0 &&
                                    tgwfuzz::PathOf(e.request) == "/login" &&
                                    tgwfuzz::AtOwnOrigin(w.peer, e));
            if (!posted) violated("signed on without posting the form", status, exchanges);
            if (tgwfuzz::AtLoginPage(w.peer, last, login.page))
                violated("signed on at a login page", status, exchanges);
            if (login.successCookie && !storeHolds(TgwSecUserOf(certificate), last, "sess"))
                violated("signed on without the success cookie", status, exchanges);
        }
        TSecAcObject release = {TSEC_AC_CERTIFICATE, 1, &certificate};
        if (httpReleaseObject(&release) != 0) abort();
    } else {
        // Refused: nothing of the user's sign-on stays.
        const bool released = where == 1 ? certificate == &host && host.payload == nullptr
                              : where == 2
                                  ? certificate == &host && hostPayload.certificate == nullptr &&
                                        hostPayload.userName == nullptr &&
                                        hostPayload.cookieStore == nullptr &&
                                        hostPayload.accessCache == nullptr
                                  : certificate == nullptr;
        if (!released || (where != 0 && (host.flags & TSEC_CERT_LOGIN_FAILED) == 0))
            violated("a refused sign-on left its security object", status, exchanges);
    }

    // The password went to the login URL's origin alone.
    if (tgwfuzz::SecretLeft(w.peer, exchanges, w.secrets))
        violated("the password went to another origin", status, exchanges);
    return 0;
}
