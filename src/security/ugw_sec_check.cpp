/* ugw_sec: the single-document access checks (see ugw_sec.h): one HEAD
 * request to the web server with the user's credentials and cookies, or the
 * foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. */
#define TGW_LOG_MODULE "ugw_sec"
#include "base/report.h"
#include "config/ugw_cfg.h"
#include "frame/ugw_drvr.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "toscore/tos.h"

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
