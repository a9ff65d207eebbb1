// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the user's security object and the credentials callback (see
 * ugw_sec.h). */
#define TGW_LOG_MODULE "ugw_sec"
#include "security/ugw_sec.h"

#include <string.h>
#include <strings.h>

namespace {

/* text into buffer of size bytes, cut to size - 1 and terminated; a null
 * text gives an empty buffer. */
void copyCut(char *buffer, uint16_t size, const char *text) {
    if (buffer == nullptr || size == 0) return;
    size_t n = text != nullptr ? strlen(text) : 0;
    if (n > static_cast<size_t>(size - 1)) n = size - 1;
    if (n > 0) memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

TgwSecUser *TgwSecUserOf(const TSecCertificate *certificate) {
    if (certificate == nullptr || certificate->payload == nullptr ||
        certificate->payloadSize < sizeof(TSecCertificate *))
        return nullptr;
    /* Other payloads (a cookie credential, another module's record) start
     * with anything but the address of their certificate. */
    TgwSecUser *user = static_cast<TgwSecUser *>(certificate->payload);
    return user->certificate == certificate ? user : nullptr;
}

uint8_t secThcAuthFunc(void *contextWord, const char *host, uint16_t port, const char *, char *user,
                       uint16_t userSize, char *password, uint16_t passwordSize) {
    TgwSecAuthContext *context = static_cast<TgwSecAuthContext *>(contextWord);
    if (context == nullptr) return static_cast<uint8_t>(kXamBadArgument);
    context->challenged = 1;
    const TgwSecUser *object = TgwSecUserOf(context->certificate);
    /* The user's password goes only to the server whose document is checked,
     * never to a host that a redirect or a link brought into the exchange. */
    const bool ownServer = host != nullptr && context->host != nullptr &&
                           strcasecmp(host, context->host) == 0 && port == context->port;
    copyCut(user, userSize, ownServer && object != nullptr ? object->userName : nullptr);
    copyCut(password, passwordSize, ownServer && object != nullptr ? object->password : nullptr);
    return 0;
}
