// SPDX-License-Identifier: Apache-2.0
/* The SSL loader: finds the TLS wrapper library ("tssl_us.so", else
 * "tssl_exp.so") on the first https connection, looks up its eight entry
 * points (and the optional TSSL_set_host), makes the one shared context, and
 * wraps the calls with the client's retry rules and HttpError codes. A failed
 * load is final for the process; SSLFinish unloads after a successful one. */
#include "http/ssl.h"

#define TGW_LOG_MODULE "ssl"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "http/http_base.h"
#include "http/socket.h"
#include "base/tgwlog.h"
#include "tssl.h"
#include "xam.h"

namespace {

/* Loader states. */
constexpr uint8_t kNotLoaded = 0;
constexpr uint8_t kLoaded = 1;
constexpr uint8_t kFailed = 2;

/* The wrapper's entry points, named after them without the prefix. */
struct SslEntries {
    TsslCtxNewFn SSL_CTX_new;
    TsslCtxFreeFn SSL_CTX_free;
    TsslNewFn SSL_new;
    TsslSetFdFn SSL_set_fd;
    TsslConnectFn SSL_connect;
    TsslReadFn SSL_read;
    TsslWriteFn SSL_write;
    TsslFreeFn SSL_free;
    TsslSetHostFn SSL_set_host; /* optional: null when the library lacks it */
};

/* SSLinit is published with release order after the other fields are set, so
 * a caller that reads kLoaded with acquire order sees the pointers and the
 * context. Loads, unloads and test resets hold gLoadLock, so concurrent first
 * callers wait for the one load instead of seeing it half done. */
std::atomic<uint8_t> SSLinit{kNotLoaded};
std::mutex gLoadLock;
void *SSLDllHandle = nullptr;
void *SSLContext = nullptr;
SslEntries gEntries = {};
std::atomic<uint32_t> gLoadAttempts{0};
std::string gLibraryNames[2] = {TSSL_LIBRARY_US, TSSL_LIBRARY_EXP};
char gMessage[512] = "";

void keep_message(const char *text) {
    snprintf(gMessage, sizeof gMessage, "%s", text != nullptr ? text : "");
}

void *open_library(const std::string &name) {
    gLoadAttempts.fetch_add(1);
    return tos_dlopen(name.c_str(), 1);
}

/* Looks up name in handle into *slot; false (with the message kept) when the
 * library does not have it. */
template <typename Fn>
bool look_up(void *handle, const char *name, Fn *slot) {
    void *symbol = tos_dlsym(handle, name);
    if (symbol == nullptr) {
        keep_message(tos_dlerror());
        TGW_LOG(1, "SSL library has no entry point %s", name);
        return false;
    }
    *slot = reinterpret_cast<Fn>(symbol);
    return true;
}

/* One load attempt, under gLoadLock in state kNotLoaded. Returns the new
 * state, which it also publishes. A library without one of the eight entry
 * points is left open (nothing of it is called); the state becomes kFailed. */
uint8_t load_locked() {
    SslEntries entries = {};
    void *handle = open_library(gLibraryNames[0]);
    if (handle == nullptr) handle = open_library(gLibraryNames[1]);
    if (handle == nullptr) {
        keep_message(tos_dlerror());
        TGW_LOG(1, "Cannot load SSL library: %s", gMessage);
        SSLinit.store(kFailed, std::memory_order_release);
        return kFailed;
    }
    /* In this order; the first name that is missing ends the attempt. */
    if (!look_up(handle, TSSL_NAME_CTX_NEW, &entries.SSL_CTX_new) ||
        !look_up(handle, TSSL_NAME_CTX_FREE, &entries.SSL_CTX_free) ||
        !look_up(handle, TSSL_NAME_NEW, &entries.SSL_new) ||
        !look_up(handle, TSSL_NAME_SET_FD, &entries.SSL_set_fd) ||
        !look_up(handle, TSSL_NAME_CONNECT, &entries.SSL_connect) ||
        !look_up(handle, TSSL_NAME_READ, &entries.SSL_read) ||
        !look_up(handle, TSSL_NAME_WRITE, &entries.SSL_write) ||
        !look_up(handle, TSSL_NAME_FREE, &entries.SSL_free)) {
        SSLinit.store(kFailed, std::memory_order_release);
        return kFailed;
    }
    /* A library with the eight entries alone still serves; it then checks no
     * server name, which is worth a line in the log. */
    entries.SSL_set_host = reinterpret_cast<TsslSetHostFn>(tos_dlsym(handle, TSSL_NAME_SET_HOST));
    (void)tos_dlerror();
    if (entries.SSL_set_host == nullptr)
        TGW_LOG(1, "%s", "SSL library cannot check server names (no TSSL_set_host)");

    gEntries = entries;
    SSLDllHandle = handle;
    SSLContext = gEntries.SSL_CTX_new();
    if (SSLContext == nullptr) TGW_LOG(1, "%s", "Cannot create the SSL context");
    SSLinit.store(kLoaded, std::memory_order_release);
    return kLoaded;
}

/* Releases the library after a successful load; under gLoadLock. */
void unload_locked() {
    if (SSLContext != nullptr && gEntries.SSL_CTX_free != nullptr)
        gEntries.SSL_CTX_free(SSLContext);
    SSLContext = nullptr;
    if (SSLDllHandle != nullptr) (void)tos_dlclose(SSLDllHandle);
    SSLDllHandle = nullptr;
    gEntries = {};
}

/* Gives the socket a send and a receive time-out of seconds where it has none,
 * so that no read or write of the library on this blocking socket can wait
 * forever for a stalled server. */
void bound_socket_waits(int fd, uint32_t seconds) {
    static const int kOptions[] = {SO_RCVTIMEO, SO_SNDTIMEO};
    for (int option : kOptions) {
        struct timeval current = {0, 0};
        socklen_t size = sizeof current;
        if (getsockopt(fd, SOL_SOCKET, option, &current, &size) != 0) continue;
        if (current.tv_sec != 0 || current.tv_usec != 0) continue;
        struct timeval limit = {static_cast<time_t>(seconds), 0};
        (void)setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
    }
}

using Clock = SocketClock;

/* Waits a little (10 ms at most, never past the deadline) for data before a
 * step is repeated, so that a library that asks to be called again on a
 * socket that is not ready does not spin. */
void pause_for_socket(int fd, Clock::time_point deadline) {
    const Clock::time_point soon = Clock::now() + std::chrono::milliseconds(10);
    (void)SocketWait(fd, POLLIN, soon < deadline ? soon : deadline);
}

}  // namespace

HttpError SSLInit() {
    uint8_t state = SSLinit.load(std::memory_order_acquire);
    if (state == kNotLoaded) {
        std::lock_guard<std::mutex> lock(gLoadLock);
        state = SSLinit.load(std::memory_order_acquire);
        if (state == kNotLoaded) state = load_locked();
    }
    if (state != kLoaded) return HttpErrSslUnsupported;
    /* Loaded without a context: report it every time rather than hand out
     * objects that have none. */
    return SSLContext != nullptr ? HttpErrNone : HttpErrNoMemory;
}

HttpError SSLOpen(HttpClientRec *client) {
    HttpError ready = SSLInit();
    if (client == nullptr) return HttpErrInvalidCall;
    if (ready != HttpErrNone) return ready;
    client->socket = -1;
    void *ssl = gEntries.SSL_new(SSLContext);
    if (ssl == nullptr) return HttpErrNoMemory;
    client->ssl = ssl;
    return HttpErrNone;
}

HttpError SSLConnect(HttpClientRec *client) {
    if (client == nullptr || client->socket == -1 || client->ssl == nullptr)
        return HttpErrInvalidCall;
    const int fd = client->socket;
    const uint32_t seconds = http_read_seconds(client->options);
    HttpError result = HttpErrSslHandshake;

    if (gEntries.SSL_set_host != nullptr) {
        if (client->host == nullptr || gEntries.SSL_set_host(client->ssl, client->host) != 1) {
            TGW_LOG(1, "Cannot name the server %s for the SSL handshake",
                    client->host != nullptr ? client->host : "(none)");
            return HttpErrSslHandshake;
        }
    }
    (void)gEntries.SSL_set_fd(client->ssl, fd);
    bound_socket_waits(fd, seconds);

    const Clock::time_point deadline = SocketDeadline(seconds);
    for (;;) {
        errno = 0;
        int32_t step = gEntries.SSL_connect(client->ssl);
        if (step == TSSL_CONNECT_DONE) {
            result = HttpErrNone;
            break;
        }
        if (step == TSSL_CONNECT_FAILED) break;
        if (step == TSSL_CONNECT_SYSERR && errno != EINPROGRESS && errno != EAGAIN) break;
        /* Not finished: call again, but not past the time-out. */
        if (SocketMillisecondsLeft(deadline) <= 0) break;
        pause_for_socket(fd, deadline);
    }
    if (result != HttpErrNone)
        TGW_LOG(1, "SSL handshake with %s:%u failed",
                client->host != nullptr ? client->host : "(none)",
                static_cast<unsigned>(client->port));
    return result;
}

HttpError SSLWrite(HttpClientRec *client, const void *bytes, int32_t count) {
    if (client == nullptr || bytes == nullptr || client->socket == -1) return HttpErrInvalidCall;
    if (count == 0) return HttpErrNone;
    if (count < 0 || client->ssl == nullptr) return HttpErrInvalidCall;
    const char *at = static_cast<const char *>(bytes);
    const auto stall = std::chrono::seconds(http_read_seconds(client->options));
    Clock::time_point deadline = Clock::now() + stall;
    while (count > 0) {
        errno = 0;
        int32_t taken = gEntries.SSL_write(client->ssl, at, count);
        if (taken > 0) {
            if (taken > count) taken = count;
            at += taken;
            count -= taken;
            deadline = Clock::now() + stall;
            continue;
        }
        if (taken < 0 && errno == ETIMEDOUT) return HttpErrIoTimeout;
        if (taken < 0 && errno != EAGAIN) return HttpErrSocket;
        /* 0 or EAGAIN: try again, as long as something moves now and then. */
        if (SocketMillisecondsLeft(deadline) <= 0) return HttpErrIoTimeout;
        pause_for_socket(client->socket, deadline);
    }
    return HttpErrNone;
}

int32_t SSLRead(void *ssl, void *buffer, int32_t capacity, int32_t *error) {
    if (ssl == nullptr || buffer == nullptr || capacity < 0 ||
        SSLinit.load(std::memory_order_acquire) != kLoaded) {
        if (error != nullptr) *error = EINVAL;
        return -1;
    }
    for (;;) {
        errno = 0;
        int32_t got = gEntries.SSL_read(ssl, buffer, capacity);
        if (got >= 0) return got;
        int code = errno;
        if (error != nullptr) *error = code;
        if (code != EAGAIN) return got;
    }
}

int32_t SSLReadBy(void *ssl, int32_t fd, void *buffer, int32_t capacity,
                  SocketClock::time_point deadline, int32_t *error) {
    if (ssl == nullptr || buffer == nullptr || capacity < 0 ||
        SSLinit.load(std::memory_order_acquire) != kLoaded) {
        if (error != nullptr) *error = EINVAL;
        return -1;
    }
    /* Non-blocking for this read alone: the library then hands back what a
     * partial record leaves (EAGAIN) instead of waiting inside the read. */
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        if (error != nullptr) *error = errno;
        return -1;
    }
    int32_t got;
    for (;;) {
        errno = 0;
        got = gEntries.SSL_read(ssl, buffer, capacity);
        if (got >= 0) break;
        int code = errno;
        if (code == EAGAIN && SocketWait(fd, POLLIN, deadline) == HttpErrNone) continue;
        if (code == EAGAIN) code = ETIMEDOUT;
        if (error != nullptr) *error = code;
        break;
    }
    (void)fcntl(fd, F_SETFL, flags);
    return got;
}

void SSLClose(HttpClientRec *client) {
    if (client == nullptr || client->ssl == nullptr) return;
    /* After SSLFinish the library is gone and its objects can no longer be
     * freed; calling into it would jump to unmapped code. */
    if (SSLinit.load(std::memory_order_acquire) == kLoaded && gEntries.SSL_free != nullptr)
        gEntries.SSL_free(client->ssl);
}

void SSLFinish() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (SSLDllHandle == nullptr || SSLinit.load(std::memory_order_acquire) != kLoaded) return;
    SSLinit.store(kNotLoaded, std::memory_order_release);
    unload_locked();
}

const char *SSLGetMessage() {
    return gMessage;
}

void ssl_test_set_library_names(const char *first, const char *second) {
    std::lock_guard<std::mutex> lock(gLoadLock);
    gLibraryNames[0] = first != nullptr ? first : TSSL_LIBRARY_US;
    gLibraryNames[1] = second != nullptr ? second : TSSL_LIBRARY_EXP;
}

void ssl_test_reset() {
    std::lock_guard<std::mutex> lock(gLoadLock);
    if (SSLinit.load(std::memory_order_acquire) == kLoaded) unload_locked();
    SSLinit.store(kNotLoaded, std::memory_order_release);
    gMessage[0] = '\0';
}

uint32_t ssl_test_load_attempts() {
    return gLoadAttempts.load();
}
