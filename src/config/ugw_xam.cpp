// SPDX-License-Identifier: Apache-2.0
/* ugw_xam: certificates, collection records and dates from the host kit
 * (see ugw_xam.h). */
#define TGW_LOG_MODULE "ugw_xam"
#include "config/ugw_xam.h"

#include <string.h>

#include "config/ugw_util.h"
#include "config/ugw_session.h"
#include "toscore/tos.h"

namespace {

/* *repository as given, or when null the repository of url (GetRepository):
 * 0, with *repository null when no repository matches; else the lookup's
 * failure status. */
int16_t resolveRepository(const TgwAppSession *session, const char *url,
                          const TgwHttpRepository **repository) {
    if (*repository != nullptr) return 0;
    TgwHttpRepository *found = nullptr;
    int16_t status = GetRepository(session, nullptr, url, &found);
    if (status == 0) *repository = found;
    return status;
}

}  // namespace

int16_t GetUserCertificate(const TgwAppSession *session, XamUser *user, const char *url,
                           const TgwHttpRepository *repository, TSecCertificate **out) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    int16_t status = resolveRepository(session, url, &repository);
    if (status != 0) return status;
    if (repository == nullptr || repository->securityModuleId == 0 ||
        TSecModuleFromId(repository->securityModuleId) == nullptr)
        return 0;
    return TgwFindCertificate(user, repository, out);
}

int16_t TgwFindCertificate(XamUser *user, const TgwHttpRepository *repository,
                           TSecCertificate **out) {
    *out = nullptr;
    XamCertRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    request.moduleId = repository->securityModuleId;
    request.repositoryId = repository->id;
    return XamUserFindCertificate(user, &request, out);
}

int16_t GetUserCert(const TgwAppSession *session, XamUser *user, const char *url,
                    const TgwHttpRepository *repository, void **out) {
    if (out == nullptr) return kXamBadArgument;
    *out = nullptr;
    int16_t status = resolveRepository(session, url, &repository);
    if (status != 0 || repository == nullptr) return status;
    TSecCertificate *certificate = nullptr;
    status = GetUserCertificate(session, user, url, repository, &certificate);
    if (status != 0 || certificate == nullptr) return status;
    /* Only the gateway's own module keeps the user's security object there. */
    if (repository->securityModuleId == TGW_HTTP_SECURITY_MODULE_ID) *out = certificate->payload;
    return 0;
}

int16_t TCollectionNew(const TgwAppSession *, TCollectionRec **out, void *handle) {
    if (out == nullptr) return kXamBadArgument;
    *out = static_cast<TCollectionRec *>(TosHeapAlloc(nullptr, sizeof(TCollectionRec)));
    if (*out == nullptr) return kXamNoMemory;
    (*out)->valid = 1;
    (*out)->handle = handle;
    return 0;
}

void TCollectionFree(const TgwAppSession *session, TCollectionRec **record) {
    if (record == nullptr || *record == nullptr) return;
    // The info goes first, since the record holds the pointer to it. The session's release
    // function takes precedence over the owner's, as the session's function does when
    // TCollectionGetInfo fetches, so both calls should get the same session.
    if (XamCollInfo *info = (*record)->info) {
        if (session != nullptr && session->collGetInfoFree != nullptr)
            reinterpret_cast<XamCollGetInfoFreeFunc>(session->collGetInfoFree)(info);
        else if (info->owner != nullptr && info->owner->funcs != nullptr &&
                 info->owner->funcs->release != nullptr)
            info->owner->funcs->release(info);
    }
    TosHeapFree(nullptr, *record);
    *record = nullptr;
}

int16_t TCollectionGetInfo(const TgwAppSession *session, TCollectionRec *record) {
    if (record == nullptr) return kXamBadArgument;
    // The info is fetched once and kept in the record; later calls return 0 at once. A record
    // without a handle also gives 0 but has no info, so callers must test info themselves.
    if (record->handle == nullptr || record->info != nullptr) return 0;
    if (record->valid == 0) return kXamBadArgument;
    XamCollInfoRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    XamCollection *handle = static_cast<XamCollection *>(record->handle);
    if (session != nullptr && session->collGetInfo != nullptr)
        return reinterpret_cast<XamCollGetInfoFunc>(session->collGetInfo)(handle, &request,
                                                                          &record->info);
    if (handle->funcs == nullptr || handle->funcs->collectionInfo == nullptr) return kXamFailed;
    return handle->funcs->collectionInfo(handle, &request, &record->info);
}

int16_t TCollectionGetPath(const TgwAppSession *session, TCollectionRec *record, char *out) {
    if (record == nullptr || out == nullptr) return kXamBadArgument;
    // Only a negative status stops here. A positive one is passed on to the caller after the path
    // has been filled in.
    int16_t status = TCollectionGetInfo(session, record);
    if (status < 0) return status;
    out[0] = '\0';
    // Without info or a directory, out stays empty while the status may still be 0. The copy is
    // bounded by TGW_COLLECTION_PATH_SIZE, so out must have that much room.
    if (record->info != nullptr && record->info->directory != nullptr)
        TosStrNCpy(out, record->info->directory, TGW_COLLECTION_PATH_SIZE);
    return status;
}

int16_t TgwIndexRead(uintptr_t docSet, uint32_t firstDoc, uint32_t docCount, uint32_t kind,
                     XamUser *user, const char *const *names, uint16_t count,
                     XamDocSetReadResult **out) {
    *out = nullptr;
    XamDocSetReadRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    request.docSet = docSet;
    request.firstDoc = firstDoc;
    request.docCount = docCount;
    request.kind = kind;
    request.maxValueLength = 32000;
    request.fieldCount = count;
    request.fieldNames = names;
    request.user = user;
    int16_t status = XamDocSetRead(&request, out);
    if (status != 0) {
        XamDocSetReadFree(*out);
        *out = nullptr;
    }
    return status;
}

int16_t TgwIndexReadFields(uintptr_t docSet, uint32_t docId, XamUser *user,
                           const char *const *names, uint16_t count, XamDocSetReadResult **out) {
    return TgwIndexRead(docSet, docId, 1, 11, user, names, count, out);
}

const char *TgwIndexValue(const XamDocSetReadResult *result, uint32_t index) {
    // A result with 3 fields accepts indexes 0 to 2. The text returned belongs to the result and
    // must not be used after that is freed.
    if (result == nullptr || result->values == nullptr || result->docCount == 0 ||
        index >= result->fieldCount)
        return nullptr;
    return result->values[index];
}

uint32_t str2xamdate(GsvRec *gsv, const char *text) {
    uint32_t date = 0;
    // Null text and text that cannot be imported both give 0, so callers cannot tell the two
    // apart. The constant is returned on failure, whatever the import left in date.
    if (text == nullptr || TDATE_import(gsv, text, &date) != 0) return 0;
    return date;
}
