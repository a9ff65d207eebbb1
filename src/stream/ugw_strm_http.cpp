// SPDX-License-Identifier: Apache-2.0
/* ugw_strm: documents fetched from their web server. One HTTP client per
 * fetch over the gateway's connection settings; the user's credentials go
 * only to the server of the URL the fetch began with, the cookies of a
 * sign-on travel in the user's own store through a cookie parser of the
 * fetch's own, and the reply moves into the stream. Also the extra request
 * header: the caller's out-of-band lines and the user's cookie credential. */
#define TGW_LOG_MODULE "ugw_strm"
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
    /* The user's certificate for the URL's repository: its security object
     * answers a challenge of the URL's own server and carries the cookies of
     * the user's sign-on. */
    TgwFetchRequest request(TgwFetchFrom::kSession, doc.url(), doc.certificate(), false);
    request.parts = doc.parts();
    request.session = session;
    /* Sent after the configured header. */
    request.extraHeader = stream->extraHeader;
    /* The login form is never the document. */
    TgwFetchLoginPages(&request, doc.repository());

    TgwUserFetch fetch;
    const int16_t status = fetch.Run(request);
    if (status != 0) {
        TGW_ERROR(session->context, "%s", fetch.why());
        return fetch.endedAtLogin() ? kXamAccessRefused : kXamFailed;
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
    /* The record holds a certificate only for a repository with a module the
     * host knows. */
    return TgwSecExtraHeader(doc.certificate(), oobHeaderOf(oob), out);
}
