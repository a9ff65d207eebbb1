// SPDX-License-Identifier: Apache-2.0
// Threads that run at once, for the scaling figures of the benchmarks: the
// CPUs this process may use, and the wall time of N threads started together.
#ifndef TGW_BENCH_CONCURRENT_H
#define TGW_BENCH_CONCURRENT_H

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace benchsrv {

// The CPUs this process may run on (its affinity mask); the machine's count
// when the mask cannot be read.
inline unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Runs work(t) for t in [0, threads) on threads of their own, all released
// together once every one of them has started; the seconds from the release
// until the last one finished.
template <typename Work>
double RunTogether(int threads, Work work) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            ready++;
            while (!go.load())
                std::this_thread::yield();
            work(t);
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread &t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace benchsrv

#endif
