// SPDX-License-Identifier: Apache-2.0
/* ugw_sec: the single-document access checks and the per-document policy of
 * the result-set check and DocExist (see ugw_sec.h): the document's security
 * mode decides between no check, one HEAD request to the web server with the
 * user's credentials and cookies, an answer of the user's access cache, and
 * the foreign module's own check. Each check has its own HTTP client and cookie
 * parser, so checks for different users may run on any threads at once. A
 * check whose requests run on several threads decides in document order
 * what needs no request, keeps one question per cache key in flight, and
 * leaves the cache records to be made in document order. */
#define TGW_LOG_MODULE "ugw_sec"
#include <string.h>

#include <new>

#include "base/report.h"
#include "base/secret.h"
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
 * httpAccessCheck2); parts is the URL already split, or null; kept the
 * user's idle connections, or null. */
int16_t askServer(const TgwAppSession *session, const TgwHttpRepository *repository,
                  TSecCertificate *certificate, const char *url, const HttpClientRec *parts,
                  HttpKeptConnections *kept) {
    if (session == nullptr) return kXamBadArgument;
    TgwFetchRequest request(TgwFetchFrom::kSession, url, certificate, true);
    request.session = session;
    request.parts = parts;
    request.connections = kept;
    TgwFetchLoginPages(&request, repository);
    /* A cookie credential goes with the question as it goes with the
     * document: the server must see the same user on both. */
    char *header = nullptr;
    const int16_t built = TgwSecExtraHeader(certificate, nullptr, &header);
    if (built == kXamNoMemory) return kXamFailed;
    request.extraHeader = header;
    int16_t status;
    {
        TgwUserFetch fetch;
        status = fetch.Run(request);
        if (status != 0) TGW_TRACE(session->context, "Access not granted: %s", fetch.why());
    }
    tgw_wipe_text(header);
    TosHeapFree(nullptr, header);
    /* Only the server's answer is kXamAccessRefused; no memory is a failure. */
    return status == kXamNoMemory ? static_cast<int16_t>(kXamFailed) : status;
}

}  // namespace

int16_t httpAccessCheck2(const TgwAppSession *session, const TgwHttpRepository *repository,
                         TSecCertificate *certificate, const char *url) {
    return askServer(session, repository, certificate, url, nullptr, nullptr);
}

int16_t httpCheckDocAccess(const TgwAppSession *session, const TgwHttpRepository *repository,
                           const TSecAuthModule *module, TSecCertificate *certificate,
                           const char *url) {
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, module, certificate, url);
    return httpAccessCheck2(session, repository, certificate, url);
}

int16_t TgwSecCheckDocument(const TgwAppSession *session, const TgwDocRecord &doc,
                            HttpKeptConnections *kept) {
    const TgwHttpRepository *repository = doc.repository();
    if (repository != nullptr && repository->securityModuleId != TGW_HTTP_SECURITY_MODULE_ID)
        return httpModuleCheckAccess(repository, doc.module(), doc.certificate(), doc.url());
    return askServer(session, repository, doc.certificate(), doc.url(), doc.parts(), kept);
}

/* ---- The per-document policy of a result-set check ---- */

/* One question for a cache key in a concurrent check. The first document of
 * the key (in document order) asks; the documents after it wait in document
 * order; when a request fails, the first waiter asks, as the loop would ask
 * again for it. */
struct TgwSecCheck::Flight {
    Flight *next;        /* in its bucket */
    CMemoryCache *cache; /* whose key */
    TgwDocKey key;
    bool asking;   /* a document is asking the server */
    bool answered; /* the server answered: access holds its answer */
    uint8_t access;
    bool recorded;              /* Commit recorded the answer */
    TgwSecCheck::Slot *waiters; /* in document order */
    TgwSecCheck::Slot *lastWaiter;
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
    m_kept = TgwSecKeepsConnections(session) ? &m_connections : nullptr;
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

/* What the document of key needs before any request: doc resolved, and for
 * a cache mode the user's cache in *cache (null without one). */
TgwSecCheck::Need TgwSecCheck::examine(const char *key, TgwDocRecord &doc, CMemoryCache **cache) {
    const TgwAppSession *session = m_session;
    *cache = nullptr;
    if (key == nullptr) return Need::kFails;
    (void)doc.Resolve(session, m_user, key, &m_known); /* without a cache key the server is asked */
    const TgwHttpRepository *repository = doc.repository();
    if (repository == nullptr) return Need::kPasses;
    const uint16_t moduleId = doc.moduleId();
    if (moduleId == 0) return Need::kPasses;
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
        return Need::kPasses;
    }

    switch (doc.mode()) {
        case TGW_SECMODE_DOCUMENT:
            return Need::kAsk;
        case TGW_SECMODE_NONE:
            return Need::kPasses;
        case TGW_SECMODE_WEBSERVER:
        case TGW_SECMODE_DIRECTORY:
        case TGW_SECMODE_REALM: {
            const TgwSecUser *object = TgwSecUserOf(doc.certificate());
            *cache = object != nullptr ? object->accessCache : nullptr;
            if (*cache != nullptr) {
                const int16_t known = (*cache)->Lookup(session->context, doc.cacheKey());
                if (known == kCacheGranted) return Need::kPasses;
                if (known == kCacheDenied) return Need::kFails;
            }
            return Need::kAskForCache;
        }
        default:
            TGW_ERROR(session->context, "Unknown Security Mode");
            return Need::kFails;
    }
}

bool TgwSecCheck::Passes(const char *key) {
    TgwDocRecord doc;
    CMemoryCache *cache = nullptr;
    switch (examine(key, doc, &cache)) {
        case Need::kPasses:
            return true;
        case Need::kFails:
            return false;
        case Need::kAsk:
            return TgwSecCheckDocument(m_session, doc, m_kept) == 0;
        case Need::kAskForCache:
            break;
    }
    const int16_t status = TgwSecCheckDocument(m_session, doc, m_kept);
    /* Only the server's own answer is kept: a failed request asks again. */
    if (cache != nullptr && (status == 0 || status == kXamAccessRefused))
        (void)cache->Record(m_session->context, doc.cacheKey(), status == 0 ? 1 : 0);
    return status == 0;
}

TgwSecCheck::Next TgwSecCheck::Prepare(uint32_t index, const char *key, Slot *slot) {
    slot->index = index;
    slot->key = key;
    TgwDocRecord doc;
    CMemoryCache *cache = nullptr;
    const Need need = examine(key, doc, &cache);
    if (need == Need::kPasses || need == Need::kFails) {
        slot->verdict = need == Need::kPasses ? kPasses : kFails;
        slot->ready.store(true);
        return kDecided;
    }
    if (need == Need::kAsk) return kAsk;
    const TgwDocKey &cacheKey = doc.cacheKey();
    /* A query the cache leaves alone is neither looked up nor recorded; a
     * document without key is asked alone, and its record only warns. */
    const bool left = cache != nullptr && cacheKey.query() && cache->m_cacheQueries == 0;
    if (cache == nullptr || left || cacheKey.text() == nullptr) {
        slot->cache = left ? nullptr : cache;
        return kAsk;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Flight *flight = find(cache, cacheKey);
    if (flight == nullptr) return kAsk; /* no memory: asked alone, not kept */
    if (flight->answered) {
        /* Answered for an earlier document, and recorded at its turn. */
        slot->verdict = flight->access != 0 ? kPasses : kFails;
        slot->flight = flight;
        slot->ready.store(true);
        return kDecided;
    }
    if (flight->asking) {
        if (flight->lastWaiter != nullptr)
            flight->lastWaiter->next = slot;
        else
            flight->waiters = slot;
        flight->lastWaiter = slot;
        return kWaiting;
    }
    flight->asking = true;
    slot->asks = flight;
    return kAsk;
}

void TgwSecCheck::Ask(Slot *slot, const std::atomic<uint32_t> &stop) {
    while (slot != nullptr)
        slot = askOnce(slot, stop);
}

/* Sends slot's request and decides it, and with its question's answer every
 * document waiting for it; the waiter that asks next when the request
 * failed, or null. */
TgwSecCheck::Slot *TgwSecCheck::askOnce(Slot *slot, const std::atomic<uint32_t> &stop) {
    const bool skip = stop.load() <= slot->index;
    int16_t status = kXamFailed;
    if (!skip) {
        TgwDocRecord doc;
        (void)doc.Resolve(m_session, m_user, slot->key, &m_known);
        status = TgwSecCheckDocument(m_session, doc, m_kept);
    }
    const bool answer = !skip && (status == 0 || status == kXamAccessRefused);
    slot->verdict = skip ? kSkipped : status == 0 ? kPasses : kFails;
    Flight *flight = slot->asks;
    if (flight == nullptr) {
        if (answer) slot->warn = slot->cache;
        slot->ready.store(true);
        return nullptr;
    }
    Slot *waiters = nullptr, *next = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        flight->asking = false;
        if (answer) {
            flight->answered = true;
            flight->access = status == 0 ? 1 : 0;
            waiters = flight->waiters;
            flight->waiters = flight->lastWaiter = nullptr;
        } else if ((next = flight->waiters) != nullptr) {
            flight->waiters = next->next;
            if (flight->waiters == nullptr) flight->lastWaiter = nullptr;
            next->next = nullptr;
            next->asks = flight;
            flight->asking = true;
        }
    }
    if (answer) slot->flight = flight;
    slot->ready.store(true);
    while (waiters != nullptr) {
        Slot *after = waiters->next;
        waiters->verdict = status == 0 ? kPasses : kFails;
        waiters->flight = flight;
        waiters->ready.store(true);
        waiters = after;
    }
    return next;
}

/* Under the lock: the question of key in cache, made when there is none
 * yet; null when it cannot be made. */
TgwSecCheck::Flight *TgwSecCheck::find(CMemoryCache *cache, const TgwDocKey &key) {
    Flight *&bucket = m_flights[key.Hash() % kFlightBuckets];
    for (Flight *f = bucket; f != nullptr; f = f->next)
        if (f->cache == cache && strcmp(f->key.text(), key.text()) == 0) return f;
    Flight *flight = new (std::nothrow) Flight();
    if (flight == nullptr || !flight->key.Assign(key)) {
        delete flight;
        return nullptr;
    }
    flight->cache = cache;
    flight->next = bucket;
    bucket = flight;
    return flight;
}

void TgwSecCheck::Commit(const Slot &slot) {
    const AppDataStruct *app = m_session->context;
    if (Flight *flight = slot.flight) {
        if (flight->recorded) return;
        flight->recorded = true;
        (void)flight->cache->Record(app, flight->key, flight->access);
    } else if (slot.warn != nullptr) {
        const TgwDocKey none{};
        (void)slot.warn->Record(app, none, 0);
    }
}

bool TgwSecKeepsConnections(const TgwAppSession *session) {
    const SecurityConfig *security =
        session != nullptr && session->config != nullptr ? session->config->security : nullptr;
    return security != nullptr && security->keepAlive != 0;
}

int16_t tgwHttpDocExists(const TgwAppSession *session, XamUser *user, const char *key) {
    TgwDocRecord doc;
    (void)doc.Resolve(session, user, key);
    HttpKeptConnections connections;
    return TgwSecCheckDocument(session, doc,
                               TgwSecKeepsConnections(session) ? &connections : nullptr);
}
