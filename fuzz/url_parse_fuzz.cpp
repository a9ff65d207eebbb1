// SPDX-License-Identifier: Apache-2.0
// url_parse on arbitrary text (cut at its first zero byte, as a C caller's
// text would be). Every result must be one of the parser's codes, and a
// parsed URL must have all of its fields in their documented shape. The text
// is parsed twice into the same record, so that replacing fields is covered.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tgwhttp/http.h"

namespace {

void check_fields(const HttpClientRec *c) {
    if (!c->url || !c->host || !c->path || !c->requestUri || !c->baseUrl || !c->cookiePath) abort();
    if (c->scheme != 1 && c->scheme != 2) abort();
    const char *prefix = c->scheme == 1 ? "http:" : "https:";
    if (strncmp(c->url, prefix, strlen(prefix)) != 0) abort();
    if (c->path[0] != '/' || c->requestUri[0] != '/') abort();
    // The target goes on the request line: it never holds a blank or a line end.
    if (strpbrk(c->requestUri, " \t\r\n\v\f") != nullptr) abort();
    // The host is lower case.
    for (const char *p = c->host; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') abort();
    if (c->extension) {
        size_t e = strlen(c->extension), p = strlen(c->path);
        if (e >= p || strcmp(c->path + p - e, c->extension) != 0 || c->path[p - e - 1] != '.')
            abort();
    }
    if (strlen(c->cookiePath) > strlen(c->path)) abort();
    if (strncmp(c->baseUrl, c->url, strlen(c->baseUrl)) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(strlen(text.c_str()));
    HttpClientOptions options{};
    options.sslEnabled = size > 0 && (data[size - 1] & 1);
    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != HttpErrNone) return 0;
    for (int pass = 0; pass < 2; ++pass) {
        HttpError r = url_parse(text.c_str(), client);
        switch (r) {
            case HttpErrNone:
            case HttpErrSslUnsupported:
                if (r == HttpErrSslUnsupported && (options.sslEnabled || client->scheme != 2))
                    abort();
                check_fields(client);
                break;
            case HttpErrNoMemory:
            case HttpErrBadUrl:
            case HttpErrBadScheme:
                break;
            default:
                abort();
        }
    }
    HttpClientFree(&client);
    return 0;
}
