// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the one fetch as a user (see ugw_sec_fetch.h): client options from
 * where the caller says, the origin rule for the user's password, the user's
 * cookies through a parser of this fetch's own, and the reply rule. */
#define TGW_LOG_MODULE "ugw_sec"
#include "security/ugw_sec_fetch.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "base/redact.h"
#include "base/secret.h"
#include "config/ugw_util.h"
#include "cookies/chttpparser_parser.h"
#include "config/ugw_session.h"
#include "http/head.h"
#include "http/http_service.h"
#include "config/ugw_url.h"
#include "toscore/tos.h"

namespace {

/* The Location value of headers up to the line end, cut to size - 1, or
 * an empty text when there is none. */
void locationOf(const char *headers, char *out, size_t size) {
    out[0] = '\0';
    HttpHeaderValue value;
    if (!http_find_header_value(headers, "Location:", &value)) return;
    size_t n = value.Length();
    if (n > size - 1) n = size - 1;
    memcpy(out, value.start, n);
    out[n] = '\0';
}

/* The status line's code and text without the CR before its line end, as
 * "302 Found", into out. */
void statusOf(const HttpClientRec *client, char *out, size_t size) {
    const char *text = client->statusText;
    if (text != nullptr && text[0] != '\0') {
        size_t n = strcspn(text, "\r\n");
        if (n > size - 1) n = size - 1;
        memcpy(out, text, n);
        out[n] = '\0';
    } else {
        snprintf(out, size, "%u", static_cast<unsigned>(client->statusCode));
    }
}

/* Whether a redirected fetch ended at page: a site with a login form sends
 * unauthenticated users there, and that answer must not count as the
 * document or as access. */
bool endedAt(const char *page, const HttpClientRec *client) {
    if (page == nullptr || page[0] == '\0' || client->firstUrl == nullptr) return false;
    TgwUrl parsed;
    return parsed.Parse(page) && TgwSameOrigin(parsed.parts(), *client, true);
}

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

/* first and then second in a new text (TosHeapAlloc), or null when memory
 * runs out. */
char *joined(const char *first, const char *second) {
    const size_t a = strlen(first), b = strlen(second);
    char *text = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(a + b + 1)));
    if (text == nullptr) return nullptr;
    memcpy(text, first, a);
    memcpy(text + a, second, b + 1);
    return text;
}

/* The request loop for request: a POST of its form when it carries one. */
HttpError serve(const TgwFetchRequest &request, HttpClientRec *client, const AppDataStruct *app,
                CCookieTree *store, CHTTPParser *parser) {
    if (request.postBody != nullptr)
        return HttpServicePost(request.url, client, app, store, parser, request.postBody,
                               request.postLength);
    return HttpService(request.url, client, app, store, parser,
                       request.head ? request.connections : nullptr);
}

}  // namespace

void TgwFetchLoginPages(TgwFetchRequest *request, const TgwHttpRepository *repository) {
    request->loginUrl = nullptr;
    request->formUrl = nullptr;
    if (repository == nullptr) return;
    if (repository->loginUrls != nullptr) request->loginUrl = repository->loginUrls[0];
    if (repository->loginForm != nullptr) request->formUrl = repository->loginForm->formUrl;
}

int16_t TgwSecExtraHeader(const TSecCertificate *certificate, const char *given, char **out) {
    *out = nullptr;
    const TSecCookieCredential *cookie = cookieCredentialOf(certificate);
    if (cookie != nullptr &&
        (cookie->name == nullptr || cookie->name[0] == '\0' || !headerSafe(cookie->name) ||
         cookie->value == nullptr || !headerSafe(cookie->value)))
        cookie = nullptr;

    /* The caller's lines come first, each complete, and the cookie line last. */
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

void TgwUserFetch::say(const char *format, ...) {
    /* The reason is cut to its room; a cut URL still names the document. */
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(m_why, sizeof m_why, format, arguments);
    va_end(arguments);
}

TgwUserFetch::~TgwUserFetch() {
    (void)HttpClientFree(&m_client);
    /* The caller's lines may carry a login cookie. */
    tgw_wipe_text(m_header);
    TosHeapFree(nullptr, m_header);
}

int16_t TgwUserFetch::Run(const TgwFetchRequest &request) {
    m_why[0] = '\0';
    m_atLogin = false;
    const TgwSecUser *object = TgwSecUserOf(request.certificate);
    const AppDataStruct *app = nullptr;
    CStringsTree *strings = nullptr;
    const char *configured = nullptr;
    switch (request.from) {
        case TgwFetchFrom::kSession:
            TgwClientOptionsFromConfig(request.session, &m_options);
            if (request.session != nullptr) {
                app = request.session->context;
                if (request.session->config != nullptr)
                    configured = request.session->config->extraHeader;
                if (request.session->cookieParser != nullptr)
                    strings = request.session->cookieParser->m_strings;
            }
            break;
        case TgwFetchFrom::kRepositoryData:
            TgwClientOptionsFromRepositoryData(request.data, &m_options);
            if (request.data != nullptr) {
                configured = request.data->extraHeader;
                strings = static_cast<CStringsTree *>(request.data->cookieStrings);
            }
            break;
        case TgwFetchFrom::kClientDefaults:
            /* The module holds no configuration here: the client's default
             * time-outs bound the request. */
            m_options.sslEnabled = 1;
            break;
    }
    /* The configured header goes with every request, as complete lines,
     * and the caller's lines (a cookie credential, the host's text) after
     * it. */
    m_header = TgwHeaderLines(configured);
    if (request.extraHeader != nullptr && request.extraHeader[0] != '\0') {
        if (m_header == nullptr) {
            m_options.extraHeaders = const_cast<char *>(request.extraHeader);
        } else {
            char *both = joined(m_header, request.extraHeader);
            TosHeapFree(nullptr, m_header);
            m_header = both;
            if (both == nullptr) {
                say("Out of memory for the request header of URL: %s",
                    Redacted(request.url != nullptr ? request.url : "", redact_url).text());
                return kXamNoMemory;
            }
        }
    }
    if (m_header != nullptr) m_options.extraHeaders = m_header;

    /* The user's password is for the server of the URL asked alone, never
     * for a host that a redirect or a link brings into the exchange. */
    TgwUrl own;
    const HttpClientRec *parts = request.parts;
    if (parts == nullptr && own.Parse(request.url)) parts = &own.parts();
    m_auth.certificate = request.certificate;
    if (parts != nullptr) {
        m_auth.host = parts->host;
        m_auth.port = parts->port;
    }
    m_options.authFunc = secThcAuthFunc;
    m_options.authArg = &m_auth;

    HttpError result = HttpClientNew(&m_options, &m_client);
    if (result != HttpErrNone) {
        /* Without a client the fetch fails with the client's invalid-call error. */
        HttpGetErrorString(nullptr, HttpErrInvalidCall, m_why, sizeof m_why);
        return kXamFailed;
    }
    m_client->headOnly = request.head ? 1 : 0;
    if (object != nullptr && object->cookieStore != nullptr) {
        /* A parser of this fetch's own: a parser's work buffer serves one
         * request at a time, and this user's cookies must land in this
         * user's store while other users' fetches run beside it. */
        CHTTPParser *parser = new (std::nothrow) CHTTPParser();
        result = HttpErrNoMemory;
        if (parser != nullptr && parser->Init(app, strings) == 0)
            result = serve(request, m_client, app, object->cookieStore, parser);
        delete parser;
    } else {
        result = serve(request, m_client, nullptr, nullptr, nullptr);
    }
    return judge(request, result);
}

int16_t TgwUserFetch::judge(const TgwFetchRequest &request, HttpError result) {
    const Redacted asked(request.url != nullptr ? request.url : "", redact_url);
    HttpClientRec *client = m_client;
    if (result != HttpErrNone) {
        char text[256] = {0};
        HttpGetErrorString(client, result, text, sizeof text);
        if (result == HttpErrStatus)
            say("%s (HTTP status %u) for URL: %s", text, static_cast<unsigned>(client->statusCode),
                asked.text());
        else
            say("%s", text);
        /* A 401 after the credentials went is the server's refusal, when it
         * came in a real status line. */
        return result == HttpErrAuthFailed && TgwSecReplyAnswered(client) ? kXamAccessRefused
                                                                          : kXamFailed;
    }
    /* A reply without a status line downloads as a body, but it is no web
     * server's answer: neither a document nor a grant (RFC 1945 section 6). */
    if (!TgwSecReplyAnswered(client)) {
        say("No HTTP status line in the reply for URL: %s", asked.text());
        return kXamFailed;
    }
    char status[128];
    statusOf(client, status, sizeof status);
    const uint16_t code = client->statusCode;
    if (code >= 200 && code <= 299) {
        if (!endedAt(request.loginUrl, client) && !endedAt(request.formUrl, client)) return 0;
        m_atLogin = true;
        say("URL: %s was redirected to the login page: the user must sign on", asked.text());
        return kXamAccessRefused;
    }
    /* Only a final 2xx is the document: a redirect the client did not follow
     * (no Location, one it cannot follow, RFC 1945 section 9.3), a 1xx, a
     * 304 or an error page is something else, whatever its body says. */
    if (code >= 300 && code <= 399) {
        char location[256];
        locationOf(client->replyHeaders, location, sizeof location);
        if (location[0] == '\0')
            say("HTTP status %s without a Location for URL: %s: it is no document", status,
                asked.text());
        else
            say("HTTP status %s for URL: %s redirects to \"%s\", which cannot be followed: "
                "it is no document",
                status, asked.text(), Redacted(location, redact_url).text());
        return kXamFailed;
    }
    say("HTTP status %s for URL: %s: it is no document", status, asked.text());
    return kXamFailed;
}

void TgwClientOptionsFromConfig(const TgwAppSession *session, HttpClientOptions *options) {
    options->sslEnabled = 1;
    options->session = const_cast<TgwAppSession *>(session);
    const TgwHttpConfig *config = session != nullptr ? session->config : nullptr;
    if (config == nullptr) return;
    if (config->timeout != 0) {
        options->connectTimeout = config->timeout;
        options->readTimeout = 2u * config->timeout;
    }
    options->userAgent = config->userAgent;
    options->proxyHost = config->proxyHost;
    options->proxyPort = static_cast<uint16_t>(config->proxyPort);
    options->proxyUser = config->proxyUser;
    options->proxyPassword = config->proxyPassword;
    options->noProxy = config->noProxy;
}

void TgwClientOptionsFromRepositoryData(const TgwHttpReposAppData *data,
                                        HttpClientOptions *options) {
    options->sslEnabled = 1;
    if (data == nullptr) return;
    if (data->timeout != 0) {
        options->connectTimeout = static_cast<uint32_t>(data->timeout);
        options->readTimeout = 2u * static_cast<uint32_t>(data->timeout);
    }
    options->userAgent = data->userAgent;
    options->proxyHost = data->proxyHost;
    options->proxyPort = static_cast<uint16_t>(data->proxyPort);
    options->proxyUser = data->proxyUser;
    options->proxyPassword = data->proxyPassword;
    options->noProxy = data->noProxy;
}
