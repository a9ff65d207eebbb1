// SPDX-License-Identifier: Apache-2.0
/* Host-kit locks: mutexes built in place in the caller's record storage, and
 * counting semaphores whose record holds a pointer to their core (striped
 * counters that need cache lines of their own). A single take or give is one
 * atomic add on the calling thread's stripe; only a thread that has to wait,
 * or that takes or gives many units, goes through the core's mutex. */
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
 * Used by the tables as a readers-writer lock (one unit per reader, all units
 * per writer), so single takes and gives must not meet on one shared word:
 * each thread takes single units from its own stripe, a counter on its own
 * cache line, and only multi-unit takers, givers of many units and takers
 * that have to wait go through the core's mutex.
 *
 * Units: the taken count is central (units taken through the mutex) plus the
 * sum of the stripes. While the fast path is open each stripe may hold up to
 * quota units and central at most reserve = max - kStripes * quota, so the
 * total never passes max. A multi-unit taker shuts the fast path (closed) and
 * waits until the stripes have drained far enough; central above reserve
 * (a writer holding everything, or single takers beyond the stripes' quota)
 * keeps it shut too, and takes then count the units exactly under the mutex. The fast take raises
 * its stripe and then reads closed, while a closing thread sets closed and then reads the stripes
 * (all sequentially consistent): one of them always sees the other. The same pairing of the stripes
 * with sleepers lets a fast give wake a thread that sleeps on cv waiting for units. */
constexpr uint32_t kStripes = 16;

struct alignas(64) Stripe {
    std::atomic<int64_t> held{0}; /* units taken through this stripe */
};

struct SemaCore {
    Stripe stripes[kStripes];
    alignas(64) std::atomic<uint32_t> closed{0}; /* 1: the fast take is shut */
    std::atomic<uint32_t> sleepers{0};           /* threads in the slow path */
    uint32_t max = 0;                            /* units given at init */
    uint32_t quota = 0;                          /* units of each stripe */
    int64_t reserve = 0;                         /* central's room while open */
    int64_t central = 0;                         /* under mu */
    uint32_t multiWaiting = 0;                   /* under mu */
    std::mutex mu;
    std::condition_variable cv;
};

struct SemaImpl {
    SemaCore *core;
    uint32_t magic;
};
static_assert(sizeof(SemaImpl) <= sizeof(XamSemaRec), "semaphore must fit the host record");
static_assert(alignof(SemaImpl) <= alignof(XamSemaRec), "semaphore alignment");

SemaImpl *sema_of(XamSemaRec *rec) {
    if (rec == nullptr) return nullptr;
    auto *s = reinterpret_cast<SemaImpl *>(rec);
    return s->magic == kSemaMagic && s->core != nullptr ? s : nullptr;
}

/* The calling thread's stripe: threads are dealt to the stripes in turn. */
Stripe &my_stripe(SemaCore *c) {
    static std::atomic<uint32_t> next{0};
    static thread_local const uint32_t slot =
        next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return c->stripes[slot];
}

int64_t stripes_held(const SemaCore *c) {
    int64_t sum = 0;
    for (const Stripe &st : c->stripes)
        sum += st.held.load(std::memory_order_seq_cst);
    return sum;
}

/* Opens or shuts the fast path after a change of central or multiWaiting;
 * under mu. */
void update_closed(SemaCore *c) {
    const bool shut = c->multiWaiting > 0 || c->central > c->reserve;
    c->closed.store(shut ? 1 : 0, std::memory_order_seq_cst);
}

/* Wakes the sleepers after a change that may let one of them in. Taking the
 * mutex once means every registered sleeper is either asleep on cv (and gets
 * the notification) or has not yet looked at the units (and sees the change). */
void wake_sleepers(SemaCore *c) {
    if (c->sleepers.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard<std::mutex> sync(c->mu); }
    c->cv.notify_all();
}

/* One unit from the thread's stripe while the fast path is open. locked: the
 * caller holds mu, so no closing thread can have counted the unit that a
 * failed try hands back, and nobody needs waking. */
bool try_stripe(SemaCore *c, Stripe &st, bool locked) {
    if (c->quota == 0) return false;
    const int64_t old = st.held.fetch_add(1, std::memory_order_seq_cst);
    if (old < static_cast<int64_t>(c->quota) && c->closed.load(std::memory_order_seq_cst) == 0)
        return true;
    st.held.fetch_sub(1, std::memory_order_seq_cst);
    /* A closing thread may have counted the unit just handed back. */
    if (!locked) wake_sleepers(c);
    return false;
}

/* The slow path of a single take: waits while a multi-unit taker is pending,
 * then takes from the stripe or, when the stripe is full or the fast path
 * shut, from central after an exact count of the units held (the fast path
 * shut meanwhile, so that the count cannot be overtaken). */
int32_t sema_wait_take_one(SemaCore *c, Stripe &st) {
    std::unique_lock<std::mutex> lock(c->mu);
    c->sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        if (c->multiWaiting == 0) {
            if (c->closed.load(std::memory_order_seq_cst) == 0 && try_stripe(c, st, true)) break;
            c->closed.store(1, std::memory_order_seq_cst);
            const bool room = c->central + stripes_held(c) + 1 <= c->max;
            if (room) ++c->central;
            update_closed(c);
            if (room) break;
        }
        c->cv.wait(lock);
    }
    c->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return kOk;
}

/* n units at once: shuts the fast path, then waits until the units held
 * leave room for n. */
int32_t sema_take_many(SemaCore *c, uint32_t n) {
    std::unique_lock<std::mutex> lock(c->mu);
    c->sleepers.fetch_add(1, std::memory_order_seq_cst);
    ++c->multiWaiting;
    update_closed(c);
    while (c->central + stripes_held(c) + n > c->max)
        c->cv.wait(lock);
    c->central += n;
    --c->multiWaiting;
    update_closed(c);
    c->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    /* Other multi takers, or single takers once the path opened again. */
    if (c->sleepers.load(std::memory_order_relaxed) != 0) c->cv.notify_all();
    return kOk;
}

/* Gives n units back, from central first and then from any stripe that holds
 * some (units are alike, whoever took them). Giving back more than is taken
 * is refused and changes nothing. */
int32_t sema_give_slow(SemaCore *c, uint32_t n) {
    std::unique_lock<std::mutex> lock(c->mu);
    int64_t left = n;
    const int64_t from_central = c->central < left ? c->central : left;
    left -= from_central;
    int64_t taken_back = 0;
    for (Stripe &st : c->stripes) {
        int64_t v = st.held.load(std::memory_order_seq_cst);
        while (taken_back < left && v > 0) {
            if (st.held.compare_exchange_weak(v, v - 1, std::memory_order_seq_cst))
                ++taken_back, --v;
        }
        if (taken_back == left) break;
    }
    if (taken_back < left) {
        /* Too many: the units taken from the stripes go to central. */
        c->central += taken_back;
        update_closed(c);
        return kBadArg;
    }
    c->central -= from_central;
    update_closed(c);
    lock.unlock();
    wake_sleepers(c);
    return kOk;
}

/* One unit back: to the thread's own stripe when it holds one (the thread
 * that took it gives it back), else through the mutex. */
int32_t sema_give_one(SemaCore *c) {
    Stripe &st = my_stripe(c);
    const int64_t old = st.held.fetch_sub(1, std::memory_order_seq_cst);
    if (old > 0) {
        wake_sleepers(c);
        return kOk;
    }
    st.held.fetch_add(1, std::memory_order_seq_cst);
    return sema_give_slow(c, 1);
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
    auto *core = new (std::nothrow) SemaCore;
    if (core == nullptr) return kSysFail;
    core->max = static_cast<uint32_t>(units);
    core->quota = core->max / kStripes;
    core->reserve = static_cast<int64_t>(core->max) - int64_t{kStripes} * core->quota;
    auto *s = new (rec) SemaImpl;
    s->core = core;
    s->magic = kSemaMagic;
    return kOk;
}

int32_t SemaTake(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr || s->core->max == 0) return kBadArg;
    SemaCore *c = s->core;
    Stripe &st = my_stripe(c);
    if (c->closed.load(std::memory_order_relaxed) == 0 && try_stripe(c, st, false)) return kOk;
    return sema_wait_take_one(c, st);
}

int32_t SemaGive(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    return sema_give_one(s->core);
}

int32_t SemaBumpCount(void *, XamSemaRec *rec, int32_t delta) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    if (delta == 0) return kOk;
    if (delta > 0) return sema_give_slow(s->core, static_cast<uint32_t>(delta));
    uint32_t n = 0u - static_cast<uint32_t>(delta);
    /* More units than exist could never be free: refuse instead of hanging. */
    if (n > s->core->max) return kBadArg;
    return sema_take_many(s->core, n);
}

int32_t SemaDestroy(void *, XamSemaRec *rec) {
    SemaImpl *s = sema_of(rec);
    if (s == nullptr) return kBadArg;
    /* Destroying under a sleeping thread would leave it on a dead condvar. */
    if (s->core->sleepers.load(std::memory_order_seq_cst) != 0) return kBadArg;
    delete s->core;
    s->~SemaImpl();
    std::memset(static_cast<void *>(rec), 0, sizeof *rec);
    return kOk;
}

}  // extern "C"
