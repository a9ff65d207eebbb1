// SPDX-License-Identifier: Apache-2.0
// TSecUnpackCredential on arbitrary bytes, read through a reader as a
// credential file is: every credential it accepts holds terminated texts and
// a record for each repository item, packs back into no more bytes than it
// came from, and is released.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tgwhttp/config.h"
#include "xam_security.h"

namespace {

struct Source {
    TSecUnpackRq request;
    const uint8_t *data;
    size_t size;
    size_t at;
};

int32_t readBytes(void *context, void *buffer, int32_t count) {
    Source *s = static_cast<Source *>(context);
    if (buffer == nullptr || count < 0) return -1;
    const size_t n = static_cast<size_t>(count);
    if (s->size - s->at < n) {
        s->at = s->size;
        return 1;
    }
    memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Source s{};
    s.request.size = sizeof s.request;
    s.request.version = XAM_VERSION;
    s.request.reader = readBytes;
    s.data = data;
    s.size = size;
    while (s.at < s.size) {
        const size_t start = s.at;
        TSecCredential *credential = nullptr;
        if (TSecUnpackCredential(&s.request, &credential, 0) != 0) {
            if (credential != nullptr) abort();
            break;
        }
        for (uint32_t i = 0; i < credential->count; i++) {
            const TSecCredItem &item = credential->items[i];
            if (item.name != nullptr) (void)strlen(item.name);
            if (item.type == TSEC_ITEM_REPOSITORY) {
                if (item.value == nullptr) abort();
                (void)static_cast<const TgwHttpRepository *>(item.value)->id;
            } else if (item.type != TSEC_ITEM_PREAUTH && item.value != nullptr) {
                (void)strlen(static_cast<const char *>(item.value));
            }
        }
        uint8_t *packed = nullptr;
        uint32_t length = 0;
        if (TSecPackCredential(credential, &packed, &length) == 0) {
            // Texts with a zero byte inside pack shorter; all else round-trips.
            if (length > s.at - start) abort();
            free(packed);
        }
        if (TSecFreeCredential(credential) != 0) abort();
    }
    return 0;
}
