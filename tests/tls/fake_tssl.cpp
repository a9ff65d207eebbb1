// SPDX-License-Identifier: Apache-2.0
// The scripted TLS wrapper of the loader tests (see fake_tssl.h). FAKE_OMIT_*
// leaves one entry point out of a build.
#include "fake_tssl.h"

#include <errno.h>
#include <string.h>

// Plays back scripted results for the TSSL entry points and records how they were called, all in
// the one static gState that fake_tssl_state hands out. Connect, read and write raise their
// counter, use the new value to pick a step, then leave that step's errno and return its result.
// Handles are just the addresses of gContext and gObject, so a wrong one is recognised by
// comparison. C linkage and default visibility let dlsym find the plain names.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// Static storage starts as zeros: no forced failures and empty scripts, so calls give their
// default results until a test changes them.
FakeTsslState gState;
int gContext;  // the address is the context
int gObject;   // the address is the SSL object

// Result of call number n (1-based) of a script.
FakeStep step(const FakeStep *script, int len, int n, FakeStep otherwise) {
    if (len == 0) return otherwise;
    // With len 3, call 2 gives script[1], while calls 3 and 5 both give script[2].
    return script[n - 1 < len ? n - 1 : len - 1];
}

}  // namespace

FAKE_API FakeTsslState *fake_tssl_state(void) {
    return &gState;
}

#ifndef FAKE_OMIT_CTX_NEW
FAKE_API void *TSSL_CTX_new(void) {
    __atomic_add_fetch(&gState.ctx_new_calls, 1, __ATOMIC_RELAXED);
    return gState.ctx_fails ? nullptr : &gContext;
}
#endif

#ifndef FAKE_OMIT_CTX_FREE
FAKE_API void TSSL_CTX_free(void *ctx) {
    if (ctx == &gContext) __atomic_add_fetch(&gState.ctx_free_calls, 1, __ATOMIC_RELAXED);
}
#endif

#ifndef FAKE_OMIT_NEW
FAKE_API void *TSSL_new(void *ctx) {
    __atomic_add_fetch(&gState.new_calls, 1, __ATOMIC_RELAXED);
    return ctx == &gContext ? &gObject : nullptr;
}
#endif

#ifndef FAKE_OMIT_SET_FD
FAKE_API int32_t TSSL_set_fd(void *ssl, int32_t fd) {
    __atomic_add_fetch(&gState.set_fd_calls, 1, __ATOMIC_RELAXED);
    gState.last_fd = fd;
    return ssl == &gObject ? 1 : 0;
}
#endif

#ifndef FAKE_OMIT_CONNECT
FAKE_API int32_t TSSL_connect(void *ssl) {
    if (ssl != &gObject) return -3;
    // A build without TSSL_set_host never raises set_host_calls, so there every connect on the
    // right object counts.
    if (gState.set_host_calls == 0)
        __atomic_add_fetch(&gState.connect_calls_before_host, 1, __ATOMIC_RELAXED);
    FakeStep s = step(gState.connect_script, gState.connect_len,
                      __atomic_add_fetch(&gState.connect_calls, 1, __ATOMIC_RELAXED), {1, 0});
    errno = s.error;
    return s.result;
}
#endif

#ifndef FAKE_OMIT_READ
FAKE_API int32_t TSSL_read(void *ssl, void *buffer, int32_t capacity) {
    if (ssl != &gObject) return -1;
    FakeStep s = step(gState.read_script, gState.read_len,
                      __atomic_add_fetch(&gState.read_calls, 1, __ATOMIC_RELAXED), {0, 0});
    if (s.result > 0)
        memset(buffer, 'r', static_cast<size_t>(s.result < capacity ? s.result : capacity));
    errno = s.error;
    return s.result;
}
#endif

#ifndef FAKE_OMIT_WRITE
FAKE_API int32_t TSSL_write(void *ssl, const void *bytes, int32_t count) {
    if (ssl != &gObject) return -1;
    int n = __atomic_add_fetch(&gState.write_calls, 1, __ATOMIC_RELAXED);
    // Calls past the 16th are still counted and scripted, but their sizes are not kept.
    if (n <= kFakeSteps) gState.write_counts[n - 1] = count;
    FakeStep s = step(gState.write_script, gState.write_len, n, {count, 0});
    if (s.result > 0) {
        int32_t take = s.result < count ? s.result : count;
        // A piece that would not fit in the 4096-byte record is left out whole; the returned
        // result stays the same.
        if (gState.written_len + take <= static_cast<int32_t>(sizeof gState.written)) {
            memcpy(gState.written + gState.written_len, bytes, static_cast<size_t>(take));
            gState.written_len += take;
        }
    }
    errno = s.error;
    return s.result;
}
#endif

#ifndef FAKE_OMIT_FREE
FAKE_API void TSSL_free(void *ssl) {
    if (ssl == &gObject) __atomic_add_fetch(&gState.free_calls, 1, __ATOMIC_RELAXED);
}
#endif

#ifndef FAKE_OMIT_SET_HOST
FAKE_API int32_t TSSL_set_host(void *ssl, const char *host) {
    __atomic_add_fetch(&gState.set_host_calls, 1, __ATOMIC_RELAXED);
    if (ssl != &gObject || host == nullptr) return 0;
    // Copies at most 255 bytes; the last byte keeps its initial zero, so a longer name is cut but
    // terminated. The host is recorded even when host_fails is set.
    strncpy(gState.last_host, host, sizeof gState.last_host - 1);
    return gState.host_fails ? 0 : 1;
}
#endif
