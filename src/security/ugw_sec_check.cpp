/* ugw_sec: the single-document access checks and the per-document policy of
 * the result-set check and DocExist (see ugw_sec.h): the document's security
 * mode decides between no check, one HEAD request to the web server with the
 * user's credentials and cookies, an answer of the user's access cache, and
 * the foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. */
#define TGW_LOG_MODULE "ugw_sec"
#include "base/report.h"
#include "base/secret.h"
#include "config/ugw_cfg.h"
#include "config/ugw_doc.h"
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

namespace {

/* The HEAD request of one document to its web server as the user (see
 * httpAccessCheck2); parts is the URL already split, or null. */
int16_t askServer(const TgwAppSession *session, const TgwHttpRepository *repository,
                  TSecCertificate *certificate, const char *url, const HttpClientRec *parts) {
    if (session == nullptr) return kXamBadArgument;
    TgwFetchSpec spec(TgwFetchFrom::kSession, url, certificate, true);
    spec.session = session;
    spec.parts = parts;
    TgwFetchLoginPages(&spec, repository);
    /* A cookie credential goes with the question as it goes with the
     * document: the server must see the same user on both. */
    char *header = nullptr;
    const int16_t built = TgwSecExtraHeader(certificate, nullptr, &header);
    if (built == kXamNoMemory) return kXamFailed;
    spec.extraHeader = header;
    int16_t status;
    {
        TgwUserFetch fetch;
        status = fetch.Run(spec);
        if (status != 0) TGW_TRACE(session->context, "Access not granted: %s", fetch.why());
    }
    tgw_wipe_text(header);
    TosHeapFree(nullptr, header);
    /* Only the server's answer is kXamAccessRefused; no memory is a failure. */
    return status == kXamNoMemory ? static_cast<int16_t>(kXamFailed) : status;
}

}  // namespace

int16_t httpAccessCheck2(const TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url) {
    return askServer(session, repository, certificate, url, nullptr);
}

int16_t httpCheckDocAccess(const TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url) {
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, module, certificate, url);
    return httpAccessCheck2(session, repository, certificate, url);
}

int16_t TgwSecCheckDocument(const TgwAppSession *session, const TgwDocRecord &doc) {
    const TgwHttpRepository *repository = doc.repository();
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, doc.module(), doc.certificate(), doc.url());
    return askServer(session, repository, doc.certificate(), doc.url(), doc.parts());
}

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
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, key); /* without a cache key the server is asked */
    const TgwHttpRepository *repository = doc.repository();
    if (repository == nullptr) return true;
    const uint16_t moduleId = doc.moduleId();
    if (moduleId == 0) return true;
    /* The gateway's own repositories are always asked of their web server:
     * a missing or renumbered module in the host only means that there are
     * no credentials to send. A foreign module that the host does not have
     * cannot be asked. */
    const TSecAuthModule *module = doc.module();
    if (moduleId != TGW_HTTP_SECURITY_MODULE_ID &&
        (module == nullptr || module->checkAccess == nullptr)) {
        if (!*warned)
            TGW_WARNING(session->context,
                        "Security module %u of repository \"%s\" is not available: its "
                        "documents pass unchecked",
                        static_cast<unsigned>(moduleId),
                        repository->name != nullptr ? repository->name : "");
        *warned = true;
        return true;
    }

    switch (doc.mode()) {
        case TGW_SECMODE_DOCUMENT:
            return TgwSecCheckDocument(session, doc) == 0;
        case TGW_SECMODE_NONE:
            return true;
        case TGW_SECMODE_WEBSERVER:
        case TGW_SECMODE_DIRECTORY:
        case TGW_SECMODE_REALM: {
            const TgwSecUser *object = TgwSecUserOf(doc.certificate());
            CMemoryCache *cache = object != nullptr ? object->accessCache : nullptr;
            if (cache != nullptr) {
                const int16_t known = cache->Lookup(session->context, doc.cacheKey());
                if (known == kCacheGranted) return true;
                if (known == kCacheDenied) return false;
            }
            const int16_t status = TgwSecCheckDocument(session, doc);
            /* Only the server's own answer is kept: a failed request asks again. */
            if (cache != nullptr && (status == 0 || status == kXamAccessRefused))
                (void)cache->Record(session->context, doc.cacheKey(), status == 0 ? 1 : 0);
            return status == 0;
        }
        default:
            TGW_ERROR(session->context, "Unknown Security Mode");
            return false;
    }
}

int16_t tgwHttpDocExists(const TgwAppSession *session, XamUser *user, const char *key) {
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, key);
    return TgwSecCheckDocument(session, doc);
}
