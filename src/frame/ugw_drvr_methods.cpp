// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the host methods of streams, field reads, the schema and
 * DocExist. Each records its operation in the session's call-status record on
 * entry and on return, so that a crash dump names what was running, and
 * hands the work to the stream or security unit. */
#define TGW_LOG_MODULE "ugw_drvr"
#include "base/report.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "security/ugw_sec.h"
#include "stream/ugw_strm.h"

namespace {

// Yields null for a null session, so the methods that reach their session through a stream, schema
// or result record need no test of their own. Methods given the session directly reject null first
// and read callStatus from it themselves.
TgwCallStatus *statusOf(const TgwAppSession *session) {
    return session != nullptr ? session->callStatus : nullptr;
}

}  // namespace

// Opens a stream for the session and user. The session, argument and out are required; user is
// handed on untested.
int16_t TgwHttpStreamNew(void *sessionWord, void *user, TgwStreamNewArg *argument, void **out) {
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    if (session == nullptr || argument == nullptr || out == nullptr) return kXamBadArgument;
    // The second value tells the two records of one operation apart: 1 on entry, 0 on return. An
    // early return for a bad argument comes before the first record, so it leaves no trace in the
    // call status.
    TgwDiagSetStatus(kTgwOpStreamNew, 1, argument, nullptr, session->callStatus);
    TgwAppStream *stream = nullptr;
    const int16_t status =
        tgwHttpStreamNew(session, static_cast<XamUser *>(user), argument, &stream, 0);
    *out = stream;
    // The stream pointer starts as null and is stored in out whatever the status, so the caller
    // must go by the status returned below.
    TgwDiagSetStatus(kTgwOpStreamNew, 0, argument, nullptr, session->callStatus);
    return status;
}

int16_t TgwHttpStreamFree(void *streamWord) {
    TgwAppStream *stream = static_cast<TgwAppStream *>(streamWord);
    if (stream == nullptr) return kXamBadArgument;
    // The call-status record belongs to the session, not the stream. Its address is taken now
    // because the stream can't be read once it is freed, yet the closing record still has to be
    // written.
    TgwCallStatus *callStatus = statusOf(stream->session);
    TgwDiagSetStatus(kTgwOpStreamFree, 1, nullptr, stream->url, callStatus);
    tgwHttpStreamFree(stream, 0);
    // No URL here: the text recorded on entry was reached through the stream, which is gone by
    // now.
    TgwDiagSetStatus(kTgwOpStreamFree, 0, nullptr, nullptr, callStatus);
    return 0;
}

int16_t TgwHttpStreamGetToken(void *streamWord, void **out) {
    // Cleared before the checks, so a caller that passes a null stream still finds null in out.
    if (out != nullptr) *out = nullptr;
    TgwAppStream *stream = static_cast<TgwAppStream *>(streamWord);
    if (stream == nullptr || out == nullptr) return kXamBadArgument;
    TgwCallStatus *callStatus = statusOf(stream->session);
    TgwDiagSetStatus(kTgwOpStreamGetToken, 1, nullptr, stream->url, callStatus);
    const int16_t status = tgwHttpStreamGetToken(stream, out);
    TgwDiagSetStatus(kTgwOpStreamGetToken, 0, nullptr, nullptr, callStatus);
    return status;
}

// The stream serves only to find the call status and the URL for the record. With a null stream
// the token is still released, just without being recorded.
int16_t TgwHttpStreamFreeToken(void *streamWord, void *token) {
    TgwAppStream *stream = static_cast<TgwAppStream *>(streamWord);
    TgwCallStatus *callStatus = stream != nullptr ? statusOf(stream->session) : nullptr;
    if (stream != nullptr)
        TgwDiagSetStatus(kTgwOpStreamFreeToken, 1, nullptr, stream->url, callStatus);
    tgwHttpStreamFreeToken(token);
    if (stream != nullptr) TgwDiagSetStatus(kTgwOpStreamFreeToken, 0, nullptr, nullptr, callStatus);
    return 0;
}

int16_t TgwHttpGetSchema(void *sessionWord, void *, void **out) {
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    if (session == nullptr || out == nullptr) return kXamBadArgument;
    TgwDiagSetStatus(kTgwOpGetSchema, 1, nullptr, nullptr, session->callStatus);
    const int16_t status = tgwHttpGetSchema(session, out);
    TgwDiagSetStatus(kTgwOpGetSchema, 0, nullptr, nullptr, session->callStatus);
    return status;
}

// A null schema counts as already freed and gives 0, unlike a null stream in TgwHttpStreamFree,
// which is an error.
int16_t TgwHttpGetSchemaFree(void *schemaWord) {
    TgwSchemaRec *schema = static_cast<TgwSchemaRec *>(schemaWord);
    if (schema == nullptr) return 0;
    // Read from the schema before it is freed, for the closing record. The session must therefore
    // outlive its schemas.
    TgwCallStatus *callStatus = statusOf(static_cast<TgwAppSession *>(schema->session));
    TgwDiagSetStatus(kTgwOpGetSchemaFree, 1, nullptr, nullptr, callStatus);
    tgwHttpGetSchemaFree(schema);
    TgwDiagSetStatus(kTgwOpGetSchemaFree, 0, nullptr, nullptr, callStatus);
    return 0;
}

int16_t TgwHttpDocFieldRead(void *sessionWord, void *user, TgwDocFieldReadArg *argument,
                            void **out) {
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    if (out != nullptr) *out = nullptr;
    // The order matters: argument is tested before its key, and the key before its first
    // character. A null key and an empty one are refused alike.
    if (session == nullptr || argument == nullptr || out == nullptr || argument->key == nullptr ||
        argument->key[0] == '\0')
        return kXamBadArgument;
    TgwDiagSetStatus(kTgwOpDocFieldRead, 1, argument, nullptr, session->callStatus);
    const int16_t status =
        tgwHttpDocFieldRead(session, static_cast<XamUser *>(user), argument, out);
    TgwDiagSetStatus(kTgwOpDocFieldRead, 0, argument, nullptr, session->callStatus);
    return status;
}

// Releases what TgwHttpDocFieldRead returned. Null gives 0, and the session must still exist,
// since its call status is reached through the result.
int16_t TgwHttpDocFieldReadFree(void *resultWord) {
    TgwFieldReadResult *result = static_cast<TgwFieldReadResult *>(resultWord);
    if (result == nullptr) return 0;
    TgwCallStatus *callStatus = statusOf(static_cast<TgwAppSession *>(result->session));
    TgwDiagSetStatus(kTgwOpDocFieldReadFree, 1, nullptr, nullptr, callStatus);
    tgwHttpDocFieldReadFree(result);
    TgwDiagSetStatus(kTgwOpDocFieldReadFree, 0, nullptr, nullptr, callStatus);
    return 0;
}

int16_t TgwHttpDocExists(void *sessionWord, void *user, TgwDocExistArg *argument) {
    TgwAppSession *session = static_cast<TgwAppSession *>(sessionWord);
    /* An empty key names no document, as for the field read. */
    if (session == nullptr || argument == nullptr || argument->key == nullptr ||
        argument->key[0] == '\0')
        return kXamBadArgument;
    TgwDiagSetStatus(kTgwOpDocExist, 1, argument, nullptr, session->callStatus);
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpDocExists (request access to one document) ***");
    // Only the key is passed on from the argument; the whole argument goes to the call-status
    // records alone.
    const int16_t status = tgwHttpDocExists(session, static_cast<XamUser *>(user), argument->key);
    TgwDiagSetStatus(kTgwOpDocExist, 0, argument, nullptr, session->callStatus);
    return status;
}
