// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the session's worker pool (see ugw_drvr_pool.h). A job posted by
 * Run waits in a queue until as many threads as it wants have joined it or
 * its caller's own run has returned; the caller then waits for the helpers
 * that joined to leave before the job, which lives on its stack, goes. */
#define TGW_LOG_MODULE "ugw_drvr"
#include "frame/ugw_drvr_pool.h"

#include <signal.h>

#include <new>

#include "base/tgwlog.h"
#include "xam.h"

/* A job in the queue. */
struct TgwWorkerPool::Posted {
    Job *job;
    uint32_t wanted;  /* helpers it may still take */
    uint32_t running; /* helpers in its Work */
    Posted *next;
};

TgwWorkerPool::~TgwWorkerPool() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_posted.notify_all();
    for (uint32_t i = 0; i < m_started; i++)
        pthread_join(m_threads[i], nullptr);
    delete[] m_threads;
}

int16_t TgwWorkerPool::Init(uint32_t threads) {
    if (threads == 0) threads = 1;
    m_threads = new (std::nothrow) pthread_t[threads];
    if (m_threads == nullptr) return kXamNoMemory;
    m_capacity = threads;
    return 0;
}

void *TgwWorkerPool::threadMain(void *pool) {
    static_cast<TgwWorkerPool *>(pool)->serve();
    return nullptr;
}

/* Starts the threads, under the lock. They take no signals: those are for
 * the host's own threads. */
void TgwWorkerPool::start() {
    m_tried = true;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    while (m_started < m_capacity &&
           pthread_create(&m_threads[m_started], nullptr, &TgwWorkerPool::threadMain, this) == 0)
        m_started++;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (m_started < m_capacity)
        TGW_LOG(1, "Started %u of %u check threads", static_cast<unsigned>(m_started),
                static_cast<unsigned>(m_capacity));
}

void TgwWorkerPool::serve() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_posted.wait(hold, [this] { return m_stopping || m_queue != nullptr; });
        if (m_stopping) return;
        Posted *posted = m_queue;
        posted->running++;
        if (--posted->wanted == 0) m_queue = posted->next;
        hold.unlock();
        posted->job->Work(false);
        hold.lock();
        if (--posted->running == 0) m_left.notify_all();
    }
}

void TgwWorkerPool::Run(Job &job, uint32_t helpers) {
    Posted posted{&job, helpers, 0, nullptr};
    bool queued = false;
    if (helpers > 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_tried) start();
        queued = m_started > 0;
        if (queued) {
            Posted **end = &m_queue;
            while (*end != nullptr)
                end = &(*end)->next;
            *end = &posted;
        } else {
            posted.wanted = 0;
        }
    }
    if (queued) m_posted.notify_all();
    job.Work(true);
    std::unique_lock<std::mutex> hold(m_lock);
    /* No helper joins from now on. */
    for (Posted **p = &m_queue; *p != nullptr; p = &(*p)->next)
        if (*p == &posted) {
            *p = posted.next;
            break;
        }
    m_left.wait(hold, [&posted] { return posted.running == 0; });
}
