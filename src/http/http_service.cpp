// SPDX-License-Identifier: Apache-2.0
/* The request service loop: HttpService, its four entry points and the form
 * login's HttpServicePost. Each pass opens a connection, lends the download
 * the request's Cookie line from the store, downloads (a POST's form with the
 * first pass alone), stores the cookies of the reply and decides from the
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
#include "http/credentials.h"
#include "http/http.h"
#include "http/http_download.h"
#include "http/url.h"
#include "base/redact.h"
#include "base/tgwlog.h"
#include "base/report.h"
#include "toscore/tos.h"

namespace {

/* Between passes: with echo (no cookie handling) the cookie that the reply
 * set is echoed into addedHeaders, which also frees the reply's header texts;
 * otherwise (the store already holds the cookie, or the next request goes to
 * another server) only the header texts go. */
void prepare_next(HttpClientRec *client, bool echo) {
    if (echo)
        (void)HttpRFC2109(client); /* no memory: the echo is lost, the request still goes */
    else
        HttpClientHeaderFree(client);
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

/* url_parse for the URL given to a call. A client used before keeps its
 * credentials, its challenge's realm and its echoed cookies only for the
 * origin it last spoke to, as on a redirect. The result is url_parse's; on a
 * failure the client's URL fields are as they were. */
HttpError parse_call_url(const char *url, HttpClientRec *client) {
    HttpOrigin last;
    if (!last.Copy(client)) return HttpErrNoMemory;
    /* The parser sets the extension only when the new path has one; without
     * this the previous document's extension would describe the new one. */
    char *extension = client->extension;
    client->extension = nullptr;
    const HttpError parsed = http_follow_url(client, url, last);
    if (client->extension == nullptr && parsed != HttpErrNone && parsed != HttpErrSslUnsupported)
        client->extension = extension; /* a failed parse leaves the client as it was */
    else
        http_free_text(&extension);
    return parsed;
}

/* One call of HttpService across its passes. */
struct ServiceCall {
    const char *url = nullptr; /* the URL given to the call, for the traces */
    HttpClientRec *client = nullptr;
    const AppDataStruct *app = nullptr;
    CCookieTree *store = nullptr;
    CHTTPParser *parser = nullptr;
    bool cookies = false;       /* the store and the parser are given */
    char *cookieLine = nullptr; /* the store's Cookie line lent to the pass */
    HttpOrigin sent;            /* where the request of the current pass went */
    CRedirectList visited;      /* the URLs redirected to, to see a circle */
    bool circular = false;      /* a redirect led to a URL seen before */
    bool answered = false;      /* the one challenge of the call was answered */
    int redirects = 0;
    const HttpRequestBody *form = nullptr; /* the form of a POST, until its pass */
    bool posted = false;                   /* the current pass sent the form */
    HttpKeptConnections *kept = nullptr;   /* idle connections for HEAD passes, or null */
    bool keeping = false;                  /* the current pass asks to keep its connection */
    bool reused = false;                   /* its connection came from kept */
    HttpKeepAlive exchange;                /* what its download learnt of the connection */
};

/* Opens a fresh connection for the pass, or takes a kept one when the pass
 * may. HttpOpen's result. */
HttpError connect_pass(ServiceCall &c) {
    HttpClientRec *client = c.client;
    c.keeping = c.kept != nullptr && client->headOnly != 0 && client->ntlm == 0;
    c.reused = c.keeping && c.kept->Take(client);
    return c.reused ? HttpErrNone : HttpOpen(client);
}

/* The end of a pass's connection: back to kept when its reply allows it,
 * else closed. */
void end_connection(ServiceCall &c) {
    if (c.keeping && c.exchange.reusable) c.kept->Keep(c.sent, c.client);
    c.keeping = false;
    c.exchange = HttpKeepAlive{};
    (void)HttpClose(c.client);
}

/* The download of a pass. A HEAD that fails on a kept connection before any
 * reply byte arrived goes once more on a fresh one. */
HttpError download_pass(ServiceCall &c) {
    HttpClientRec *client = c.client;
    if (!c.keeping) return http_download(client, c.form);
    HttpError result = http_download(client, nullptr, &c.exchange);
    if (!c.reused || c.exchange.received || result == HttpErrNone || result == HttpErrNoMemory)
        return result;
    TGW_LOG(2, "%s", "A kept connection failed before the reply: sending again on a new one");
    (void)HttpClose(client);
    c.reused = false;
    result = HttpOpen(client);
    return result != HttpErrNone ? result : http_download(client, nullptr, &c.exchange);
}

/* The start of a pass: the proxy decision, the connection, the store's
 * Cookie line lent to the download, and the origin the request goes to.
 * HttpIsProxied's or HttpOpen's result; HttpErrNoMemory. */
HttpError open_pass(ServiceCall &c) {
    HttpClientRec *client = c.client;
    if (client->options->proxyHost != nullptr) {
        const HttpError proxied = HttpIsProxied(client);
        if (proxied != HttpErrNone) return proxied;
    }
    const HttpError opened = connect_pass(c);
    if (opened != HttpErrNone) return opened;
    http_free_secret(&client->cookie);
    if (c.cookies) {
        const unsigned char rc =
            c.parser->GetCookieReqHeader(c.app, client->host, client->cookiePath, c.store,
                                         &c.cookieLine, client->ssl != nullptr ? 1 : 0);
        if (rc != 0) TGW_WARNING(c.app, "Cannot add cookies to the HTTP request header");
        if (c.cookieLine != nullptr) {
            client->cookieHeader = c.cookieLine;
            client->cookie = cookie_value(c.cookieLine);
        }
    }
    return c.sent.Copy(client) ? HttpErrNone : HttpErrNoMemory;
}

/* The end of a pass's download: the lent Cookie line goes back, and the
 * reply's cookies go to the store. Every reply with a header may set
 * cookies, redirects and challenges too; after a redirect the client holds
 * the target's host and path, so the cookies are kept for the target. */
void close_download(ServiceCall &c) {
    HttpClientRec *client = c.client;
    client->cookieHeader = nullptr;
    http_free_secret(&c.cookieLine);
    if (c.cookies && client->replyHeaders != nullptr &&
        c.parser->GetCookiesFromResp(c.app, client->replyHeaders, client->host, client->cookiePath,
                                     c.store, 0) != 0)
        TGW_WARNING(c.app, "Cannot get cookies from the HTTP response headers");
}

/* Whether the download's *result asks for another pass: a redirect to
 * follow, a first challenge answered, a HEAD retried as GET. When it does
 * not, *result is the call's result. */
bool another_pass(ServiceCall &c, HttpError *result) {
    HttpClientRec *client = c.client;
    const AppDataStruct *app = c.app;
    if (*result == HttpErrRedirect) {
        TGW_TRACE(app, "Redirecting...: %s", Redacted(client->url, redact_url).text());
        /* Following the redirect has dropped the old server's lines when it
         * led elsewhere; the cookie its reply set is not echoed to another
         * server either. */
        prepare_next(client, !c.cookies && c.sent.Same(client));
        const bool wasCircular = c.circular;
        if (c.visited.IsCircular(app, client->url) != 0) c.circular = true;
        if (wasCircular) return false;
        if (++c.redirects > kHttpMaxRedirects) {
            TGW_TRACE(app, "Too many redirects, not following: %s",
                      Redacted(client->url, redact_url).text());
            return false;
        }
        return true;
    }
    if (*result == HttpErrAuthRequired) {
        TGW_LOG(2, "%s", "Authorizing...");
        /* One answer per call: a challenge after it (also from another
         * server, after a redirect) is a refusal. A POST is not sent
         * again: a challenge to it is a refusal too. */
        *result = c.answered || c.posted ? HttpErrAuthFailed : http_take_credentials(client);
        if (*result != HttpErrNone) return false;
        c.answered = true;
        prepare_next(client, !c.cookies);
        return true;
    }
    if (*result == HttpErrStatus) {
        const uint16_t status = client->statusCode;
        TGW_TRACE(app, "HTTP error status: %d for URL: %s", static_cast<int>(status),
                  Redacted(c.url, redact_url).text());
        if (client->headOnly != 0 && (status == 500 || status == 401 || status == 405)) {
            TGW_TRACE(app, "Retrying error %d GET METHOD for URL: %s", static_cast<int>(status),
                      Redacted(c.url, redact_url).text());
            client->headOnly = 0;
            prepare_next(client, !c.cookies);
            return true;
        }
        return false;
    }
    if (client->statusCode != 200)
        TGW_TRACE(app, "HTTP error status: %d for URL: %s", static_cast<int>(client->statusCode),
                  Redacted(c.url, redact_url).text());
    return false;
}

/* The loop of HttpService and HttpServicePost; form is the POST's, or
 * null. */
HttpError serve(const char *url, HttpClientRec *client, const AppDataStruct *app,
                CCookieTree *store, CHTTPParser *parser, const HttpRequestBody *form,
                HttpKeptConnections *kept) {
    ServiceCall c;
    const unsigned char listed = c.visited.Init(nullptr);
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    c.url = url;
    c.client = client;
    c.app = app;
    c.store = store;
    c.parser = parser;
    c.cookies = store != nullptr && parser != nullptr;
    c.form = form;
    c.kept = form == nullptr ? kept : nullptr;
    const HttpClientOptions *options = client->options;
    HttpError result = HttpErrNone;
    char *extra = nullptr; /* the copy of the extra headers, until it is installed */

    /* Without its list the loop could not see a circle: nothing is sent. */
    if (listed != 0) {
        result = HttpErrNoMemory;
        goto out;
    }
    if (options->extraHeaders != nullptr) {
        extra = TosHeapStrCpy(nullptr, options->extraHeaders);
        if (extra == nullptr) {
            result = HttpErrNoMemory;
            goto out;
        }
    }
    result = parse_call_url(url, client);
    /* The fresh extra headers go in after the URL rule has sifted the old
     * ones: they are the caller's for this call, whatever its origin. */
    if (extra != nullptr) {
        http_free_secret(&client->addedHeaders);
        client->addedHeaders = extra;
        extra = nullptr;
    }
    if (result != HttpErrNone) {
        TGW_ERROR(app, "Cannot parse URL into its components");
        goto out;
    }

    for (;;) {
        result = open_pass(c);
        if (result != HttpErrNone) break;
        /* The form goes with the first request alone: whatever follows it
         * is a GET (RFC 7231 section 6.4). */
        c.posted = c.form != nullptr;
        result = download_pass(c);
        c.form = nullptr;
        close_download(c);
        if (!another_pass(c, &result)) break;
        end_connection(c);
    }

out:
    client->cookieHeader = nullptr;
    http_free_secret(&c.cookieLine);
    http_free_secret(&extra);
    end_connection(c);
    return result;
}

}  // namespace

HttpError HttpService(const char *url, HttpClientRec *client, const AppDataStruct *app,
                      CCookieTree *store, CHTTPParser *parser, HttpKeptConnections *kept) {
    return serve(url, client, app, store, parser, nullptr, kept);
}

HttpError HttpServicePost(const char *url, HttpClientRec *client, const AppDataStruct *app,
                          CCookieTree *store, CHTTPParser *parser, const char *form,
                          size_t length) {
    if (client == nullptr || client->options == nullptr || client->headOnly != 0 ||
        form == nullptr || length > kHttpMaxBody)
        return HttpErrInvalidCall;
    HttpRequestBody body;
    body.bytes = form;
    body.length = length;
    return serve(url, client, app, store, parser, &body, nullptr);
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
