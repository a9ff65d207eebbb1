// SPDX-License-Identifier: Apache-2.0
/* ugw_strm: the schema of the fields the gateway delivers, the field read
 * that answers named fields of one document from a stream made for it, and
 * the existence check of one document for a user. */
#define TGW_LOG_MODULE "ugw_strm"
#include <string.h>

#include "base/report.h"
#include "config/ugw_util.h"
#include "config/ugw_session.h"
#include "stream/ugw_strm.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Column ids whose values the field read answers. */
enum ColumnId : uint32_t {
    // The ids are separate from table positions: 2 and 9 have no column, and "Ext" has id 10 while
    // it stands at index 7. Code that has an id must therefore not use it to index kSchema.
    kColDoc = 1,
    kColSize = 3,
    kColMimeType = 4,
    kColEncoding = 5,
    kColLanguage = 6,
    kColModified = 7,
    kColCreated = 8,
    kColExt = 10,
    kColHeaders = 11,
    kColAuthCookie = 12,
    kColSecurity = 13,
    kColModifiedText = 14,
    kColCreatedText = 15,
    kColTlang = 16
};

// Must equal the number of rows below. Extra rows do not compile, but missing ones would be
// zero-filled, and the lookup and the schema would then reach entries with a null name.
constexpr uint16_t kColumnCount = 14;

/* The schema in table order. */
const TgwColumnInfo kSchema[kColumnCount] = {
    {TGW_COLUMN_DOCUMENT, "DOC", 0, 0, 50, kColDoc},
    {XAM_VALUE_NUMBER, "Size", 4, 2, 50, kColSize},
    {XAM_VALUE_TEXT, "Mime-Type", 0, 0, 50, kColMimeType},
    {XAM_VALUE_TEXT, "Encoding", 0, 0, 50, kColEncoding},
    {XAM_VALUE_TEXT, "Language", 0x40, 0, 50, kColLanguage},
    {XAM_VALUE_DATE, "Modified", 4, 2, 50, kColModified},
    {XAM_VALUE_DATE, "Created", 4, 2, 50, kColCreated},
    {XAM_VALUE_TEXT, "Ext", 0, 0, 50, kColExt},
    {XAM_VALUE_TEXT, "HTTP_HEADERS", 0, 0, 50, kColHeaders},
    {XAM_VALUE_TEXT, "AUTH_COOKIE", 0, 0, 50, kColAuthCookie},
    {XAM_VALUE_TEXT, "_SECURITY", 0, 0, 50, kColSecurity},
    {XAM_VALUE_TEXT, "_Modified", 0, 0, 50, kColModifiedText},
    {XAM_VALUE_TEXT, "_Created", 0, 0, 50, kColCreatedText},
    {XAM_VALUE_TEXT, "tlang", 0x40, 0, 50, kColTlang},
};

/* The answer for a name that is not a readable column. */
const TgwColumnInfo kEmptyColumn = {0, nullptr, 0, 1, 0, 0};

// The text is not copied: the word is the stream's own pointer, valid until the stream is freed,
// and a null text gives 0.
uintptr_t textWord(const char *text) {
    return reinterpret_cast<uintptr_t>(text);
}

/* The value word of column id of stream. */
uintptr_t columnValue(uint32_t id, const TgwAppStream *stream) {
    // Session and configuration may both be missing; the date conversions then get a null gsv
    // instead of a dereference failing here.
    const TgwAppSession *session = stream->session;
    GsvRec *gsv = session != nullptr && session->config != nullptr ? session->config->gsv : nullptr;
    switch (id) {
        case kColSize:
            return stream->contentLength;
        case kColMimeType:
            return textWord(stream->mimeType);
        case kColEncoding:
            return textWord(stream->encoding);
        case kColLanguage:
        case kColTlang:
            return textWord(stream->language);
        case kColModified:
            // Converts the stream's date text at each read; the same text goes out unconverted as
            // "_Modified". A document without a date gives 0 and skips the conversion.
            return stream->modified != nullptr ? str2xamdate(gsv, stream->modified) : 0;
        case kColCreated:
            return stream->created != nullptr ? str2xamdate(gsv, stream->created) : 0;
        case kColExt:
            return textWord(stream->extension);
        case kColHeaders:
            return textWord(stream->replyHeaders);
        case kColAuthCookie:
            return textWord(stream->authCookie);
        /* A pointer to the 32-bit value; the zero word after it ends it for
         * a host that takes the column's text type at its word. */
        case kColSecurity:
            return reinterpret_cast<uintptr_t>(&stream->securityValue);
        case kColModifiedText:
            return textWord(stream->modified);
        case kColCreatedText:
            return textWord(stream->created);
        // Reached by kColDoc, which the lookup turns away before it asks for a value, and by an id
        // added to the table without a case here.
        default:
            return 0;
    }
}

}  // namespace

// Finds the name in kSchema, copies that row to the caller and takes the value from the stream.
// column and value are written on every path, so neither may be null; name and stream may be.
int16_t tgwHttpFieldLookup(const char *name, const TgwAppStream *stream, TgwColumnInfo *column,
                           uintptr_t *value) {
    /* From the last column to the first, as the host's own lookup runs. */
    const TgwColumnInfo *found = nullptr;
    // A null name skips the loop and ends as not found. The table's names differ even without
    // regard to case, so the direction does not change which row is found.
    for (int i = kColumnCount - 1; name != nullptr && i >= 0 && found == nullptr; i--)
        if (TosStrCaseCmp(kSchema[i].name, name) == 0) found = &kSchema[i];
    // "DOC" is in the schema a host sees, yet it is answered like an unknown name.
    if (found == nullptr || found->id == kColDoc || stream == nullptr) {
        *column = kEmptyColumn;
        *value = 0;
        return kXamBadArgument;
    }
    *column = *found;
    *value = columnValue(found->id, stream);
    // These three values are numbers held in the word itself, while the other columns hand out a
    // pointer. The mark goes on the caller's copy, since kSchema is shared and constant.
    if (found->id == kColSize || found->id == kColModified || found->id == kColCreated)
        column->form |= TGW_COLUMN_FORM_VALUE;
    return 0;
}

int16_t tgwHttpGetSchema(TgwAppSession *session, void **out) {
    *out = nullptr;
    int16_t status = kXamNoMemory;
    const TgwColumnInfo **columns = static_cast<const TgwColumnInfo **>(
        TosHeapAlloc(nullptr, kColumnCount * static_cast<int32_t>(sizeof(TgwColumnInfo *))));
    TgwSchemaRec *schema =
        columns != nullptr
            ? static_cast<TgwSchemaRec *>(TosHeapAlloc(nullptr, sizeof(TgwSchemaRec)))
            : nullptr;
    if (schema == nullptr) {
        TosHeapFree(nullptr, columns);
    } else {
        for (uint16_t i = 0; i < kColumnCount; i++)
            columns[i] = &kSchema[i];
        schema->size = sizeof(TgwSchemaRec);
        schema->version = XAM_VERSION;
        schema->session = session;
        schema->columnCount = kColumnCount;
        schema->columns = columns;
        *out = schema;
        status = 0;
    }
    return status;
}

void tgwHttpGetSchemaFree(TgwSchemaRec *schema) {
    if (schema == nullptr) return;
    TosHeapFree(nullptr, schema->columns);
    TosHeapFree(nullptr, schema);
}

int16_t tgwHttpDocFieldRead(TgwAppSession *session, XamUser *user,
                            const TgwDocFieldReadArg *argument, void **out) {
    *out = nullptr;
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpDocFieldRead (performing field mapping) ***");

    TgwStreamNewArg streamArg = {};
    streamArg.size = sizeof streamArg;
    streamArg.version = XAM_VERSION;
    streamArg.key = argument->key;
    streamArg.docSet = argument->docSet;
    streamArg.docId = argument->docId;
    streamArg.fieldValue = argument->fieldValue;
    TgwAppStream *stream = nullptr;
    const uint16_t n = argument->names != nullptr ? argument->fieldCount : 0;
    int16_t status = tgwHttpStreamNew(session, user, &streamArg, &stream, TGW_STREAM_FIELDS_ONLY);
    if (status == 0) {
        /* One allocation: the record, the value words, the column pointers,
         * the column records. */
        const size_t bytes =
            sizeof(TgwFieldReadResult) +
            n * (sizeof(uintptr_t) + sizeof(TgwColumnInfo *) + sizeof(TgwColumnInfo));
        TgwFieldReadResult *result =
            static_cast<TgwFieldReadResult *>(TosHeapAlloc(nullptr, static_cast<int32_t>(bytes)));
        if (result == nullptr) {
            tgwHttpStreamFree(stream, TGW_STREAM_FIELDS_ONLY);
            status = kXamNoMemory;
        } else {
            char *cursor = reinterpret_cast<char *>(result) + sizeof(TgwFieldReadResult);
            result->size = sizeof(TgwFieldReadResult);
            result->version = XAM_VERSION;
            result->session = session;
            result->one = 1;
            result->count = n;
            result->values = reinterpret_cast<uintptr_t *>(cursor);
            cursor += n * sizeof(uintptr_t);
            result->columns = reinterpret_cast<TgwColumnInfo **>(cursor);
            cursor += n * sizeof(TgwColumnInfo *);
            TgwColumnInfo *records = reinterpret_cast<TgwColumnInfo *>(cursor);
            for (uint16_t i = 0; i < n; i++) {
                result->columns[i] = &records[i];
                /* A null name is no column; the read as a whole goes on. */
                (void)tgwHttpFieldLookup(argument->names[i], stream, &records[i],
                                         &result->values[i]);
            }
            result->stream = stream;
            *out = result;
        }
    }
    return status;
}

void tgwHttpDocFieldReadFree(TgwFieldReadResult *result) {
    if (result == nullptr) return;
    tgwHttpStreamFree(static_cast<TgwAppStream *>(result->stream), TGW_STREAM_FIELDS_ONLY);
    TosHeapFree(nullptr, result);
}
