// SPDX-License-Identifier: Apache-2.0
/* The ground floor of the HTTP client: the defaults of zero options, the
 * scheme codes, the proxy test and the helpers for the record's heap texts.
 * Header only and including nothing of the client's own units, so that every
 * unit (socket, ssl, inet and those above them) can use it without an include
 * circle. */
#ifndef TGW_SRC_HTTP_BASE_H
#define TGW_SRC_HTTP_BASE_H

#include <stdint.h>
#include <string.h>

#include "base/secret.h"
#include "tgwhttp/http.h"
#include "toscore/tos.h"

/* Defaults of a zero option. */
constexpr uint32_t kHttpDefaultTimeout = 30;          /* seconds */
constexpr uint32_t kHttpDefaultMaxDownload = 1048576; /* bytes */
constexpr const char *kHttpDefaultUserAgent = "Kelvane Agent";
/* Scheme codes of HttpClientRec::scheme. */
constexpr uint16_t kHttpSchemeHttp = 1;
constexpr uint16_t kHttpSchemeHttps = 2;

/* True when the options name a proxy host (set and not empty). */
inline bool http_has_proxy(const HttpClientOptions *options) {
    return options != nullptr && options->proxyHost != nullptr && options->proxyHost[0] != '\0';
}

/* The limit in seconds of every wait for the peer once connected (reads,
 * writes, the proxy's answer, the handshake): readTimeout, 30 when 0 or when
 * there are no options. */
inline uint32_t http_read_seconds(const HttpClientOptions *options) {
    return options != nullptr && options->readTimeout > 0 ? options->readTimeout
                                                          : kHttpDefaultTimeout;
}

/* The limit in seconds of a connection attempt: connectTimeout, 30 when 0. */
inline uint32_t http_connect_seconds(const HttpClientOptions *options) {
    return options != nullptr && options->connectTimeout > 0 ? options->connectTimeout
                                                             : kHttpDefaultTimeout;
}

/* Frees a heap text held in *field and sets the field to null; null is
 * ignored. Texts that may hold a secret go through http_free_secret, which
 * wipes them first. */
inline void http_free_text(char **field) {
    if (field == nullptr || *field == nullptr) return;
    TosHeapFree(nullptr, *field);
    *field = nullptr;
}

inline void http_free_secret(char **field) {
    if (field == nullptr || *field == nullptr) return;
    tgw_wipe_text(*field);
    http_free_text(field);
}

/* Heap copy of count bytes of text, zero-terminated; null when memory is
 * exhausted or count is out of range. Free with TosHeapFree. */
inline char *http_copy_text(const char *text, int32_t count) {
    if (count < 0 || count == INT32_MAX) return nullptr;
    auto *copy = static_cast<char *>(TosHeapAlloc(nullptr, count + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, static_cast<size_t>(count));
    return copy;
}

/* Replaces *field by a heap copy of text; false when memory is exhausted
 * (the field is then unchanged). */
inline bool http_replace_text(char **field, const char *text) {
    char *copy = TosHeapStrCpy(nullptr, text);
    if (copy == nullptr) return false;
    http_free_text(field);
    *field = copy;
    return true;
}

#endif
