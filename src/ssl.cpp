/* SSL wrappers without a TLS library behind them: an https URL connects and
 * then fails its handshake with 15, cleanly, after any proxy tunnel. Opening
 * creates no SSL object, so closing has nothing to free. */
#include "ssl.h"

#include <errno.h>

HttpError SSLInit() {
    return HttpErrSslUnsupported;
}

HttpError SSLOpen(HttpClientRec *client) {
    if (client == nullptr) return HttpErrInvalidCall;
    client->socket = -1;
    return HttpErrNone;
}

HttpError SSLConnect(HttpClientRec *client) {
    if (client == nullptr || client->socket == -1) return HttpErrInvalidCall;
    return HttpErrSslHandshake;
}

HttpError SSLWrite(HttpClientRec *client, const void *bytes, int32_t count) {
    if (client == nullptr || bytes == nullptr || client->socket == -1) return HttpErrInvalidCall;
    if (count <= 0) return HttpErrNone;
    return HttpErrSocket;
}

int32_t SSLRead(void *ssl, void *buffer, int32_t capacity, int32_t *error) {
    (void)ssl;
    (void)buffer;
    (void)capacity;
    if (error != nullptr) *error = ENOTCONN;
    return -1;
}

void SSLClose(HttpClientRec *client) {
    (void)client;
}

void SSLFinish() {}

const char *SSLGetMessage() {
    return "";
}
