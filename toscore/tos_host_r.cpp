// SPDX-License-Identifier: Apache-2.0
/* Host-name lookup of the portability layer through the reentrant resolver.
 * The result is one heap block: the host entry followed by the work area that
 * holds its names and addresses, freed in one call. */
#include <netdb.h>

#include "toscore/tos.h"

extern "C" {

/* The error stored is the resolver's own value, or 0 when it gives none:
 * also when it was not asked (a null name, no memory for the block). */
struct hostent *tos_gethostbyname(const char *name, int32_t *error) {
    int herr = 0;
    struct hostent *found = nullptr;
    TosHostBlock *block = nullptr;
    if (name != nullptr)
        block = static_cast<TosHostBlock *>(TosHeapAlloc(nullptr, sizeof(TosHostBlock)));
    if (block != nullptr) {
        /* The work area length is passed one short of its size, leaving a
         * zero byte at its end whatever the resolver writes. */
        int rc = gethostbyname_r(name, &block->entry, block->work, sizeof block->work - 1, &found,
                                 &herr);
        if (rc != 0 || found == nullptr) {
            TosHeapFree(nullptr, block);
            block = nullptr;
        } else {
            herr = 0;
        }
    }
    if (error != nullptr) *error = herr;
    return block != nullptr ? &block->entry : nullptr;
}

void *tos_freehost(struct hostent *block) {
    /* The entry is the first member, so its address is the block's. */
    TosHeapFree(nullptr, block);
    return nullptr;
}

}  // extern "C"
