// SPDX-License-Identifier: Apache-2.0
/* ugw_strm: token delivery. A stream hands out its field tokens in a fixed
 * order, then its content in chunks that point into the content buffer (the
 * bytes are never copied), then end tokens for every later call. Tokens are
 * made a batch at a time into the stream's queue, which is reused. */
#define TGW_LOG_MODULE "ugw_strm"
#include <string.h>

#include "base/secret.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "config/ugw_session.h"
#include "stream/ugw_strm.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Room of the name and extension that UrlGetNameAndExt writes. */
constexpr int32_t kNameRoom = 1024;
constexpr int32_t kExtensionRoom = 5; /* four characters at most */

/* One row of the field batch: the field is delivered when present. */
struct FieldRow {
    const char *name;
    uint32_t kind;
    const char *text; /* kind XAM_VALUE_TEXT */
    uint32_t value;   /* kinds XAM_VALUE_NUMBER and XAM_VALUE_DATE */
    bool present;
};

/* Queues token; false (nothing queued) for a token that could not be made. */
bool enqueue(TgwAppStream *stream, XamToken *token) {
    if (token == nullptr) return false;
    stream->tokens[stream->tokenCount++] = token;
    return true;
}

/* The field batch. When a token cannot be made, the batch made so far is
 * freed and the state stays, so that the next call builds it afresh: a
 * document is never delivered without one of its fields. */
int16_t fieldBatch(TgwAppStream *stream) {
    const TgwAppSession *session = stream->session;
    GsvRec *gsv = session != nullptr && session->config != nullptr ? session->config->gsv : nullptr;
    char protocol[8];
    /* Only "http:" and "file:" URLs are delivered as the URL field. */
    const bool urlKnown =
        stream->url != nullptr && UrlGetProtocol(stream->url, protocol) != nullptr;
    const FieldRow rows[] = {
        {"URL", XAM_VALUE_TEXT, stream->url, 0, urlKnown},
        {"DOC_FN", XAM_VALUE_TEXT, stream->docFileName, 0, stream->docFileName != nullptr},
        {"Mime-Type", XAM_VALUE_TEXT, stream->mimeType, 0, stream->mimeType != nullptr},
        {"Encoding", XAM_VALUE_TEXT, stream->encoding, 0, stream->encoding != nullptr},
        {"Language", XAM_VALUE_TEXT, stream->language, 0, stream->language != nullptr},
        {"tlang", XAM_VALUE_TEXT, stream->language, 0, stream->language != nullptr},
        {"Modified", XAM_VALUE_DATE, nullptr, str2xamdate(gsv, stream->modified),
         stream->modified != nullptr},
        {"_Modified", XAM_VALUE_TEXT, stream->modified, 0, stream->modified != nullptr},
        {"Created", XAM_VALUE_DATE, nullptr, str2xamdate(gsv, stream->created),
         stream->created != nullptr},
        {"_Created", XAM_VALUE_TEXT, stream->created, 0, stream->created != nullptr},
        {"Ext", XAM_VALUE_TEXT, stream->extension, 0, stream->extension != nullptr},
        {"HTTP_HEADERS", XAM_VALUE_TEXT, stream->replyHeaders, 0, stream->replyHeaders != nullptr},
        {"AUTH_COOKIE", XAM_VALUE_TEXT, stream->authCookie, 0, stream->authCookie != nullptr},
        {"_SECURITY", XAM_VALUE_NUMBER, nullptr, stream->securityValue, stream->securityValue != 0},
        {"Size", XAM_VALUE_NUMBER, nullptr, stream->contentLength, true},
    };
    static_assert(sizeof rows / sizeof rows[0] <= TGW_TOKEN_CAPACITY, "a batch fits the queue");
    for (const FieldRow &row : rows) {
        if (!row.present) continue;
        if (!enqueue(stream, NewField(XAM_TOKEN_FIELD, row.kind, row.name, row.text, row.value))) {
            StreamDropQueuedTokens(stream);
            return kXamNoMemory;
        }
    }
    stream->state = kTgwStateChunks;
    return 0;
}

/* The next content chunk; the last one (empty for empty content) ends the
 * content. */
int16_t chunkBatch(TgwAppStream *stream) {
    const int64_t position = stream->position;
    const int64_t length = stream->contentLength;
    const bool last = position + TGW_CHUNK_SIZE >= length;
    const uint32_t size = last ? static_cast<uint32_t>(length - position) : TGW_CHUNK_SIZE;
    if (!enqueue(stream, NewField(XAM_TOKEN_TEXT, 0, nullptr, stream->content + position, size)))
        return kXamNoMemory;
    stream->position = static_cast<int32_t>(position + size);
    if (last) stream->state = kTgwStateEnd;
    return 0;
}

int16_t nextBatch(TgwAppStream *stream) {
    switch (stream->state) {
        case kTgwStateFields:
            return fieldBatch(stream);
        case kTgwStateChunks:
            return chunkBatch(stream);
        case kTgwStateEnd:
            return enqueue(stream, NewField(XAM_TOKEN_END, 0, nullptr, nullptr, 0)) ? 0
                                                                                    : kXamNoMemory;
        default:
            return kXamFailed;
    }
}

/* The part of url whose last element names the document: for an http or
 * https URL its path without query and fragment (empty without a path);
 * any other URL as it is. Null when it does not fit out (size bytes). */
const char *fileNamePart(const char *url, char *out, size_t size) {
    if (TosStrCaseCmpN(url, "http:", 5) != 0 && TosStrCaseCmpN(url, "https:", 6) != 0) return url;
    const char *authority = strstr(url, "://");
    authority = authority != nullptr ? authority + 3 : url + strcspn(url, ":") + 1;
    const char *path = authority + strcspn(authority, "/?#");
    size_t length = *path == '/' ? strcspn(path, "?#") : 0;
    if (length >= size) return nullptr;
    memcpy(out, path, length);
    out[length] = '\0';
    return out;
}

/* Frees *text (wiped first when it is a secret) and clears it. */
void release(char **text, bool secret = false) {
    if (secret) tgw_wipe_text(*text);
    TosHeapFree(nullptr, *text);
    *text = nullptr;
}

}  // namespace

XamToken *NewField(uint16_t type, uint32_t kind, const char *name, const char *text,
                   uint32_t value) {
    XamToken *token = static_cast<XamToken *>(TosHeapAlloc(nullptr, sizeof(XamToken)));
    if (token == nullptr) return nullptr;
    token->type = type;
    if (type == XAM_TOKEN_END) return token;
    if (type == XAM_TOKEN_TEXT) {
        token->chunk = text;
        token->length = value;
        token->u24.chunkLength = value;
        token->u28.chunk = text;
        return token;
    }
    token->flags = XAM_TOKEN_FLAG_FIELD;
    token->u24.name = name;
    token->u28.kind = kind;
    if (kind == XAM_VALUE_TEXT) {
        token->text = text;
        token->value = static_cast<uint32_t>(TosStrLen(text));
    } else {
        token->value = value;
    }
    return token;
}

void StreamDropQueuedTokens(TgwAppStream *stream) {
    if (stream == nullptr || stream->tokens == nullptr) return;
    /* Tokens before the next index belong to the host already. */
    for (int16_t i = stream->tokenNext; i < stream->tokenCount; i++) {
        TosHeapFree(nullptr, stream->tokens[i]);
        stream->tokens[i] = nullptr;
    }
    stream->tokenCount = 0;
    stream->tokenNext = 0;
}

int16_t tgwHttpStreamGetToken(TgwAppStream *stream, void **out) {
    *out = nullptr;
    int16_t status = stream->tokens != nullptr ? 0 : kXamBadArgument;
    if (status == 0 && stream->tokenCount == 0) status = nextBatch(stream);
    if (status == 0) {
        XamToken *token = stream->tokens[stream->tokenNext++];
        token->stream = stream;
        *out = token;
        if (stream->tokenNext >= stream->tokenCount) {
            stream->tokenCount = 0;
            stream->tokenNext = 0;
        }
    }
    return status;
}

void tgwHttpStreamFreeToken(void *token) {
    TosHeapFree(nullptr, token);
}

int16_t StreamGetExtraFields(TgwAppSession *, TgwAppStream *stream, XamUser *,
                             const TgwStreamNewArg *argument) {
    if (argument == nullptr) return kXamBadArgument;
    if (stream->extension != nullptr || stream->url == nullptr) return 0;
    char part[TGW_PATH_SIZE];
    const char *source = fileNamePart(stream->url, part, sizeof part);
    char name[kNameRoom];
    char extension[kExtensionRoom];
    if (source != nullptr &&
        UrlGetNameAndExt(source, name, kNameRoom, extension, kExtensionRoom) != nullptr &&
        extension[0] != '\0')
        /* Like the reader's optional fields, a copy that fails leaves it empty. */
        stream->extension = TosHeapStrCpy(nullptr, extension);
    return 0;
}

void StreamClearFields(TgwAppStream *stream) {
    if (stream == nullptr) return;
    release(&stream->extraHeader, true);
    release(&stream->documentKey);
    release(&stream->url);
    release(&stream->content);
    stream->contentLength = 0;
    release(&stream->replyHeaders, true);
    stream->replyHeaderLength = 0;
    release(&stream->authCookie, true);
    release(&stream->docFileName);
    release(&stream->mimeType);
    release(&stream->encoding);
    release(&stream->language);
    release(&stream->modified);
    release(&stream->created);
    release(&stream->extension);
}
