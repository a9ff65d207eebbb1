// SPDX-License-Identifier: Apache-2.0
/* ugw_fsr: the file-system reader, path completion and the loading of local
 * and cached files into a stream (see ugw_fsr.h). */
#define TGW_LOG_MODULE "ugw_fsr"
#include "stream/ugw_fsr.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "xam.h"

namespace {

/* Room of the texts the path helpers write (TosPath* work in 1024 bytes). */
constexpr int32_t kTextRoom = 1024;
/* A joined path must stay below this many characters. */
constexpr size_t kJoinLimit = 1023;

/* The reader's status first; nullptr when it cannot be had (then *status
 * says why). */
TFileSysReader *withStatus(TFileSysReader *reader, int16_t *status) {
    *status = FSRGetFileInfo(reader);
    return *status == 0 ? reader->data : nullptr;
}

/* A heap copy of text into *out; kXamNoMemory when it cannot be made. */
int16_t handOut(const char *text, char **out) {
    char *copy = TosHeapStrCpy(nullptr, text);
    if (copy == nullptr) return kXamNoMemory;
    *out = copy;
    return 0;
}

/* time as the UTC asctime text with its line feed, copied into *out. */
int16_t handOutDate(time_t time, char **out) {
    struct tm tm;
    char text[32];
    text[0] = '\0';
    if (tos_gmtime(&time, &tm) != nullptr) tos_asctime(&tm, text);
    return handOut(text, out);
}

/* Reads up to wanted bytes from the start of file into buffer, as often as
 * the system hands out less. The bytes read go to *done; false on a read
 * error. */
bool readAll(TosFile *file, char *buffer, int32_t wanted, int32_t *done) {
    int32_t got = 0;
    while (got < wanted) {
        int32_t n = TosFileRead(file, got == 0 ? 0 : -1, wanted - got, buffer + got);
        if (n < 0) return false;
        if (n == 0) break; /* the file is shorter than its status said */
        got += n;
    }
    *done = got;
    return true;
}

}  // namespace

int16_t FSRNew(TFileSysReader **out, const char *name, uintptr_t deleteWhenDone) {
    if (out == nullptr || name == nullptr) return kXamBadArgument;
    *out = nullptr;
    TFileSysReader *reader =
        static_cast<TFileSysReader *>(TosHeapAlloc(nullptr, sizeof(TFileSysReader)));
    if (reader == nullptr) return kXamNoMemory;
    const size_t length = strlen(name);
    if (length >= static_cast<size_t>(INT32_MAX)) {
        TosHeapFree(nullptr, reader);
        return kXamNoMemory;
    }
    const int32_t size = static_cast<int32_t>(length) + 1;
    reader->path = static_cast<char *>(TosHeapAlloc(nullptr, size));
    if (reader->path == nullptr) {
        TosHeapFree(nullptr, reader);
        return kXamNoMemory;
    }
    /* The converted path is never longer than the name, so the whole
     * buffer's size lets the last character stay. */
    UrlGetFilePath(name, reader->path, size);
    reader->deleteWhenDone = deleteWhenDone;
    reader->data = reader;
    *out = reader;
    return 0;
}

void FSRDelete(TFileSysReader **handle) {
    if (handle == nullptr || *handle == nullptr) return;
    TFileSysReader *reader = (*handle)->data;
    TosFileClose(reader->file);
    if (reader->deleteWhenDone != 0) TosPathDelete(reader->path);
    TosHeapFree(nullptr, reader->status);
    TosHeapFree(nullptr, reader->path);
    TosHeapFree(nullptr, reader);
    *handle = nullptr;
}

int16_t FSRGetFileInfo(TFileSysReader *reader) {
    if (reader == nullptr || reader->data == nullptr || reader->data->path == nullptr)
        return kXamBadArgument;
    TFileSysReader *r = reader->data;
    if (r->status != nullptr) return 0;
    struct stat *status = static_cast<struct stat *>(TosHeapAlloc(nullptr, sizeof(struct stat)));
    if (status == nullptr) return kXamNoMemory;
    if (stat(r->path, status) != 0) {
        TosHeapFree(nullptr, status);
        return kXamPathTooLong;
    }
    r->status = status;
    return 0;
}

int16_t FSRRead(TFileSysReader *reader, char **content, int32_t *size) {
    if (reader == nullptr || content == nullptr || size == nullptr) return kXamBadArgument;
    *content = nullptr;
    int16_t status = 0;
    TFileSysReader *r = withStatus(reader, &status);
    if (r == nullptr) return status;

    /* The buffer holds the bytes and a terminator, and the heap takes a
     * signed 32-bit size: a larger file is refused before it is opened. */
    int64_t wanted = *size > 0 ? *size : static_cast<int64_t>(r->status->st_size);
    if (wanted < 0) wanted = 0;
    if (wanted > static_cast<int64_t>(INT32_MAX) - 1) return kXamNoMemory;

    if (r->file == nullptr) {
        int32_t opened = TosFileOpen(&r->file, r->path, 0);
        if (opened == TOS_ERR_NOMEM) return kXamNoMemory;
        if (opened != 0) return kXamCannotRead;
    }
    char *buffer = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(wanted) + 1));
    if (buffer == nullptr) return kXamNoMemory;
    int32_t got = 0;
    /* A file that exists but cannot be read (a directory, an I/O error) is
     * no document, not an empty one. */
    if (!readAll(r->file, buffer, static_cast<int32_t>(wanted), &got)) {
        TosHeapFree(nullptr, buffer);
        return kXamCannotRead;
    }
    /* An empty file is delivered as one zero byte: hosts may rely on a local
     * document never being empty. The buffer is zero-filled, so the byte
     * after the last one read is the terminator already. */
    *size = got > 0 ? got : 1;
    *content = buffer;
    return 0;
}

int16_t FSRReadMimeType(TFileSysReader *reader, char **out) {
    if (out == nullptr) return kXamBadArgument;
    int16_t status = 0;
    TFileSysReader *r = withStatus(reader, &status);
    if (r == nullptr) return status;
    char type[kTextRoom];
    if (TosPathGetMimeType(r->path, type) == nullptr) return 0;
    return handOut(type, out);
}

int16_t FSRReadEncoding(TFileSysReader *reader, char **out) {
    if (out == nullptr) return kXamBadArgument;
    int16_t status = 0;
    if (withStatus(reader, &status) == nullptr) return status;
    *out = nullptr;
    return 0;
}

int16_t FSRReadLanguage(TFileSysReader *reader, char **out) {
    return FSRReadEncoding(reader, out);
}

int16_t FSRReadModified(TFileSysReader *reader, char **out) {
    if (out == nullptr) return kXamBadArgument;
    int16_t status = 0;
    TFileSysReader *r = withStatus(reader, &status);
    if (r == nullptr) return status;
    return handOutDate(r->status->st_mtime, out);
}

int16_t FSRReadCreated(TFileSysReader *reader, char **out) {
    if (out == nullptr) return kXamBadArgument;
    int16_t status = 0;
    TFileSysReader *r = withStatus(reader, &status);
    if (r == nullptr) return status;
    return handOutDate(r->status->st_ctime, out);
}

int16_t FSRReadExtension(TFileSysReader *reader, char **out) {
    if (reader == nullptr || reader->data == nullptr || reader->data->path == nullptr ||
        out == nullptr)
        return kXamBadArgument;
    char extension[kTextRoom];
    if (TosPathGetExtension(reader->data->path, extension) == nullptr) return 0;
    return handOut(extension, out);
}

int16_t StreamFullfillPath(TgwAppSession *session, TgwAppStream *stream, char *path) {
    if (stream == nullptr || path == nullptr) return kXamBadArgument;
    if (TosPathIsAbsolute(path)) return 0;

    char collection[TGW_COLLECTION_PATH_SIZE];
    int16_t status = TCollectionGetPath(session, stream->collection, collection);
    if (status < 0) return status;

    char base[TGW_PATH_SIZE];
    if (TosPathIsAbsolute(collection)) {
        TosStrCpy(base, collection);
    } else {
        if (getcwd(base, kJoinLimit + 1) == nullptr) return kXamNoMemory;
        if (strlen(base) + strlen(collection) >= kJoinLimit) return kXamPathTooLong;
        TosPathAddChild(base, collection);
    }
    /* Relative document paths are anchored at the directory that holds the
     * collection. */
    TosPathGetParent(base, base);

    const char *rest = path;
    for (;;) {
        if (rest[0] == '.' && (rest[1] == '/' || rest[1] == '\\')) {
            rest += 2;
        } else if (rest[0] == '.' && rest[1] == '.' && (rest[2] == '/' || rest[2] == '\\')) {
            rest += 3;
            TosPathGetParent(base, base);
        } else {
            break;
        }
    }
    if (rest[0] != '\0') {
        if (strlen(rest) + strlen(base) >= kJoinLimit) return kXamPathTooLong;
        TosPathAddChild(base, rest);
    }
    TosStrNCpy(path, base, TGW_PATH_SIZE);
    return status;
}

int16_t StreamReadFile(TgwAppSession *session, TgwAppStream *stream, XamUser *) {
    if (stream == nullptr) return kXamBadArgument;
    TFileSysReader *reader = nullptr;
    int16_t status = 0;
    int32_t size = 0;
    char *content = nullptr;

    if (stream->localPath != nullptr) {
        status = FSRNew(&reader, stream->localPath, stream->cacheDelete);
    } else {
        char path[TGW_PATH_SIZE];
        if (UrlGetFilePath(stream->url, path, TGW_PATH_SIZE) == nullptr) return kXamBadArgument;
        /* The document's file name is the path as the URL gave it. */
        TosHeapFree(nullptr, stream->docFileName);
        stream->docFileName = TosHeapStrCpy(nullptr, path);
        if (stream->docFileName == nullptr) return kXamNoMemory;
        status = StreamFullfillPath(session, stream, path);
        if (status < 0) return status;
        status = FSRNew(&reader, path, 0);
    }
    if (status != 0) return status;

    status = FSRRead(reader, &content, &size);
    if (status != 0) goto out;
    stream->content = content;
    stream->contentLength = static_cast<uint32_t>(size);

    /* The optional fields: a failure leaves the field empty. */
    if (stream->mimeType == nullptr) (void)FSRReadMimeType(reader, &stream->mimeType);
    if (stream->encoding == nullptr) (void)FSRReadEncoding(reader, &stream->encoding);
    if (stream->language == nullptr) (void)FSRReadLanguage(reader, &stream->language);
    if (stream->modified == nullptr) (void)FSRReadModified(reader, &stream->modified);
    if (stream->created == nullptr) (void)FSRReadCreated(reader, &stream->created);

    if (stream->extension == nullptr) {
        if (stream->documentKey != nullptr && stream->cacheDelete != 0) {
            /* A cached copy that goes away after reading has a name of the
             * indexing side's choosing: the key names the document. */
            const char *key = stream->documentKey;
            const char *slash = strrchr(key, '/');
            char extension[kTextRoom];
            if (strchr(key, '?') == nullptr && slash != nullptr &&
                strlen(slash + 1) < static_cast<size_t>(kTextRoom) &&
                TosPathGetExtension(slash + 1, extension) != nullptr)
                stream->extension = TosHeapStrCpy(nullptr, extension);
        } else {
            (void)FSRReadExtension(reader, &stream->extension);
        }
    }

out:
    FSRDelete(&reader);
    return status;
}
