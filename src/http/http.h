/* Internal side of the HTTP client's shared unit: defaults, the helpers that
 * the client's units share, and the functions that are not exported. The
 * exported interface and the records are in tgwhttp/http.h. */
#ifndef TGW_SRC_HTTP_H
#define TGW_SRC_HTTP_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Defaults of a zero option. */
constexpr uint32_t kHttpDefaultTimeout = 30;          /* seconds */
constexpr uint32_t kHttpDefaultMaxDownload = 1048576; /* bytes */
constexpr const char *kHttpDefaultUserAgent = "Kelvane Agent";
/* Scheme codes of HttpClientRec::scheme. */
constexpr uint16_t kHttpSchemeHttp = 1;
constexpr uint16_t kHttpSchemeHttps = 2;

/* Frees and clears replyHeaders, statusText and replyVersion; null is ignored. */
void HttpClientHeaderFree(HttpClientRec *client);

/* True when the options name a proxy host (set and not empty). */
bool http_has_proxy(const HttpClientOptions *options);

/* Frees a heap text held in *field and sets the field to null. Texts that may
 * hold a secret are wiped first with http_free_secret. */
void http_free_text(char **field);
void http_free_secret(char **field);

#endif
