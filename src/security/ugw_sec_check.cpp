/* ugw_sec: the single-document access checks (see ugw_sec.h): one HEAD
 * request to the web server with the user's credentials and cookies, or the
 * foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. */
#define TGW_LOG_MODULE "ugw_sec"
#include <string.h>

#include <new>

#include "base/report.h"
#include "config/ugw_cfg.h"
#include "config/ugw_util.h"
#include "cookies/chttpparser_parser.h"
#include "frame/ugw_drvr.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_url.h"
#include "tgwhttp/service.h"
#include "toscore/tos.h"

namespace {

/* Whether the client, after its redirects, ended at the repository's login
 * page: a site with a login form sends unauthenticated users there, and
 * that answer must not count as access. */
bool endedAtLogin(const TgwHttpRepository *repository, const HttpClientRec *client) {
    if (repository == nullptr || repository->appData == nullptr || client->firstUrl == nullptr)
        return false;
    const char *login = static_cast<const TgwHttpReposAppData *>(repository->appData)->loginUrl;
    if (login == nullptr || login[0] == '\0') return false;
    SecUrl page;
    return page.Parse(login) && SecSameOrigin(page.parts(), *client, true);
}

}  // namespace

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
    const TgwSecUser *object = TgwSecUserOf(certificate);
    const TgwHttpConfig *config = session->config;

    /* The credentials are for the server of url alone. */
    SecUrl target;
    TgwSecAuthContext auth = {};
    auth.certificate = certificate;
    if (target.Parse(url)) {
        auth.host = target.parts().host;
        auth.port = target.parts().port;
    }

    HttpClientOptions options = {};
    TgwClientOptionsFromConfig(session, &options);
    char *header = TgwHeaderLines(config != nullptr ? config->extraHeader : nullptr);
    options.extraHeaders = header;
    options.authFunc = secThcAuthFunc;
    options.authArg = &auth;

    HttpClientRec *client = nullptr;
    if (HttpClientNew(&options, &client) != HttpErrNone) {
        TosHeapFree(nullptr, header);
        return kXamFailed;
    }
    HttpError result = HttpErrNoMemory;
    if (object != nullptr && object->cookieStore != nullptr) {
        /* A parser of this check's own: a parser's work buffer serves one
         * request at a time, and this user's cookies go to this user's store. */
        CHTTPParser *parser = new (std::nothrow) CHTTPParser();
        CStringsTree *strings =
            session->cookieParser != nullptr ? session->cookieParser->m_strings : nullptr;
        if (parser != nullptr && parser->Init(session->context, strings) == 0)
            result = HttpDocExists2(url, client, session->context, object->cookieStore, parser);
        delete parser;
    } else {
        result = HttpDocExists(url, client);
    }

    const bool answered = TgwSecReplyAnswered(client);
    int16_t status = kXamFailed;
    if (result == HttpErrNone && answered)
        status = endedAtLogin(repository, client) ? kXamAccessRefused : 0;
    else if (result == HttpErrAuthFailed)
        status = kXamAccessRefused;
    (void)HttpClientFree(&client);
    TosHeapFree(nullptr, header);
    return status;
}

int16_t httpCheckDocAccess(const TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url) {
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, module, certificate, url);
    return httpAccessCheck2(session, repository, certificate, url);
}
