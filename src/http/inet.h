/* Connections of the HTTP client: HttpOpen and HttpClose (exported, declared
 * in tgwhttp/http.h) with the proxy's CONNECT tunnel for https, and the Base64
 * encoder for credentials. Log lines go to module "inet". */
#ifndef TGW_SRC_INET_H
#define TGW_SRC_INET_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Size of the work area of a connection and of a download. */
constexpr int32_t kHttpWorkSize = 16234;

/* Standard Base64 (RFC 4648 section 4, "=" padding, no line breaks) of the
 * zero-terminated text's bytes. A new text of (length + 3) * 2 bytes from
 * TosHeapAlloc that the caller frees with TosHeapFree; null for null text or
 * when memory is exhausted. */
char *ht_uuencode(const char *text);

/* Base64 of user ":" password (a missing value counts as empty), or null when
 * memory is exhausted. The plain text is wiped before it is freed. */
char *http_basic_credential(const char *user, const char *password);

#endif
