// SPDX-License-Identifier: Apache-2.0
/* ugw_cfg: the app-data block of each repository. One heap block gathers
 * copies of what the code working for a repository needs (time-out, proxy,
 * user agent, header, login URL, cookie, redirect and security settings, the
 * process-wide tables), so it can travel on its own; a repository of another
 * security module gets a packed copy of its module data instead. */
#include <string.h>

#include "toscore/tos.h"
#include "config/ugw_cfg.h"
#include "config/ugw_session.h"

namespace {

/* Bytes of a text copy with its terminator; 0 for a null text. */
size_t copySize(const char *text) {
    return text != nullptr ? strlen(text) + 1 : 0;
}

/* Copies text to *cursor and moves it on; returns the copy, or null for a
 * null text. */
char *place(char **cursor, const char *text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = *cursor;
    memcpy(copy, text, n);
    *cursor += n;
    return copy;
}

/* The next 8-byte boundary strictly beyond p: (p & ~7) + 8. */
char *beyond8(char *p) {
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) & ~uintptr_t{7}) + 8);
}

/* A packed copy of the module data: the pointer array (names and values
 * alternating, then null) followed by the texts. */
bool buildModuleData(TgwHttpRepository *repo) {
    size_t texts = 0;
    size_t bytes = 0;
    for (char **p = repo->moduleData; *p != nullptr; p++, texts++)
        bytes += strlen(*p) + 1;
    size_t size = sizeof(char *) * (texts + 1) + bytes;
    if (size > INT32_MAX) return false;
    char **block = static_cast<char **>(TosHeapAlloc(nullptr, static_cast<int32_t>(size)));
    if (block == nullptr) return false;
    char *cursor = reinterpret_cast<char *>(block + texts + 1);
    for (size_t i = 0; i < texts; i++)
        block[i] = place(&cursor, repo->moduleData[i]);
    block[texts] = nullptr;
    repo->appData = block;
    repo->appDataSize = static_cast<uint32_t>(size);
    return true;
}

bool buildHttpBlock(const TgwHttpConfig *config, TgwHttpRepository *repo) {
    const char *loginUrl =
        repo->loginUrls != nullptr && repo->loginUrls[0] != nullptr ? repo->loginUrls[0] : "";
    const CookieConfig *cookies = repo->cookies;
    size_t nCookieUrls =
        cookies != nullptr && cookies->cookieUrls != nullptr && cookies->cookieUrlCount > 0
            ? static_cast<size_t>(cookies->cookieUrlCount)
            : 0;

    /* The fixed part, room for the alignments and the no-proxy terminator,
     * every text with its terminator, and one pointer per server and per
     * cookie URL. */
    size_t size = TGW_APPDATA_BASE + strlen(loginUrl) + 1 + copySize(config->proxyHost) +
                  copySize(config->proxyUser) + copySize(config->proxyPassword) +
                  copySize(config->userAgent) + copySize(config->extraHeader);
    size_t nServers = 0;
    if (config->noProxy != nullptr) {
        for (char **p = config->noProxy; *p != nullptr; p++, nServers++)
            size += strlen(*p) + 1 + sizeof(char *);
    }
    size += nCookieUrls * sizeof(char *);
    if (size > INT32_MAX) return false;

    TgwHttpReposAppData *data =
        static_cast<TgwHttpReposAppData *>(TosHeapAlloc(nullptr, static_cast<int32_t>(size)));
    if (data == nullptr) return false;

    data->timeout = config->timeout;
    data->proxyPort = config->proxyPort;
    data->aclTree = g_pAclTree;
    data->cookieStrings = g_pcookieStr;
    if (cookies != nullptr) {
        data->cookieHeadersOnly = cookies->cookieHeadersOnly;
        data->useCookies = cookies->useCookies;
        data->cookieUrlCount = static_cast<intptr_t>(nCookieUrls);
    }
    if (repo->redirect != nullptr) data->redirectHeadersOnly = repo->redirect->redirectHeadersOnly;
    if (repo->security != nullptr) {
        data->cacheTimeout = repo->security->cacheTimeout;
        data->cacheCgiUrl = repo->security->cacheCgiUrl;
        data->usePreauthentication = 0;
        data->mode = repo->security->mode;
    }
    if (config->security != nullptr) data->topUsePreauth = config->security->usePreauthentication;

    /* The text area, in its fixed order. */
    char *cursor = reinterpret_cast<char *>(data + 1);
    data->loginUrl = place(&cursor, loginUrl);
    data->extraHeader = place(&cursor, config->extraHeader);
    data->userAgent = place(&cursor, config->userAgent);
    data->proxyHost = place(&cursor, config->proxyHost);
    data->proxyPassword = place(&cursor, config->proxyPassword);
    data->proxyUser = place(&cursor, config->proxyUser);

    if (config->noProxy != nullptr) {
        char **servers = reinterpret_cast<char **>(beyond8(cursor));
        cursor = reinterpret_cast<char *>(servers + nServers + 1);
        for (size_t i = 0; i < nServers; i++)
            servers[i] = place(&cursor, config->noProxy[i]);
        servers[nServers] = nullptr;
        data->noProxy = servers;
    }
    if (nCookieUrls > 0) {
        char **urls = reinterpret_cast<char **>(beyond8(cursor));
        memcpy(urls, cookies->cookieUrls, nCookieUrls * sizeof(char *));
        data->cookieUrls = urls;
    }
    repo->appData = data;
    repo->appDataSize = static_cast<uint32_t>(size);
    return true;
}

/* Whether repo gets the packed module data rather than the gateway's block. */
bool holdsModuleData(const TgwHttpRepository *repo) {
    return repo->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID && repo->moduleData != nullptr &&
           repo->moduleData[0] != nullptr;
}

}  // namespace

const TgwHttpReposAppData *TgwReposHttpData(const TgwHttpRepository *repository) {
    if (repository == nullptr || repository->appData == nullptr || holdsModuleData(repository))
        return nullptr;
    return static_cast<const TgwHttpReposAppData *>(repository->appData);
}

void createHttpTgwHttpReposAppData(TgwHttpConfig *config) {
    if (config == nullptr || config->repositories == nullptr || config->repositoryCount == 0)
        return;
    for (uint16_t i = 0; i < config->repositoryCount; i++) {
        TgwHttpRepository *repo = config->repositories[i];
        bool built;
        if (holdsModuleData(repo))
            built = buildModuleData(repo);
        else
            built = buildHttpBlock(config, repo);
        /* Out of memory: this repository and the following ones go without. */
        if (!built) return;
    }
}
