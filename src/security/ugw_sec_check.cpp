/* ugw_sec: the single-document access checks and the per-document policy of
 * the result-set check and DocExist (see ugw_sec.h): the document's security
 * mode decides between no check, one HEAD request to the web server with the
 * user's credentials and cookies, an answer of the user's access cache, and
 * the foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. */
#define TGW_LOG_MODULE "ugw_sec"
#include "base/report.h"
#include "config/ugw_cfg.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "security/chttpparser_cache.h"
#include "config/ugw_session.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "toscore/tos.h"
#include "xam_user.h"

int16_t httpModuleCheckAccess(const TgwHttpRepository *, const TSecAuthModule *module,
                              TSecCertificate *certificate, const char *url) {
    if (module == nullptr || module->checkAccess == nullptr) return 0;
    const char *urls[1] = {url};
    TSecAcObject object = {};
    object.type = 1;
    object.count = 1;
    object.reference = urls;
    uint8_t result = 0;
    int16_t status = module->checkAccess(certificate, &object, &result);
    if (status != 0) return status;
    return result != 0 ? 0 : kXamAccessRefused;
}

int16_t httpAccessCheck2(const TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url) {
    if (session == nullptr) return kXamBadArgument;
    TgwFetchSpec spec;
    spec.url = url;
    spec.certificate = certificate;
    spec.from = TgwFetchFrom::kSession;
    spec.session = session;
    spec.head = true;
    if (repository != nullptr && repository->appData != nullptr)
        spec.loginUrl = static_cast<const TgwHttpReposAppData *>(repository->appData)->loginUrl;
    TgwUserFetch fetch;
    const int16_t status = fetch.Run(spec);
    if (status != 0) TGW_TRACE(session->context, "Access not granted: %s", fetch.why());
    return status;
}

int16_t httpCheckDocAccess(const TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url) {
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, module, certificate, url);
    return httpAccessCheck2(session, repository, certificate, url);
}

namespace {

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

}  // namespace

/* Lets the access cache of every repository the user holds a security
 * object for forget its answers when its time-out has passed. */
void TgwSecRefreshCaches(const TgwAppSession *session, XamUser *user) {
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
bool TgwSecDocumentPasses(const TgwAppSession *session, XamUser *user, const char *key,
                          bool *warned) {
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

int16_t tgwHttpDocExists(const TgwAppSession *session, XamUser *user, const char *key) {
    TgwHttpRepository *repository = nullptr;
    const TSecAuthModule *module = nullptr;
    TSecCertificate *certificate = nullptr;
    if (GetRepository(session, nullptr, key, &repository) != 0) repository = nullptr;
    if (repository != nullptr && repository->securityModuleId != 0)
        module = TSecModuleFromId(repository->securityModuleId);
    /* A failed lookup leaves the check without credentials. */
    if (module != nullptr && GetUserCertificate(session, user, key, repository, &certificate) != 0)
        certificate = nullptr;
    return httpCheckDocAccess(session, repository, module, certificate, key);
}
