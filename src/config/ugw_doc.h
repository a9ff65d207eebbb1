// SPDX-License-Identifier: Apache-2.0
/* ugw_util: the resolved document. Everything the gateway needs to know
 * about one document before it streams, reads, finds or checks it — its
 * repository, that repository's security module and mode, the user's
 * certificate for it, its URL split into parts, and its key in the user's
 * access cache — found once by TgwDocRecord::Resolve and then only read. */
#ifndef TGW_SRC_CONFIG_UGW_DOC_H
#define TGW_SRC_CONFIG_UGW_DOC_H

#include <stddef.h>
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
    /* The same key of url, split here by the steps of the client's URL
     * parser on the stack instead of into a client record on the heap; a
     * URL too long for that room is split by the parser. Null url: no key. */
    bool Make(int32_t mode, const char *url);
    /* A copy of other, replacing an earlier key; false when a long key's
     * memory cannot be had (then there is no key). */
    bool Assign(const TgwDocKey &other);
    void Clear();

    /* The key, or null when there is none. */
    const char *text() const { return m_text; }
    /* Whether the URL carries a query ("?"): a cache may leave those alone. */
    bool query() const { return m_query; }
    /* A hash of the key text, eight bytes a step; call only with a key. */
    uint32_t Hash() const;

  private:
    bool keep(const char *key, size_t length);

    char m_room[256]; /* the key when it fits; read only through m_text */
    char *m_heap = nullptr;
    const char *m_text = nullptr;
    size_t m_length = 0; /* of the text */
    bool m_query = false;
};

/* What the user's documents of one call share, looked up once instead of
 * for every document: for each repository of the session's configuration,
 * its module as the host knows it and the user's certificate for it. Filled
 * by Init, then only read, by any number of threads at once. */
class TgwUserRepositories {
  public:
    struct Entry {
        const TSecAuthModule *module; /* TSecModuleFromId of its module id, or null */
        TSecCertificate *certificate; /* the user's, or null */
    };

    TgwUserRepositories() = default;
    ~TgwUserRepositories();
    TgwUserRepositories(const TgwUserRepositories &) = delete;
    TgwUserRepositories &operator=(const TgwUserRepositories &) = delete;

    /* For every repository of session's configuration with a module id: the
     * module (TSecModuleFromId) and, when the host knows it and there is a
     * user, the user's certificate (TgwFindCertificate). 0; kXamNoMemory
     * when the room cannot be had (then At knows nothing). */
    [[nodiscard]] int16_t Init(const TgwAppSession *session, XamUser *user);
    /* The entry of the repository at index of the configuration's list, or
     * null when Init did not fill one. */
    const Entry *At(int32_t index) const {
        return m_entries != nullptr && index >= 0 && index < m_count ? &m_entries[index] : nullptr;
    }

  private:
    Entry *m_entries = nullptr; /* owned (TosHeapAlloc) */
    int32_t m_count = 0;
};

/* One document as the gateway sees it. Used by one thread; the pointers
 * (repository, module, certificate) belong to the session, the host and the
 * user, and must outlive the record. */
class TgwDocRecord {
  public:
    TgwDocRecord() = default;
    ~TgwDocRecord();
    TgwDocRecord(const TgwDocRecord &) = delete;
    TgwDocRecord &operator=(const TgwDocRecord &) = delete;

    /* Finds url's repository (GetRepository: the last whose pattern
     * matches; none for a null URL or no match), the module of a repository
     * with a module id as the host knows it (TSecModuleFromId), the user's
     * certificate for it when the host knows the module and there is a user,
     * the security mode (the repository's own for the gateway's module with
     * repository data, else DOCUMENT), and the access cache key under that
     * mode. With known (a call's lookups, null for none) the module and
     * certificate come from there. url must outlive the record. 0;
     * kXamNoMemory when a long cache key cannot be kept (the record is
     * complete but has no key). */
    int16_t Resolve(const TgwAppSession *session, XamUser *user, const char *url,
                    const TgwUserRepositories *known = nullptr);

    const char *url() const { return m_url; }
    TgwHttpRepository *repository() const { return m_repository; }
    const TSecAuthModule *module() const { return m_module; }
    TSecCertificate *certificate() const { return m_certificate; }
    int32_t mode() const { return m_mode; }
    /* The URL's parts, or null when it is no http or https URL that splits;
     * split at the first call (a cached check never needs them). */
    const HttpClientRec *parts() const;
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
    bool m_http = false;          /* the URL begins with "http:" or "https:" */
    mutable int8_t m_parsed = -1; /* -1 not yet split, 0 no parts, 1 parts */
    /* The TgwUrl of the parts, made at the first call of parts(): a client
     * record costs its making and clearing in every cached check. */
    mutable TgwUrl *m_parts = nullptr;
    alignas(TgwUrl) mutable unsigned char m_partsRoom[sizeof(TgwUrl)];
    TgwDocKey m_key;
};

#endif
