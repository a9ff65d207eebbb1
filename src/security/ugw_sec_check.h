// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the per-document policy of one result-set check (see ugw_sec.h
 * for the single-document checks it asks). A check object holds what the
 * documents of one call share: the repositories' modules and the user's
 * certificates, looked up once; the warning about a foreign module that the
 * host lacks, sent once; and, when the requests of a check run on several
 * threads at once, the web server questions in flight per cache key, so
 * that the documents of one key send one request between them. */
#ifndef TGW_SRC_SECURITY_UGW_SEC_CHECK_H
#define TGW_SRC_SECURITY_UGW_SEC_CHECK_H

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "config/ugw_doc.h"
#include "http/connections.h"
#include "xam_user.h"

struct TgwAppSession;
class CMemoryCache;
class TgwDocRecord;

class TgwSecCheck {
  public:
    /* The verdict on one document of a concurrent check. */
    enum Verdict : uint8_t {
        kFails = 0,
        kPasses = 1,
        kSkipped = 2 /* at or after the stop: not asked, and it does not count */
    };
    struct Flight;
    /* One document of a concurrent check; zero-filled by the caller. */
    struct Slot {
        std::atomic<bool> ready; /* verdict and the record are set */
        Verdict verdict;
        /* What Commit records for it: the answer of flight once, or for a
         * document without key the cache's warning. */
        Flight *flight;
        CMemoryCache *warn;
        /* For the request: */
        uint32_t index;
        const char *key;
        Flight *asks; /* the question it asks for its key, or null */
        CMemoryCache *cache;
        Slot *next; /* the next waiter of the same question */
    };
    /* What Prepare left to do for a document. */
    enum Next : uint8_t {
        kDecided, /* the slot is ready */
        kAsk,     /* the caller has Ask called for it (on any thread) */
        kWaiting  /* an earlier document's request decides it */
    };

    TgwSecCheck() = default;
    /* Frees the questions in flight; no Ask may still run. */
    ~TgwSecCheck();
    TgwSecCheck(const TgwSecCheck &) = delete;
    TgwSecCheck &operator=(const TgwSecCheck &) = delete;

    /* Looks up the modules and certificates of the user's repositories once
     * (TgwUserRepositories; without memory each document looks them up
     * itself), and lets the access cache of every repository the user holds
     * a security object for forget its answers when its time-out has
     * passed. session must outlive the object. */
    void Init(const TgwAppSession *session, XamUser *user);

    /* Whether the user may see the document of key (null: it does not pass),
     * on the calling thread alone. A document outside every repository, of
     * a repository without module or of mode NONE passes; the gateway's own
     * repositories are asked of their web server (DOCUMENT per document;
     * WEBSERVER, DIRECTORY and REALM through the user's access cache, which
     * keeps only the server's own answers); a foreign module is asked
     * itself, and one the host lacks lets the document pass with one
     * warning per check. */
    bool Passes(const char *key);

    /* The same decision for a check whose requests run on several threads,
     * in two steps. Prepare runs for the documents in document order on one
     * thread: it decides the document when no request is needed (the slot
     * is ready), makes a WEBSERVER or DIRECTORY document whose key an
     * earlier document asks wait for that answer, and else leaves the
     * request to Ask. Ask, on any thread, sends the slot's request and
     * decides it and the documents that wait for its answer; when the
     * request fails nothing is kept, and the next waiter asks, as the loop
     * would ask again. A document at or after stop is not asked (kSkipped).
     * A web server answer is not recorded at once but by Commit, in
     * document order. Without memory for a key's question the document asks
     * alone, and its answer is not kept. */
    Next Prepare(uint32_t index, const char *key, Slot *slot);
    void Ask(Slot *slot, const std::atomic<uint32_t> &stop);

    /* Records what slot leaves for the cache, as Passes would have when it
     * decided the document: call it in document order, one thread at a
     * time, for the documents that count. A key's answer is recorded once. */
    void Commit(const Slot &slot);

  private:
    enum class Need : uint8_t { kPasses, kFails, kAsk, kAskForCache };
    Need examine(const char *key, TgwDocRecord &doc, CMemoryCache **cache);
    Flight *find(CMemoryCache *cache, const TgwDocKey &key);
    Slot *askOnce(Slot *slot, const std::atomic<uint32_t> &stop);

    const TgwAppSession *m_session = nullptr;
    XamUser *m_user = nullptr;
    /* The user's idle connections of this call when the configuration keeps
     * them (m_kept points at m_connections), for every thread's requests. */
    HttpKeptConnections m_connections;
    HttpKeptConnections *m_kept = nullptr;
    TgwUserRepositories m_known;
    std::atomic<bool> m_warned{false};

    /* The questions in flight of a concurrent check, by cache and key. */
    static constexpr uint32_t kFlightBuckets = 64;
    std::mutex m_lock;
    Flight *m_flights[kFlightBuckets] = {};
};

#endif
