// SPDX-License-Identifier: Apache-2.0
/* The document index of the Xam host kit: document sets that a host program
 * or a test fills (a set is a table of documents, each a map of field name
 * to value), and the index read that plug-ins send to learn field values of
 * a run of documents of a set. */
#ifndef TGW_HOST_XAM_INDEX_H
#define TGW_HOST_XAM_INDEX_H

#include <stdint.h>

#include "xam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XamDocSet XamDocSet;

/* Index read request (36 bytes), zero-filled by the sender. */
typedef struct XamDocSetReadRq {
    uint16_t size;                 /*  0: 36 */
    uint16_t version;              /*  2: XAM_VERSION */
    uintptr_t docSet;              /*  4: the document set (an XamDocSet address) */
    uint32_t firstDoc;             /*  8: identifier of the first document */
    uint32_t docCount;             /* 12: number of documents wanted */
    uint32_t kind;                 /* 16: 11 for one document's fields, 0 for a result set */
    uint32_t reserved20;           /* 20 */
    uint16_t maxValueLength;       /* 24: 32000; longer values are cut to it */
    uint16_t fieldCount;           /* 26: number of field names */
    const char *const *fieldNames; /* 28: the requested field names */
    void *user;                    /* 32: the requesting user (XamUser), or null */
} XamDocSetReadRq;

/* Index read result (24 bytes). values holds docCount * fieldCount entries:
 * the value of field j of the i-th document read is values[i * fieldCount +
 * j], null when the document lacks the field. docCount may be smaller than
 * the request's count when the set ends first; readers never look past it.
 * values is null for an answer without values. */
typedef struct XamDocSetReadResult {
    uint16_t size;             /*  0: 24 */
    uint16_t version;          /*  2: XAM_VERSION */
    uint32_t reserved4;        /*  4 */
    uint32_t docCount;         /*  8: documents read */
    uint32_t fieldCount;       /* 12: fields per document, the request's count */
    uint32_t reserved16;       /* 16 */
    const char *const *values; /* 20: see above, or null */
} XamDocSetReadResult;

/* How XamDocSetRead answers for a set (XamDocSetSetReads). */
enum XamDocSetReadMode {
    kXamReadValues = 0,  /* the documents' values */
    kXamReadFail = 1,    /* refuse with the given status */
    kXamReadNoValues = 2 /* succeed with a result whose values are null */
};

/* A new, empty set. 0 and *out; kXamBadArgument for a null out; kXamNoMemory. */
XAM_API int32_t XamDocSetNew(XamDocSet **out);
/* Releases a set and its documents. Its read results must be released
 * before. Null is ignored. */
XAM_API void XamDocSetFree(XamDocSet *set);
/* Appends an empty document; its identifier (0 for the first, then 1, ...)
 * goes to *docId when not null. 0, kXamBadArgument, or kXamNoMemory. */
XAM_API int32_t XamDocSetAddDoc(XamDocSet *set, uint32_t *docId);
/* Sets (or replaces) field name of document docId to a copy of value.
 * 0; kXamBadArgument for a null set, name or value or an unknown document;
 * kXamNoMemory. */
XAM_API int32_t XamDocSetSetField(XamDocSet *set, uint32_t docId, const char *name,
                                  const char *value);
/* Number of documents in the set (0 for null). */
XAM_API uint32_t XamDocSetCount(const XamDocSet *set);
/* Chooses how later reads of the set answer; status is the refusal of
 * kXamReadFail (a nonzero status). */
XAM_API void XamDocSetSetReads(XamDocSet *set, enum XamDocSetReadMode mode, int16_t status);

/* Reads the request's fields of docCount documents from firstDoc on, as far
 * as the set reaches. 0 and a new result in *result (owned by the caller,
 * released with XamDocSetReadFree; its values are copies, cut to
 * maxValueLength when that is not 0); kXamBadArgument for a null or short
 * request, a null set or result, or field names missing while fieldCount is
 * not 0 (then *result is null); kXamNoMemory; or the set's refusal. */
XAM_API int16_t XamDocSetRead(XamDocSetReadRq *request, XamDocSetReadResult **result);
/* Releases a result. Null is accepted. Returns 0. */
XAM_API int16_t XamDocSetReadFree(XamDocSetReadResult *result);

#ifdef __cplusplus
}
#endif

#endif
