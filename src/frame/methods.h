// SPDX-License-Identifier: Apache-2.0
/* The host-facing methods that the attribute table names. Each returns a
 * signed 16-bit host status. */
#ifndef TGW_SRC_METHODS_H
#define TGW_SRC_METHODS_H

#include <stdint.h>

#include "xam_args.h"

#ifdef __cplusplus
extern "C" {
#endif

/* When the shared set-up fails, *out already holds the driver record, so it still has to go to
   TgwHttpDriverFree; a missing ERRFUNC frees the record and leaves *out unwritten. */
int16_t TgwHttpDriverNew(void **out, void *a, void *b, const XamAttrPair *attributes);
int16_t TgwHttpDriverFree(void *driver);
int16_t TgwHttpSessionNew(void *argument, void **out);
int16_t TgwHttpSessionFree(void *session);
int16_t TgwHttpGetSchema(void *session, void *argument, void **out);
int16_t TgwHttpGetSchemaFree(void *schema);
int16_t TgwHttpStreamNew(void *session, void *user, TgwStreamNewArg *argument, void **out);
int16_t TgwHttpStreamFree(void *stream);
int16_t TgwHttpStreamGetToken(void *stream, void **out);
int16_t TgwHttpStreamFreeToken(void *stream, void *token);
int16_t TgwHttpSessionGetInfo(void *session, void **out);
int16_t TgwHttpSessionGetInfoFree(void *record);
int16_t TgwHttpDocExists(void *session, void *user, TgwDocExistArg *argument);
/* Bits are set but never cleared, so a refused document reads as refused only if the bitmap
   arrives zeroed; document 10 passing sets bit 2 of byte 1. A nonzero limit stops the check once
   that many have passed. */
int16_t TgwHttpSecurityCheckDocs(void *session, void *user, void *argument);
int16_t TgwHttpDocFieldRead(void *session, void *user, TgwDocFieldReadArg *argument, void **out);
int16_t TgwHttpDocFieldReadFree(void *result);

#ifdef __cplusplus
}
#endif

#endif
