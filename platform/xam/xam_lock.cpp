/* Host-kit locks: mutexes and counting semaphores built in place in the
 * caller's record storage (no allocation). The semaphore's uncontended take
 * and give are one compare-exchange on a single state word; only a thread that
 * has to wait goes through the record's mutex and condition variable. */
#include "xam.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kBadArg = kXamBadArgument; /* missing, uninitialised or misused record */
constexpr int32_t kSysFail = kXamFailed;     /* the thread library refused */

constexpr uint32_t kMutexMagic = 0x584d5458u; /* "XMTX" */
constexpr uint32_t kSemaMagic = 0x58534d41u;  /* "XSMA" */

/* ---- Mutex ---- */

struct MutexImpl {
    pthread_mutex_t mutex;
    std::atomic<pthread_t> owner; /* holder, 0 when free; only the holder writes its id */
    uint32_t magic;
};
static_assert(sizeof(MutexImpl) <= sizeof(XamMutexRec), "mutex must fit the host record");
static_assert(alignof(MutexImpl) <= alignof(XamMutexRec), "mutex alignment");
static_assert(std::atomic<pthread_t>::is_always_lock_free, "owner word must be lock-free");

MutexImpl *mutex_of(XamMutexRec *rec) {
    if (rec == nullptr) return nullptr;
    auto *m = reinterpret_cast<MutexImpl *>(rec);
    return m->magic == kMutexMagic ? m : nullptr;
}

/* ---- Semaphore ----
 * The state word holds, from the low bits up:
 *   bits  0-31  units taken (a single taker may add one for a moment and
 *               take it back when it finds no unit free; see sema_take_one)
 *   bits 32-51  threads registered in the slow path (they may sleep on cv)
 *   bits 52-63  multi-unit takers waiting (while nonzero, new single takes wait)
 * Because waiters register on the same atomic word that givers modify, the
 * word's modification order decides every race: a giver either sees the
 * registration (and then wakes the waiter under the mutex the waiter holds
 * until it sleeps) or the waiter sees the given unit when it re-reads the word.
 */
constexpr uint64_t kTakenMask = 0xffffffffull;
constexpr int kWaiterShift = 32;
constexpr uint64_t kWaiterOne = 1ull << kWaiterShift;
constexpr uint64_t kWaiterMask = 0xfffffull << kWaiterShift;
constexpr int kPendingShift = 52;
constexpr uint64_t kPendingOne = 1ull << kPendingShift;

struct SemaImpl {
    std::atomic<uint64_t> state;
    uint32_t magic;
    uint32_t max; /* units given at init; at most max can be taken at once */
    std::mutex mu;
    std::condition_variable cv;
};
static_assert(sizeof(SemaImpl) <= sizeof(XamSemaRec), "semaphore must fit the host record");
static_assert(alignof(SemaImpl) <= alignof(XamSemaRec), "semaphore alignment");

inline uint32_t taken_of(uint64_t s) {
    return static_cast<uint32_t>(s & kTakenMask);
}
inline uint64_t waiters_of(uint64_t s) {
    return (s & kWaiterMask) >> kWaiterShift;
}
inline uint64_t pending_of(uint64_t s) {
    return s >> kPendingShift;
}

SemaImpl *sema_of(XamSemaRec *rec) {
    if (rec == nullptr) return nullptr;
    auto *s = reinterpret_cast<SemaImpl *>(rec);
    return s->magic == kSemaMagic ? s : nullptr;
}

/* Wakes the sleepers after a change of the word that old was read from.
 * Taking the mutex once after the change means every registered waiter is
 * either asleep on cv (and gets the notification) or has not yet re-read the
 * word (and sees the change). */
void wake_if_waiting(SemaImpl *s, uint64_t old) {
    if (waiters_of(old) == 0) return;
    { std::lock_guard<std::mutex> sync(s->mu); }
    s->cv.notify_all();
}

/* The slow path: register, then sleep until n units can be taken. A single
 * taker also waits while a multi-unit taker is pending. */
int32_t sema_wait_take(SemaImpl *s, uint32_t n, bool multi) {
    std::unique_lock<std::mutex> lock(s->mu);
    const uint64_t reg = kWaiterOne + (multi ? kPendingOne : 0);
    s->state.fetch_add(reg, std::memory_order_relaxed);
    for (;;) {
        uint64_t cur = s->state.load(std::memory_order_relaxed);
        /* A multi taker's own pending mark is in the word; it does not hold it back. */
        bool can = uint64_t{taken_of(cur)} + n <= s->max && (multi || pending_of(cur) == 0);
        if (!can) {
            s->cv.wait(lock);
            continue;
        }
        if (s->state.compare_exchange_weak(cur, cur + n - reg, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            /* The last pending multi taker leaving may unblock single takers
             * that still find units free. */
            if (multi && waiters_of(cur) > 1) s->cv.notify_all();
            return kOk;
        }
    }
}

/* One unit. The fast path is a single fetch_add, like a reader lock: it
 * succeeds when a unit was free and no multi taker waits; otherwise the
 * unit is handed back (waking anyone who saw the brief extra count) and the
 * taker goes to the slow path. */
int32_t sema_take_one(SemaImpl *s) {
    uint64_t old = s->state.fetch_add(1, std::memory_order_acquire);
    if (taken_of(old) < s->max && pending_of(old) == 0) return kOk;
    old = s->state.fetch_sub(1, std::memory_order_release);
    wake_if_waiting(s, old);
    return sema_wait_take(s, 1, false);
}

/* Many units at once: a compare-exchange from a word with room for all of
 * them and no other multi taker waiting, else the slow path. */
int32_t sema_take_many(SemaImpl *s, uint32_t n) {
    uint64_t cur = s->state.load(std::memory_order_relaxed);
    while (uint64_t{taken_of(cur)} + n <= s->max && pending_of(cur) == 0) {
        if (s->state.compare_exchange_weak(cur, cur + n, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            return kOk;
    }
    return sema_wait_take(s, n, true);
}

int32_t sema_give(SemaImpl *s, uint32_t n) {
    uint64_t cur = s->state.load(std::memory_order_relaxed);
    do {
        /* Giving back more than is taken would let too many holders in later
         * (and would borrow from the waiter count). */
        if (taken_of(cur) < n) return kBadArg;
    } while (!s->state.compare_exchange_weak(cur, cur - n, std::memory_order_release,
                                             std::memory_order_relaxed));
    wake_if_waiting(s, cur);
    return kOk;
}

}  // namespace

extern "C" {

int32_t MutexInit(void *, XamMutexRec *rec, int32_t flags) {
    (void)flags; /* 0: a plain mutex; no other kinds are defined */
    if (rec == nullptr) return kBadArg;
    auto *m = new (rec) MutexImpl;
    if (pthread_mutex_init(&m->mutex, nullptr) != 0) return kSysFail;
    m->owner.store(0, std::memory_order_relaxed);
    m->magic = kMutexMagic;
    return kOk;
}

/* The owner word turns a second lock by the holder and an unlock by another
 * thread into errors, instead of a hang or a corrupted lock. */
int32_t MutexLock(void *, XamMutexRec *rec) {
    MutexImpl *m = mutex_of(rec);
    if (m == nullptr) return kBadArg;
    pthread_t self = pthread_self();
    if (pthread_equal(m->owner.load(std::memory_order_relaxed), self)) return kBadArg;
    if (pthread_mutex_lock(&m->mutex) != 0) return kSysFail;
    m->owner.store(self, std::memory_order_relaxed);
    return kOk;
}

int32_t MutexUnlock(void *, XamMutexRec *rec) {
    MutexImpl *m = mutex_of(rec);
    if (m == nullptr) return kBadArg;
    if (!pthread_equal(m->owner.load(std::memory_order_relaxed), pthread_self())) return kBadArg;
    m->owner.store(0, std::memory_order_relaxed);
    return pthread_mutex_unlock(&m->mutex) == 0 ? kOk : kSysFail;
}

int32_t MutexDestroy(void *, XamMutexRec *rec) {
    MutexImpl *m = mutex_of(rec);
    if (m == nullptr) return kBadArg;
    /* A held mutex is left alone so that its holder can still unlock it. */
    if (m->owner.load(std::memory_order_relaxed) != 0) return kBadArg;
    if (pthread_mutex_destroy(&m->mutex) != 0) return kSysFail;
    m->~MutexImpl();
    /* Clear the storage itself (a store into the dead object could be elided),
     * so later calls on the record are refused. */
    std::memset(static_cast<void *>(rec), 0, sizeof *rec);
    return kOk;
}

int32_t SemaInit(void *, XamSemaRec *rec, int32_t kind, int32_t units) {
    if (rec == nullptr || kind != 2 || units < 0) return kBadArg;
    auto *s = new (rec) SemaImpl;
    s->state.store(0, std::memory_order_relaxed);
    s->max = static_cast<uint32_t>(units);
    s->magic = kSemaMagic;
    return kOk;
}

int32_t SemaTake(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr || s->max == 0) return kBadArg;
    return sema_take_one(s);
}

int32_t SemaGive(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    return sema_give(s, 1);
}

int32_t SemaBumpCount(void *, XamSemaRec *rec, int32_t delta) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    if (delta == 0) return kOk;
    if (delta > 0) return sema_give(s, static_cast<uint32_t>(delta));
    uint32_t n = 0u - static_cast<uint32_t>(delta);
    /* More units than exist could never be free: refuse instead of hanging. */
    if (n > s->max) return kBadArg;
    return sema_take_many(s, n);
}

int32_t SemaDestroy(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    {
        std::lock_guard<std::mutex> lock(s->mu);
        /* Destroying under a sleeping thread would leave it on a dead condvar. */
        if (waiters_of(s->state.load(std::memory_order_relaxed)) != 0) return kBadArg;
    }
    s->~SemaImpl();
    std::memset(static_cast<void *>(rec), 0, sizeof *rec);
    return kOk;
}

}  // extern "C"
