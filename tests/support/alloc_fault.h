// SPDX-License-Identifier: Apache-2.0
// Out-of-memory testing through the Tos heap's fail-after switch: a scenario
// runs once to count the allocations of the calls under test, then once more
// for each of them with exactly that allocation failing. Every run must end
// in success or the documented error, without a crash or a leak (ASan).
#ifndef TGW_TESTS_SUPPORT_ALLOC_FAULT_H
#define TGW_TESTS_SUPPORT_ALLOC_FAULT_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "toscore/tos.h"

namespace tgwtest {

// One run of a scenario. The scenario sets up what it needs, brackets the
// calls under test with Arm() and Disarm(), and checks the outcome; only
// allocations between the two are counted and may fail.
class AllocRun {
  public:
    explicit AllocRun(int32_t fail) : fail_(fail) {}
    ~AllocRun() { Disarm(); }
    AllocRun(const AllocRun &) = delete;
    AllocRun &operator=(const AllocRun &) = delete;

    // The allocation that fails in this run (1 = the first after Arm), or 0
    // in the counting run, where nothing fails.
    int32_t fail() const { return fail_; }
    bool counting() const { return fail_ == 0; }

    // Restarts the count; from here on allocation fail() fails.
    void Arm() {
        TosHeapFailAfter(fail_);
        armed_ = true;
    }
    // Switches failures off; the allocations made since Arm() are counted.
    void Disarm() {
        if (!armed_) return;
        count_ = TosHeapFailAfter(0);
        armed_ = false;
    }
    int32_t count() const { return count_; }

  private:
    int32_t fail_;
    int32_t count_ = 0;
    bool armed_ = false;
};

// Runs scenario(run) once with nothing failing, then once for each allocation
// that run made, with that allocation failing; failures name the allocation.
// Stops at the first fatal failure. Returns the number of allocations counted,
// for a test to check that the scenario reached the allocations it means.
template <typename Scenario>
int32_t EveryAllocationFailsInTurn(Scenario scenario) {
    int32_t total = 0;
    {
        SCOPED_TRACE("counting run, no allocation fails");
        AllocRun run(0);
        scenario(run);
        run.Disarm();
        total = run.count();
    }
    EXPECT_GT(total, 0) << "the scenario allocated nothing between Arm() and Disarm()";
    for (int32_t n = 1; n <= total && !::testing::Test::HasFatalFailure(); ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << total << " fails");
        AllocRun run(n);
        scenario(run);
        run.Disarm();
    }
    return total;
}

}  // namespace tgwtest

#endif
