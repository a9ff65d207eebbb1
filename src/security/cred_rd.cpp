/* cred_rd: the login and cookie URL requests and the credential file (see
 * cred_rd.h). Every call makes and frees its own client or file handle, so
 * sign-ons may run on any threads at once. */
#define TGW_LOG_MODULE "cred_rd"
#include "security/cred_rd.h"

#include <stdio.h>

#include "base/tgwlog.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "toscore/tos.h"
#include "xam.h"

int16_t loginURL(const TgwHttpReposAppData *data, TSecCertificate *certificate, const char *url) {
    bool asked = false;
    return loginRequest(data, certificate, url, &asked);
}

int16_t loginRequest(const TgwHttpReposAppData *data, TSecCertificate *certificate, const char *url,
                     bool *asked) {
    *asked = false;
    if (data == nullptr || url == nullptr || url[0] == '\0') return 0;
    /* No session: credentials are sent only when the server asks. */
    TgwFetchSpec spec(TgwFetchFrom::kRepositoryData, url, certificate, true);
    spec.data = data;
    TgwUserFetch fetch;
    const int16_t status = fetch.Run(spec);
    *asked = fetch.challenged();
    if (status == 0) return 0;
    TGW_LOG(2, "Sign-on request not answered with a page: %s", fetch.why());
    return kXamFailed;
}

int32_t cred_reader(void *context, void *buffer, int32_t count) {
    if (context == nullptr || buffer == nullptr || count < 0) return -1;
    if (count == 0) return 0;
    FILE *file = static_cast<FILE *>(static_cast<TSecUnpackRq *>(context)->file);
    if (file == nullptr) return -1;
    return fread(buffer, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count) ? 0 : 1;
}

namespace {

/* Whether credential belongs to (moduleId, repositoryId): its first
 * repository item names that module (or moduleId is 0) and that repository
 * (or repositoryId is 0). */
bool matches(const TSecCredential *credential, uint16_t moduleId, uint32_t repositoryId) {
    for (uint32_t i = 0; i < credential->count; i++) {
        const TSecCredItem &item = credential->items[i];
        if (item.type != TSEC_ITEM_REPOSITORY) continue;
        const TgwHttpRepository *r = static_cast<const TgwHttpRepository *>(item.value);
        if (r == nullptr) return false;
        return (moduleId == 0 || moduleId == r->securityModuleId) &&
               (repositoryId == 0 || repositoryId == r->id);
    }
    return false;
}

}  // namespace

TSecCredential *GetCredential(const char *path, uint16_t moduleId, uint32_t repositoryId,
                              uint32_t flags) {
    if (path == nullptr) return nullptr;
    FILE *file = fopen(path, "r");
    if (file == nullptr) return nullptr;
    TSecUnpackRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    request.file = file;
    request.reader = cred_reader;
    const bool first = moduleId == 0 && repositoryId == 0 && flags == 0;
    TSecCredential *found = nullptr;
    for (;;) {
        TSecCredential *credential = nullptr;
        if (TSecUnpackCredential(&request, &credential, flags) != 0 || credential == nullptr) break;
        if (first || matches(credential, moduleId, repositoryId)) {
            found = credential;
            break;
        }
        if (TSecFreeCredential(credential) != 0) break;
    }
    fclose(file);
    return found;
}
