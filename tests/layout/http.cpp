// Offsets and sizes of the HTTP client's public records in the 32-bit layout:
// the options, the client record, the growable buffer, the error enumeration
// and the credentials callback. The fields follow the documented order and
// widths with natural alignment; the records have no other padding.
#include <cstddef>
#include <type_traits>

#include "tgwhttp/http.h"

static_assert(sizeof(void *) == 4, "this check is compiled with -m32");

static_assert(sizeof(HttpError) == 4, "");
static_assert(HttpErrNone == 0 && HttpErrBadUrl == 18 && HttpErrConnReset == 26, "");

static_assert(std::is_standard_layout<growable_buffer>::value, "");
static_assert(offsetof(growable_buffer, data) == 0, "");
static_assert(offsetof(growable_buffer, length) == 4, "");
static_assert(offsetof(growable_buffer, size) == 8, "");
static_assert(offsetof(growable_buffer, init_size) == 12, "");
static_assert(sizeof(growable_buffer) == 16, "");

static_assert(std::is_standard_layout<HttpClientOptions>::value, "");
static_assert(offsetof(HttpClientOptions, sslEnabled) == 0, "");
static_assert(offsetof(HttpClientOptions, connectTimeout) == 4, "");
static_assert(offsetof(HttpClientOptions, readTimeout) == 8, "");
static_assert(offsetof(HttpClientOptions, maxDownloadSize) == 12, "");
static_assert(offsetof(HttpClientOptions, userAgent) == 16, "");
static_assert(offsetof(HttpClientOptions, extraHeaders) == 20, "");
static_assert(offsetof(HttpClientOptions, proxyHost) == 24, "");
static_assert(offsetof(HttpClientOptions, proxyPort) == 28, "");
static_assert(offsetof(HttpClientOptions, proxyUser) == 32, "");
static_assert(offsetof(HttpClientOptions, proxyPassword) == 36, "");
static_assert(offsetof(HttpClientOptions, noProxy) == 40, "");
static_assert(offsetof(HttpClientOptions, authFunc) == 44, "");
static_assert(offsetof(HttpClientOptions, authArg) == 48, "");
static_assert(offsetof(HttpClientOptions, session) == 52, "");
static_assert(sizeof(HttpClientOptions) == 56, "");

static_assert(std::is_standard_layout<HttpClientRec>::value, "");
static_assert(offsetof(HttpClientRec, options) == 0, "");
static_assert(offsetof(HttpClientRec, headOnly) == 4, "");
static_assert(offsetof(HttpClientRec, spool) == 5, "");
static_assert(offsetof(HttpClientRec, sendAuth) == 6, "");
static_assert(offsetof(HttpClientRec, spoolPath) == 8, "");
static_assert(offsetof(HttpClientRec, addedHeaders) == 12, "");
static_assert(offsetof(HttpClientRec, useProxy) == 16, "");
static_assert(offsetof(HttpClientRec, url) == 20, "");
static_assert(offsetof(HttpClientRec, host) == 24, "");
static_assert(offsetof(HttpClientRec, path) == 28, "");
static_assert(offsetof(HttpClientRec, extension) == 32, "");
static_assert(offsetof(HttpClientRec, port) == 36, "");
static_assert(offsetof(HttpClientRec, scheme) == 38, "");
static_assert(offsetof(HttpClientRec, firstUrl) == 40, "");
static_assert(offsetof(HttpClientRec, requestUri) == 44, "");
static_assert(offsetof(HttpClientRec, body) == 48, "");
static_assert(offsetof(HttpClientRec, user) == 52, "");
static_assert(offsetof(HttpClientRec, password) == 56, "");
static_assert(offsetof(HttpClientRec, realm) == 60, "");
static_assert(offsetof(HttpClientRec, authScheme) == 64, "");
static_assert(offsetof(HttpClientRec, replyVersion) == 68, "");
static_assert(offsetof(HttpClientRec, statusCode) == 72, "");
static_assert(offsetof(HttpClientRec, statusText) == 76, "");
static_assert(offsetof(HttpClientRec, replyHeaders) == 80, "");
static_assert(offsetof(HttpClientRec, contentLength) == 84, "");
static_assert(offsetof(HttpClientRec, contentType) == 88, "");
static_assert(offsetof(HttpClientRec, contentEncoding) == 92, "");
static_assert(offsetof(HttpClientRec, contentLanguage) == 96, "");
static_assert(offsetof(HttpClientRec, expires) == 100, "");
static_assert(offsetof(HttpClientRec, lastModified) == 104, "");
static_assert(offsetof(HttpClientRec, cookie) == 108, "");
static_assert(offsetof(HttpClientRec, socket) == 112, "");
static_assert(offsetof(HttpClientRec, keepSocket) == 116, "");
static_assert(offsetof(HttpClientRec, ssl) == 120, "");
static_assert(offsetof(HttpClientRec, ntlm) == 124, "");
static_assert(offsetof(HttpClientRec, cookieHeader) == 128, "");
static_assert(offsetof(HttpClientRec, cookiePath) == 132, "");
static_assert(offsetof(HttpClientRec, baseUrl) == 136, "");
static_assert(sizeof(HttpClientRec) == 140, "");

// The callback: unsigned 8-bit result; authArg, host, port (16 bits), realm,
// user buffer, its capacity (16 bits), password buffer, its capacity.
static_assert(std::is_same<ThcAuthFunc, uint8_t (*)(void *, const char *, uint16_t, const char *,
                                                    char *, uint16_t, char *, uint16_t)>::value,
              "");
