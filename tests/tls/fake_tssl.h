// SPDX-License-Identifier: Apache-2.0
// A scripted stand-in for the TLS wrapper library, built as several small
// shared objects: one with all nine entry points, one without TSSL_set_host,
// and one per entry point that lacks exactly that one. A test reaches the
// library's state through fake_tssl_state() (dlopen of the same path gives the
// loader's handle) to script results and read what the loader called.
#ifndef TGW_TESTS_TLS_FAKE_TSSL_H
#define TGW_TESTS_TLS_FAKE_TSSL_H

#include <stdint.h>

struct FakeStep {
    int32_t result;  // what the entry point returns
    int32_t error;   // errno it leaves
};

constexpr int kFakeSteps = 16;

struct FakeTsslState {
    int ctx_fails;   // TSSL_CTX_new returns null
    int host_fails;  // TSSL_set_host returns 0
    int ctx_new_calls, ctx_free_calls, new_calls, free_calls;
    int set_fd_calls, set_host_calls, connect_calls, read_calls, write_calls;
    int last_fd;
    char last_host[256];
    int connect_calls_before_host;  // TSSL_connect calls made before the first TSSL_set_host
    // Results in order; past the end of a script the last step repeats, and
    // an empty script means success (connect 1, write all, read 0).
    FakeStep connect_script[kFakeSteps];
    int connect_len;
    FakeStep write_script[kFakeSteps];
    int write_len;
    FakeStep read_script[kFakeSteps];
    int read_len;
    int32_t write_counts[kFakeSteps];  // count argument of each TSSL_write call
    char written[4096];                // bytes taken by TSSL_write, in order
    int32_t written_len;
};

typedef FakeTsslState *(*FakeTsslStateFn)(void);

#endif
