// SPDX-License-Identifier: Apache-2.0
// A user signed on to the gateway's own security module for one repository,
// as the host's security framework leaves it: the certificate, its security
// object with name, password and (optionally) an access cache in a shared
// ACL table; and the cookies a sign-on left in a user's store. Used by the
// result-set check, sign-on and reliability tests.
#ifndef TGW_TESTS_SUPPORT_SIGNED_ON_H
#define TGW_TESTS_SUPPORT_SIGNED_ON_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "frame/ugw_drvr.h"
#include "containers/chttpparser_tables.h"
#include "cookies/chttpparser_parser.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "xam_security.h"
#include "xam_user.h"

namespace tgwtest {

struct SignedOn {
    TSecCertificate certificate{};
    TgwSecUser object{};
    CMemoryCache cache;
    char name[16] = "alice";
    char password[16] = "secret";
};

// A new host user holding s's certificate for repository r of session's
// configuration, with s's name (name, when given) and password and, when
// table is not null, an access cache in it. The caller frees the user
// (XamUserFree) before s.
inline XamUser *SignOn(const TgwAppSession *session, size_t r, CACLTree *table, SignedOn *s,
                       const char *name = nullptr) {
    if (name != nullptr) snprintf(s->name, sizeof s->name, "%s", name);
    XamUser *user = nullptr;
    EXPECT_EQ(XamUserNew(&user, s->name), 0);
    s->certificate.moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    s->certificate.repositoryId = session->config->repositories[r]->id;
    s->certificate.flags = TSEC_CERT_FILLED;
    s->certificate.payloadSize = sizeof s->object;
    s->certificate.payload = &s->object;
    s->object.certificate = &s->certificate;
    s->object.userName = s->name;
    s->object.password = s->password;
    if (table != nullptr) {
        EXPECT_EQ(s->cache.Init(nullptr, table, 3600, 0), 0);
        s->object.accessCache = &s->cache;
    }
    EXPECT_EQ(XamUserAttachCertificate(user, &s->certificate, nullptr, nullptr), 0);
    return user;
}

// Signs user on through the host's security framework to the module
// registered under the gateway's id, for repository, with name and password:
// the module's own sign-on (its login request, the cookies it stores), as a
// host makes it. The framework's status (0: signed on).
inline int32_t FrameworkSignOn(XamUser *user, TgwHttpRepository *repository, const char *name,
                               const char *password) {
    TSecSignOnRq rq{};
    rq.size = sizeof rq;
    rq.version = XAM_VERSION;
    rq.moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    rq.prepare = TSEC_PREPARE_HOST;
    rq.repositoryId = repository->id;
    TSecCredItem items[3] = {};
    items[0].type = TSEC_ITEM_USER;
    items[0].value = const_cast<char *>(name);
    items[1].type = TSEC_ITEM_PASSWORD;
    items[1].value = const_cast<char *>(password);
    items[2].type = TSEC_ITEM_REPOSITORY;
    items[2].value = repository;
    TSecCredential credential = {3, items};
    return TSecSignOn(user, &rq, &credential, nullptr);
}

// The cookies of a user's store that go to 127.0.0.1, as a Cookie header
// ("" without a store).
inline std::string CookiesOf(const TgwSecUser *object) {
    if (object == nullptr || object->cookieStore == nullptr) return "";
    CHTTPParser parser;
    EXPECT_EQ(parser.Init(nullptr, g_pcookieStr), 0);
    char *header = nullptr;
    EXPECT_EQ(parser.GetCookieReqHeader(nullptr, "127.0.0.1", "/", object->cookieStore, &header, 0),
              0);
    std::string text = header != nullptr ? header : "";
    TosHeapFree(nullptr, header);
    return text;
}

// Stores the cookies of Set-Cookie lines (each naming its own domain and
// path, ended by CR LF) in store, as a sign-on's pre-authenticated cookies
// are stored.
inline void StoreCookies(CCookieTree *store, const char *lines) {
    CHTTPParser parser;
    EXPECT_EQ(parser.Init(nullptr, g_pcookieStr), 0);
    EXPECT_EQ(parser.GetCookiesFromResp(nullptr, lines, nullptr, nullptr, store, 1), 0);
}

}  // namespace tgwtest

#endif
