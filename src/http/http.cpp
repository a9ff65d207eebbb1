// SPDX-License-Identifier: Apache-2.0
/* The HTTP client's shared unit: library set-up and tear-down, the client
 * record's life (new, reset, clear, free), the proxy decision, the cookie echo
 * of a redirect or challenge exchange, and the texts of the error codes. */
#include "base/secret.h"
#include "http/http.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <atomic>

#include "base/chars.h"
#include "http/buffer.h"
#include "http/dncache.h"
#include "http/head.h"
#include "http/credentials.h"
#include "http/ssl.h"
#include "toscore/tos.h"

namespace {

std::atomic<bool> gInitialised{false};

/* The texts of the error list, by code. */
const char *const kErrorTexts[] = {
#define TGW_HTTP_ERROR_TEXT(value, name, text) text,
    TGW_HTTP_ERROR_LIST(TGW_HTTP_ERROR_TEXT)
#undef TGW_HTTP_ERROR_TEXT
};
constexpr int32_t kErrorCount = sizeof kErrorTexts / sizeof kErrorTexts[0];
constexpr const char *kUnknownError = "Unknown Error";

struct StatusText {
    uint16_t status;
    const char *text;
};

/* Texts of HttpErrStatus by the reply's status code. */
const StatusText kStatusTexts[] = {
    {400, "HTTP/1.0 Error: Bad request"},
    {402, "HTTP/1.0 Error: PaymentRequired"},
    {403, "HTTP/1.0 Error: Forbidden"},
    {404, "HTTP/1.0 Error: Not found"},
    {405, "HTTP/1.1 Error: Method Not Allowed"},
    {406, "HTTP/1.1 Error: Not Acceptable"},
    {408, "HTTP/1.1 Error: Request Timeout"},
    {409, "HTTP/1.1 Error: Conflict"},
    {410, "HTTP/1.1 Error: Gone"},
    {411, "HTTP/1.1 Error: Length Required"},
    {412, "HTTP/1.1 Error: Precondition Failed"},
    {413, "HTTP/1.1 Error: Request Entity Too Large"},
    {414, "HTTP/1.1 Error: Request-URI Too Long"},
    {415, "HTTP/1.1 Error: Unsupported Media Type"},
    {500, "HTTP/1.0 Error: Internal Error"},
    {501, "HTTP/1.0 Error: Not Implemented"},
    {502, "HTTP/1.0 Error: Service temporarily overloaded"},
    {503, "HTTP/1.0 Error: Gateway timeout 503"},
    {504, "HTTP/1.1 Error: Gateway Timeout"},
    {505, "HTTP/1.1 Error: HTTP Version Not Supported"},
};
constexpr const char *kUnknownStatus = "Unknown HTTP Server Error Code";

/* Every text field the record owns, so that reset and clear cannot miss one. */
std::array<char **, 24> owned_texts(HttpClientRec *c) {
    return {&c->spoolPath,
            &c->addedHeaders,
            &c->url,
            &c->host,
            &c->path,
            &c->extension,
            &c->firstUrl,
            &c->requestUri,
            &c->user,
            &c->password,
            &c->realm,
            &c->authScheme,
            &c->replyVersion,
            &c->statusText,
            &c->replyHeaders,
            &c->contentLength,
            &c->contentType,
            &c->contentEncoding,
            &c->contentLanguage,
            &c->expires,
            &c->lastModified,
            &c->cookie,
            &c->cookiePath,
            &c->baseUrl};
}

/* Frees every owned text and the body buffer; leaves the pointers null.
 * Credentials, cookies and the header lines that may carry them are wiped
 * before their memory goes back to the heap. */
void free_owned(HttpClientRec *client) {
    http_free_secret(&client->user);
    http_free_secret(&client->password);
    http_free_secret(&client->cookie);
    http_free_secret(&client->addedHeaders);
    http_free_secret(&client->replyHeaders); /* Set-Cookie lines */
    for (char **field : owned_texts(client))
        http_free_text(field);
    free_buffer(client->body);
    client->body = nullptr;
}

/* Copies text into the capacity bytes of buffer as strncpy does: at most
 * capacity bytes, the rest zero-filled, no terminator when the text is as
 * long as the capacity or longer. */
void copy_out(const char *text, char *buffer, uint16_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    strncpy(buffer, text, capacity);
}

const char *status_text(uint16_t status) {
    for (const StatusText &s : kStatusTexts)
        if (s.status == status) return s.text;
    return kUnknownStatus;
}

/* The text of HttpErrAuthFailed: asks the callback once more who was refused. */
void auth_failed_text(HttpClientRec *client, char *work, size_t size) {
    const HttpClientOptions *options = client->options;
    HttpCredentials given;
    if (options == nullptr || options->authFunc == nullptr)
        snprintf(work, size, "%s", "HTTPError 401 Authorization Failed, no security module");
    else if (http_ask_credentials(client, &given) && given.user[0] != '\0')
        snprintf(work, size, "HTTPError 401 Authorization Failed for user: %s", given.user);
    else
        snprintf(work, size, "%s", "HTTPError 401 Authorization Failed, missing credentials");
}

/* Appends "Cookie: " value CR LF to *headers (created when null). */
bool append_cookie_line(char **headers, const char *value) {
    size_t old_length = *headers ? strlen(*headers) : 0;
    size_t length = old_length + strlen("Cookie: ") + strlen(value) + 2;
    if (length + 1 > INT32_MAX) return false;
    auto *text = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)));
    if (text == nullptr) return false;
    snprintf(text, length + 1, "%sCookie: %s\r\n", *headers ? *headers : "", value);
    http_free_secret(headers);
    *headers = text;
    return true;
}

/* The value of the first Set-Cookie header of headers: the text after the
 * colon up to ";" or the end of the line, from after its last blank. A new
 * heap text, or null when there is none (or memory is exhausted). */
char *first_set_cookie(const char *headers) {
    static const char kName[] = "Set-Cookie:";
    /* The first occurrence anywhere in the text counts, not only one that
     * starts a line. */
    const char *at = TosStrStrICase(headers, kName);
    if (at == nullptr) return nullptr;
    const HttpHeaderValue found = http_value_at(at, sizeof kName - 1);
    const char *start = found.start;
    const char *end = start;
    while (end < found.end && *end != ';')
        ++end;
    for (const char *p = start; p < end; ++p)
        if (tgw_is_blank(*p)) start = p + 1;
    size_t length = static_cast<size_t>(end - start);
    if (length == 0 || length + 1 > INT32_MAX) return nullptr;
    auto *value = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)));
    if (value != nullptr) memcpy(value, start, length);
    return value;
}

/* The broken-pipe disposition that HttpInit found, which HttpTerm puts
 * back: the library leaves the process's signals as it found them. */
struct sigaction gPreviousBrokenPipe;

/* Installs handler for the broken-pipe signal of the whole process, keeping
 * the disposition it replaces in *previous. */
void set_broken_pipe_handler(void (*handler)(int), struct sigaction *previous) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGPIPE, &action, previous) != 0) sigaction(SIGPIPE, nullptr, previous);
}

}  // namespace

HttpError HttpInit(void) {
    if (gInitialised.load()) return HttpErrNone;
    hostname_init();
    set_broken_pipe_handler(tcpconnectdrop, &gPreviousBrokenPipe);
    gInitialised.store(true);
    return HttpErrNone;
}

HttpError HttpTerm(void) {
    if (!gInitialised.load()) return HttpErrNone;
    hostname_term();
    SSLFinish();
    sigaction(SIGPIPE, &gPreviousBrokenPipe, nullptr);
    gInitialised.store(false);
    return HttpErrNone;
}

HttpError HttpClientNew(HttpClientOptions *options, HttpClientRec **out) {
    if (options == nullptr || out == nullptr) return HttpErrInvalidCall;
    auto *client = static_cast<HttpClientRec *>(TosHeapAlloc(nullptr, sizeof(HttpClientRec)));
    if (client == nullptr) return HttpErrNoMemory;
    client->options = options;
    client->socket = -1;
    *out = client;
    return HttpErrNone;
}

HttpError HttpClientFree(HttpClientRec **client) {
    if (client == nullptr || *client == nullptr) return HttpErrInvalidCall;
    (void)HttpClientReset(*client);
    TosHeapFree(nullptr, *client);
    *client = nullptr;
    return HttpErrNone;
}

HttpError HttpClientReset(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    (void)HttpClose(client);
    free_owned(client);
    HttpClientOptions *options = client->options;
    memset(client, 0, sizeof *client);
    client->options = options;
    client->socket = -1;
    return HttpErrNone;
}

HttpError HttpClientClear(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    free_owned(client);
    HttpClientOptions *options = client->options;
    int32_t socket = client->socket;
    void *ssl = client->ssl;
    uint8_t useProxy = client->useProxy;
    memset(client, 0, sizeof *client);
    client->options = options;
    client->socket = socket;
    client->ssl = ssl;
    client->useProxy = useProxy;
    return HttpErrNone;
}

void HttpClientHeaderFree(HttpClientRec *client) {
    if (client == nullptr) return;
    http_free_secret(&client->replyHeaders);
    http_free_text(&client->statusText);
    http_free_text(&client->replyVersion);
}

HttpError HttpIsProxied(HttpClientRec *client) {
    if (client == nullptr || client->options == nullptr) return HttpErrInvalidCall;
    const HttpClientOptions *options = client->options;
    const char *host = client->host ? client->host : "";
    client->useProxy = 0;
    if (!http_has_proxy(options)) return HttpErrNone;
    if (TosStrCaseCmp(host, "localhost") == 0 || TosStrCaseCmp(host, "127.0.0.1") == 0)
        return HttpErrNone;
    if (options->noProxy != nullptr) {
        /* Whole names only: no domain suffixes, no patterns. */
        for (char **entry = options->noProxy; *entry != nullptr; ++entry)
            if (TosStrCaseCmp(*entry, host) == 0) return HttpErrNone;
    }
    client->useProxy = 1;
    return HttpErrNone;
}

HttpError HttpRFC2109(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    HttpError result = HttpErrNone;
    char *value = client->replyHeaders ? first_set_cookie(client->replyHeaders) : nullptr;
    if (value != nullptr) {
        http_free_secret(&client->cookie);
        client->cookie = value;
        if (client->addedHeaders == nullptr || strstr(client->addedHeaders, value) == nullptr) {
            if (!append_cookie_line(&client->addedHeaders, value)) result = HttpErrNoMemory;
        }
    }
    HttpClientHeaderFree(client);
    return result;
}

void HttpGetErrorString(HttpClientRec *client, HttpError code, char *buffer, uint16_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    char work[1024] = {0};
    const int32_t value = static_cast<int32_t>(code);
    if (client == nullptr) {
        snprintf(work, sizeof work, "%s", kErrorTexts[HttpErrInvalidCall]);
    } else if (value == HttpErrAuthFailed) {
        auth_failed_text(client, work, sizeof work);
    } else if (value == HttpErrStatus) {
        snprintf(work, sizeof work, "%s", status_text(client->statusCode));
    } else if (value < 0 || value >= kErrorCount) {
        snprintf(work, sizeof work, "%s", kUnknownError);
    } else {
        snprintf(work, sizeof work, "%s", kErrorTexts[value]);
    }
    copy_out(work, buffer, capacity);
}
