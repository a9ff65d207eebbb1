/* The request service loop: HttpService and its four entry points. Each pass
 * opens a connection, lends the download the request's Cookie line from the
 * store, downloads, stores the cookies of the reply and decides from the
 * download's result whether the call is done or another pass follows (a
 * redirect, an answered challenge, a HEAD retried as GET). Reports go to the
 * session's error function and to the log under module "http"; URLs in them
 * are shown without the password of their user part, and cookie values never
 * appear. */
#define TGW_LOG_MODULE "http"

#include "base/secret.h"
#include "http/http_service.h"

#include <string.h>

#include "cookies/chttpparser_dates.h"
#include "containers/chttpparser_redirect.h"
#include "http/http.h"
#include "base/redact.h"
#include "base/tgwlog.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

/* Scheme, host and port of the URL a request went to: a redirect that leaves
 * them is a redirect to another origin (RFC 6454 section 4). */
struct Origin {
    uint16_t scheme = 0;
    uint16_t port = 0;
    char *host = nullptr; /* owned copy */

    ~Origin() { TosHeapFree(nullptr, host); }
    /* Takes the client's current origin; false when memory is exhausted. */
    bool Take(const HttpClientRec *client) {
        TosHeapFree(nullptr, host);
        host = client->host != nullptr ? TosHeapStrCpy(nullptr, client->host) : nullptr;
        scheme = client->scheme;
        port = client->port;
        return client->host == nullptr || host != nullptr;
    }
    bool Same(const HttpClientRec *client) const {
        return scheme == client->scheme && port == client->port && host != nullptr &&
               client->host != nullptr && strcmp(host, client->host) == 0;
    }
};

/* Between passes: without cookie handling the cookie that the reply set is
 * echoed into addedHeaders (which also frees the reply's header texts); with
 * it, the store already holds the cookie and only the header texts go. */
void prepare_next(HttpClientRec *client, bool cookies) {
    if (cookies)
        HttpClientHeaderFree(client);
    else
        (void)HttpRFC2109(client); /* no memory: the echo is lost, the request still goes */
}

/* The value of a "Cookie:" request line: after its seven characters and the
 * blanks that follow, up to the line end. A new heap text or null. */
char *cookie_value(const char *line) {
    if (strlen(line) < 7) return nullptr;
    const char *value = CHTTPUtil::StripLeadWSpace(line + 7);
    const size_t n = strcspn(value, "\r\n");
    if (n + 1 > INT32_MAX) return nullptr;
    auto *copy = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(n + 1)));
    if (copy != nullptr) memcpy(copy, value, n);
    return copy;
}

/* Asks the options' callback for credentials for the client's server and
 * stores the non-empty ones. 0 given; 10 no callback or refused; 2 memory. */
HttpError answer_challenge(HttpClientRec *client) {
    const HttpClientOptions *options = client->options;
    if (options->authFunc == nullptr) return HttpErrAuthFailed;
    char user[kHttpCredentialSize] = {0};
    char password[kHttpCredentialSize] = {0};
    const uint8_t given =
        options->authFunc(options->authArg, client->host, client->port, client->realm, user,
                          kHttpCredentialSize, password, kHttpCredentialSize);
    /* A callback may fill a buffer to the brim: keep both texts bounded. */
    user[sizeof user - 1] = '\0';
    password[sizeof password - 1] = '\0';
    HttpError result = HttpErrNone;
    if (static_cast<int16_t>(given) != 0) {
        result = HttpErrAuthFailed;
    } else {
        char *u = user[0] != '\0' ? TosHeapStrCpy(nullptr, user) : nullptr;
        char *p = password[0] != '\0' ? TosHeapStrCpy(nullptr, password) : nullptr;
        if ((user[0] != '\0' && u == nullptr) || (password[0] != '\0' && p == nullptr)) {
            http_free_secret(&u);
            http_free_secret(&p);
            result = HttpErrNoMemory;
        } else {
            if (u != nullptr) {
                http_free_secret(&client->user);
                client->user = u;
            }
            if (p != nullptr) {
                http_free_secret(&client->password);
                client->password = p;
            }
            client->sendAuth = 1;
        }
    }
    tgw_wipe(user, sizeof user);
    tgw_wipe(password, sizeof password);
    return result;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

/* True when the header line at line is named Cookie or Authorization. */
bool is_credential_line(const char *line, size_t length) {
    const char *colon = static_cast<const char *>(memchr(line, ':', length));
    if (colon == nullptr) return false;
    size_t n = static_cast<size_t>(colon - line);
    while (n > 0 && is_blank(line[n - 1]))
        --n;
    return (n == 6 && TosStrCaseCmpN(line, "Cookie", 6) == 0) ||
           (n == 13 && TosStrCaseCmpN(line, "Authorization", 13) == 0);
}

/* url_parse for the URL given to a call. A client used before keeps its
 * credentials, its challenge's realm and its echoed cookies for the server it
 * last spoke to; when the new URL leads to another origin they stay behind
 * (unless the new URL names its own user), as on a redirect. The result is
 * url_parse's; on a failure the client is as it was. */
HttpError parse_call_url(const char *url, HttpClientRec *client) {
    if (client->host == nullptr) return url_parse(url, client); /* a new client */
    Origin before;
    if (!before.Take(client)) return HttpErrNoMemory;
    char *user = client->user;
    char *password = client->password;
    const uint8_t sendAuth = client->sendAuth;
    client->user = client->password = nullptr;
    client->sendAuth = 0;
    /* The parser sets the extension only when the new path has one; without
     * this the previous document's extension would describe the new one. */
    char *extension = client->extension;
    client->extension = nullptr;
    const HttpError parsed = url_parse(url, client);
    if (client->extension == nullptr && parsed != HttpErrNone && parsed != HttpErrSslUnsupported)
        client->extension = extension; /* a failed parse leaves the client as it was */
    else
        http_free_text(&extension);
    const bool own = client->user != nullptr || client->password != nullptr;
    const bool moved =
        (parsed == HttpErrNone || parsed == HttpErrSslUnsupported) && !before.Same(client);
    if (!moved && !own) {
        client->user = user;
        client->password = password;
        client->sendAuth = sendAuth;
    } else {
        http_free_secret(&user);
        http_free_secret(&password);
    }
    if (moved) {
        http_free_text(&client->realm);
        http_free_text(&client->authScheme);
        /* Fresh extra headers were just copied; anything else is the echo. */
        if (client->options->extraHeaders == nullptr)
            http_drop_credential_lines(&client->addedHeaders);
    }
    return parsed;
}

}  // namespace

void http_drop_credential_lines(char **headers) {
    if (headers == nullptr || *headers == nullptr) return;
    char *text = *headers;
    char *out = text;
    const char *p = text;
    bool dropping = false;
    while (*p != '\0') {
        const char *lf = strchr(p, '\n');
        const char *next = lf != nullptr ? lf + 1 : p + strlen(p);
        const size_t n = static_cast<size_t>(next - p);
        /* A line that begins with a blank continues the header before it. */
        if (!is_blank(*p)) dropping = is_credential_line(p, n);
        if (!dropping) {
            memmove(out, p, n);
            out += n;
        }
        p = next;
    }
    /* The bytes after the kept text held the removed lines. */
    tgw_wipe(out, static_cast<size_t>(p - out));
    if (*text == '\0') http_free_secret(headers);
}

HttpError HttpService(const char *url, HttpClientRec *client, const AppDataStruct *app,
                      CCookieTree *store, CHTTPParser *parser) {
    CRedirectList visited;
    const unsigned char listed = visited.Init(nullptr);
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const bool cookies = store != nullptr && parser != nullptr;
    HttpError result = HttpErrNone;
    char *cookieLine = nullptr;
    Origin sent; /* where the request of the current pass went */
    bool circular = false;
    bool answered = false;
    int redirects = 0;

    /* Without its list the loop could not see a circle: nothing is sent. */
    if (listed != 0) {
        result = HttpErrNoMemory;
        goto out;
    }
    if (options->extraHeaders != nullptr) {
        char *copy = TosHeapStrCpy(nullptr, options->extraHeaders);
        if (copy == nullptr) {
            result = HttpErrNoMemory;
            goto out;
        }
        http_free_secret(&client->addedHeaders);
        client->addedHeaders = copy;
    }
    result = parse_call_url(url, client);
    if (result != HttpErrNone) {
        TGW_ERROR(app, "Cannot parse URL into its components");
        goto out;
    }

    for (;;) {
        if (options->proxyHost != nullptr) {
            result = HttpIsProxied(client);
            if (result != HttpErrNone) break;
        }
        result = HttpOpen(client);
        if (result != HttpErrNone) break;
        http_free_secret(&client->cookie);
        if (cookies) {
            const unsigned char rc =
                parser->GetCookieReqHeader(app, client->host, client->cookiePath, store,
                                           &cookieLine, client->ssl != nullptr ? 1 : 0);
            if (rc != 0) TGW_WARNING(app, "Cannot add cookies to the HTTP request header");
            if (cookieLine != nullptr) {
                client->cookieHeader = cookieLine;
                client->cookie = cookie_value(cookieLine);
            }
        }
        if (!sent.Take(client)) {
            result = HttpErrNoMemory;
            break;
        }

        result = HttpDownload(client);

        client->cookieHeader = nullptr;
        http_free_secret(&cookieLine);
        /* Every reply with a header may set cookies: redirects and challenges
         * too. After a redirect the client holds the target's host and path,
         * so the cookies are kept for the target. */
        if (cookies && client->replyHeaders != nullptr &&
            parser->GetCookiesFromResp(app, client->replyHeaders, client->host, client->cookiePath,
                                       store, 0) != 0)
            TGW_WARNING(app, "Cannot get cookies from the HTTP response headers");

        if (result == HttpErrRedirect) {
            TGW_TRACE(app, "Redirecting...: %s", Redacted(client->url, redact_url).text());
            prepare_next(client, cookies);
            /* Header lines meant for the old server (the extra headers' and
             * the echoed cookies) do not go to another one. */
            if (!sent.Same(client)) http_drop_credential_lines(&client->addedHeaders);
            const bool wasCircular = circular;
            if (visited.IsCircular(app, client->url) != 0) circular = true;
            if (wasCircular) break;
            if (++redirects > kHttpMaxRedirects) {
                TGW_TRACE(app, "Too many redirects, not following: %s",
                          Redacted(client->url, redact_url).text());
                break;
            }
            (void)HttpClose(client);
            continue;
        }
        if (result == HttpErrAuthRequired) {
            TGW_LOG(2, "%s", "Authorizing...");
            /* One answer per call: a challenge after it (also from another
             * server, after a redirect) is a refusal. */
            result = answered ? HttpErrAuthFailed : answer_challenge(client);
            if (result != HttpErrNone) break;
            answered = true;
            prepare_next(client, cookies);
            (void)HttpClose(client);
            continue;
        }
        if (result == HttpErrStatus) {
            const uint16_t status = client->statusCode;
            TGW_TRACE(app, "HTTP error status: %d for URL: %s", static_cast<int>(status),
                      Redacted(url, redact_url).text());
            if (client->headOnly != 0 && (status == 500 || status == 401 || status == 405)) {
                TGW_TRACE(app, "Retrying error %d GET METHOD for URL: %s", static_cast<int>(status),
                          Redacted(url, redact_url).text());
                client->headOnly = 0;
                prepare_next(client, cookies);
                (void)HttpClose(client);
                continue;
            }
            break;
        }
        if (client->statusCode != 200)
            TGW_TRACE(app, "HTTP error status: %d for URL: %s",
                      static_cast<int>(client->statusCode), Redacted(url, redact_url).text());
        break;
    }

out:
    client->cookieHeader = nullptr;
    http_free_secret(&cookieLine);
    (void)HttpClose(client);
    return result;
}

HttpError HttpGet2(const char *url, HttpClientRec *client, const AppDataStruct *app,
                   CCookieTree *store, CHTTPParser *parser) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    return HttpService(url, client, app, store, parser);
}

HttpError HttpGet(const char *url, HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    return HttpService(url, client, nullptr, nullptr, nullptr);
}

HttpError HttpDocExists(const char *url, HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    client->headOnly = 1;
    return HttpService(url, client, nullptr, nullptr, nullptr);
}

HttpError HttpDocExists2(const char *url, HttpClientRec *client, const AppDataStruct *app,
                         CCookieTree *store, CHTTPParser *parser) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    client->headOnly = 1;
    return HttpService(url, client, app, store, parser);
}
