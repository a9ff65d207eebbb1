/* The plug-in's entry: the host calls tgwhttp(&table) and walks the table. */
#ifndef TGWHTTP_ENTRY_H
#define TGWHTTP_ENTRY_H

#include <stdint.h>

#include "tgwhttp/export.h"

/* Stores the address of the attribute table into *out and returns 0. The
 * table is a sequence of words: the tag text "Tgw", then (key text, value)
 * pairs, ended by a null key. */
TGW_EXPORT int32_t tgwhttp(const void *const **out);

#endif
