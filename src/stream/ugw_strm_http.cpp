/* ugw_strm: documents fetched from their web server. One HTTP client per
 * fetch over the gateway's connection settings; the user's credentials go
 * only to the server of the URL the fetch began with, the cookies of a
 * sign-on travel in the user's own store through a cookie parser of the
 * fetch's own, and the reply moves into the stream. Also the extra request
 * header: the caller's out-of-band lines and the user's cookie credential. */
#define TGW_LOG_MODULE "ugw_strm"
#include <stdio.h>
#include <string.h>

#include <new>

#include "base/report.h"
#include "config/ugw_util.h"
#include "cookies/chttpparser_parser.h"
#include "frame/ugw_drvr.h"
#include "http/http_service.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_url.h"
#include "stream/ugw_strm.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Size of the buffer that receives the client's error text. */
constexpr uint16_t kErrorTextSize = 255;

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

/* The fetch itself: with the user's cookie store when the user signed on
 * to the HTTP security module, else a plain GET. */
HttpError fetch(const TgwAppSession *session, const char *url, HttpClientRec *client,
                const TgwSecUser *object) {
    if (object == nullptr || object->cookieStore == nullptr) return HttpGet(url, client);
    /* A parser of this fetch's own: a parser's work buffer serves one request
     * at a time, and this user's cookies must land in this user's store
     * while other users' fetches of the session run beside it. */
    CHTTPParser *parser = new (std::nothrow) CHTTPParser();
    HttpError result = HttpErrNoMemory;
    if (parser != nullptr && parser->Init(session->context, g_pcookieStr) == 0)
        result = HttpGet2(url, client, session->context, object->cookieStore, parser);
    delete parser;
    return result;
}

}  // namespace

uint8_t tgwThcAuthFunc(void *contextWord, const char *host, uint16_t port, const char *, char *user,
                       uint16_t userSize, char *password, uint16_t passwordSize) {
    TgwThcAuthContext *context = static_cast<TgwThcAuthContext *>(contextWord);
    if (context == nullptr) return static_cast<uint8_t>(kXamBadArgument);
    context->challenged = 1;
    /* One host lookup per fetch, however often the server asks. */
    if (!context->lookedUp) {
        context->lookedUp = 1;
        if (GetUserCertificate(context->session, context->user, context->url, context->repository,
                               &context->certificate) != 0)
            context->certificate = nullptr;
    }
    /* The security unit's callback holds the rule: only the server of the
     * URL asked for gets the password, and only from a user object. */
    TgwSecAuthContext own = {};
    own.certificate = context->certificate;
    own.host = context->host;
    own.port = context->port;
    return secThcAuthFunc(&own, host, port, nullptr, user, userSize, password, passwordSize);
}

int16_t StreamReadHttp(TgwAppSession *session, TgwAppStream *stream, XamUser *user) {
    if (session == nullptr) return kXamBadArgument;
    const char *url = stream->url != nullptr ? stream->url : stream->documentKey;
    const TgwHttpConfig *config = session->config;

    SecUrl origin;
    TgwThcAuthContext auth = {};
    auth.user = user;
    auth.url = url;
    auth.session = session;
    if (origin.Parse(url)) {
        auth.host = origin.parts().host;
        auth.port = origin.parts().port;
    }

    /* The configured header counts only when the stream brings none. */
    char *configHeader = nullptr;
    HttpClientOptions options = {};
    TgwClientOptionsFromConfig(session, &options);
    if (stream->extraHeader != nullptr && stream->extraHeader[0] != '\0') {
        options.extraHeaders = stream->extraHeader;
    } else if (config != nullptr) {
        configHeader = TgwHeaderLines(config->extraHeader);
        options.extraHeaders = configHeader;
    }
    options.authFunc = tgwThcAuthFunc;
    options.authArg = &auth;

    /* The user's security object of the HTTP security module, when the URL's
     * repository uses it and the user signed on; the callback reuses the
     * certificate found. */
    if (GetUserCertificate(session, user, url, nullptr, &auth.certificate) != 0)
        auth.certificate = nullptr;
    auth.lookedUp = 1;
    const TgwSecUser *object = TgwSecUserOf(auth.certificate);

    /* Without a client the fetch fails with the client's invalid-call error. */
    HttpClientRec *client = nullptr;
    HttpError result = HttpClientNew(&options, &client);
    result = result == HttpErrNone ? fetch(session, url, client, object) : HttpErrInvalidCall;

    int16_t status = 0;
    if (result != HttpErrNone) {
        char text[kErrorTextSize] = {0};
        HttpGetErrorString(client, result, text, kErrorTextSize);
        TGW_ERROR(session->context, "%s", text);
        status = kXamFailed;
    } else {
        status = takeReply(stream, client, auth.challenged != 0);
    }
    (void)HttpClientFree(&client);
    if (configHeader != nullptr) TosHeapFree(nullptr, configHeader);
    return status;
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
    TSecCertificate *certificate = nullptr;
    const TSecCookieCredential *cookie = nullptr;
    if (tgwHttpGetRepInfoByKey(session, url, user, nullptr, &certificate, nullptr) == 0) {
        cookie = cookieCredentialOf(certificate);
        if (cookie != nullptr &&
            (cookie->name == nullptr || cookie->name[0] == '\0' || !headerSafe(cookie->name) ||
             cookie->value == nullptr || !headerSafe(cookie->value)))
            cookie = nullptr;
    }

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
