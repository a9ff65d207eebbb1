// SPDX-License-Identifier: Apache-2.0
/* ugw_drvr: the worker threads of a session, which concurrent result-set
 * checks share. The pool is made with the session when its configuration
 * asks for concurrent checks, starts its threads at the first check that
 * uses them, and stops and joins all of them when the session goes, so no
 * thread outlives the session. */
#ifndef TGW_SRC_FRAME_UGW_DRVR_POOL_H
#define TGW_SRC_FRAME_UGW_DRVR_POOL_H

#include <pthread.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>

class TgwWorkerPool {
  public:
    /* Work that several threads run at once: each run takes its share until
     * nothing is left, then returns. leader: the run of Run's caller. */
    class Job {
      public:
        virtual void Work(bool leader) = 0;

      protected:
        ~Job() = default;
    };

    TgwWorkerPool() = default;
    /* Stops and joins every thread; no Run may still be running. */
    ~TgwWorkerPool();
    TgwWorkerPool(const TgwWorkerPool &) = delete;
    TgwWorkerPool &operator=(const TgwWorkerPool &) = delete;

    /* Room for threads helpers (at least 1); none starts yet. 0, or
     * kXamNoMemory. */
    [[nodiscard]] int16_t Init(uint32_t threads);

    /* Runs job.Work(true) on the calling thread and job.Work(false) on up
     * to helpers threads of
     * the pool that are free, all at once, and returns when every run has
     * returned. The first Run starts the threads; those that cannot be
     * started leave the work to fewer. Any thread may call it, also several
     * at once (each call then gets the threads the others leave free). */
    void Run(Job &job, uint32_t helpers);

  private:
    struct Posted;
    static void *threadMain(void *pool);
    void serve();
    void start();

    std::mutex m_lock;
    std::condition_variable m_posted; /* a job wants helpers, or the pool stops */
    std::condition_variable m_left;   /* a helper left its job */
    Posted *m_queue = nullptr;        /* jobs that want helpers, oldest first */
    pthread_t *m_threads = nullptr;   /* owned: room for m_capacity */
    uint32_t m_capacity = 0;
    uint32_t m_started = 0;
    bool m_tried = false; /* the threads were started (as far as they could be) */
    bool m_stopping = false;
};

#endif
