// SPDX-License-Identifier: Apache-2.0
/* ugw_cfg: the configuration writer. It builds a fresh keyword tree from a
 * TgwHttpConfig holding every setting the reader keeps: the repositories
 * (name, module id, URL patterns, login URL, login form, module data and their cookies,
 * redirect and security blocks), the proxy with its credentials and no-proxy
 * hosts, and the top-level settings and security block. It has the host's
 * configuration database print the tree with the reader's keyword table and
 * puts the text in place through a temporary file in the same directory, so
 * the old file stays whole until the new one is complete. Reading the
 * written file gives the same configuration. */
#define TGW_LOG_MODULE "ugw_cfg"
#include <stdlib.h>
#include <sys/stat.h>

#include "base/tgwlog.h"
#include "config/ugw_cfg.h"

namespace {

/* Adds keyword text/id under parent with the given arguments; null when any
 * database call fails. */
CDB_KW *addKeyword(GsvRec *gsv, CDB *db, CDB_KW *parent, const char *text, int32_t id, int32_t argc,
                   const intptr_t *argv) {
    CDB_KW *kw = CDB_add_childkw(gsv, db, parent, 0, text, id);
    if (kw == nullptr) return nullptr;
    if (CDB_set_argct(gsv, db, kw, argc + 1) != 0) return nullptr;
    for (int32_t i = 0; i < argc; i++)
        if (CDB_set_argval(gsv, db, kw, i + 1, argv[i]) != 0) return nullptr;
    return kw;
}

intptr_t textArg(const char *text) {
    return reinterpret_cast<intptr_t>(text);
}

/* The tree being built and the configuration it comes from. */
struct Writer {
    GsvRec *gsv;
    CDB *db;
    const TgwHttpConfig *config;

    /* A keyword with one argument (a text as textArg, a number, or a
     * choice's value). */
    bool one(CDB_KW *parent, const char *text, int32_t id, intptr_t value) {
        return addKeyword(gsv, db, parent, text, id, 1, &value) != nullptr;
    }
    /* A block keyword without arguments; null when a call fails. */
    CDB_KW *block(CDB_KW *parent, const char *text, int32_t id) {
        return addKeyword(gsv, db, parent, text, id, 0, nullptr);
    }
};

/* The `cookieUrlFile` value behind a repository's cookie URLs. The record
 * keeps the file's lines, not its name; the name is in the configuration's
 * own database when the configuration was read: in the repository's
 * `cookies` block, else in the top-level one. The repository's keyword is
 * the one whose first pattern is the record's (the record's texts point
 * into the database). Null when there is none. */
const char *cookieUrlFile(const Writer &w, const TgwHttpRepository *repo) {
    if (w.config->db == nullptr || repo->urls == nullptr || repo->urls[0] == nullptr)
        return nullptr;
    CDB_KW *root = CDB_get_rootkw(w.gsv, w.config->db);
    CDB_KW *own = nullptr;
    const int32_t n = CDB_get_childct(w.gsv, root, kKwRepository);
    for (int32_t i = 0; own == nullptr && i < n; i++) {
        CDB_KW *kw = CDB_get_childkw(w.gsv, root, kKwRepository, i);
        const int32_t urls = CDB_get_childct(w.gsv, kw, kKwUrl);
        for (int32_t u = 0; u < urls; u++) {
            const intptr_t text = CDB_get_argval(w.gsv, CDB_get_childkw(w.gsv, kw, kKwUrl, u), 1);
            if (text == 0) continue;
            if (text == textArg(repo->urls[0])) own = kw;
            break;
        }
    }
    if (own == nullptr) return nullptr;
    CDB_KW *cookies = CDB_get_childkw(w.gsv, own, kKwCookies, 0);
    if (cookies == nullptr) cookies = CDB_get_childkw(w.gsv, root, kKwCookies, 0);
    CDB_KW *file =
        cookies != nullptr ? CDB_get_childkw(w.gsv, cookies, kKwCookieUrlFile, 0) : nullptr;
    return file != nullptr ? reinterpret_cast<const char *>(CDB_get_argval(w.gsv, file, 1))
                           : nullptr;
}

/* ---- The parts of a repository block ---- */

/* Each adds its keywords under the repository's block in the order the file
 * shows them; false when a database call fails. A setting that the record
 * holds at the reader's default (or not at all) writes nothing. */
using RepositoryPart = bool (*)(Writer &w, CDB_KW *block, const TgwHttpRepository *repo);

bool addModuleAndUrls(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    if (!w.one(block, kwstr_securityModuleId, kKwSecurityModuleId, repo->securityModuleId))
        return false;
    for (char **url = repo->urls; *url != nullptr; url++)
        if (!w.one(block, kwstr_url, kKwUrl, textArg(*url))) return false;
    return true;
}

/* The file holds one login URL per repository (the keyword may not repeat). */
bool addLoginUrl(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    if (repo->loginUrls == nullptr || repo->loginUrls[0] == nullptr) return true;
    return w.one(block, kwstr_loginURL, kKwLoginUrl, textArg(repo->loginUrls[0]));
}

bool addModuleData(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    for (char **pair = repo->moduleData; pair != nullptr && pair[0] != nullptr; pair += 2) {
        const intptr_t args[2] = {textArg(pair[0]), textArg(pair[1] != nullptr ? pair[1] : "")};
        if (addKeyword(w.gsv, w.db, block, kwstr_moduleData, kKwModuleData, 2, args) == nullptr)
            return false;
    }
    return true;
}

/* The repository's cookie settings, which the reader took from its own block
 * or the top-level one: written into its own block, so that they read back
 * the same without a top-level block. */
bool addCookies(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    const CookieConfig *c = repo->cookies;
    const char *file = c != nullptr ? cookieUrlFile(w, repo) : nullptr;
    if (c == nullptr || (c->cookieHeadersOnly == 1 && c->useCookies == 1 && file == nullptr))
        return true;
    CDB_KW *cookies = w.block(block, kwstr_cookies, kKwCookies);
    return cookies != nullptr &&
           w.one(cookies, kwstr_cookieheadersonly, kKwCookieHeadersOnly,
                 c->cookieHeadersOnly != 0) &&
           w.one(cookies, kwstr_useCookies, kKwUseCookies, c->useCookies != 0) &&
           (file == nullptr ||
            w.one(cookies, kwstr_cookieUrlFile, kKwCookieUrlFile, textArg(file)));
}

bool addRedirect(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    if (repo->redirect == nullptr) return true;
    CDB_KW *redirect = w.block(block, kwstr_redirect, kKwRedirect);
    return redirect != nullptr && w.one(redirect, kwstr_redirectheadersonly, kKwRedirectHeadersOnly,
                                        repo->redirect->redirectHeadersOnly != 0);
}

/* A security block: its mode, cache time-out and CGI rule, and with
 * preauthentication (the top level) that setting too; a repository's own
 * preauthentication setting is not read, so it is not written. A record
 * of a mode the file cannot name fails the build. */
bool addSecurityBlock(Writer &w, CDB_KW *parent, const SecurityConfig *s, bool preauthentication) {
    CDB_KW *security = w.block(parent, kwstr_security, kKwSecurity);
    return security != nullptr && w.one(security, kwstr_mode, kKwMode, s->mode) &&
           w.one(security, kwstr_cachetimeout, kKwCacheTimeout, s->cacheTimeout) &&
           w.one(security, kwstr_cacheCgiUrl, kKwCacheCgiUrl, s->cacheCgiUrl != 0) &&
           (!preauthentication || w.one(security, kwstr_usePreauthentication,
                                        kKwUsePreauthentication, s->usePreauthentication != 0)) &&
           /* Checks one document at a time unless the file says otherwise. */
           (!preauthentication || s->concurrency <= 1 ||
            w.one(security, kwstr_concurrency, kKwConcurrency, s->concurrency)) &&
           /* A fresh connection per request unless the file says otherwise. */
           (!preauthentication || s->keepAlive == 0 ||
            w.one(security, kwstr_keepAlive, kKwKeepAlive, true));
}

bool addSecurity(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    return repo->security == nullptr || addSecurityBlock(w, block, repo->security, false);
}

/* The repository's `loginForm` block with its settings in the reader's order. */
bool addLoginForm(Writer &w, CDB_KW *block, const TgwHttpRepository *repo) {
    const TgwLoginForm *form = repo->loginForm;
    if (form == nullptr) return true;
    CDB_KW *kw = w.block(block, kwstr_loginForm, kKwLoginForm);
    auto text = [&](const char *keyword, int32_t id, const char *value) {
        return value == nullptr || w.one(kw, keyword, id, textArg(value));
    };
    if (kw == nullptr || !text(kwstr_formURL, kKwFormUrl, form->formUrl) ||
        !text(kwstr_userField, kKwUserField, form->userField) ||
        !text(kwstr_passwordField, kKwPasswordField, form->passwordField))
        return false;
    for (char **pair = form->fields; pair != nullptr && pair[0] != nullptr; pair += 2) {
        const intptr_t args[2] = {textArg(pair[0]), textArg(pair[1] != nullptr ? pair[1] : "")};
        if (addKeyword(w.gsv, w.db, kw, kwstr_field, kKwField, 2, args) == nullptr) return false;
    }
    return text(kwstr_successCookie, kKwSuccessCookie, form->successCookie);
}

/* The parts in the order of the file. A further block of the repository
 * joins this list at its place. */
const RepositoryPart kRepositoryParts[] = {
    addModuleAndUrls, addLoginUrl, addLoginForm, addModuleData,
    addCookies,       addRedirect, addSecurity,
};

bool addRepository(Writer &w, CDB_KW *root, const TgwHttpRepository *repo) {
    if (repo == nullptr || repo->urls == nullptr || repo->name == nullptr) return false;
    const intptr_t name = textArg(repo->name);
    CDB_KW *block = addKeyword(w.gsv, w.db, root, kwstr_repository, kKwRepository, 1, &name);
    if (block == nullptr) return false;
    for (RepositoryPart part : kRepositoryParts)
        if (!part(w, block, repo)) return false;
    return true;
}

bool addProxy(GsvRec *gsv, CDB *db, CDB_KW *root, const TgwHttpConfig *config, char **scrambled) {
    /* The field keeps the port's 16 bits; the file has the port itself (0 to
     * 65535), which is what the reader takes. */
    intptr_t args[2] = {textArg(config->proxyHost), static_cast<uint16_t>(config->proxyPort)};
    CDB_KW *proxy = addKeyword(gsv, db, root, kwstr_proxy, kKwProxy, 2, args);
    if (proxy == nullptr) return false;
    if (config->proxyUser != nullptr || config->proxyPassword != nullptr) {
        *scrambled = encryptAdminPwd(config->proxyPassword != nullptr ? config->proxyPassword : "");
        if (*scrambled == nullptr) return false;
        intptr_t auth[2] = {textArg(config->proxyUser != nullptr ? config->proxyUser : ""),
                            textArg(*scrambled)};
        if (addKeyword(gsv, db, proxy, kwstr_proxyAuth2, kKwProxyAuth2, 2, auth) == nullptr)
            return false;
    }
    if (config->noProxy != nullptr) {
        CDB_KW *noProxy = addKeyword(gsv, db, proxy, kwstr_noProxy, kKwNoProxy, 0, nullptr);
        if (noProxy == nullptr) return false;
        for (char **server = config->noProxy; *server != nullptr; server++) {
            intptr_t host = textArg(*server);
            if (addKeyword(gsv, db, noProxy, kwstr_server, kKwServer, 1, &host) == nullptr)
                return false;
        }
    }
    return true;
}

/* The one-argument top-level settings, each written when it differs from
 * what a file without it reads as. A null user agent (none) is written as
 * an empty text: without the keyword the reader would take the default. */
bool addTopLevelSettings(Writer &w, CDB_KW *root, const TgwHttpConfig *c) {
    return (c->timeout == 0 || w.one(root, kwstr_timeout, kKwTimeout, c->timeout)) &&
           (c->retries == 0 || w.one(root, kwstr_retries, kKwRetries, c->retries)) &&
           (c->extraHeader == nullptr ||
            w.one(root, kwstr_header, kKwHeader, textArg(c->extraHeader))) &&
           (c->hostCache == 0 || w.one(root, kwstr_hostCache, kKwHostCache, c->hostCache)) &&
           w.one(root, kwstr_userAgent, kKwUserAgent,
                 textArg(c->userAgent != nullptr ? c->userAgent : "")) &&
           (c->autoLogin == 0 || w.one(root, kwstr_autoLogin, kKwAutoLogin, textArg("True"))) &&
           (c->httpOnly == 0 || w.one(root, kwstr_httpOnly, kKwHttpOnly, textArg("True")));
}

/* The new file takes the old one's permissions; a file that holds proxy
 * credentials is readable by its owner only, because the scrambled password
 * is as good as clear to anyone who can read it. */
/* A file of this configuration holds proxy credentials, or constant fields
 * of a login form (which may carry a site's key as well as a flag). */
bool holdsSecret(const TgwHttpConfig *config) {
    for (uint16_t i = 0; config->repositories != nullptr && i < config->repositoryCount; i++) {
        const TgwHttpRepository *repo = config->repositories[i];
        if (repo != nullptr && repo->loginForm != nullptr && repo->loginForm->fields != nullptr &&
            repo->loginForm->fields[0] != nullptr)
            return true;
    }
    return config->proxyHost != nullptr &&
           (config->proxyUser != nullptr || config->proxyPassword != nullptr);
}

void setPermissions(const char *temporary, const char *target, const TgwHttpConfig *config) {
    struct stat st;
    bool old = stat(target, &st) == 0;
    mode_t mode = old ? st.st_mode & 07777 : 0;
    if (holdsSecret(config)) {
        if (!old && stat(temporary, &st) == 0) mode = st.st_mode & 07777;
        mode &= ~static_cast<mode_t>(077);
    } else if (!old) {
        return;
    }
    chmod(temporary, mode);
}

}  // namespace

CDB *cdbFromConfigStruct(GsvRec *gsv, const TgwHttpConfig *config, char **scrambled) {
    if (config == nullptr || scrambled == nullptr) return nullptr;
    *scrambled = nullptr;
    CDB *db = nullptr;
    if (CDB_create(gsv, &db, tgwhttpConfigFileName) != 0) return nullptr;
    CDB_KW *root = CDB_get_rootkw(gsv, db);
    Writer w{gsv, db, config};
    bool ok = root != nullptr;

    for (uint16_t i = 0; ok && i < config->repositoryCount; i++)
        ok = config->repositories != nullptr && addRepository(w, root, config->repositories[i]);
    if (ok && config->proxyHost != nullptr) ok = addProxy(gsv, db, root, config, scrambled);
    if (ok) ok = addTopLevelSettings(w, root, config);
    /* The top-level cookies and redirect blocks are not kept by the reader:
     * each repository carries their settings in its own blocks. */
    if (ok && config->security != nullptr) ok = addSecurityBlock(w, root, config->security, true);
    if (!ok) {
        CDB_destroy(gsv, db);
        free(*scrambled);
        *scrambled = nullptr;
        return nullptr;
    }
    return db;
}

int16_t configWrite(const TgwHttpConfig *config, const char *directory) {
    if (config == nullptr || directory == nullptr) return kXamBadArgument;
    GsvRec *gsv = config->gsv;

    char *scrambled = nullptr;
    CDB *db = cdbFromConfigStruct(gsv, config, &scrambled);
    if (db == nullptr) return kXamBadConfig;

    int16_t status = 0;
    OSTR *stream = nullptr;
    char *temporary = nullptr;
    char target[TGW_CFG_PATH_SIZE];
    if (!configFilePath(target, directory, tgwhttpConfigFileName)) {
        /* As for the reader, a configuration that cannot be read or written
         * there: kXamBadConfig, with the directory in the message. */
        TGW_LOG(1, "Configuration directory too long: %.200s...", directory);
        status = kXamBadConfig;
    } else {
        /* The temporary name is reserved by an empty file that must not stay. */
        temporary = IO_gentmp_nextto(gsv, target);
        if (temporary == nullptr) {
            status = kXamBadArgument;
        } else if (holdsSecret(config) && chmod(temporary, 0600) != 0) {
            /* Owner-only before the first byte: the credentials are never
             * readable by others, not even while the file is being written. */
            status = kXamBadArgument;
        } else if (OSTR_FILE_create(gsv, &stream, temporary, 0) != 0) {
            stream = nullptr;
            status = kXamBadArgument;
        } else if (CDB_dump(gsv, db, p_root, stream) != 0) {
            status = kXamBadConfig;
        } else {
            /* Every byte must have reached the disk before the file replaces
             * the old one; rename then swaps them in one step. */
            int32_t closed = OSTR_destroy(gsv, stream);
            stream = nullptr;
            if (closed != 0) {
                status = kXamBadConfig;
            } else {
                setPermissions(temporary, target, config);
                if (IO_rename(gsv, temporary, target) != 0) status = kXamBadArgument;
            }
        }
    }
    if (status != 0) {
        TGW_LOG(1, "Failed writing http gateway configuration to '%s' (%d)", target, status);
        OSTR_destroy(gsv, stream);
        if (temporary != nullptr) IO_delete(gsv, temporary, 1);
    }
    free(temporary);
    CDB_destroy(gsv, db);
    free(scrambled);
    return status;
}
