/* Host-name lookup of the portability layer through the reentrant resolver.
 * The result is one heap block: the host entry followed by the work area that
 * holds its names and addresses, freed in one call. */
#include <errno.h>
#include <netdb.h>

#include "toscore/tos.h"

extern "C" {

struct hostent *tos_gethostbyname(const char *name, int32_t *error) {
    int herr = 0;
    struct hostent *found = nullptr;
    TosHostBlock *block = nullptr;
    if (name == nullptr) {
        herr = NO_RECOVERY;
        goto out;
    }
    block = static_cast<TosHostBlock *>(TosHeapAlloc(nullptr, sizeof(TosHostBlock)));
    if (block == nullptr) {
        herr = NETDB_INTERNAL;
        goto out;
    }
    {
        /* The work area length is passed one short of its size, leaving a
         * zero byte at its end whatever the resolver writes. */
        int rc = gethostbyname_r(name, &block->entry, block->work, sizeof block->work - 1, &found,
                                 &herr);
        if (rc != 0 || found == nullptr) {
            if (herr == 0) herr = rc == ERANGE ? NETDB_INTERNAL : HOST_NOT_FOUND;
            TosHeapFree(nullptr, block);
            block = nullptr;
        } else {
            herr = 0;
        }
    }
out:
    if (error != nullptr) *error = herr;
    return block != nullptr ? &block->entry : nullptr;
}

void *tos_freehost(struct hostent *block) {
    /* The entry is the first member, so its address is the block's. */
    TosHeapFree(nullptr, block);
    return nullptr;
}

}  // extern "C"
