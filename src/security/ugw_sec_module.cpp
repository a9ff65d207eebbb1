// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the HTTP security module as the host's security framework sees
 * it: the driver table behind the entry sechttp, the method table, the
 * module identity and information requests, the access check of listed URLs
 * and the release of access-check objects (see ugw_sec.h). */
#define TGW_LOG_MODULE "ugw_sec"
#include <stdlib.h>
#include <string.h>

#include "base/chars.h"
#include "base/secret.h"
#include "cookies/chttpparser_store.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "tgwhttp/entry.h"
#include "tgwhttp/service.h"
#include "toscore/tos.h"

TSecModuleIden httpdata = {TGW_HTTP_SECURITY_MODULE_ID, 0, "HTTP Security", nullptr};

namespace {

const TSecAuthModule kMethods = {
    httpInitializeSec, httpGetModuleInfo, httpIdentify,      httpFinalizeSec,
    httpAuthenticate,  httpCheckAccess,   httpReleaseObject, nullptr,
};

template <typename F>
const void *method(F *f) {
    return reinterpret_cast<const void *>(f);
}

/* The order of the pairs is part of the interface: frameworks walk it. */
const void *const unixattrs[] = {
    "TSecDriver",
    "Multithreading",
    reinterpret_cast<const void *>(uintptr_t(2)),
    "GetSecurityModule",
    method(httpGetSecurityModule),
    nullptr,
    nullptr,
};

/* What a sign-on asks for: user name, password and the repository; domain
 * and the pre-authentication switch if the user has them. */
const TSecCredItem kRequired[3] = {{TSEC_ITEM_USER, nullptr, nullptr, 0},
                                   {TSEC_ITEM_PASSWORD, nullptr, nullptr, 0},
                                   {TSEC_ITEM_REPOSITORY, nullptr, nullptr, 0}};
const TSecCredItem kOptional[2] = {{TSEC_ITEM_DOMAIN, nullptr, nullptr, 0},
                                   {TSEC_ITEM_PREAUTH, nullptr, nullptr, 0}};
const TSecCredTemplates kTemplates = {3, kRequired, 2, kOptional};

}  // namespace

int32_t sechttp(const void *const **out) {
    if (out == nullptr) return kXamBadArgument;
    *out = unixattrs;
    return 0;
}

int16_t httpGetSecurityModule(const TSecAuthModule **out, uint16_t id) {
    if (out == nullptr) return kXamBadArgument;
    if (id != 0) httpdata.id = id;
    *out = &kMethods;
    return 0;
}

int16_t httpInitializeSec(void) {
    return 0;
}

int16_t httpFinalizeSec(void) {
    return 0;
}

void *httpIdentify(void) {
    return &httpdata;
}

int16_t httpGetModuleInfo(void *requestWord) {
    TSecModuleRq *request = static_cast<TSecModuleRq *>(requestWord);
    if (request == nullptr) return 0;
    switch (request->code) {
        case TSEC_INFO_ZERO:
            request->output = nullptr;
            return 0;
        case TSEC_INFO_MINUS_ONE:
            request->output = reinterpret_cast<void *>(intptr_t(-1));
            return 0;
        case TSEC_INFO_TEMPLATES:
            request->output = const_cast<TSecCredTemplates *>(&kTemplates);
            return 0;
        case TSEC_INFO_SET_DATA: {
            const char *text = static_cast<const char *>(request->input);
            if (text == nullptr || text[0] == '\0') return 0;
            char *copy = strdup(text);
            if (copy == nullptr) return 0;
            free(httpdata.data);
            httpdata.data = copy;
            return 0;
        }
        case TSEC_INFO_GET_DATA:
            request->output = httpdata.data;
            return 0;
        default:
            return kXamBadArgument;
    }
}

int16_t DocAccessCheck(const char *url, TSecCertificate *certificate) {
    TgwFetchRequest request(TgwFetchFrom::kClientDefaults, url, certificate, true);
    TgwUserFetch fetch;
    return fetch.Run(request) == 0 ? 0 : kXamFailed;
}

bool TgwSecReplyAnswered(const HttpClientRec *client) {
    if (client == nullptr || client->replyVersion == nullptr || client->statusText == nullptr)
        return false;
    /* The client takes the eight characters of any line that starts with
     * "HTTP/1" as the version and any number as the code, keeping its low 16
     * bits ("HTTP/1.0 65736" reads as 200): only "HTTP/1." and a digit, and
     * a code of exactly three digits, make a status line (RFC 7230 section
     * 3.1.2). The download keeps the line from the code on as statusText. */
    const char *version = client->replyVersion;
    const char *code = client->statusText;
    if (strncmp(version, "HTTP/1.", 7) != 0 || !tgw_is_digit(version[7]) || version[8] != '\0')
        return false;
    if (!tgw_is_digit(code[0]) || !tgw_is_digit(code[1]) || !tgw_is_digit(code[2])) return false;
    return code[3] == '\0' || tgw_is_blank(code[3]) || code[3] == '\r';
}

int16_t httpCheckAccess(TSecCertificate *certificate, TSecAcObject *object, uint8_t *bitmap) {
    if (object == nullptr) return kXamBadArgument;
    if (object->type == TSEC_AC_BLOCK || object->type == TSEC_AC_BLOCK64) return TSEC_NOT_SERVED;
    if (object->type != TSEC_AC_URLS) return 0;
    if (object->reference == nullptr || bitmap == nullptr) return kXamBadArgument;
    const char *const *urls = static_cast<const char *const *>(object->reference);
    for (uint32_t i = 0; i < object->count; i++) {
        if (CMemoryCache::get_bit(bitmap, i)) continue;
        if (DocAccessCheck(urls[i], certificate) == 0) CMemoryCache::set_bit(bitmap, i);
    }
    return 0;
}

void TgwSecUserClear(TgwSecUser *object) {
    if (object == nullptr) return;
    if (object->userName != nullptr) {
        /* The password follows the name's room in the same buffer. */
        char *end = object->password != nullptr ? object->password + strlen(object->password)
                                                : object->userName + strlen(object->userName);
        tgw_wipe(object->userName, static_cast<size_t>(end - object->userName));
        TosHeapFree(nullptr, object->userName);
    }
    object->userName = nullptr;
    object->password = nullptr;
    delete object->cookieStore;
    object->cookieStore = nullptr;
    delete object->accessCache;
    object->accessCache = nullptr;
}

int16_t httpReleaseObject(TSecAcObject *object) {
    if (object == nullptr || object->reference == nullptr) return TSEC_NOT_SERVED;
    if (object->type == TSEC_AC_BLOCK || object->type == TSEC_AC_BLOCK64) {
        void **word = static_cast<void **>(object->reference);
        free(*word);
        *word = nullptr;
        return 0;
    }
    if (object->type != TSEC_AC_CERTIFICATE) return TSEC_NOT_SERVED;

    TSecCertificate **pointer = static_cast<TSecCertificate **>(object->reference);
    TSecCertificate *certificate = *pointer;
    TgwSecUser *user = TgwSecUserOf(certificate);
    if (user == nullptr) return 0; /* nothing of the module's is attached */
    TgwSecUserClear(user);
    if (certificate == &user->certificateStorage) {
        /* The certificate lived in the object: both go. */
        TosHeapFree(nullptr, user);
        *pointer = nullptr;
        return 0;
    }
    if (certificate->flags & TSEC_CERT_HOST_PAYLOAD) {
        /* The module made the payload for the host's certificate. */
        TosHeapFree(nullptr, user);
        certificate->payload = nullptr;
        certificate->payloadSize = 0;
    } else {
        /* The host's payload: only the module's fields go. */
        user->certificate = nullptr;
    }
    certificate->flags &= ~uint32_t(TSEC_CERT_FILLED);
    return 0;
}
