// SPDX-License-Identifier: Apache-2.0
/* ugw_strm: the stream record of one open document, its creation from a
 * document key (the source chosen among an indexed local file, a cached copy,
 * the web server and the key itself) and the delivery of its fields, content
 * chunks and end token to the host. */
#ifndef TGW_SRC_UGW_STRM_H
#define TGW_SRC_UGW_STRM_H

#include <stdint.h>

#include "config/ugw_xam.h"
#include "xam_args.h"
#include "xam_user.h"

struct TgwAppSession;
class TgwDocRecord;

/* Content bytes per text chunk token. */
#define TGW_CHUNK_SIZE 16384
/* Token pointers of a stream's queue; one batch never holds more. */
#define TGW_TOKEN_CAPACITY 60
/* Room of the paths the stream and file units build, terminator included. */
#define TGW_PATH_SIZE 1025

/* Delivery states of a stream. */
enum TgwStreamState {
    kTgwStateFields = 0, /* the field batch is next */
    kTgwStateChunks = 1, /* content chunks are next */
    kTgwStateEnd = 2     /* end tokens, for every later call */
};

/* tgwHttpStreamNew mode bit: a stream for field reading, without token queue. */
#define TGW_STREAM_FIELDS_ONLY 1

/* One open document, allocated zero-filled by tgwHttpStreamNew and filled
 * completely before it returns; released with everything it owns by
 * tgwHttpStreamFree. Used by one thread at a time. */
typedef struct TgwAppStream {
    struct TgwAppSession *session; /* the collection session; not owned */
    uint32_t flags;                /* the StreamNew argument's flags word */
    char *documentKey;             /* copy of the host's key, or null without one */
    char *url;                     /* the address to read: the indexed "URL", else the key */
    char *extraHeader;             /* extra request header lines, or null; a secret */
    TCollectionRec *collection;    /* the stream's collection record */
    XamUser *user;                 /* the requesting user; not owned; may be null */
    char *localPath;               /* the local or cached copy chosen, or null */
    uintptr_t cacheDelete;         /* nonzero: the cached copy is removed after reading */
    char *content;                 /* the document's bytes (terminated after the last) */
    uint32_t contentLength;        /* bytes of content */
    int32_t position;              /* delivery position in content */
    char *replyHeaders;            /* reply header text of an HTTP fetch, or null */
    uint32_t replyHeaderLength;    /* its length */
    char *authCookie;              /* authentication cookie, or null; a secret */
    int32_t state;                 /* a TgwStreamState */
    int16_t tokenCount;            /* tokens queued in the current batch */
    int16_t tokenNext;             /* index of the next token to hand out */
    XamToken **tokens;             /* TGW_TOKEN_CAPACITY slots; null for field reading */
    int16_t tokenCapacity;         /* TGW_TOKEN_CAPACITY, or 0 without a queue */
    char *mimeType;                /* document attributes, each owned or null */
    char *encoding;
    char *language;
    char *modified; /* dates as text: an HTTP date or the asctime text of a file */
    char *created;
    char *extension;
    char *docFileName;      /* the path under which the document lies on disk, or null */
    uint32_t securityValue; /* bit 0x40000000: the web server challenged the fetch */
    uint32_t securityEnd;   /* always 0: a host that reads "_SECURITY" as text (its schema
                               type) stops here instead of running past the record */
} TgwAppStream;

/* Bit of securityValue: a web server asked for credentials during the fetch. */
#define TGW_SECURITY_CHALLENGED 0x40000000u

/* ---- Creation and release (ugw_strm.cpp) ---- */

/* Builds the complete stream of argument's document for session and user.
 * mode TGW_STREAM_FIELDS_ONLY makes a stream without token queue (for field
 * reading), 0 one for streaming. 0 and *out the stream, which the caller
 * releases with tgwHttpStreamFree; on failure *out is null and the status is
 * kXamBadArgument (no key and no indexed URL), kXamNoMemory, the host's
 * status of a failed index read or collection record, kXamRefused ("httpOnly"
 * and a URL that is not http or https), kXamFailed (an HTTP fetch failed),
 * kXamAccessRefused (the fetch was sent to the repository's login page), or
 * the file reader's kXamPathTooLong, kXamCannotRead or kXamNoMemory. session,
 * argument and out must not be null. */
int16_t tgwHttpStreamNew(struct TgwAppSession *session, XamUser *user,
                         const TgwStreamNewArg *argument, TgwAppStream **out, int32_t mode);

/* Releases stream and all it owns: the collection record, the fields, the
 * local path, the tokens still queued and not handed out, the token array.
 * Tokens handed out must have been returned before. Null is accepted.
 * Returns 0. mode is not used. */
int16_t tgwHttpStreamFree(TgwAppStream *stream, int32_t mode);

/* Reads the indexed "URL" field of argument's document; a value that is not
 * empty becomes a copy in stream->url. 0; the host's status when the read
 * fails; kXamNoMemory. */
int16_t StreamReadBulk(struct TgwAppSession *session, TgwAppStream *stream, XamUser *user,
                       const TgwStreamNewArg *argument);

/* The cache test: chooses a local or cached copy of the document from its
 * indexed "DOC_FN", "_Cache_Fn" and "_Cache_Delete" fields, else from its key
 * when that is no http or https URL. A copy is refused for a document of a
 * secured repository (the HTTP security module, or a module the host knows)
 * unless flag bit 0 of the stream allows it. Returns 1 with stream->localPath
 * set (and the cache-delete marker and document file name where they apply),
 * 0 when no copy was chosen, kXamNoMemory when a chosen path cannot be kept. */
int16_t StreamIsCached(struct TgwAppSession *session, TgwAppStream *stream, XamUser *user,
                       const TgwStreamNewArg *argument);

/* The cache test on a resolved document and its index fields (URL, DOC_FN,
 * _Cache_Fn, _Cache_Delete, in that order; null when the read failed):
 * StreamIsCached's choice and results, without reading the index again. */
int16_t StreamChooseCopy(struct TgwAppSession *session, TgwAppStream *stream,
                         const TgwDocRecord &doc, const XamDocSetReadResult *fields);

/* ---- Local files (ugw_fsr.cpp, over its file reader) ---- */

/* Completes a relative path in place (path: TGW_PATH_SIZE bytes) against the
 * directory that contains the stream's collection directory (itself taken
 * against the working directory when relative): leading "./" are skipped,
 * each leading "../" goes up one level. An absolute path is left as it is.
 * 0 (or the collection lookup's non-negative status) on success; a negative
 * status with path unchanged: the collection lookup's, kXamNoMemory when the
 * working directory cannot be had, kXamPathTooLong when the joined path would
 * reach 1023 characters. */
int16_t StreamFullfillPath(struct TgwAppSession *session, TgwAppStream *stream, char *path);

/* Loads the stream's local copy (stream->localPath, removed after reading
 * when the cache-delete marker says so) or else the file its URL names into
 * the stream: content, length, and whatever of MIME type, dates and
 * extension the stream does not hold yet. Without local path the document
 * file name becomes the path as the URL gave it. 0, or the failing status of
 * the path completion, the reader or the read; the optional fields do not
 * fail it. user is not used. */
int16_t StreamReadFile(struct TgwAppSession *session, TgwAppStream *stream, XamUser *user);

/* ---- HTTP fetch and the extra request header (ugw_strm_http.cpp) ---- */

/* Fetches stream->url (the document key without one) from its web server
 * into the stream: the content (taken over from the client), a copy of the
 * reply headers, the cookie, the MIME type, encoding, language and modified
 * text where the stream has none yet, the challenge mark in securityValue
 * and the URL finally fetched after redirects. The user's credentials answer
 * a challenge of the URL's own server; a user signed on to the HTTP security
 * module sends the cookies of that sign-on and keeps those the server sets.
 * The configured header goes first, the stream's extra header after it.
 * 0; kXamBadArgument for a null session; kXamFailed when the fetch failed
 * (the client's text went to the error function with code 2);
 * kXamAccessRefused when it was redirected to the repository's login URL or
 * its login form's page, which is not the document: the user must sign on
 * (said to the error function with code 2); kXamNoMemory when the reply
 * cannot be kept. */
int16_t StreamReadHttp(struct TgwAppSession *session, TgwAppStream *stream, XamUser *user);

/* StreamReadHttp on a resolved document: its certificate, parts and URL. */
int16_t StreamFetch(struct TgwAppSession *session, TgwAppStream *stream, const TgwDocRecord &doc);

/* The extra request header of a fetch of url for user: the out-of-band
 * record's text (when oob carries the tag "t00b" and a text) and the user's
 * cookie credential for url's repository, as TgwSecExtraHeader builds them.
 * 0 and *out a new text (TosHeapAlloc; the caller frees it); kXamFailed when
 * there is nothing to build; kXamNoMemory. *out is null on every failure. */
int16_t tgwHttpBuildHeader(struct TgwAppSession *session, const char *url, const void *oob,
                           XamUser *user, char **out);

/* tgwHttpBuildHeader on a resolved document: the cookie credential of its
 * certificate. Results as tgwHttpBuildHeader's. */
int16_t StreamBuildHeader(const TgwDocRecord &doc, const void *oob, char **out);

/* The repository of url with a security module id, that module as the host
 * knows it, and user's certificate for the repository: 0 with all three
 * handed out (each out may be null); kXamFailed when any of them cannot be
 * found, and then nothing is handed out. */
int16_t tgwHttpGetRepInfoByKey(struct TgwAppSession *session, const char *url, XamUser *user,
                               TgwHttpRepository **repository, TSecCertificate **certificate,
                               const TSecAuthModule **module);

/* ---- Schema and field read (ugw_strm_fields.cpp) ---- */

/* The schema of the gateway's fields in *out (a TgwSchemaRec, released with
 * tgwHttpGetSchemaFree). 0, or kXamNoMemory with *out null. */
int16_t tgwHttpGetSchema(struct TgwAppSession *session, void **out);
void tgwHttpGetSchemaFree(TgwSchemaRec *schema);

/* The named fields of argument's document for user: a stream made for field
 * reading and a TgwFieldReadResult over it in *out, released with
 * tgwHttpDocFieldReadFree. 0; otherwise tgwHttpStreamNew's status or
 * kXamNoMemory, with *out null. argument's key is not null or empty. */
int16_t tgwHttpDocFieldRead(struct TgwAppSession *session, XamUser *user,
                            const TgwDocFieldReadArg *argument, void **out);
/* Releases a field read's result and its stream. Null is accepted. */
void tgwHttpDocFieldReadFree(TgwFieldReadResult *result);

/* The schema column of name (matched without regard to case, from the last
 * column to the first) into *column, and its value for stream into *value:
 * a number (the content length, a host date: value form bit 2 set), a text
 * of the stream (null when the stream has none) or, for "_SECURITY", a
 * pointer to the stream's security value. 0; kXamBadArgument for a name
 * that is no readable column (also "DOC", a null name or a null stream),
 * with the empty column (type 0, value form 1) and value 0. */
int16_t tgwHttpFieldLookup(const char *name, const TgwAppStream *stream, TgwColumnInfo *column,
                           uintptr_t *value);

/* ---- Tokens (ugw_strm_tokens.cpp) ---- */

/* The next token of stream into *out (see the host's StreamGetToken): the
 * field batch, then the content chunks, then end tokens for every later call.
 * 0; kXamBadArgument for a stream without token queue; kXamNoMemory. *out is
 * null on failure. */
int16_t tgwHttpStreamGetToken(TgwAppStream *stream, void **out);
/* Takes back a token that tgwHttpStreamGetToken handed out. Null is accepted. */
void tgwHttpStreamFreeToken(void *token);

/* A new zero-filled token, or null when memory runs out; the caller owns it
 * (released with TosHeapFree). XAM_TOKEN_TEXT: text is the chunk and value
 * its length, both stored twice; kind and name are not used. XAM_TOKEN_END:
 * only the type is stored. Any other type: type, name, kind and the field
 * flag; kind XAM_VALUE_TEXT stores text and its length, kinds 2 to 4 store
 * value. The token points to name and text, never copies them. */
XamToken *NewField(uint16_t type, uint32_t kind, const char *name, const char *text,
                   uint32_t value);

/* The last step of stream creation: gives a stream without extension the
 * extension of its URL's file name (at most four characters; for an http or
 * https URL the query and fragment are left out, and a URL without path has
 * none). 0; kXamBadArgument for a null argument. */
int16_t StreamGetExtraFields(struct TgwAppSession *session, TgwAppStream *stream, XamUser *user,
                             const TgwStreamNewArg *argument);

/* Frees and clears every text and buffer of the stream's fields (secrets
 * wiped first); lengths become 0. Null is accepted. */
void StreamClearFields(TgwAppStream *stream);

/* Frees the tokens queued and not yet handed out and empties the queue. */
void StreamDropQueuedTokens(TgwAppStream *stream);

#endif
