// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the result-set check as the host calls it. For each document of
 * a result set the host asks whether the user may see it; the answer is a
 * bit of the host's bitmap. This unit reads the documents' keys from the
 * index, sets the bits and keeps the limit; whether one document passes is
 * the security unit's decision (TgwSecCheck). With a configured concurrency
 * above 1 the session's threads send several documents' requests at once,
 * and the answers are taken in document order as the loop takes them. */
#define TGW_LOG_MODULE "ugw_drvr"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "base/report.h"
#include "config/ugw_xam.h"
#include "frame/methods.h"
#include "frame/ugw_drvr.h"
#include "frame/ugw_drvr_pool.h"
#include "security/ugw_sec.h"
#include "security/ugw_sec_check.h"
#include "xam_args.h"

namespace {

const char *const kKeyField[1] = {"XamTgwKey"};

/* The documents of one check and what is decided of them so far. */
struct CheckedSet {
    TgwSecCheck &check;
    const XamDocSetReadResult *keys;
    uint32_t read;  /* documents the index answered: the others have no key */
    uint32_t count; /* documents asked for */
    uint32_t limit; /* passing documents wanted, 0 for all */
    uint8_t *bitmap;

    const char *key(uint32_t i) const {
        return i < read ? keys->values[i * keys->fieldCount] : nullptr;
    }
    void pass(uint32_t i) { bitmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8)); }
};

/* The loop: one document after another, up to the limit. */
void checkInTurn(CheckedSet &set) {
    uint32_t passed = 0;
    for (uint32_t i = 0; i < set.count; i++) {
        if (set.check.Passes(set.key(i))) {
            set.pass(i);
            passed++;
            if (set.limit != 0 && passed >= set.limit) break;
        }
    }
}

/* Several documents at once. The calling thread goes through the documents
 * in order (TgwSecCheck::Prepare): it decides those that need no request and
 * gives the others to the threads, at most concurrency requests at a time
 * (when all are taken and one waits, it sends that one itself). The answers
 * are then taken in document order, by whichever thread finds the next one
 * ready, exactly as the loop takes them: the cache record (Commit), the bit,
 * the count against the limit. Once the limit is reached, no document after
 * that point counts, and none is asked any more. */
class ConcurrentCheck final : public TgwWorkerPool::Job {
  public:
    ConcurrentCheck(CheckedSet &set, TgwSecCheck::Slot *slots, uint32_t *queue,
                    uint32_t concurrency)
        : m_set(set),
          m_slots(slots),
          m_queue(queue),
          m_concurrency(concurrency),
          m_stop(set.count) {}

    void Work(bool leader) override {
        if (leader)
            lead();
        else
            help();
    }

  private:
    void lead() {
        for (uint32_t i = 0; i < m_set.count && i < m_stop.load(); i++) {
            TgwSecCheck::Slot &slot = m_slots[i];
            const TgwSecCheck::Next next = m_set.check.Prepare(i, m_set.key(i), &slot);
            if (next == TgwSecCheck::kDecided) takeInOrder();
            if (next == TgwSecCheck::kAsk) give(i);
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_dispatched = true;
        m_work.notify_all();
        /* What no thread takes, then the wait for the others. */
        while (m_head < m_tail) {
            if (m_idle > 0) {
                m_room.wait(hold);
                continue;
            }
            const uint32_t i = m_queue[m_head++];
            hold.unlock();
            ask(i);
            hold.lock();
        }
        m_room.wait(hold, [this] { return m_outstanding == 0; });
    }

    /* Queues document i's request once there is room among the requests.
     * While it waits for room it sends a queued request itself only when no
     * thread is free to take it: a request of its own would keep it from
     * giving out the next one for a whole round trip. */
    void give(uint32_t i) {
        std::unique_lock<std::mutex> hold(m_lock);
        while (m_outstanding >= m_concurrency) {
            if (m_head < m_tail && m_idle == 0) {
                const uint32_t own = m_queue[m_head++];
                hold.unlock();
                ask(own);
                hold.lock();
            } else {
                m_room.wait(hold);
            }
        }
        m_queue[m_tail++] = i;
        m_outstanding++;
        m_work.notify_one();
    }

    void help() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_idle++;
            m_work.wait(hold, [this] { return m_head < m_tail || m_dispatched; });
            m_idle--;
            if (m_head == m_tail) return;
            const uint32_t i = m_queue[m_head++];
            hold.unlock();
            ask(i);
            hold.lock();
        }
    }

    /* The request of a queued document, and what it decided. */
    void ask(uint32_t i) {
        m_set.check.Ask(&m_slots[i], m_stop);
        takeInOrder();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_outstanding--;
        }
        m_room.notify_all();
    }

    /* Whether the next document to take is decided and still counts. */
    bool nextReady() const {
        const uint32_t next = m_taken.load();
        return next < m_set.count && next < m_stop.load() && m_slots[next].ready.load();
    }

    /* Takes what is ready, one taker at a time. A decision published while
     * another thread held the turn is seen by that thread's look after it
     * let go (all sequentially consistent), so none is left behind. */
    void takeInOrder() {
        do {
            if (m_taking.exchange(true)) return;
            while (nextReady()) {
                const uint32_t i = m_taken.load();
                const TgwSecCheck::Slot &slot = m_slots[i];
                m_set.check.Commit(slot);
                if (slot.verdict == TgwSecCheck::kPasses) {
                    m_set.pass(i);
                    if (m_set.limit != 0 && ++m_passed >= m_set.limit) m_stop.store(i + 1);
                }
                m_taken.store(i + 1);
            }
            m_taking.store(false);
        } while (nextReady());
    }

    CheckedSet &m_set;
    TgwSecCheck::Slot *m_slots;
    uint32_t *m_queue; /* documents whose requests wait for a thread, in order */
    const uint32_t m_concurrency;
    std::atomic<uint32_t> m_stop; /* documents from here on do not count */
    std::atomic<uint32_t> m_taken{0};
    std::atomic<bool> m_taking{false};
    uint32_t m_passed = 0; /* changed only by the taker */

    std::mutex m_lock;              /* guards the queue and the counts below */
    std::condition_variable m_work; /* a request to send, or the last one given */
    std::condition_variable m_room; /* a request is done */
    uint32_t m_head = 0, m_tail = 0;
    uint32_t m_outstanding = 0; /* requests given and not done */
    uint32_t m_idle = 0;        /* threads waiting for a request to send */
    bool m_dispatched = false;  /* every document was gone through */
};

/* The check with up to concurrency requests at once on the pool's threads;
 * in turn when the room for the documents cannot be had. */
void checkAtOnce(CheckedSet &set, TgwWorkerPool &pool, uint32_t concurrency) {
    TgwSecCheck::Slot *slots = new (std::nothrow) TgwSecCheck::Slot[set.count]();
    uint32_t *queue = new (std::nothrow) uint32_t[set.count];
    if (slots != nullptr && queue != nullptr) {
        ConcurrentCheck job(set, slots, queue, concurrency);
        pool.Run(job, concurrency);
    } else {
        checkInTurn(set);
    }
    delete[] queue;
    delete[] slots;
}

}  // namespace

int16_t TgwHttpSecurityCheckDocs(void *sessionWord, void *userWord, void *argumentWord) {
    const TgwAppSession *session = static_cast<const TgwAppSession *>(sessionWord);
    const TgwSecurityCheckDocsArg *argument =
        static_cast<const TgwSecurityCheckDocsArg *>(argumentWord);
    if (session == nullptr || argument == nullptr) return kXamBadArgument;
    XamUser *user = static_cast<XamUser *>(userWord);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 1, argument, nullptr, session->callStatus);
    TGW_REPORT(session->context, kTgwMsgTrace, 2,
               "*** TgwHttpSecurityCheckDocs (filter documents according to user access) ***");

    int16_t status = 0;
    const uint32_t count = argument->docCount;
    XamDocSetReadResult *result = nullptr;
    if (count == 0) goto out;
    if (argument->bitmap == nullptr) {
        status = kXamBadArgument;
        goto out;
    }
    if (session->filterMode != 0) {
        for (uint32_t i = 0; i < (count + 7) / 8; i++)
            argument->bitmap[i] = 0xFF;
        goto out;
    }

    {
        status = TgwIndexRead(argument->docSet, 0, count, 0, user, kKeyField, 1, &result);
        if (status != 0) goto out;
        if (result == nullptr || result->values == nullptr) {
            status = kXamRefused;
            goto out;
        }
    }

    {
        TgwSecCheck check;
        check.Init(session, user);
        /* The index may answer fewer documents than asked for: those beyond
         * its answer have no key and do not pass. */
        CheckedSet set{check, result,          result->fieldCount != 0 ? result->docCount : 0,
                       count, argument->limit, argument->bitmap};
        const SecurityConfig *security = session->config->security;
        const uint32_t concurrency = security != nullptr ? security->concurrency : 1;
        if (session->checkPool == nullptr || concurrency < 2 || count < 2) {
            checkInTurn(set);
        } else {
            checkAtOnce(set, *session->checkPool, concurrency);
        }
    }

out:
    (void)XamDocSetReadFree(result);
    TgwDiagSetStatus(kTgwOpSecurityCheckDocs, 0, nullptr, nullptr, session->callStatus);
    return status;
}
