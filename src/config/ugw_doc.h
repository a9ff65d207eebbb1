/* ugw_util: the resolved document. Everything the gateway needs to know
 * about one document before it streams, reads, finds or checks it — its
 * repository, that repository's security module and mode, the user's
 * certificate for it, its URL split into parts, and its key in the user's
 * access cache — found once by TgwDocRecord::Resolve and then only read. */
#ifndef TGW_SRC_CONFIG_UGW_DOC_H
#define TGW_SRC_CONFIG_UGW_DOC_H

#include <stdint.h>

#include "config/ugw_url.h"
#include "tgwhttp/config.h"
#include "xam_security.h"
#include "xam_user.h"

struct TgwAppSession;

/* A document's key in an access cache under one security mode: the origin
 * "scheme://host:port" (host in lower case) for WEBSERVER, the directory URL
 * for DIRECTORY, none for other modes or a URL without parts. Made without
 * heap memory unless the key is longer than its room. */
class TgwDocKey {
  public:
    TgwDocKey() = default;
    ~TgwDocKey() { Clear(); }
    TgwDocKey(const TgwDocKey &) = delete;
    TgwDocKey &operator=(const TgwDocKey &) = delete;

    /* The key of url (split into parts, or null when it did not split) under
     * mode, replacing an earlier one. False only when a long key's memory
     * cannot be had (then there is no key). */
    bool Make(int32_t mode, const char *url, const HttpClientRec *parts);
    void Clear();

    /* The key, or null when there is none. */
    const char *text() const { return m_text; }
    /* Whether the URL carries a query ("?"): a cache may leave those alone. */
    bool query() const { return m_query; }

  private:
    char m_room[256] = {0};
    char *m_heap = nullptr;
    const char *m_text = nullptr;
    bool m_query = false;
};

/* One document as the gateway sees it. Used by one thread; the pointers
 * (repository, module, certificate) belong to the session, the host and the
 * user, and must outlive the record. */
class TgwDocRecord {
  public:
    TgwDocRecord() = default;
    TgwDocRecord(const TgwDocRecord &) = delete;
    TgwDocRecord &operator=(const TgwDocRecord &) = delete;

    /* Finds url's repository (GetRepository: the last whose pattern
     * matches; none for a null URL or no match), the module of a repository
     * with a module id as the host knows it (TSecModuleFromId), the user's
     * certificate for it when the host knows the module and there is a user,
     * the security mode (the repository's own for the gateway's module with
     * repository data, else DOCUMENT), the parts of an http or https URL,
     * and the access cache key under that mode. url must outlive the record.
     * 0; kXamNoMemory when a long cache key cannot be kept (the record is
     * complete but has no key). */
    int16_t Resolve(const TgwAppSession *session, XamUser *user, const char *url);

    const char *url() const { return m_url; }
    TgwHttpRepository *repository() const { return m_repository; }
    const TSecAuthModule *module() const { return m_module; }
    TSecCertificate *certificate() const { return m_certificate; }
    int32_t mode() const { return m_mode; }
    /* The URL's parts, or null when it is no http or https URL that splits. */
    const HttpClientRec *parts() const { return m_parsed ? &m_parts.parts() : nullptr; }
    const TgwDocKey &cacheKey() const { return m_key; }
    /* The module id of the repository, 0 without one. */
    uint16_t moduleId() const {
        return m_repository != nullptr ? m_repository->securityModuleId : 0;
    }

  private:
    const char *m_url = nullptr;
    TgwHttpRepository *m_repository = nullptr;
    const TSecAuthModule *m_module = nullptr;
    TSecCertificate *m_certificate = nullptr;
    int32_t m_mode = TGW_SECMODE_DOCUMENT;
    TgwUrl m_parts;
    bool m_parsed = false;
    TgwDocKey m_key;
};

#endif
