// SPDX-License-Identifier: Apache-2.0
/* Wiping secrets (passwords, credentials, cookie texts, request heads that
 * carry them) before their memory is reused or freed. explicit_bzero is never
 * optimised away, unlike a memset of memory that is about to be freed. */
#ifndef TGW_SRC_BASE_SECRET_H
#define TGW_SRC_BASE_SECRET_H

#include <stddef.h>
#include <string.h>

/* Zeroes n bytes at p; a null p or n of 0 does nothing. */
static inline void tgw_wipe(void *p, size_t n) {
    if (p != 0 && n > 0) explicit_bzero(p, n);
}

/* Zeroes a text up to its terminator; null does nothing. */
static inline void tgw_wipe_text(char *text) {
    if (text != 0) tgw_wipe(text, strlen(text));
}

#endif
