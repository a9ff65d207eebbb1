// SPDX-License-Identifier: Apache-2.0
/* Credentials of the HTTP client: the Base64 encoder and
 * the Basic credential built from it, the one way of asking the options'
 * callback for a user name and password, and the removal of the header lines
 * that carry a credential or a cookie. Every buffer that held a password is
 * wiped before it goes. */
#ifndef TGW_SRC_HTTP_CREDENTIALS_H
#define TGW_SRC_HTTP_CREDENTIALS_H

#include <stdint.h>

#include "tgwhttp/http.h"

/* Size of the credential buffers handed to ThcAuthFunc. */
constexpr uint16_t kHttpCredentialSize = 128;

/* Standard Base64 (RFC 4648 section 4, "=" padding, no line breaks) of the
 * zero-terminated text's bytes. A new text of (length + 3) * 2 bytes from
 * TosHeapAlloc that the caller frees with TosHeapFree; null for null text or
 * when memory is exhausted. */
char *ht_uuencode(const char *text);

/* Base64 of user ":" password (a missing value counts as empty), the
 * credential of the Basic scheme (RFC 7617 section 2: user-id ":" password,
 * Base64-encoded), or null when memory is
 * exhausted. The plain text is wiped before it is freed; the caller
 * wipes and frees the result. */
char *http_basic_credential(const char *user, const char *password);

/* What the callback wrote: two terminated texts, wiped when the record goes. */
struct HttpCredentials {
    char user[kHttpCredentialSize] = {0};
    char password[kHttpCredentialSize] = {0};

    HttpCredentials() = default;
    HttpCredentials(const HttpCredentials &) = delete;
    HttpCredentials &operator=(const HttpCredentials &) = delete;
    ~HttpCredentials();
};

/* Asks the options' authFunc for credentials for the client's host (an empty
 * text when it has none), port and realm (null before a challenge). True when
 * the callback gave some (its result, as a signed 16-bit value, is 0); false
 * without a callback or when it refused. Either way *out holds what the
 * callback wrote, cut to terminated texts. */
bool http_ask_credentials(const HttpClientRec *client, HttpCredentials *out);

/* Asks as http_ask_credentials and, when credentials with a user name are
 * given, stores the user name and a non-empty password in the client
 * (wiping what they replace) and sets sendAuth. Results: HttpErrNone given;
 * HttpErrAuthFailed no callback, refused, or no user name (the client is
 * then unchanged: no empty credential is ever sent); HttpErrNoMemory memory
 * exhausted (the client is then unchanged). */
[[nodiscard]] HttpError http_take_credentials(HttpClientRec *client);

/* Removes the header lines named Cookie or Authorization (letter case
 * ignored, with their continuation lines) from *headers, wiping the removed
 * bytes; a text left empty is freed and *headers set to null. Null is
 * ignored. */
void http_drop_credential_lines(char **headers);

#endif
