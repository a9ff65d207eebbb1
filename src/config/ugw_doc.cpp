/* ugw_util: the resolved document (see ugw_doc.h). */
#define TGW_LOG_MODULE "ugw_util"
#include "config/ugw_doc.h"

#include <stdio.h>
#include <string.h>

#include "config/ugw_cfg.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "http/http_base.h"
#include "toscore/tos.h"

void TgwDocKey::Clear() {
    TosHeapFree(nullptr, m_heap);
    m_heap = nullptr;
    m_text = nullptr;
    m_query = false;
}

bool TgwDocKey::Make(int32_t mode, const char *url, const HttpClientRec *parts) {
    Clear();
    m_query = url != nullptr && strchr(url, '?') != nullptr;
    if (parts == nullptr || (mode != TGW_SECMODE_WEBSERVER && mode != TGW_SECMODE_DIRECTORY))
        return true;
    char origin[64 + 1024];
    const char *key = nullptr;
    if (mode == TGW_SECMODE_DIRECTORY) {
        key = parts->baseUrl;
    } else {
        /* A web server is its origin: the same host on another port or
         * scheme is another server, with its own users and rules. */
        const char *scheme = parts->scheme == kHttpSchemeHttps ? "https" : "http";
        const int n = snprintf(origin, sizeof origin, "%s://%s:%u", scheme, parts->host,
                               static_cast<unsigned>(parts->port));
        if (n > 0 && static_cast<size_t>(n) < sizeof origin) key = origin;
    }
    if (key == nullptr) return true;
    const size_t length = strlen(key);
    if (length < sizeof m_room) {
        memcpy(m_room, key, length + 1);
        m_text = m_room;
        return true;
    }
    m_heap = TosHeapStrCpy(nullptr, key);
    m_text = m_heap;
    return m_heap != nullptr;
}

int16_t TgwDocRecord::Resolve(const TgwAppSession *session, XamUser *user, const char *url) {
    m_url = url;
    if (GetRepository(session, nullptr, url, &m_repository) != 0) m_repository = nullptr;
    const uint16_t id = moduleId();
    if (id != 0) m_module = TSecModuleFromId(id);
    /* Without the module in the host there is no certificate to find: the
     * request goes without credentials. */
    if (m_module != nullptr && user != nullptr &&
        TgwFindCertificate(user, m_repository, &m_certificate) != 0)
        m_certificate = nullptr;
    const TgwHttpReposAppData *data =
        id == TGW_HTTP_SECURITY_MODULE_ID ? TgwReposHttpData(m_repository) : nullptr;
    if (data != nullptr) m_mode = static_cast<int32_t>(data->mode);
    if (url != nullptr &&
        (TosStrCaseCmpN(url, "http:", 5) == 0 || TosStrCaseCmpN(url, "https:", 6) == 0))
        m_parsed = m_parts.Parse(url);
    return m_key.Make(m_mode, url, parts()) ? 0 : kXamNoMemory;
}
