// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: signing a user on (httpAuthenticate, see ugw_sec.h): the security
 * object prepared where the host wants it, the user's name and password from
 * the credential or the credential file, the user's cookie store and access
 * cache, the login at the repository's login page (or the pre-authenticated
 * cookies instead), and the cookie URLs. */
#define TGW_LOG_MODULE "ugw_sec"
#include <stdio.h>
#include <string.h>

#include <new>

#include "base/report.h"
#include "base/secret.h"
#include "config/ugw_cfg.h"
#include "cookies/chttpparser_parser.h"
#include "cookies/chttpparser_store.h"
#include "security/chttpparser_cache.h"
#include "security/cred_rd.h"
#include "security/ugw_sec.h"
#include "toscore/tos.h"

namespace {

/* What a credential says, its texts never null. */
struct Given {
    const char *user = "";
    const char *password = "";
    const char *domain = "";
    const char *cookie = nullptr; /* the "Cookie" item's Set-Cookie lines */
    bool preauthenticated = false;
    const TgwHttpReposAppData *data = nullptr;
    const TgwLoginForm *form = nullptr; /* the repository's login form, or null */
};

void readCredential(const TSecCredential *credential, TSecCertificate *certificate, Given &g) {
    if (credential == nullptr || credential->items == nullptr) return;
    for (uint32_t i = 0; i < credential->count; i++) {
        const TSecCredItem &item = credential->items[i];
        const char *text = static_cast<const char *>(item.value);
        switch (item.type) {
            case TSEC_ITEM_USER:
                if (text != nullptr) g.user = text;
                break;
            case TSEC_ITEM_PASSWORD:
                if (text != nullptr) g.password = text;
                break;
            case TSEC_ITEM_DOMAIN:
                if (text != nullptr) g.domain = text;
                break;
            case TSEC_ITEM_REPOSITORY: {
                const TgwHttpRepository *r = static_cast<const TgwHttpRepository *>(item.value);
                if (r == nullptr) break;
                certificate->repositoryId = r->id;
                /* A foreign module's block holds packed name/value pairs,
                 * not the gateway's repository data. */
                g.data = TgwReposHttpData(r);
                if (g.data != nullptr) g.form = r->loginForm;
                break;
            }
            case TSEC_ITEM_NAMED:
                if (item.name != nullptr && strcmp(item.name, "Cookie") == 0) g.cookie = text;
                break;
            case TSEC_ITEM_PREAUTH:
                g.preauthenticated = item.value != nullptr;
                break;
            default:
                break;
        }
    }
}

/* Prepares the security object of *pointer (see httpAuthenticate). 0, or
 * kXamBadArgument, kXamNoMemory. */
int16_t prepare(TSecCertificate **pointer, TgwSecUser **out) {
    TSecCertificate *certificate = *pointer;
    TgwSecUser *object = nullptr;
    if (certificate == nullptr) {
        object = static_cast<TgwSecUser *>(TosHeapAlloc(nullptr, sizeof(TgwSecUser)));
        if (object == nullptr) return kXamNoMemory;
        certificate = &object->certificateStorage;
        *pointer = certificate;
        certificate->flags = 0;
        certificate->payload = object;
    } else if (certificate->flags & TSEC_CERT_HOST_PAYLOAD) {
        /* A payload of an earlier sign-on goes first. */
        TSecAcObject earlier = {TSEC_AC_CERTIFICATE, 1, pointer};
        (void)httpReleaseObject(&earlier);
        object = static_cast<TgwSecUser *>(TosHeapAlloc(nullptr, sizeof(TgwSecUser)));
        if (object == nullptr) return kXamNoMemory;
        certificate->payload = object;
    } else {
        if (certificate->payload == nullptr) return kXamBadArgument;
        object = static_cast<TgwSecUser *>(certificate->payload);
        /* What an earlier sign-on put into the object is released, not dropped. */
        TgwSecUserClear(TgwSecUserOf(certificate));
    }
    object->certificate = certificate;
    certificate->moduleId = httpdata.id;
    certificate->payloadSize = sizeof(TgwSecUser);
    certificate->flags &= ~uint32_t(TSEC_CERT_FILLED);
    object->cookieStore = nullptr;
    object->accessCache = nullptr;
    *out = object;
    return 0;
}

/* The user's cookie store and access cache for the repository data. */
void setUpStores(TgwSecUser *object, const TgwHttpReposAppData *data) {
    if (data->useCookies) {
        CCookieTree *store = new (std::nothrow) CCookieTree();
        if (store == nullptr || store->Init(nullptr) != 0) {
            TGW_LOG(1, "Could not initialize Cookie Tree");
            delete store;
        } else {
            object->cookieStore = store;
        }
    }
    CMemoryCache *cache = new (std::nothrow) CMemoryCache();
    if (cache == nullptr ||
        cache->Init(nullptr, static_cast<CACLTree *>(data->aclTree),
                    static_cast<uint32_t>(data->cacheTimeout), data->cacheCgiUrl) != 0) {
        TGW_LOG(1, "Could not initialize memory cache");
        delete cache;
    } else {
        object->accessCache = cache;
    }
}

/* The pre-authenticated cookies of the credential into the user's store. */
void takeCookies(TgwSecUser *object, const TgwHttpReposAppData *data, const char *cookie) {
    if (cookie == nullptr || object->cookieStore == nullptr) return;
    CHTTPParser parser;
    if (parser.Init(nullptr, static_cast<CStringsTree *>(data->cookieStrings)) != 0) return;
    /* The cookie text is the user's credential: only its presence is logged. */
    TGW_LOG(2, "Set-Cookie value:");
    if (parser.GetCookiesFromResp(nullptr, cookie, nullptr, nullptr, object->cookieStore, 1) != 0)
        TGW_LOG(2, "Cannot get cookies from the HTTP response headers");
}

}  // namespace

int16_t httpAuthenticate(void *credentialWord, TSecCertificate **pointer) {
    if (pointer == nullptr) return kXamBadArgument;
    TgwSecUser *object = nullptr;
    int16_t status = prepare(pointer, &object);
    if (status != 0) return status;
    TSecCertificate *certificate = *pointer;

    const TSecCredential *credential = static_cast<const TSecCredential *>(credentialWord);
    TSecCredential *fromFile = nullptr;
    if (credential == nullptr) {
        fromFile = GetCredential(httpdata.data, httpdata.id, certificate->repositoryId,
                                 certificate->flags & 0xe);
        credential = fromFile;
    }
    Given given;
    readCredential(credential, certificate, given);

    /* One buffer: the (domain-qualified) name in its room, then the password. */
    const size_t userLength = strlen(given.user);
    const size_t domainLength = strlen(given.domain);
    const size_t room = userLength + domainLength + 3;
    const size_t passwordLength = strlen(given.password);
    char *buffer =
        static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(room + passwordLength + 1)));
    if (buffer == nullptr) {
        status = kXamNoMemory;
        goto out;
    }
    if (domainLength != 0)
        snprintf(buffer, room, "%s\\%s", given.domain, given.user);
    else
        memcpy(buffer, given.user, userLength + 1);
    memcpy(buffer + room, given.password, passwordLength + 1);
    object->userName = buffer;
    object->password = buffer + room;
    certificate->flags |= TSEC_CERT_FILLED;

    if (given.data != nullptr) {
        const TgwHttpReposAppData *data = given.data;
        setUpStores(object, data);
        if (data->topUsePreauth) {
            if (given.preauthenticated) {
                takeCookies(object, data, given.cookie);
            } else {
                bool asked = false;
                /* A site with a login form takes the user's name and password
                 * as a posted form; others at the login page's challenge. */
                auto logIn = [&]() {
                    return given.form != nullptr
                               ? formLogin(data, given.form, certificate)
                               : loginRequest(data, certificate, data->loginUrl, &asked);
                };
                int16_t login = logIn();
                if (login != 0 && domainLength != 0) {
                    /* Some servers know the user without the domain. */
                    tgw_wipe(buffer, room);
                    memcpy(buffer, given.user, userLength + 1);
                    login = logIn();
                }
                if (login != 0) {
                    certificate->flags |= TSEC_CERT_LOGIN_FAILED;
                    TSecAcObject refused = {TSEC_AC_CERTIFICATE, 1, pointer};
                    (void)httpReleaseObject(&refused);
                    status = kXamSignOnRefused;
                } else if (!asked && given.form == nullptr && data->loginUrl[0] != '\0') {
                    /* A page that lets anybody in has not seen the password:
                     * the user is signed on, but unverified. The framework
                     * gives the module no error function: the log. */
                    TGW_WARNING(nullptr,
                                "the login page %s asked for no credentials: nothing was verified",
                                Redacted(data->loginUrl, redact_url).text());
                }
            }
        }
        /* The certificate as the release left it: after a refusal the
         * requests go without credentials and keep no cookies. */
        for (intptr_t i = 0; data->cookieUrls != nullptr && i < data->cookieUrlCount; i++)
            if (loginURL(data, *pointer, data->cookieUrls[i]) != 0)
                TGW_LOG(1, "Cannot get cookie from one of the cookie urls");
    }

out:
    if (fromFile != nullptr) (void)TSecFreeCredential(fromFile);
    return status;
}
