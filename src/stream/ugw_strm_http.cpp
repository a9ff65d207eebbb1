/* ugw_strm: documents fetched from their web server. One HTTP client per
 * fetch over the gateway's connection settings; the user's credentials go
 * only to the server of the URL the fetch began with, the cookies of a
 * sign-on travel in the user's own store through a cookie parser of the
 * fetch's own, and the reply moves into the stream. Also the extra request
 * header: the caller's out-of-band lines and the user's cookie credential. */
#define TGW_LOG_MODULE "ugw_strm"
#include <stdio.h>
#include <string.h>

#include "base/report.h"
#include "config/ugw_doc.h"
#include "config/ugw_util.h"
#include "config/ugw_session.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "stream/ugw_strm.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* The cookie credential that certificate carries: flag bit 0 set and a
 * payload whose first word is the credential type. Null for anything else. */
const TSecCookieCredential *cookieCredentialOf(const TSecCertificate *certificate) {
    if (certificate == nullptr || (certificate->flags & TSEC_CERT_FILLED) == 0 ||
        certificate->payload == nullptr || certificate->payloadSize < sizeof(TSecCookieCredential))
        return nullptr;
    const TSecCookieCredential *credential =
        static_cast<const TSecCookieCredential *>(certificate->payload);
    return credential->type == TSEC_CRED_COOKIE ? credential : nullptr;
}

/* Whether a cookie part may carry text: a line end in it would end the
 * Cookie line early and let the rest become a header of its own. */
bool headerSafe(const char *text) {
    return text != nullptr && strpbrk(text, "\r\n") == nullptr;
}

/* The out-of-band record's header text, or null when the record is not one. */
const char *oobHeaderOf(const void *oob) {
    if (oob == nullptr) return nullptr;
    const tgwHttpOOBArgRec *record = static_cast<const tgwHttpOOBArgRec *>(oob);
    if (memcmp(record->tag, TGW_OOB_TAG, sizeof record->tag) != 0) return nullptr;
    return record->header;
}

/* A heap copy of text into *field; false when memory runs out. Null text
 * leaves the field as it was. */
bool keepCopy(char **field, const char *text) {
    if (text == nullptr) return true;
    *field = TosHeapStrCpy(nullptr, text);
    return *field != nullptr;
}

/* Moves the client's reply into the stream. kXamNoMemory when a copy
 * cannot be made (what was moved stays with the stream and goes with it). */
int16_t takeReply(TgwAppStream *stream, HttpClientRec *client, bool challenged) {
    /* The body's bytes become the content; the buffer record goes. */
    growable_buffer *body = client->body;
    client->body = nullptr;
    if (body != nullptr && body->data != nullptr) {
        stream->content = body->data;
        stream->contentLength = static_cast<uint32_t>(body->length);
    } else {
        /* A reply without body is an empty document. */
        stream->content = static_cast<char *>(TosHeapAlloc(nullptr, 1));
        stream->contentLength = 0;
    }
    TosHeapFree(nullptr, body);
    if (stream->content == nullptr) return kXamNoMemory;

    if (!keepCopy(&stream->replyHeaders, client->replyHeaders)) return kXamNoMemory;
    stream->replyHeaderLength =
        stream->replyHeaders != nullptr ? static_cast<uint32_t>(strlen(stream->replyHeaders)) : 0;
    if (!keepCopy(&stream->authCookie, client->cookie)) return kXamNoMemory;
    /* Attributes that the index or the caller set stay. */
    if (stream->mimeType == nullptr && !keepCopy(&stream->mimeType, client->contentType))
        return kXamNoMemory;
    if (stream->encoding == nullptr && !keepCopy(&stream->encoding, client->contentEncoding))
        return kXamNoMemory;
    if (stream->language == nullptr && !keepCopy(&stream->language, client->contentLanguage))
        return kXamNoMemory;
    if (stream->modified == nullptr && !keepCopy(&stream->modified, client->lastModified))
        return kXamNoMemory;
    if (challenged) stream->securityValue |= TGW_SECURITY_CHALLENGED;

    /* The "URL" field names the address after every redirect. */
    if (client->url != nullptr) {
        char *final = TosHeapStrCpy(nullptr, client->url);
        if (final == nullptr) return kXamNoMemory;
        TosHeapFree(nullptr, stream->url);
        stream->url = final;
    }
    return 0;
}

}  // namespace

int16_t StreamReadHttp(TgwAppSession *session, TgwAppStream *stream, XamUser *user) {
    if (session == nullptr) return kXamBadArgument;
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, stream->url != nullptr ? stream->url : stream->documentKey);
    return StreamFetch(session, stream, doc);
}

int16_t StreamFetch(TgwAppSession *session, TgwAppStream *stream, const TgwDocRecord &doc) {
    TgwFetchSpec spec;
    spec.url = doc.url();
    spec.parts = doc.parts();
    spec.from = TgwFetchFrom::kSession;
    spec.session = session;
    /* The configured header counts only when the stream brings none. */
    spec.extraHeader = stream->extraHeader;
    /* The user's certificate for the URL's repository: its security object
     * answers a challenge of the URL's own server and carries the cookies of
     * the user's sign-on. */
    spec.certificate = doc.certificate();

    TgwUserFetch fetch;
    const int16_t status = fetch.Run(spec);
    if (status != 0) {
        TGW_ERROR(session->context, "%s", fetch.why());
        return kXamFailed;
    }
    return takeReply(stream, fetch.client(), fetch.challenged());
}

int16_t tgwHttpGetRepInfoByKey(TgwAppSession *session, const char *url, XamUser *user,
                               TgwHttpRepository **repositoryOut, TSecCertificate **certificateOut,
                               const TSecAuthModule **moduleOut) {
    TgwHttpRepository *repository = nullptr;
    if (GetRepository(session, nullptr, url, &repository) != 0 || repository == nullptr ||
        repository->securityModuleId == 0)
        return kXamFailed;
    const TSecAuthModule *module = TSecModuleFromId(repository->securityModuleId);
    if (module == nullptr) return kXamFailed;
    TSecCertificate *certificate = nullptr;
    if (GetUserCertificate(session, user, url, repository, &certificate) != 0 ||
        certificate == nullptr)
        return kXamFailed;
    if (repositoryOut != nullptr) *repositoryOut = repository;
    if (certificateOut != nullptr) *certificateOut = certificate;
    if (moduleOut != nullptr) *moduleOut = module;
    return 0;
}

int16_t tgwHttpBuildHeader(TgwAppSession *session, const char *url, const void *oob, XamUser *user,
                           char **out) {
    *out = nullptr;
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, url);
    return StreamBuildHeader(doc, oob, out);
}

int16_t StreamBuildHeader(const TgwDocRecord &doc, const void *oob, char **out) {
    *out = nullptr;
    /* The record holds a certificate only for a repository with a module the
     * host knows. */
    const TSecCookieCredential *cookie = cookieCredentialOf(doc.certificate());
    if (cookie != nullptr &&
        (cookie->name == nullptr || cookie->name[0] == '\0' || !headerSafe(cookie->name) ||
         cookie->value == nullptr || !headerSafe(cookie->value)))
        cookie = nullptr;

    /* The caller's lines come first, each complete, and the cookie line last. */
    const char *given = oobHeaderOf(oob);
    char *lines = TgwHeaderLines(given);
    /* Only a text of nothing but line ends gives no lines without lack of memory. */
    if (lines == nullptr && given != nullptr && given[strspn(given, "\r\n")] != '\0')
        return kXamNoMemory;
    if (cookie == nullptr) {
        if (lines == nullptr) return kXamFailed;
        *out = lines;
        return 0;
    }

    static const char kCookie[] = "Cookie: ";
    const size_t head = lines != nullptr ? strlen(lines) : 0;
    const size_t total =
        head + (sizeof kCookie - 1) + strlen(cookie->name) + 1 + strlen(cookie->value) + 2 + 1;
    char *text = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(total)));
    int16_t status = kXamNoMemory;
    if (text != nullptr) {
        snprintf(text, total, "%s%s%s=%s\r\n", lines != nullptr ? lines : "", kCookie, cookie->name,
                 cookie->value);
        *out = text;
        status = 0;
    }
    TosHeapFree(nullptr, lines);
    return status;
}
