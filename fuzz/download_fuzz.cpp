// SPDX-License-Identifier: Apache-2.0
// The reply side of the HTTP client on arbitrary server bytes. The bytes go
// through a real socket pair (no mock transport): the fuzzer's end writes them
// and closes, the client's end is the client's socket. The first input byte
// picks the mode: bit 0 spools the body (to /dev/null), bit 1 sends HEAD,
// bit 2 gives the client a realm (a challenge was answered), bit 3 reads with
// HttpPrepRequest and HttpGetReply instead of HttpDownload, bits 4-5 pick the
// spool limit, bit 6 makes a HEAD ask to keep its connection. Every result
// must be one of the documented codes and leave the client in the documented
// state; a connection is kept only after a reply byte, from a reply of
// version HTTP/1.1 or HTTP/1.0 whose head ended the input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

#include "http/http_download.h"
#include "tgwhttp/http.h"
#include "toscore/tos.h"

namespace {

// Keeps the socket buffers well above the largest input.
constexpr size_t kMaxInput = 48 * 1024;

bool one_of(HttpError r, std::initializer_list<HttpError> codes) {
    for (HttpError c : codes)
        if (r == c) return true;
    return false;
}

void check_download(const HttpClientRec *c, HttpError r, bool spool) {
    if (!one_of(r, {HttpErrNone, HttpErrNoMemory, HttpErrAuthRequired, HttpErrAuthFailed,
                    HttpErrBadStatus, HttpErrStatus, HttpErrRedirect, HttpErrEmptyDocument,
                    HttpErrMaxSize}))
        abort();
    // No half body on a failure; a whole, terminated one on success.
    if (r != HttpErrNone && c->body != nullptr) abort();
    if (r == HttpErrNone && !spool) {
        if (c->body == nullptr || c->body->length < 0 || c->body->length >= c->body->size ||
            c->body->data[c->body->length] != '\0')
            abort();
    }
    if (r == HttpErrNone && c->replyVersion == nullptr) abort();
    if (r == HttpErrRedirect && (c->url == nullptr || c->host == nullptr)) abort();
    if (r == HttpErrAuthRequired && (c->realm == nullptr || c->authScheme == nullptr)) abort();
}

void check_reply(const HttpClientRec *c, HttpError r, int32_t flag) {
    if (!one_of(r, {HttpErrNone, HttpErrNoMemory, HttpErrAuthRequired, HttpErrAuthFailed,
                    HttpErrStatus, HttpErrRedirect, HttpErrEmptyDocument, HttpErrMaxSize}))
        abort();
    if (flag != 0 && flag != 1) abort();
    if (r == HttpErrNone && (c->replyHeaders == nullptr || c->replyVersion == nullptr)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = HttpInit() == HttpErrNone;
    if (!ready || size == 0) return 0;
    const uint8_t mode = data[0];
    const uint8_t *reply = data + 1;
    size_t length = size - 1 < kMaxInput ? size - 1 : kMaxInput;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
    int buffer = 256 * 1024;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    for (size_t at = 0; at < length;) {
        ssize_t n = write(pair[1], reply + at, length - at);
        if (n <= 0) abort();
        at += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);

    static const uint32_t kLimits[] = {0, 1, 100, 20000};
    HttpClientOptions options{};
    options.readTimeout = 1;
    options.maxDownloadSize = kLimits[(mode >> 4) & 3];
    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != HttpErrNone) abort();
    if (url_parse("http://fuzz.example/dir/doc.html", client) != HttpErrNone) abort();
    client->socket = pair[0];
    const bool spool = (mode & 1) != 0;
    if (spool) {
        client->spool = 1;
        client->spoolPath = TosHeapStrCpy(nullptr, "/dev/null");
    }
    client->headOnly = (mode & 2) != 0 ? 1 : 0;
    if (mode & 4) client->realm = TosHeapStrCpy(nullptr, "Known");

    if (mode & 8) {
        int32_t flag = 0;
        HttpError sent = HttpPrepRequest(client);
        if (sent != HttpErrNone) abort();
        check_reply(client, HttpGetReply(client, &flag), flag);
    } else if ((mode & 64) != 0 && client->headOnly != 0) {
        HttpKeepAlive keep;
        const HttpError r = http_download(client, nullptr, &keep);
        check_download(client, r, spool);
        if (keep.reusable) {
            if (!keep.received) abort();
            /* A redirect has put the next URL in place of the reply's fields. */
            if (r != HttpErrRedirect &&
                (client->replyVersion == nullptr ||
                 (strcmp(client->replyVersion, "HTTP/1.1") != 0 &&
                  strcmp(client->replyVersion, "HTTP/1.0") != 0)))
                abort();
            /* Nothing of the input may be left after the head. */
            char rest = 0;
            if (recv(pair[0], &rest, 1, MSG_DONTWAIT) > 0) abort();
        }
        if (keep.received != (length > 0)) abort();
    } else {
        check_download(client, HttpDownload(client), spool);
    }
    HttpClientFree(&client);  // closes the client's end
    close(pair[1]);
    return 0;
}
