// SPDX-License-Identifier: Apache-2.0
/* The plug-in's entries: the host calls tgwhttp(&table) and walks the
 * table; the host's security framework does the same with sechttp. */
#ifndef TGWHTTP_ENTRY_H
#define TGWHTTP_ENTRY_H

#include <stdint.h>

#include "tgwhttp/export.h"

/* Stores the address of the attribute table into *out and returns 0. The
 * table is a sequence of words: the tag text "Tgw", then (key text, value)
 * pairs, ended by a null key. */
TGW_EXPORT int32_t tgwhttp(const void *const **out);

/* The security driver's entry: stores the address of the driver table into
 * *out and returns 0. The table is the tag text "TSecDriver", then (key,
 * value) pairs ("Multithreading" 2, "GetSecurityModule"), ended by a null
 * key. */
TGW_EXPORT int32_t sechttp(const void *const **out);

#endif
