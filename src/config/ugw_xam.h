// SPDX-License-Identifier: Apache-2.0
/* ugw_xam: the gateway's requests to the host kit on behalf of a session:
 * the user's certificate for a repository, the collection record of a
 * stream with the collection's directory, and date import. */
#ifndef TGW_SRC_UGW_XAM_H
#define TGW_SRC_UGW_XAM_H

#include <stdint.h>

#include "tgwhttp/config.h"
#include "xam.h"
#include "xam_user.h"

/* Room of a collection directory from TCollectionGetPath, terminator included. */
#define TGW_COLLECTION_PATH_SIZE 1025

/* One per stream: the host's collection and its information, fetched on
 * first use. Made by TCollectionNew, released by TCollectionFree. */
typedef struct TCollectionRec {
    int32_t valid;     /* 1 after TCollectionNew */
    void *handle;      /* the host's collection handle (XamCollection), or null */
    XamCollInfo *info; /* the host's information record, or null before the first use */
} TCollectionRec;

/* The user's security object for a repository: with repository null, the
 * repository of url (GetRepository; its failure status is returned). For a
 * repository of the HTTP security module (57332) that the host knows
 * (TSecModuleFromId) and a certificate the user holds for it, *out is the
 * certificate's payload; for a repository of module 0 or of a module the
 * host does not know, *out is null and the host is not asked; for other
 * modules *out is null. Results: 0; kXamBadArgument for a null out; a
 * failing lookup's status (XamUserFindCertificate: kXamFailed when the user
 * holds no certificate for it). *out is null on every failure. */
int16_t GetUserCert(const struct TgwAppSession *session, XamUser *user, const char *url,
                    const TgwHttpRepository *repository, void **out);
/* As GetUserCert, but *out is the certificate itself, of whatever module,
 * or null: the caller reads its payload for itself. */
int16_t GetUserCertificate(const struct TgwAppSession *session, XamUser *user, const char *url,
                           const TgwHttpRepository *repository, TSecCertificate **out);

/* The user's certificate for repository (of a module the caller knows the
 * host has), asked of the host once: XamUserFindCertificate's status, *out
 * the certificate or null. */
int16_t TgwFindCertificate(XamUser *user, const TgwHttpRepository *repository,
                           TSecCertificate **out);

/* A new collection record for handle in *out (valid 1, no information yet).
 * 0; kXamBadArgument for a null out; kXamNoMemory (then *out is null). */
int16_t TCollectionNew(const struct TgwAppSession *session, TCollectionRec **out, void *handle);
/* Releases *record and its information (through the session's collection
 * info release callback when the driver gave one, else through the record's
 * owner) and clears *record. Null record pointers are accepted. */
void TCollectionFree(const struct TgwAppSession *session, TCollectionRec **record);
/* Fetches the information of record once, through the session's collection
 * info callback when the driver gave one, else the handle's own entry.
 * Returns 0 without work for a record without handle or with information;
 * kXamBadArgument for a null or invalid record; else the host's status. */
int16_t TCollectionGetInfo(const struct TgwAppSession *session, TCollectionRec *record);
/* The collection directory of record into out (TGW_COLLECTION_PATH_SIZE
 * bytes; longer directories are cut), empty when there is no information.
 * Returns TCollectionGetInfo's status; kXamBadArgument for a null record or
 * out. A negative status leaves out as it was. */
int16_t TCollectionGetPath(const struct TgwAppSession *session, TCollectionRec *record, char *out);

/* Reads count fields, named by names, of docCount documents from firstDoc of
 * the indexed document set docSet on behalf of user, with read kind kind and
 * values cut to 32000 bytes. 0 and *out the host's result, which the caller
 * releases with XamDocSetReadFree; otherwise the host's status and *out null. */
int16_t TgwIndexRead(uintptr_t docSet, uint32_t firstDoc, uint32_t docCount, uint32_t kind,
                     XamUser *user, const char *const *names, uint16_t count,
                     XamDocSetReadResult **out);
/* Reads count fields, named by names, of document docId of the indexed
 * document set docSet on behalf of user (one document, read kind 11, values
 * cut to 32000 bytes). 0 and *out the host's result, which the caller
 * releases with XamDocSetReadFree; otherwise the host's status and *out null. */
int16_t TgwIndexReadFields(uintptr_t docSet, uint32_t docId, XamUser *user,
                           const char *const *names, uint16_t count, XamDocSetReadResult **out);
/* Value index of the one document of result, or null when the result has no
 * values, no document or no such value. */
const char *TgwIndexValue(const XamDocSetReadResult *result, uint32_t index);

/* The host date of text (TDATE_import with gsv), or 0 when it is none. */
uint32_t str2xamdate(GsvRec *gsv, const char *text);

#endif
