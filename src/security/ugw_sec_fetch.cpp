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

/* Whether the fetch ended at the login page: a site with a login form sends
 * unauthenticated users there, and that answer must not count as the
 * document or as access. */
bool endedAt(const char *login, const HttpClientRec *client) {
    if (login == nullptr || login[0] == '\0' || client->firstUrl == nullptr) return false;
    TgwUrl page;
    return page.Parse(login) && TgwSameOrigin(page.parts(), *client, true);
}

/* The request loop for spec: a POST of its form when it has one. */
HttpError serve(const TgwFetchSpec &spec, HttpClientRec *client, const AppDataStruct *app,
                CCookieTree *store, CHTTPParser *parser) {
    if (spec.postBody != nullptr)
        return HttpServicePost(spec.url, client, app, store, parser, spec.postBody,
                               spec.postLength);
    return HttpService(spec.url, client, app, store, parser);
}

}  // namespace

void TgwUserFetch::say(const char *format, ...) {
    /* The reason is cut to its room; a cut URL still names the document. */
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(m_why, sizeof m_why, format, arguments);
    va_end(arguments);
}

TgwUserFetch::~TgwUserFetch() {
    (void)HttpClientFree(&m_client);
    TosHeapFree(nullptr, m_header);
}

int16_t TgwUserFetch::Run(const TgwFetchSpec &spec) {
    m_why[0] = '\0';
    const TgwSecUser *object = TgwSecUserOf(spec.certificate);
    const AppDataStruct *app = nullptr;
    CStringsTree *strings = nullptr;
    const char *configured = nullptr;
    switch (spec.from) {
        case TgwFetchFrom::kSession:
            TgwClientOptionsFromConfig(spec.session, &m_options);
            if (spec.session != nullptr) {
                app = spec.session->context;
                if (spec.session->config != nullptr) configured = spec.session->config->extraHeader;
                if (spec.session->cookieParser != nullptr)
                    strings = spec.session->cookieParser->m_strings;
            }
            break;
        case TgwFetchFrom::kRepositoryData:
            TgwClientOptionsFromRepositoryData(spec.data, &m_options);
            if (spec.data != nullptr) {
                configured = spec.data->extraHeader;
                strings = static_cast<CStringsTree *>(spec.data->cookieStrings);
            }
            break;
        case TgwFetchFrom::kClientDefaults:
            /* The module holds no configuration here: the client's default
             * time-outs bound the request. */
            m_options.sslEnabled = 1;
            break;
    }
    /* The caller's lines count only when there are some; else the
     * configured header goes, as complete lines. */
    if (spec.extraHeader != nullptr && spec.extraHeader[0] != '\0') {
        m_options.extraHeaders = const_cast<char *>(spec.extraHeader);
    } else if (configured != nullptr) {
        m_header = TgwHeaderLines(configured);
        m_options.extraHeaders = m_header;
    }

    /* The user's password is for the server of the URL asked alone, never
     * for a host that a redirect or a link brings into the exchange. */
    TgwUrl own;
    const HttpClientRec *parts = spec.parts;
    if (parts == nullptr && own.Parse(spec.url)) parts = &own.parts();
    m_auth.certificate = spec.certificate;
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
    m_client->headOnly = spec.head ? 1 : 0;
    if (object != nullptr && object->cookieStore != nullptr) {
        /* A parser of this fetch's own: a parser's work buffer serves one
         * request at a time, and this user's cookies must land in this
         * user's store while other users' fetches run beside it. */
        CHTTPParser *parser = new (std::nothrow) CHTTPParser();
        result = HttpErrNoMemory;
        if (parser != nullptr && parser->Init(app, strings) == 0)
            result = serve(spec, m_client, app, object->cookieStore, parser);
        delete parser;
    } else {
        result = serve(spec, m_client, nullptr, nullptr, nullptr);
    }
    return judge(spec, result);
}

int16_t TgwUserFetch::judge(const TgwFetchSpec &spec, HttpError result) {
    const Redacted asked(spec.url != nullptr ? spec.url : "", redact_url);
    HttpClientRec *client = m_client;
    if (result != HttpErrNone) {
        char text[256] = {0};
        HttpGetErrorString(client, result, text, sizeof text);
        if (result == HttpErrStatus)
            say("%s (HTTP status %u) for URL: %s", text, static_cast<unsigned>(client->statusCode),
                asked.text());
        else
            say("%s", text);
        /* A 401 after the credentials went is the server's refusal. */
        return result == HttpErrAuthFailed ? kXamAccessRefused : kXamFailed;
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
        if (!endedAt(spec.loginUrl, client)) return 0;
        say("URL: %s was redirected to the login page", asked.text());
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
