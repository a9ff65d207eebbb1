// SPDX-License-Identifier: Apache-2.0
/* Credentials of the HTTP client: Base64 and the Basic credential, the
 * credentials callback asked in one place, and the removal of the Cookie and
 * Authorization lines from a header text. Plain texts that held a password
 * are wiped before their memory goes back to the heap. */
#include "http/credentials.h"

#include <string.h>

#include "base/chars.h"
#include "base/secret.h"
#include "http/http_base.h"
#include "toscore/tos.h"

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* True when the header line at line is named Cookie or Authorization. */
bool is_credential_line(const char *line, size_t length) {
    const char *colon = static_cast<const char *>(memchr(line, ':', length));
    if (colon == nullptr) return false;
    size_t n = static_cast<size_t>(colon - line);
    while (n > 0 && tgw_is_blank(line[n - 1]))
        --n;
    return (n == 6 && TosStrCaseCmpN(line, "Cookie", 6) == 0) ||
           (n == 13 && TosStrCaseCmpN(line, "Authorization", 13) == 0);
}

}  // namespace

char *ht_uuencode(const char *text) {
    if (text == nullptr) return nullptr;
    size_t length = strlen(text);
    if (length > (INT32_MAX / 2) - 3) return nullptr;
    auto *out = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>((length + 3) * 2)));
    if (out == nullptr) return nullptr;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
    char *o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    if (length - i == 1) {
        uint32_t v = uint32_t{in[i]} << 16;
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (length - i == 2) {
        uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = '\0';
    return out;
}

char *http_basic_credential(const char *user, const char *password) {
    if (user == nullptr) user = "";
    if (password == nullptr) password = "";
    size_t ulen = strlen(user), plen = strlen(password);
    if (ulen + plen + 2 > INT32_MAX) return nullptr;
    auto *plain = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(ulen + plen + 2)));
    if (plain == nullptr) return nullptr;
    memcpy(plain, user, ulen);
    plain[ulen] = ':';
    memcpy(plain + ulen + 1, password, plen);
    char *encoded = ht_uuencode(plain);
    tgw_wipe(plain, ulen + plen + 1);
    TosHeapFree(nullptr, plain);
    return encoded;
}

HttpCredentials::~HttpCredentials() {
    tgw_wipe(user, sizeof user);
    tgw_wipe(password, sizeof password);
}

bool http_ask_credentials(const HttpClientRec *client, HttpCredentials *out) {
    const HttpClientOptions *options = client->options;
    if (options == nullptr || options->authFunc == nullptr) return false;
    const uint8_t given = options->authFunc(
        options->authArg, client->host != nullptr ? client->host : "", client->port, client->realm,
        out->user, sizeof out->user, out->password, sizeof out->password);
    /* A callback may fill a buffer to the brim: keep both texts bounded. */
    out->user[sizeof out->user - 1] = '\0';
    out->password[sizeof out->password - 1] = '\0';
    return static_cast<int16_t>(given) == 0;
}

HttpError http_take_credentials(HttpClientRec *client) {
    HttpCredentials given;
    /* Without a user name there is nothing to authenticate as: an empty
     * Basic credential (":") would only cost the server another request and
     * be refused. */
    if (!http_ask_credentials(client, &given) || given.user[0] == '\0') return HttpErrAuthFailed;
    char *user = TosHeapStrCpy(nullptr, given.user);
    char *password = given.password[0] != '\0' ? TosHeapStrCpy(nullptr, given.password) : nullptr;
    /* Both copies or neither: on exhausted memory the client keeps what it had. */
    if (user == nullptr || (given.password[0] != '\0' && password == nullptr)) {
        http_free_secret(&user);
        http_free_secret(&password);
        return HttpErrNoMemory;
    }
    http_free_secret(&client->user);
    client->user = user;
    if (password != nullptr) {
        http_free_secret(&client->password);
        client->password = password;
    }
    client->sendAuth = 1;
    return HttpErrNone;
}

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
        if (!tgw_is_blank(*p)) dropping = is_credential_line(p, n);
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
