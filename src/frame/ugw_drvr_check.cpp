/* ugw_drvr: the result-set check. For each document of a result set the
 * host asks whether the user may see it; the answer is a bit of the host's
 * bitmap. A document of a repository of the HTTP security module is asked
 * of its web server with the user's credentials, per document or through
 * the user's access cache per web server or directory; a document of a
 * repository of another module is asked of that module. */
#define TGW_LOG_MODULE "ugw_drvr"
#include "base/report.h"
#include "config/ugw_cfg.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "security/chttpparser_cache.h"
#include "security/ugw_sec.h"
#include "xam_args.h"
#include "xam_user.h"

namespace {

const char *const kKeyField[1] = {"XamTgwKey"};

/* The security mode of a repository: its own for a repository of the HTTP
 * security module with repository data, else DOCUMENT (which hands a foreign
 * repository to its module). */
int32_t modeOf(const TgwHttpRepository *repository) {
    if (repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID ||
        repository->appData == nullptr)
        return TGW_SECMODE_DOCUMENT;
    return static_cast<int32_t>(
        static_cast<const TgwHttpReposAppData *>(repository->appData)->mode);
}

/* The user's certificate for repository, or null when the user holds none
 * (or there is no user). */
TSecCertificate *certificateOf(XamUser *user, const TgwHttpRepository *repository) {
    if (user == nullptr) return nullptr;
    XamCertRq request = {};
    request.size = sizeof request;
    request.version = XAM_VERSION;
    request.moduleId = repository->securityModuleId;
    request.repositoryId = repository->id;
    TSecCertificate *certificate = nullptr;
    if (XamUserFindCertificate(user, &request, &certificate) != 0) return nullptr;
    return certificate;
}

/* Lets the access cache of every repository the user holds a security
 * object for forget its answers when its time-out has passed. */
void refreshCaches(const TgwAppSession *session, XamUser *user) {
    const TgwHttpConfig *config = session->config;
    if (user == nullptr || config == nullptr || config->repositories == nullptr) return;
    for (uint16_t i = 0; i < config->repositoryCount; i++) {
        TSecCertificate *certificate = nullptr;
        if (GetUserCertificate(session, user, nullptr, config->repositories[i], &certificate) != 0)
            continue;
        const TgwSecUser *object = TgwSecUserOf(certificate);
        if (object != nullptr && object->accessCache != nullptr)
            (void)object->accessCache->CheckTimeout(session->context);
    }
}

/* One document of the set: whether the user may see the document of key.
 * warned carries the warning about a foreign module the host does not
 * have, sent once per result set. */
bool documentPasses(const TgwAppSession *session, XamUser *user, const char *key, bool *warned) {
    if (key == nullptr) return false;
    TgwHttpRepository *repository = nullptr;
    if (GetRepository(session, nullptr, key, &repository) != 0 || repository == nullptr)
        return true;
    const uint16_t moduleId = repository->securityModuleId;
    if (moduleId == 0) return true;

    const TSecAuthModule *module = TSecModuleFromId(moduleId);
    TSecCertificate *certificate = nullptr;
    if (moduleId == TGW_HTTP_SECURITY_MODULE_ID) {
        /* The gateway's own repositories are always asked of their web
         * server: a missing or renumbered module in the host only means
         * that there are no credentials to send. */
        if (module != nullptr) certificate = certificateOf(user, repository);
    } else {
        /* A foreign module that the host does not have cannot be asked. */
        if (module == nullptr || module->checkAccess == nullptr) {
            if (!*warned)
                TGW_WARNING(session->context,
                            "Security module %u of repository \"%s\" is not available: its "
                            "documents pass unchecked",
                            static_cast<unsigned>(moduleId),
                            repository->name != nullptr ? repository->name : "");
            *warned = true;
            return true;
        }
        certificate = certificateOf(user, repository);
    }

    const int32_t mode = modeOf(repository);
    switch (mode) {
        case TGW_SECMODE_DOCUMENT:
            return httpCheckDocAccess(session, repository, module, certificate, key) == 0;
        case TGW_SECMODE_NONE:
            return true;
        case TGW_SECMODE_WEBSERVER:
        case TGW_SECMODE_DIRECTORY:
        case TGW_SECMODE_REALM: {
            const TgwSecUser *object = TgwSecUserOf(certificate);
            CMemoryCache *cache = object != nullptr ? object->accessCache : nullptr;
            if (cache != nullptr) {
                const int16_t known = cache->HasAccess(session->context, mode, key);
                if (known == kCacheGranted) return true;
                if (known == kCacheDenied) return false;
            }
            const int16_t status =
                httpCheckDocAccess(session, repository, module, certificate, key);
            /* Only the server's own answer is kept: a failed request asks again. */
            if (cache != nullptr && (status == 0 || status == kXamAccessRefused))
                (void)cache->AddEntry(session->context, mode, key, status == 0 ? 1 : 0);
            return status == 0;
        }
        default:
            TGW_ERROR(session->context, "Unknown Security Mode");
            return false;
    }
}

}  // namespace

int16_t TgwHttpSecurityCheckDocs(void *sessionWord, void *userWord, void *argumentWord) {
    const TgwAppSession *session = static_cast<const TgwAppSession *>(sessionWord);
    const TgwSecurityCheckDocsArg *argument =
        static_cast<const TgwSecurityCheckDocsArg *>(argumentWord);
    if (session == nullptr || argument == nullptr) return kXamBadArgument;
    XamUser *user = static_cast<XamUser *>(userWord);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 1, argument, nullptr, session->callStatus);
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpSecurityCheckDocs (filter documents according to user access) ***");

    int16_t status = 0;
    const uint32_t count = argument->docCount;
    XamDocSetReadResult *result = nullptr;
    if (count == 0) goto out;
    if (argument->bitmap == nullptr) {
        status = kXamBadArgument;
        goto out;
    }
    if (session->filterMode != 0) {
        for (uint32_t i = 0; i < (count + 7) / 8; i++)
            argument->bitmap[i] = 0xFF;
        goto out;
    }

    {
        XamDocSetReadRq request = {};
        request.size = sizeof request;
        request.version = XAM_VERSION;
        request.docSet = argument->docSet;
        request.firstDoc = 0;
        request.docCount = count;
        request.kind = 0;
        request.maxValueLength = 32000;
        request.fieldCount = 1;
        request.fieldNames = kKeyField;
        request.user = user;
        status = XamDocSetRead(&request, &result);
        if (status != 0) goto out;
        if (result == nullptr || result->values == nullptr) {
            status = kXamRefused;
            goto out;
        }
    }

    refreshCaches(session, user);
    {
        bool warned = false;
        uint32_t passed = 0;
        /* The index may answer fewer documents than asked for: those beyond
         * its answer have no key and do not pass. */
        const uint32_t read = result->fieldCount != 0 ? result->docCount : 0;
        for (uint32_t i = 0; i < count; i++) {
            const char *key = i < read ? result->values[i * result->fieldCount] : nullptr;
            if (documentPasses(session, user, key, &warned)) {
                argument->bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
                passed++;
                if (argument->limit != 0 && passed >= argument->limit) break;
            }
        }
    }

out:
    (void)XamDocSetReadFree(result);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 0, nullptr, nullptr, session->callStatus);
    return status;
}
