// SPDX-License-Identifier: Apache-2.0
/* ugw_strm: stream creation and release. StreamNew builds the whole stream
 * before it returns: the indexed URL, the source (an indexed local file, a
 * cached copy, the web server, or the key as a local file), the content and
 * the attributes; after that only tokens are pulled (ugw_strm_tokens.cpp). */
#define TGW_LOG_MODULE "ugw_strm"
#include "stream/ugw_strm.h"

#include <string.h>

#include "base/redact.h"
#include "base/report.h"
#include "config/ugw_doc.h"
#include "config/ugw_util.h"
#include "config/ugw_session.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Index fields of a stream, in the order of the read: the address to read,
 * then those of the cache test. */
const char *const kStreamFields[4] = {"URL", "DOC_FN", "_Cache_Fn", "_Cache_Delete"};
enum StreamField { kFieldUrl = 0, kFieldDocFn = 1, kFieldCacheFn = 2, kFieldCacheDelete = 3 };

bool isHttpUrl(const char *url) {
    return url != nullptr &&
           (TosStrCaseCmpN(url, "http:", 5) == 0 || TosStrCaseCmpN(url, "https:", 6) == 0);
}

bool present(const char *value) {
    return value != nullptr && value[0] != '\0';
}

/* Whether the document is under a security module, so that only the web
 * server may decide who sees it. The gateway's own module counts whether or
 * not the host has loaded it; another module counts when the host knows it. */
bool isSecured(const TgwDocRecord &doc) {
    const uint16_t id = doc.moduleId();
    return id == TGW_HTTP_SECURITY_MODULE_ID || (id != 0 && doc.module() != nullptr);
}

/* A copy of the indexed URL, when there is one, as the stream's address.
 * 0, or kXamNoMemory. */
int16_t takeIndexedUrl(TgwAppStream *stream, const char *url) {
    if (!present(url)) return 0;
    stream->url = TosHeapStrCpy(nullptr, url);
    return stream->url != nullptr ? 0 : kXamNoMemory;
}

/* Keeps copies of path as the stream's local path and of name as its
 * document file name. kXamNoMemory when either copy fails (neither kept). */
int16_t chooseCopy(TgwAppStream *stream, const char *path, const char *name) {
    char *local = TosHeapStrCpy(nullptr, path);
    char *docName = name != nullptr ? TosHeapStrCpy(nullptr, name) : nullptr;
    if (local == nullptr || (name != nullptr && docName == nullptr)) {
        TosHeapFree(nullptr, local);
        TosHeapFree(nullptr, docName);
        return kXamNoMemory;
    }
    stream->localPath = local;
    if (name != nullptr) {
        TosHeapFree(nullptr, stream->docFileName);
        stream->docFileName = docName;
    }
    return 1;
}

/* The cache test's choice once the index has answered. */
int16_t chooseSource(TgwAppSession *session, TgwAppStream *stream, const char *docFn,
                     const char *cacheFn, const char *cacheDelete) {
    char path[TGW_PATH_SIZE];
    /* A file the index names as the document's own comes first. */
    if (present(docFn) && UrlGetFilePath(docFn, path, TGW_PATH_SIZE) != nullptr &&
        StreamFullfillPath(session, stream, path) >= 0 && TosPathExists(path))
        return chooseCopy(stream, path, path);

    if (present(cacheFn)) {
        if (TosPathExists(cacheFn)) {
            int16_t chosen = chooseCopy(stream, cacheFn, nullptr);
            /* Any value marks the copy for removal; its text is not looked at. */
            if (chosen == 1) stream->cacheDelete = cacheDelete != nullptr ? 1 : 0;
            return chosen;
        }
        TGW_REPORT(
            session->context, kTgwMsgTrace, 2, "The CACHE_FN: '%s' does not exist, the url is: %s",
            cacheFn,
            Redacted(stream->documentKey != nullptr ? stream->documentKey : "N/A", redact_url)
                .text());
        return 0;
    }

    /* The key itself may name a local file. A relative key is taken against
     * the collection, as the file reader takes it, so that a key names the
     * same file whichever way it is read; the document file name stays the
     * path as the key gave it. */
    const char *key = stream->documentKey;
    if (key == nullptr || isHttpUrl(key) || UrlGetFilePath(key, path, TGW_PATH_SIZE) == nullptr)
        return 0;
    char given[TGW_PATH_SIZE];
    TosStrCpy(given, path);
    if (StreamFullfillPath(session, stream, path) < 0 || !TosPathExists(path)) return 0;
    return chooseCopy(stream, path, given);
}

}  // namespace

int16_t StreamReadBulk(TgwAppSession *, TgwAppStream *stream, XamUser *user,
                       const TgwStreamNewArg *argument) {
    XamDocSetReadResult *result = nullptr;
    int16_t status =
        TgwIndexReadFields(argument->docSet, argument->docId, user, kStreamFields, 1, &result);
    if (status != 0) return status;
    status = takeIndexedUrl(stream, TgwIndexValue(result, kFieldUrl));
    XamDocSetReadFree(result);
    return status;
}

int16_t StreamIsCached(TgwAppSession *session, TgwAppStream *stream, XamUser *user,
                       const TgwStreamNewArg *argument) {
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, stream->url);
    XamDocSetReadResult *result = nullptr;
    if (TgwIndexReadFields(argument->docSet, argument->docId, user, kStreamFields, 4, &result) != 0)
        result = nullptr;
    const int16_t chosen = StreamChooseCopy(session, stream, doc, result);
    XamDocSetReadFree(result);
    return chosen;
}

int16_t StreamChooseCopy(TgwAppSession *session, TgwAppStream *stream, const TgwDocRecord &doc,
                         const XamDocSetReadResult *fields) {
    /* Secured documents come from the web server, which checks access
     * itself, unless the caller allows a copy. */
    if ((stream->flags & 1) == 0 && isSecured(doc)) return 0;

    TosHeapFree(nullptr, stream->localPath);
    stream->localPath = nullptr;
    stream->cacheDelete = 0;
    if (fields == nullptr) return 0;
    return chooseSource(session, stream, TgwIndexValue(fields, kFieldDocFn),
                        TgwIndexValue(fields, kFieldCacheFn),
                        TgwIndexValue(fields, kFieldCacheDelete));
}

int16_t tgwHttpStreamNew(TgwAppSession *session, XamUser *user, const TgwStreamNewArg *argument,
                         TgwAppStream **out, int32_t mode) {
    *out = nullptr;
    TGW_REPORT(session->context, kTgwMsgTrace, 2, "*** tgwHttpStreamNew (streaming content) ***");

    int16_t status = 0;
    XamDocSetReadResult *fields = nullptr;
    TgwDocRecord doc;
    TgwAppStream *stream = static_cast<TgwAppStream *>(TosHeapAlloc(nullptr, sizeof(TgwAppStream)));
    if (stream == nullptr) {
        status = kXamNoMemory;
        goto out;
    }
    stream->session = session;
    stream->flags = argument->flags;
    stream->user = user;
    stream->state = kTgwStateFields;

    /* The index fields of the stream in one read. */
    status = TgwIndexReadFields(argument->docSet, argument->docId, user, kStreamFields, 4, &fields);
    if (status != 0) goto fail;
    status = takeIndexedUrl(stream, TgwIndexValue(fields, kFieldUrl));
    if (status != 0) goto fail;

    if (argument->key != nullptr) {
        stream->documentKey = TosHeapStrCpy(nullptr, argument->key);
        if (stream->documentKey == nullptr) {
            status = kXamNoMemory;
            goto fail;
        }
    }
    if (stream->url == nullptr) {
        /* Without key and indexed URL there is nothing to stream. */
        if (argument->key == nullptr) {
            status = kXamBadArgument;
            goto fail;
        }
        stream->url = TosHeapStrCpy(nullptr, argument->key);
        if (stream->url == nullptr) {
            status = kXamNoMemory;
            goto fail;
        }
    }

    /* The extra header goes to the URL the request is sent to, so the cookie
     * credential is the one of that URL's repository, not of the key's. Its
     * text can carry a login cookie: it is never reported. Without one the
     * stream goes on without extra header. */
    (void)doc.Resolve(session, user, stream->url);
    if (StreamBuildHeader(doc, argument->oob, &stream->extraHeader) != 0)
        stream->extraHeader = nullptr;

    if ((mode & TGW_STREAM_FIELDS_ONLY) == 0) {
        stream->tokens = static_cast<XamToken **>(
            TosHeapAlloc(nullptr, TGW_TOKEN_CAPACITY * static_cast<int32_t>(sizeof(XamToken *))));
        if (stream->tokens == nullptr) {
            status = kXamNoMemory;
            goto fail;
        }
        stream->tokenCapacity = TGW_TOKEN_CAPACITY;
    }

    status = TCollectionNew(
        session, &stream->collection,
        argument->collection != nullptr ? argument->collection : session->collection);
    if (status < 0) goto fail;

    if (session->config != nullptr && session->config->httpOnly != 0 && !isHttpUrl(stream->url)) {
        status = kXamRefused;
        goto fail;
    }

    status = StreamChooseCopy(session, stream, doc, fields);
    if (status < 0) goto fail;
    if (status == 1)
        status = StreamReadFile(session, stream, user);
    else if (isHttpUrl(stream->url))
        status = StreamFetch(session, stream, doc); /* may replace stream->url: doc is done */
    else
        status = StreamReadFile(session, stream, user);
    if (status < 0) goto fail;
    stream->position = 0;

    status = StreamGetExtraFields(session, stream, user, argument);
    if (status < 0) goto fail;

    *out = stream;
    status = 0;
    goto out;

fail:
    tgwHttpStreamFree(stream, mode);
out:
    XamDocSetReadFree(fields);
    return status;
}

int16_t tgwHttpStreamFree(TgwAppStream *stream, int32_t) {
    if (stream == nullptr) return 0;
    TCollectionFree(stream->session, &stream->collection);
    StreamClearFields(stream);
    TosHeapFree(nullptr, stream->localPath);
    StreamDropQueuedTokens(stream);
    TosHeapFree(nullptr, stream->tokens);
    TosHeapFree(nullptr, stream);
    return 0;
}
