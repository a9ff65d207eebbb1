/* ugw_sec: the single-document access checks and the per-document policy of
 * the result-set check and DocExist (see ugw_sec.h): the document's security
 * mode decides between no check, one HEAD request to the web server with the
 * user's credentials and cookies, an answer of the user's access cache, and
 * the foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. */
#define TGW_LOG_MODULE "ugw_sec"
#include <string.h>

#include <new>
#include <thread>

#include "base/report.h"
#include "config/ugw_cfg.h"
#include "config/ugw_doc.h"
#include "config/ugw_util.h"
#include "config/ugw_xam.h"
#include "security/chttpparser_cache.h"
#include "config/ugw_session.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_check.h"
#include "security/ugw_sec_fetch.h"
#include "toscore/tos.h"
#include "xam_user.h"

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

namespace {

/* The HEAD request of one document to its web server as the user (see
 * httpAccessCheck2); parts is the URL already split, or null. */
int16_t askServer(const TgwAppSession *session, const TgwHttpRepository *repository,
                  TSecCertificate *certificate, const char *url, const HttpClientRec *parts) {
    if (session == nullptr) return kXamBadArgument;
    TgwFetchSpec spec;
    spec.url = url;
    spec.certificate = certificate;
    spec.from = TgwFetchFrom::kSession;
    spec.session = session;
    spec.head = true;
    spec.parts = parts;
    if (repository != nullptr && repository->appData != nullptr)
        spec.loginUrl = static_cast<const TgwHttpReposAppData *>(repository->appData)->loginUrl;
    TgwUserFetch fetch;
    const int16_t status = fetch.Run(spec);
    if (status != 0) TGW_TRACE(session->context, "Access not granted: %s", fetch.why());
    return status;
}

}  // namespace

int16_t httpAccessCheck2(const TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url) {
    return askServer(session, repository, certificate, url, nullptr);
}

int16_t httpCheckDocAccess(const TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url) {
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, module, certificate, url);
    return httpAccessCheck2(session, repository, certificate, url);
}

int16_t TgwSecCheckDocument(const TgwAppSession *session, const TgwDocRecord &doc) {
    const TgwHttpRepository *repository = doc.repository();
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, doc.module(), doc.certificate(), doc.url());
    return askServer(session, repository, doc.certificate(), doc.url(), doc.parts());
}

/* ---- The per-document policy of a result-set check ---- */

/* One question for a cache key in flight in a concurrent check. The first
 * document of the key (in document order) asks; the documents after it wait
 * in document order, each with a ticket; when a request fails, the waiter
 * with the next ticket asks, as the loop would ask again for it. */
struct TgwSecCheck::Flight {
    Flight *next;        /* in its bucket */
    CMemoryCache *cache; /* whose key */
    TgwDocKey key;
    bool asking;      /* a document is asking the server */
    bool answered;    /* the server answered: access holds its answer */
    uint8_t access;   /* 1 granted, 0 refused */
    bool recorded;    /* Commit recorded the answer */
    uint32_t tickets; /* given to the waiters so far */
    uint32_t serving; /* the ticket that asks when the request in flight fails */
};

/* How judge ends a question to the server: at once (Passes) or for a
 * concurrent check (Decide). */
struct TgwSecCheck::Step {
    bool concurrent;
    uint32_t index;
    const std::atomic<uint32_t> *stop;
    Pending *pending;
    bool turnTaken; /* the document's turn in document order has passed */

    bool beyond() const { return concurrent && stop->load(std::memory_order_acquire) <= index; }
};

TgwSecCheck::~TgwSecCheck() {
    for (Flight *&bucket : m_flights)
        while (Flight *f = bucket) {
            bucket = f->next;
            delete f;
        }
}

void TgwSecCheck::Init(const TgwAppSession *session, XamUser *user) {
    m_session = session;
    m_user = user;
    (void)m_known.Init(session, user); /* without it each document looks for itself */
    const TgwHttpConfig *config = session->config;
    if (user == nullptr || config == nullptr || config->repositories == nullptr) return;
    for (uint16_t i = 0; i < config->repositoryCount; i++) {
        TSecCertificate *certificate = nullptr;
        if (const TgwUserRepositories::Entry *entry = m_known.At(i))
            certificate = entry->certificate;
        else if (GetUserCertificate(session, user, nullptr, config->repositories[i],
                                    &certificate) != 0)
            continue;
        const TgwSecUser *object = TgwSecUserOf(certificate);
        if (object != nullptr && object->accessCache != nullptr)
            (void)object->accessCache->CheckTimeout(session->context);
    }
}

bool TgwSecCheck::Passes(const char *key) {
    Step step{false, 0, nullptr, nullptr, false};
    return judge(key, step) == kPasses;
}

TgwSecCheck::Verdict TgwSecCheck::Decide(uint32_t index, const char *key,
                                         const std::atomic<uint32_t> &stop, Pending *pending) {
    Step step{true, index, &stop, pending, false};
    /* A document after the limit's point is not even looked at. */
    const Verdict verdict = step.beyond() ? kSkipped : judge(key, step);
    passTurn(step);
    return verdict;
}

/* The document's turn, unless it had it already: before any request, so
 * that a slow answer holds up no document after it. */
void TgwSecCheck::passTurn(Step &step) {
    if (!step.concurrent || step.turnTaken) return;
    takeTurn(step.index, [] {});
    step.turnTaken = true;
}

/* Waits until every document before index has had its turn, runs what under
 * the flights' lock, and gives the turn to the next document. Documents are
 * decided in order of their index by threads that took them in that order,
 * so the turn always comes. */
template <typename What>
void TgwSecCheck::takeTurn(uint32_t index, What what) {
    /* The document before is mostly decided already: a short spin first. */
    for (int spin = 0; spin < 64 && m_turn.load() != index; spin++)
        std::this_thread::yield();
    std::unique_lock<std::mutex> hold(m_lock);
    m_turned.wait(hold, [this, index] { return m_turn.load() == index; });
    what();
    m_turn.store(index + 1);
    hold.unlock();
    m_turned.notify_all();
}

TgwSecCheck::Verdict TgwSecCheck::judge(const char *key, Step &step) {
    const TgwAppSession *session = m_session;
    if (key == nullptr) return kFails;
    TgwDocRecord doc;
    (void)doc.Resolve(session, m_user, key, &m_known); /* without a cache key the server is asked */
    const TgwHttpRepository *repository = doc.repository();
    if (repository == nullptr) return kPasses;
    const uint16_t moduleId = doc.moduleId();
    if (moduleId == 0) return kPasses;
    /* The gateway's own repositories are always asked of their web server:
     * a missing or renumbered module in the host only means that there are
     * no credentials to send. A foreign module that the host does not have
     * cannot be asked. */
    const TSecAuthModule *module = doc.module();
    if (moduleId != TGW_HTTP_SECURITY_MODULE_ID &&
        (module == nullptr || module->checkAccess == nullptr)) {
        if (!m_warned.exchange(true))
            TGW_WARNING(session->context,
                        "Security module %u of repository \"%s\" is not available: its "
                        "documents pass unchecked",
                        static_cast<unsigned>(moduleId),
                        repository->name != nullptr ? repository->name : "");
        return kPasses;
    }

    switch (doc.mode()) {
        case TGW_SECMODE_DOCUMENT:
            passTurn(step);
            if (step.beyond()) return kSkipped;
            return TgwSecCheckDocument(session, doc) == 0 ? kPasses : kFails;
        case TGW_SECMODE_NONE:
            return kPasses;
        case TGW_SECMODE_WEBSERVER:
        case TGW_SECMODE_DIRECTORY:
        case TGW_SECMODE_REALM: {
            const TgwSecUser *object = TgwSecUserOf(doc.certificate());
            CMemoryCache *cache = object != nullptr ? object->accessCache : nullptr;
            if (cache != nullptr) {
                const int16_t known = cache->Lookup(session->context, doc.cacheKey());
                if (known == kCacheGranted) return kPasses;
                if (known == kCacheDenied) return kFails;
            }
            if (step.concurrent) return askShared(doc, cache, step);
            const int16_t status = TgwSecCheckDocument(session, doc);
            /* Only the server's own answer is kept: a failed request asks again. */
            if (cache != nullptr && (status == 0 || status == kXamAccessRefused))
                (void)cache->Record(session->context, doc.cacheKey(), status == 0 ? 1 : 0);
            return status == 0 ? kPasses : kFails;
        }
        default:
            TGW_ERROR(session->context, "Unknown Security Mode");
            return kFails;
    }
}

/* The question of a cache mode in a concurrent check. A key the cache keeps
 * is asked by one document at a time, in document order: the first of the
 * key asks, the others wait for its answer, and when its request fails
 * (nothing to keep) the next of them asks. */
TgwSecCheck::Verdict TgwSecCheck::askShared(const TgwDocRecord &doc, CMemoryCache *cache,
                                            Step &step) {
    if (step.beyond()) return kSkipped;
    const TgwDocKey &key = doc.cacheKey();
    /* A query the cache leaves alone is neither looked up nor recorded. */
    const bool left = cache != nullptr && key.query() && cache->m_cacheQueries == 0;
    const bool kept = cache != nullptr && !left && key.text() != nullptr;
    Flight *flight = nullptr;
    uint32_t ticket = 0;
    bool asker = true;
    if (kept) {
        takeTurn(step.index, [&] { flight = enter(cache, key, &ticket, &asker); });
        step.turnTaken = true;
    } else {
        passTurn(step);
    }
    if (flight != nullptr && !asker) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_answered.wait(hold, [flight, ticket] {
            return flight->answered || (!flight->asking && flight->serving == ticket);
        });
        if (flight->answered) {
            /* Answered for an earlier document: its answer, recorded once. */
            step.pending->flight = flight;
            return flight->access != 0 ? kPasses : kFails;
        }
        flight->asking = true; /* the request before failed: this one asks */
        flight->serving++;
    }
    int16_t status = kXamFailed;
    const bool skip = step.beyond();
    if (!skip) status = TgwSecCheckDocument(m_session, doc);
    const bool answer = !skip && (status == 0 || status == kXamAccessRefused);
    if (flight != nullptr) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            flight->asking = false;
            flight->answered = answer;
            flight->access = status == 0 ? 1 : 0;
        }
        m_answered.notify_all();
        if (answer) step.pending->flight = flight;
    } else if (answer && cache != nullptr && !left && key.text() == nullptr) {
        /* No key to keep: the record only warns, as in the loop. */
        step.pending->cache = cache;
    }
    if (skip) return kSkipped;
    return status == 0 ? kPasses : kFails;
}

/* Under the lock: the flight of key in cache. *asker true when the caller
 * is to ask at once (a new flight, or one whose requests so far failed and
 * that nobody is asking or waiting for); else the caller waits with
 * *ticket. Null (and *asker true) when no flight can be made: the caller
 * then asks alone. */
TgwSecCheck::Flight *TgwSecCheck::enter(CMemoryCache *cache, const TgwDocKey &key, uint32_t *ticket,
                                        bool *asker) {
    Flight *&bucket = m_flights[key.Hash() % kFlightBuckets];
    Flight *flight = bucket;
    while (flight != nullptr &&
           (flight->cache != cache || strcmp(flight->key.text(), key.text()) != 0))
        flight = flight->next;
    if (flight == nullptr) {
        flight = new (std::nothrow) Flight();
        if (flight == nullptr || !flight->key.Assign(key)) {
            delete flight;
            *asker = true;
            return nullptr;
        }
        flight->cache = cache;
        flight->next = bucket;
        bucket = flight;
        flight->asking = true;
        *asker = true;
        return flight;
    }
    *ticket = flight->tickets++;
    *asker = false;
    return flight;
}

void TgwSecCheck::Commit(const Pending &pending) {
    const AppDataStruct *app = m_session->context;
    if (Flight *flight = pending.flight) {
        if (flight->recorded) return;
        flight->recorded = true;
        (void)flight->cache->Record(app, flight->key, flight->access);
    } else if (pending.cache != nullptr) {
        const TgwDocKey none{};
        (void)pending.cache->Record(app, none, 0);
    }
}

int16_t tgwHttpDocExists(const TgwAppSession *session, XamUser *user, const char *key) {
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, key);
    return TgwSecCheckDocument(session, doc);
}
