// SPDX-License-Identifier: Apache-2.0
/* cred_rd: the login and cookie URL requests and the credential file (see
 * cred_rd.h). Every call makes and frees its own client or file handle, so
 * sign-ons may run on any threads at once. */
#define TGW_LOG_MODULE "cred_rd"
#include "security/cred_rd.h"

#include <stdio.h>
#include <string.h>

#include "base/secret.h"
#include "base/tgwlog.h"
#include "config/ugw_url.h"
#include "cookies/chttpparser_parser.h"
#include "http/http_base.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_fetch.h"
#include "security/ugw_sec_form.h"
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
    TgwFetchRequest request(TgwFetchFrom::kRepositoryData, url, certificate, true);
    request.data = data;
    TgwUserFetch fetch;
    const int16_t status = fetch.Run(request);
    *asked = fetch.challenged();
    if (status == 0) return 0;
    TGW_LOG(2, "Sign-on request not answered with a page: %s", fetch.why());
    return kXamFailed;
}

namespace {

/* Whether the client's final URL is page (same origin and path; the query
 * does not count). */
bool endedAtPage(const char *page, const HttpClientRec *client) {
    if (page == nullptr || page[0] == '\0' || client->host == nullptr) return false;
    TgwUrl parts;
    return parts.Parse(page) && TgwSameOrigin(parts.parts(), *client, true);
}

/* Whether the user's store holds a cookie named name for the client's final
 * URL: the one the site sets when it lets the user in. */
bool storeHolds(const TgwHttpReposAppData *data, const TgwSecUser *object, const char *name,
                const HttpClientRec *client) {
    if (object->cookieStore == nullptr || client->host == nullptr) return false;
    CHTTPParser parser;
    if (parser.Init(nullptr, static_cast<CStringsTree *>(data->cookieStrings)) != 0) return false;
    char *line = nullptr;
    const char *path = client->cookiePath != nullptr ? client->cookiePath : "/";
    if (parser.GetCookieReqHeader(nullptr, client->host, path, object->cookieStore, &line,
                                  client->scheme == kHttpSchemeHttps ? 1 : 0) != 0 ||
        line == nullptr)
        return false;
    /* "Cookie: a=1; b=2": a name starts the value or follows "; ". */
    const size_t n = strlen(name);
    bool found = false;
    for (const char *p = strchr(line, ':'); p != nullptr && !found; p = strchr(p + 1, ';')) {
        const char *at = p + 1;
        while (*at == ' ')
            ++at;
        found = strncmp(at, name, n) == 0 && at[n] == '=';
    }
    http_free_secret(&line);
    return found;
}

}  // namespace

int16_t formLogin(const TgwHttpReposAppData *data, const TgwLoginForm *form,
                  TSecCertificate *certificate) {
    const TgwSecUser *object = TgwSecUserOf(certificate);
    if (data == nullptr || form == nullptr || object == nullptr || data->loginUrl == nullptr ||
        data->loginUrl[0] == '\0')
        return kXamFailed;
    const bool withPage = form->formUrl != nullptr && form->formUrl[0] != '\0';

    /* The form's page as the user, through the user's store: it may set the
     * session cookie the post must carry, and its hidden inputs hold the
     * site's anti-forgery token. */
    TgwLoginPage page;
    if (withPage) {
        TgwFetchRequest get(TgwFetchFrom::kRepositoryData, form->formUrl, certificate, false);
        get.data = data;
        TgwUserFetch fetch;
        if (fetch.Run(get) != 0) {
            TGW_LOG(2, "Login form page not fetched: %s", fetch.why());
            return kXamFailed;
        }
        const HttpClientRec *client = fetch.client();
        const growable_buffer *body = client->body;
        if (body == nullptr || body->data == nullptr ||
            page.Parse(body->data, static_cast<size_t>(body->length),
                       client->url != nullptr ? client->url : form->formUrl, data->loginUrl) != 0) {
            TGW_LOG(2, "%s", "No login form on the login form's page");
            return kXamFailed;
        }
    }

    char *body = nullptr;
    if (TgwFormBody(withPage ? &page : nullptr, form, object->userName, object->password, &body) !=
        0)
        return kXamFailed;
    /* The form goes to the login URL alone: the password reaches no other
     * origin, whatever action the page's form names. */
    TgwFetchRequest post(TgwFetchFrom::kRepositoryData, data->loginUrl, certificate, false);
    post.data = data;
    post.postBody = body;
    post.postLength = strlen(body);
    TgwUserFetch fetch;
    int16_t status = fetch.Run(post);
    TgwFormBodyFree(body);
    if (status != 0) {
        TGW_LOG(2, "Login form refused: %s", fetch.why());
        return kXamFailed;
    }
    /* A site that takes the form sends the user on; one that refuses it
     * shows the form again. */
    const HttpClientRec *client = fetch.client();
    if (endedAtPage(data->loginUrl, client) || endedAtPage(form->formUrl, client)) {
        TGW_LOG(2, "%s", "Login form refused: the site showed the login page again");
        return kXamFailed;
    }
    if (form->successCookie != nullptr && form->successCookie[0] != '\0' &&
        !storeHolds(data, object, form->successCookie, client)) {
        TGW_LOG(2, "Login form refused: no cookie %s was set", form->successCookie);
        return kXamFailed;
    }
    return 0;
}

// context is the unpack request itself, not the FILE; GetCredential puts the open file into its
// file field.
int32_t cred_reader(void *context, void *buffer, int32_t count) {
    if (context == nullptr || buffer == nullptr || count < 0) return -1;
    if (count == 0) return 0;
    FILE *file = static_cast<FILE *>(static_cast<TSecUnpackRq *>(context)->file);
    if (file == nullptr) return -1;
    // With 16 bytes wanted and 10 left, fread returns 10 and the result is 1. End of file and a
    // read error look the same to the caller.
    return fread(buffer, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count) ? 0 : 1;
}

namespace {

/* Whether credential belongs to (moduleId, repositoryId): its first
 * repository item names that module (or moduleId is 0) and that repository
 * (or repositoryId is 0). */
bool matches(const TSecCredential *credential, uint16_t moduleId, uint32_t repositoryId) {
    // The first repository item decides; later ones are not looked at. With moduleId 57332 and
    // repositoryId 0, each repository of module 57332 matches.
    for (uint32_t i = 0; i < credential->count; i++) {
        const TSecCredItem &item = credential->items[i];
        if (item.type != TSEC_ITEM_REPOSITORY) continue;
        const TgwHttpRepository *r = static_cast<const TgwHttpRepository *>(item.value);
        if (r == nullptr) return false;
        return (moduleId == 0 || moduleId == r->securityModuleId) &&
               (repositoryId == 0 || repositoryId == r->id);
    }
    // A credential without a repository item fails even when both ids are 0.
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
    // Non-zero flags alone turn this shortcut off, so with both ids 0 a credential must still
    // carry a repository item with a record.
    const bool first = moduleId == 0 && repositoryId == 0 && flags == 0;
    TSecCredential *found = nullptr;
    // Each pass reads on from where the file stands. There is no end-of-file test: the search
    // stops when unpacking fails or yields no credential.
    for (;;) {
        TSecCredential *credential = nullptr;
        if (TSecUnpackCredential(&request, &credential, flags) != 0 || credential == nullptr) break;
        if (first || matches(credential, moduleId, repositoryId)) {
            found = credential;
            break;
        }
        // A credential that does not match is released before the next is read; if that fails, the
        // search ends with found still null.
        if (TSecFreeCredential(credential) != 0) break;
    }
    fclose(file);
    return found;
}
