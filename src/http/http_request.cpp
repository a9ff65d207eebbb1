// SPDX-License-Identifier: Apache-2.0
/* Request and reply headers: the request header in both forms, the exported
 * HttpPrepRequest and HttpGetReply, and the reply rules that the download
 * shares (error statuses, redirects, challenges, document headers, the
 * connection-close flag). Header values are read from the line of their
 * header only and with a bound, so no reply can overrun an area. */
#include "http/http_request.h"

#define TGW_LOG_MODULE "inet"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <climits>
#include <cstdint>

#include "base/chars.h"
#include "base/redact.h"
#include "base/secret.h"
#include "base/session.h"
#include "base/tgwlog.h"
#include "http/buffer.h"
#include "http/credentials.h"
#include "http/http.h"
#include "http/inet.h"
#include "http/url.h"
#include "toscore/tos.h"

namespace {

bool put(growable_buffer *b, const char *text) {
    size_t n = strlen(text);
    if (n > INT32_MAX) return false;
    return add_buffer(b, text, static_cast<int32_t>(n)) == 0;
}

bool put_number(growable_buffer *b, unsigned value) {
    char digits[16];
    snprintf(digits, sizeof digits, "%u", value);
    return put(b, digits);
}

bool has_line_break(const char *text) {
    return strpbrk(text, "\r\n") != nullptr;
}

/* Credentials asked for ahead of any challenge (HTTP/1.0 form): when the
 * session logs in automatically and nothing is to be sent yet. A refusal,
 * or an answer without a user name, sends the request without them. */
HttpError ask_credentials(HttpClientRec *client) {
    const HttpClientOptions *options = client->options;
    if (client->sendAuth != 0 || !tgw_session_auto_login(options->session) ||
        options->authFunc == nullptr)
        return HttpErrNone;
    const HttpError taken = http_take_credentials(client);
    return taken == HttpErrAuthFailed ? HttpErrNone : taken;
}

/* The Authorization line: the known challenge's scheme, else Basic when a
 * user or a password is set; nothing otherwise. The credential is the Basic
 * one, Base64 of user ":" password, whatever the scheme word (RFC 7617
 * section 2). */
bool put_authorization(growable_buffer *b, const HttpClientRec *client) {
    const bool challenged = client->realm != nullptr && client->authScheme != nullptr;
    if (!challenged && client->user == nullptr && client->password == nullptr) return true;
    char *credential = http_basic_credential(client->user, client->password);
    if (credential == nullptr) return false;
    bool ok = put(b, "Authorization: ") && put(b, challenged ? client->authScheme : "Basic") &&
              put(b, " ") && put(b, credential) && put(b, "\r\n");
    tgw_wipe_text(credential);
    TosHeapFree(nullptr, credential);
    return ok;
}

/* The Proxy-Authorization line with the proxy's Basic credential (RFC 7617
 * section 2). */
bool put_proxy_authorization(growable_buffer *b, const HttpClientOptions *options) {
    char *credential = http_basic_credential(options->proxyUser, options->proxyPassword);
    if (credential == nullptr) return false;
    bool ok = put(b, "Proxy-Authorization: Basic ") && put(b, credential) && put(b, "\r\n");
    tgw_wipe_text(credential);
    TosHeapFree(nullptr, credential);
    return ok;
}

/* The end of the first word of [p, end): its first blank, or end. */
const char *word_end(const char *p, const char *end) {
    while (p < end && !tgw_is_blank(*p))
        ++p;
    return p;
}

/* The realm of a challenge's parameters: the value of its realm parameter
 * (or of the first parameter when none is named realm), a quoted string up
 * to its closing quote or a token up to a comma or blank. */
void realm_of(const char *params, char *area, size_t capacity) {
    const char *at = TosStrStrICase(params, "realm=");
    const char *value = at != nullptr ? at + 6 : strchr(params, '=');
    if (value == nullptr) {
        area[0] = '\0';
        return;
    }
    if (at == nullptr) ++value; /* past the first '=' */
    const char *end;
    if (*value == '"') {
        ++value;
        end = strchr(value, '"');
        if (end == nullptr) end = value + strlen(value);
    } else {
        end = value;
        while (*end != '\0' && *end != ',' && !tgw_is_blank(*end))
            ++end;
    }
    http_copy_bounded(value, end, area, capacity);
}

/* Stores bytes that followed the reply header in HttpGetReply: into the
 * spool file or the body buffer, so that a caller that reads the body itself
 * loses none of it. */
HttpError keep_body_start(HttpClientRec *client, FILE *spool, const char *bytes, int32_t count) {
    if (count <= 0) return HttpErrNone;
    if (spool != nullptr) {
        if (fwrite(bytes, 1, static_cast<size_t>(count), spool) != static_cast<size_t>(count))
            return HttpErrSpoolFile;
        return HttpErrNone;
    }
    return add_buffer(client->body, bytes, count) == 0 ? HttpErrNone : HttpErrNoMemory;
}

}  // namespace

HttpError http_build_request(HttpClientRec *client, HttpRequestForm form, growable_buffer **out,
                             const HttpRequestBody *body) {
    *out = nullptr;
    const bool http11 = form == HttpRequestForm::kHttp11;
    const bool keepAlive = form == HttpRequestForm::kKeepAlive;
    if (body != nullptr && (form != HttpRequestForm::kHttp10 || client->headOnly != 0 ||
                            body->bytes == nullptr || body->length > kHttpMaxBody))
        return HttpErrInvalidCall;
    if (keepAlive && client->headOnly == 0) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const bool https = client->scheme == kHttpSchemeHttps;
    /* An http request to a proxy names the whole URL; every other request
     * names the path and query. */
    const bool to_proxy = client->useProxy != 0 && http_has_proxy(options) && !https;
    const char *target = to_proxy ? client->url : client->requestUri;
    if (target == nullptr || client->host == nullptr) return HttpErrInvalidCall;
    /* A line break in the host or target would end the line early and let
     * the rest of the text pose as header lines of its own. */
    if (has_line_break(target) || has_line_break(client->host)) return HttpErrBadUrl;

    if (!http11) {
        HttpError asked = ask_credentials(client);
        if (asked != HttpErrNone) return asked;
    }
    growable_buffer *b = create_buffer(kHttpBufferSize);
    if (b == nullptr) return HttpErrNoMemory;
    /* Every failure below is an exhausted heap. */
    const char *method = body != nullptr ? "POST " : client->headOnly ? "HEAD " : "GET ";
    bool ok = put(b, method) && put(b, target) &&
              put(b, http11 || keepAlive ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n") &&
              put(b, "User-Agent: ") &&
              put(b, options->userAgent != nullptr ? options->userAgent : kHttpDefaultUserAgent) &&
              put(b, "\r\nHost: ") && put(b, client->host);
    /* HTTP/1.0 names the port unless it is 80; HTTP/1.1 always names it. */
    if (ok && (http11 || keepAlive || client->port != 80))
        ok = put(b, ":") && put_number(b, client->port);
    ok = ok && put(b, "\r\nAccept: */*\r\n");
    if (ok && keepAlive) ok = put(b, "Connection: keep-alive\r\n");
    if (ok && to_proxy && options->proxyUser != nullptr && options->proxyPassword != nullptr)
        ok = put_proxy_authorization(b, options);
    if (ok && client->sendAuth != 0) ok = put_authorization(b, client);
    if (ok && client->addedHeaders != nullptr) ok = put(b, client->addedHeaders);
    if (ok && !http11 && client->cookieHeader != nullptr) ok = put(b, client->cookieHeader);
    if (ok && body != nullptr)
        ok = put(b, "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ") &&
             put_number(b, static_cast<unsigned>(body->length)) && put(b, "\r\n");
    ok = ok && put(b, "\r\n");
    /* The body goes into room made for it at once: storage that grew later
     * would leave a copy of it behind in freed memory. */
    if (ok && body != nullptr)
        ok = reserve_exact_buffer(b, static_cast<int32_t>(body->length)) == 0 &&
             add_buffer(b, body->bytes, static_cast<int32_t>(body->length)) == 0;
    if (!ok) {
        http_free_request(b);
        return HttpErrNoMemory;
    }
    *out = b;
    return HttpErrNone;
}

void http_free_request(growable_buffer *request) {
    if (request == nullptr) return;
    /* explicit_bzero is memset's speed and is never optimised away; the
     * byte-wise wipe of a whole 16 KiB request buffer cost several percent
     * of a small fetch. */
    if (request->data != nullptr) tgw_wipe(request->data, static_cast<size_t>(request->size));
    free_buffer(request);
}

void http_log_request(const char *request) {
    if (tgw_diag_level() < 2) return;
    /* The head alone: what follows its first blank line is a body. */
    const char *blank = strstr(request, "\r\n\r\n");
    char *head = nullptr;
    if (blank != nullptr && blank[4] != '\0') {
        head = http_copy_text(request, static_cast<int32_t>(blank + 4 - request));
        if (head == nullptr) return;
        request = head;
    }
    size_t length = redact_header_text(request, nullptr, 0);
    auto *text = length < INT32_MAX
                     ? static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)))
                     : nullptr;
    if (text != nullptr) {
        redact_header_text(request, text, length + 1);
        TGW_LOG(2, "Sending header:  %s", text);
    }
    TosHeapFree(nullptr, text);
    http_free_secret(&head);
}

bool http_known_status(uint16_t status) {
    return (status >= 200 && status <= 206) || (status >= 301 && status <= 305) ||
           (status >= 400 && status <= 415) || (status >= 500 && status <= 505);
}

bool http_error_status(uint16_t status) {
    return (status >= 400 && status <= 415 && status != 401 && status != 407) ||
           (status >= 500 && status <= 505);
}

HttpError http_apply_redirect(HttpClientRec *client, const char *headers, bool download) {
    if (client->statusCode < 301 || client->statusCode > 305) return HttpErrNone;
    HttpHeaderValue location;
    if (!http_find_header_value(headers, "Location:", &location)) return HttpErrNone;
    /* The new URL is the value's first word. */
    const char *end = word_end(location.start, location.end);
    char target[kHttpValueSize];
    /* A cut URL would lead elsewhere: an over-long one is not followed. */
    if (end == location.start || !http_copy_bounded(location.start, end, target, sizeof target))
        return HttpErrNone;

    /* A relative reference is resolved against the URL of the request that
     * got the reply (RFC 7231 section 7.1.2, RFC 3986 section 5.2): every
     * rule after this one (the origin of the credentials, the circle, the
     * bound, the final URL) sees the absolute URL alone. Without a URL to
     * resolve against the reference stays as it is, and does not parse. */
    char *resolved = nullptr;
    if (client->url != nullptr && url_resolve(client->url, target, &resolved) == HttpErrNoMemory)
        return HttpErrNoMemory;
    const char *next = resolved != nullptr ? resolved : target;

    HttpError result = HttpErrNone;
    if (client->firstUrl == nullptr && client->url != nullptr) {
        client->firstUrl = TosHeapStrCpy(nullptr, client->url);
        if (client->firstUrl == nullptr) {
            result = HttpErrNoMemory;
            goto out;
        }
    }
    {
        /* The host leaves with the origin; the other URL fields are cleared,
         * so that a URL that does not parse leaves them empty. */
        HttpOrigin from;
        from.Take(client);
        http_free_text(&client->url);
        http_free_text(&client->requestUri);
        http_free_text(&client->path);
        if (download) {
            http_free_text(&client->extension);
            http_free_text(&client->cookiePath);
            http_free_text(&client->baseUrl);
        }
        const HttpError parsed = http_follow_url(client, next, from);
        /* Memory running out while the new URL was parsed is no unparsable
         * URL: the reply must not pass for the document. */
        if (parsed == HttpErrNoMemory) {
            result = HttpErrNoMemory;
            goto out;
        }
        const bool followed = parsed == HttpErrNone && (client->scheme == kHttpSchemeHttp ||
                                                        client->scheme == kHttpSchemeHttps);
        if (!followed) goto out;
    }
    /* The reply is not the document: its status goes with it. An ordinary
     * reply keeps its version and status text. */
    if (download) {
        http_free_text(&client->replyVersion);
        http_free_text(&client->statusText);
    }
    result = HttpErrRedirect;
out:
    TosHeapFree(nullptr, resolved);
    return result;
}

HttpError http_apply_challenge(HttpClientRec *client, const char *headers) {
    if (client->statusCode != 401 && client->statusCode != 407) return HttpErrNone;
    if (client->realm != nullptr) return HttpErrAuthFailed;
    HttpHeaderValue challenge;
    if (!http_find_header_value(headers, "WWW-Authenticate:", &challenge)) return HttpErrNone;
    /* The scheme word, then its parameters: the rest of the line. */
    const char *p = challenge.start;
    const char *scheme_end = word_end(p, challenge.end);
    if (scheme_end == p) return HttpErrNone; /* no scheme word: no challenge */
    char scheme[kHttpTokenSize];
    http_copy_bounded(p, scheme_end, scheme, sizeof scheme);
    p = scheme_end;
    while (p < challenge.end && tgw_is_blank(*p))
        ++p;
    char params[kHttpTokenSize];
    http_copy_bounded(p, challenge.end, params, sizeof params);
    char realm[kHttpTokenSize];
    realm_of(params, realm, sizeof realm);

    const char *chosen = scheme;
    if (TosStrStrICase(headers, "WWW-Authenticate: Basic") != nullptr)
        chosen = "Basic";
    else if (TosStrStrICase(headers, "WWW-Authenticate: NTLM") != nullptr)
        chosen = "NTLM";
    char *realm_copy = TosHeapStrCpy(nullptr, realm);
    char *scheme_copy = TosHeapStrCpy(nullptr, chosen);
    if (realm_copy == nullptr || scheme_copy == nullptr) {
        TosHeapFree(nullptr, realm_copy);
        TosHeapFree(nullptr, scheme_copy);
        return HttpErrNoMemory;
    }
    http_free_text(&client->realm);
    http_free_text(&client->authScheme);
    client->realm = realm_copy;
    client->authScheme = scheme_copy;
    /* NTLM cannot be answered: later requests of this client fail at once. */
    if (TosStrCaseCmp(client->authScheme, "ntlm") == 0) client->ntlm = 1;
    return HttpErrAuthRequired;
}

void http_read_document_headers(HttpClientRec *client, const char *headers) {
    static const char *const kNames[] = {"Content-Length:",   "Content-Type:", "Content-Encoding:",
                                         "Content-Language:", "Expires:",      "Last-Modified:"};
    static const size_t kOffsets[] = {
        offsetof(HttpClientRec, contentLength),   offsetof(HttpClientRec, contentType),
        offsetof(HttpClientRec, contentEncoding), offsetof(HttpClientRec, contentLanguage),
        offsetof(HttpClientRec, expires),         offsetof(HttpClientRec, lastModified)};
    constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
    static_assert(kCount == sizeof kOffsets / sizeof kOffsets[0], "one field per header");
    HttpHeaderValue found[kCount];
    if (http_find_header_values(headers, kNames, kCount, found) == 0) return;
    for (size_t k = 0; k < kCount; ++k) {
        if (found[k].start == nullptr || found[k].Length() == 0) continue;
        char value[kHttpValueSize];
        http_copy_bounded(found[k].start, found[k].end, value, sizeof value);
        char **field = reinterpret_cast<char **>(reinterpret_cast<char *>(client) + kOffsets[k]);
        (void)http_replace_text(field, value); /* no memory: the field stays as it was */
    }
}

int64_t http_content_length(const char *headers) {
    HttpHeaderValue found;
    if (!http_find_header_value(headers, "Content-Length:", &found)) return -1;
    const char *p = found.start;
    int64_t value = 0;
    for (; p < found.end && tgw_is_digit(*p); ++p) {
        if (value > (INT64_MAX - 9) / 10) return -1;
        value = value * 10 + (*p - '0');
    }
    const char *digits_end = p;
    while (p < found.end && tgw_is_blank(*p))
        ++p;
    /* Only a plain decimal number alone on its line counts. */
    return digits_end != found.start && p == found.end ? value : -1;
}

void http_connection_close(const char *headers, int32_t *flag) {
    HttpHeaderValue found;
    if (flag == nullptr || !http_find_header_value(headers, "Connection:", &found)) return;
    if (found.Length() == 5 &&
        (strncmp(found.start, "Close", 5) == 0 || strncmp(found.start, "close", 5) == 0))
        *flag = 1;
}

namespace {

/* Whether the comma-separated list [p, end) holds token, in any letter case. */
bool list_has_token(const char *p, const char *end, const char *token) {
    const size_t length = strlen(token);
    while (p < end) {
        while (p < end && (tgw_is_blank(*p) || *p == ','))
            ++p;
        const char *start = p;
        while (p < end && *p != ',' && !tgw_is_blank(*p))
            ++p;
        if (static_cast<size_t>(p - start) == length && strncasecmp(start, token, length) == 0)
            return true;
        while (p < end && *p != ',')
            ++p;
    }
    return false;
}

}  // namespace

bool http_reply_keeps_connection(const char *version, const char *headers) {
    if (version == nullptr) return false;
    HttpHeaderValue connection;
    const bool named = http_find_header_value(headers, "Connection:", &connection);
    if (strcmp(version, "HTTP/1.1") == 0)
        return !named || !list_has_token(connection.start, connection.end, "close");
    if (strcmp(version, "HTTP/1.0") == 0)
        return named && list_has_token(connection.start, connection.end, "keep-alive");
    return false;
}

HttpError HttpPrepRequest(HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    if (client->scheme == kHttpSchemeHttps && client->options->sslEnabled == 0)
        return HttpErrSslUnsupported;
    if (client->ntlm != 0) return HttpErrNone;
    growable_buffer *request = nullptr;
    HttpError result = http_build_request(client, HttpRequestForm::kHttp11, &request);
    if (result != HttpErrNone) return result;
    result = http_send(client, request->data, request->length);
    http_free_request(request);
    return result;
}

namespace {

/* One HttpGetReply: where the body's first bytes go and the areas in which
 * the status line and the header text gather. */
struct ReplyRead {
    HttpClientRec *client = nullptr;
    bool https = false;
    FILE *spool = nullptr;           /* the spool file, when spool is set */
    char *work = nullptr;            /* one read */
    growable_buffer *line = nullptr; /* the status line while it arrives */
    growable_buffer *head = nullptr; /* the header text */
    HttpHeaderEnd scan;
    bool inHeader = false; /* the status line is read */
    /* The whole head must have come by then: one readTimeout from the
     * start of the call. */
    SocketClock::time_point deadline;
};

/* The destination of the body's first bytes: the spool file created anew, or
 * a fresh body buffer. HttpErrSpoolFile, HttpErrNoMemory. */
HttpError open_body(ReplyRead &r) {
    HttpClientRec *client = r.client;
    if (client->spool != 0) {
        r.spool = client->spoolPath != nullptr ? fopen(client->spoolPath, "w+") : nullptr;
        return r.spool != nullptr ? HttpErrNone : HttpErrSpoolFile;
    }
    free_buffer(client->body);
    client->body = create_buffer(kHttpBufferSize);
    return client->body != nullptr ? HttpErrNone : HttpErrNoMemory;
}

/* Takes status-line bytes from the read at *p (*n bytes): the first line feed
 * ends the line, and a line that runs past a whole read without one is cut
 * there. Once the line is complete it is parsed into the client and *p, *n
 * move past it; until then the read is used up. HttpErrNoMemory. */
HttpError take_status_bytes(ReplyRead &r, const char **p, int32_t *n) {
    const char *lf = static_cast<const char *>(memchr(*p, '\n', static_cast<size_t>(*n)));
    int32_t take = lf != nullptr ? static_cast<int32_t>(lf - *p) : *n;
    if (r.line->length + take > kHttpReadMax) take = kHttpReadMax - r.line->length;
    if (add_buffer(r.line, *p, take) != 0) return HttpErrNoMemory;
    const bool ended = lf != nullptr && lf - *p == take;
    if (!ended && r.line->length < kHttpReadMax) {
        *n = 0;
        return HttpErrNone;
    }
    if (!http_take_status_line(r.client, r.line->data, r.line->length)) return HttpErrNoMemory;
    r.inHeader = true;
    r.scan.afterLf = ended;
    *p += take + (ended ? 1 : 0);
    *n -= take + (ended ? 1 : 0);
    return HttpErrNone;
}

/* Reads until the blank line that ends the header: the status line into the
 * client, the header text into head, the bytes after it into the body.
 * HttpErrNone; HttpErrEmptyDocument the connection ended first;
 * HttpErrIoTimeout, HttpErrConnReset, HttpErrSocket from the read;
 * HttpErrMaxSize, HttpErrSpoolFile, HttpErrNoMemory. */
HttpError read_head(ReplyRead &r) {
    for (;;) {
        int32_t error = 0;
        const int32_t got = http_read(r.client, r.https, r.work, kHttpReadMax, &error, &r.deadline);
        if (got < 0)
            return error == ETIMEDOUT    ? HttpErrIoTimeout
                   : error == ECONNRESET ? HttpErrConnReset
                                         : HttpErrSocket;
        if (got == 0) return HttpErrEmptyDocument;
        const char *p = r.work;
        int32_t n = got;
        if (!r.inHeader) {
            const HttpError taken = take_status_bytes(r, &p, &n);
            if (taken != HttpErrNone) return taken;
            if (!r.inHeader) continue;
        }
        int32_t end = -1;
        const HttpError gathered = http_gather_header(r.head, &r.scan, p, n, &end);
        if (gathered != HttpErrNone) return gathered;
        if (end >= 0) return keep_body_start(r.client, r.spool, p + end + 1, n - end - 1);
    }
}

/* The reply rules on a complete head: replyHeaders, the connection-close
 * flag, then an error status, a redirect or a challenge. */
HttpError judge_reply(HttpClientRec *client, const char *headers, int32_t *closeFlag) {
    client->replyHeaders = TosHeapStrCpy(nullptr, headers);
    if (client->replyHeaders == nullptr) return HttpErrNoMemory;
    http_connection_close(headers, closeFlag);
    if (http_error_status(client->statusCode)) return HttpErrStatus;
    HttpError result = http_apply_redirect(client, headers, false);
    if (result == HttpErrNone) result = http_apply_challenge(client, headers);
    return result;
}

}  // namespace

HttpError HttpGetReply(HttpClientRec *client, int32_t *closeFlag) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    if (client->scheme == kHttpSchemeHttps && client->options->sslEnabled == 0)
        return HttpErrSslUnsupported;

    ReplyRead r;
    r.client = client;
    r.https = client->scheme == kHttpSchemeHttps;
    r.deadline = SocketDeadline(http_read_seconds(client->options));
    HttpError result = open_body(r);
    if (result != HttpErrNone) return result;
    HttpClientHeaderFree(client);
    r.work = static_cast<char *>(TosHeapAlloc(nullptr, kHttpWorkSize));
    r.line = create_buffer(kHttpBufferSize);
    r.head = create_buffer(kHttpBufferSize);
    if (r.work == nullptr || r.line == nullptr || r.head == nullptr)
        result = HttpErrNoMemory;
    else
        result = read_head(r);
    if (result == HttpErrNone) result = judge_reply(client, r.head->data, closeFlag);

    if (r.spool != nullptr) fclose(r.spool);
    /* A connection that ended before the blank line keeps the (empty) body
     * buffer; any other failure, and a reply that is not the document, frees
     * it. */
    if (result != HttpErrNone && result != HttpErrEmptyDocument && client->body != nullptr) {
        free_buffer(client->body);
        client->body = nullptr;
    }
    TosHeapFree(nullptr, r.work);
    free_buffer(r.line);
    free_buffer(r.head);
    return result;
}
