// SPDX-License-Identifier: Apache-2.0
/* The attribute table and the host's lock storage. */
#ifndef TGW_SRC_ENTRY_H
#define TGW_SRC_ENTRY_H

#include "tgwhttp/entry.h"

/* Number of (key, value) pairs in the attribute table, before the null key. */
#define TGW_ATTRIBUTE_PAIRS 19

extern "C" {
/* Tag, 19 pairs, and the terminating null key with its null value. */
extern const void *const TgwHttpAttributes[1 + 2 * (TGW_ATTRIBUTE_PAIRS + 1)];
/* 256 bytes that belong to the host (the "NeedLock" value); never touched here. */
extern unsigned char tlock[256];
}

#endif
