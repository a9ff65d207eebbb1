/* ugw_sec: the per-document policy of one result-set check (see ugw_sec.h
 * for the single-document checks it asks). A check object holds what the
 * documents of one call share: the repositories' modules and the user's
 * certificates, looked up once; the warning about a foreign module that the
 * host lacks, sent once; and, when the documents are decided on several
 * threads at once, the web server questions in flight per cache key, so
 * that the documents of one key send one request between them. */
#ifndef TGW_SRC_SECURITY_UGW_SEC_CHECK_H
#define TGW_SRC_SECURITY_UGW_SEC_CHECK_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "config/ugw_doc.h"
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
    /* What a document decided in a concurrent check leaves for the cache
     * until its turn in document order comes (Commit). Zero-filled. */
    struct Pending {
        Flight *flight;      /* the server's answer for a cache key, to record once; or null */
        CMemoryCache *cache; /* with a null flight: a record of a document without key */
    };

    TgwSecCheck() = default;
    /* Frees the questions in flight; no Decide may still run. */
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

    /* The same decision for document index on any of several threads at
     * once, with these differences: a web server answer for the cache is
     * left in *pending (zero-filled by the caller) instead of recorded; a
     * WEBSERVER or DIRECTORY question whose key an earlier document asks
     * waits for that answer (when that request fails, the next document of
     * the key asks); and a document at or after stop is not asked
     * (kSkipped). Every index from 0 up must be decided, each once, by
     * threads that take the indexes in increasing order: the questions of
     * a key are entered in document order. */
    Verdict Decide(uint32_t index, const char *key, const std::atomic<uint32_t> &stop,
                   Pending *pending);

    /* Records what pending holds, as Passes would have when it decided the
     * document: call it in document order, one thread at a time, for the
     * documents that count. A key's answer is recorded once. */
    void Commit(const Pending &pending);

  private:
    struct Step;
    Verdict judge(const char *key, Step &step);
    Verdict askShared(const TgwDocRecord &doc, CMemoryCache *cache, Step &step);
    Flight *enter(CMemoryCache *cache, const TgwDocKey &key, uint32_t *ticket, bool *asker);
    template <typename What>
    void takeTurn(uint32_t index, What what);
    void passTurn(Step &step);

    const TgwAppSession *m_session = nullptr;
    XamUser *m_user = nullptr;
    TgwUserRepositories m_known;
    std::atomic<bool> m_warned{false};

    /* The questions in flight of a concurrent check, by cache and key, and
     * the turn of the documents that enter them in document order. */
    static constexpr uint32_t kFlightBuckets = 64;
    std::mutex m_lock;
    std::condition_variable m_answered;
    std::condition_variable m_turned;
    std::atomic<uint32_t> m_turn{0}; /* the document whose turn it is */
    Flight *m_flights[kFlightBuckets] = {};
};

#endif
