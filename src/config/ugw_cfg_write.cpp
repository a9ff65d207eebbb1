/* ugw_cfg: the configuration writer. It builds a fresh keyword tree from a
 * TgwHttpConfig (repositories with names, module ids and URL patterns; the
 * proxy with its credentials and no-proxy hosts; user agent; timeout), has
 * the host's configuration database print it with the reader's keyword
 * table, and puts the text in place through a temporary file in the same
 * directory, so the old file stays whole until the new one is complete. */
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

bool addRepository(GsvRec *gsv, CDB *db, CDB_KW *root, const TgwHttpRepository *repo) {
    if (repo == nullptr || repo->urls == nullptr || repo->name == nullptr) return false;
    intptr_t name = textArg(repo->name);
    CDB_KW *kw = addKeyword(gsv, db, root, kwstr_repository, kKwRepository, 1, &name);
    if (kw == nullptr) return false;
    intptr_t module = repo->securityModuleId;
    if (addKeyword(gsv, db, kw, kwstr_securityModuleId, kKwSecurityModuleId, 1, &module) == nullptr)
        return false;
    for (char **url = repo->urls; *url != nullptr; url++) {
        intptr_t pattern = textArg(*url);
        if (addKeyword(gsv, db, kw, kwstr_url, kKwUrl, 1, &pattern) == nullptr) return false;
    }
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

/* The new file takes the old one's permissions; a file that holds proxy
 * credentials is readable by its owner only, because the scrambled password
 * is as good as clear to anyone who can read it. */
/* A file of this configuration holds proxy credentials. */
bool holdsSecret(const TgwHttpConfig *config) {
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
    bool ok = root != nullptr;

    for (uint16_t i = 0; ok && i < config->repositoryCount; i++)
        ok = config->repositories != nullptr &&
             addRepository(gsv, db, root, config->repositories[i]);
    if (ok && config->proxyHost != nullptr) ok = addProxy(gsv, db, root, config, scrambled);
    if (ok && config->userAgent != nullptr) {
        intptr_t agent = textArg(config->userAgent);
        ok = addKeyword(gsv, db, root, kwstr_userAgent, kKwUserAgent, 1, &agent) != nullptr;
    }
    if (ok && config->timeout != 0) {
        intptr_t timeout = config->timeout;
        ok = addKeyword(gsv, db, root, kwstr_timeout, kKwTimeout, 1, &timeout) != nullptr;
    }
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
