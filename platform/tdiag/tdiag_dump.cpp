// SPDX-License-Identifier: Apache-2.0
/* Crash dumps of the diagnostics library: registered callbacks per channel,
 * a dump file <log dir>/dump-<pid>-<serial>.txt holding a header line and
 * every callback's lines, taken on request or when the process receives a
 * crash signal. The crash path avoids allocation, locks and stdio: the
 * directory is preformatted and everything is written with write(2). */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "tdiag_internal.h"

namespace tdiag {
namespace {

constexpr int kSlots = 256; /* registered callbacks at most */

/* A registration. The state word publishes the other fields: they are
 * written before it turns 1 and read after it is seen 1, so the crash path
 * can walk the table without the lock. */
struct Slot {
    std::atomic<int> state{0}; /* 0 free, 1 in use */
    int32_t channel = 0;
    TDiagCallback callback = nullptr;
    void *data = nullptr;
};
Slot gSlots[kSlots];
/* Guards registration, and is held through an explicit dump, so that a
 * callback's data cannot be unregistered (and freed) while it is used. */
pthread_mutex_t gSlotLock = PTHREAD_MUTEX_INITIALIZER;
/* One explicit dump at a time. */
pthread_mutex_t gDumpLock = PTHREAD_MUTEX_INITIALIZER;

std::atomic<uintptr_t> gSerial{0};
/* The dump being taken: its file and the thread taking it, whose
 * TDiagDumpLog calls go into it. */
std::atomic<int> gDumpFd{-1};
std::atomic<long> gDumpThread{0};

/* Crash handling: the signals, their previous actions, and the thread that
 * is writing a crash dump (0 when none). */
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr int kCrashCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
struct sigaction gPrevious[kCrashCount];
bool gInstalled = false;
std::atomic<long> gCrashThread{0};
std::atomic<bool> gCrashDone{false};

long ThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

const char *SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

/* Creates the dump file of this serial; its name goes to path. */
int CreateDumpFile(uintptr_t serial, char *path, size_t cap) {
    Out o{path, cap, 0};
    o.Str(gLogDir);
    o.Str("/dump-");
    o.Int(getpid());
    o.Char('-');
    o.Int(static_cast<int64_t>(serial));
    o.Str(".txt");
    if (o.len + 1 >= cap) return -1;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT && EnsureDir(gLogDir))
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    return fd;
}

/* Header line, then each callback's lines with the dump routed to fd. */
void WriteDump(int fd, uintptr_t serial, bool crash, const char *reason, int sig) {
    char head[512];
    Out o{head, sizeof head, 0};
    o.Str("tdiag dump ");
    o.Int(static_cast<int64_t>(serial));
    o.Str(" pid ");
    o.Int(getpid());
    o.Char(' ');
    o.IsoNow();
    o.Str(crash ? " crash " : " request ");
    if (crash) {
        o.Str(SignalName(sig));
        o.Char(' ');
        o.Int(sig);
    } else {
        /* The reason stays on the header line. */
        for (const char *r = reason != nullptr ? reason : ""; *r != '\0'; ++r)
            o.Char(*r == '\n' || *r == '\r' ? ' ' : *r);
    }
    if (o.len + 1 >= sizeof head) o.len = sizeof head - 2;
    head[o.len++] = '\n';
    (void)WriteAll(fd, head, o.len);

    gDumpThread.store(ThreadId(), std::memory_order_relaxed);
    gDumpFd.store(fd, std::memory_order_release);
    for (Slot &s : gSlots) {
        if (s.state.load(std::memory_order_acquire) != 1) continue;
        TDiagDumpRec rec;
        rec.channel = static_cast<uintptr_t>(static_cast<uint32_t>(s.channel));
        rec.data = s.data;
        rec.serial = serial;
        rec.crash = crash ? 1 : 0;
        if (s.callback != nullptr) s.callback(&rec);
    }
    gDumpFd.store(-1, std::memory_order_release);
    gDumpThread.store(0, std::memory_order_relaxed);
}

void CrashHandler(int sig, siginfo_t *info, void *context) {
    (void)context;
    int saved = errno;
    long self = ThreadId();
    long none = 0;
    if (gCrashThread.compare_exchange_strong(none, self)) {
        uintptr_t serial = gSerial.fetch_add(1) + 1;
        char path[PATH_MAX];
        int fd = CreateDumpFile(serial, path, sizeof path);
        if (fd >= 0) {
            WriteDump(fd, serial, true, nullptr, sig);
            close(fd);
        }
        gCrashDone.store(true);
    } else if (none != self) {
        /* Another thread is writing the dump: give it time to finish before
         * this signal takes the process down. */
        for (int i = 0; i < 500 && !gCrashDone.load(); ++i) {
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    /* Hand the signal on: restore the previous action (the default when it
     * was to ignore, since these signals must end the process) and let it
     * act. A fault raised by the kernel comes back when the instruction runs
     * again on return; a sent signal is sent again. */
    int idx = 0;
    while (idx < kCrashCount && kCrashSignals[idx] != sig)
        ++idx;
    struct sigaction prev;
    if (idx < kCrashCount) {
        prev = gPrevious[idx];
    } else {
        memset(&prev, 0, sizeof prev);
        prev.sa_handler = SIG_DFL;
    }
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) prev.sa_handler = SIG_DFL;
    sigaction(sig, &prev, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
    errno = saved;
}

}  // namespace

void ResetCallbacks() {
    pthread_mutex_lock(&gSlotLock);
    for (Slot &s : gSlots)
        s.state.store(0, std::memory_order_release);
    pthread_mutex_unlock(&gSlotLock);
}

void InstallCrashHandlers() {
    if (gInstalled) return;
    gCrashThread.store(0);
    gCrashDone.store(false);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = CrashHandler;
    /* NODEFER: a fault inside a callback re-enters the handler, which then
     * only passes the signal on instead of leaving it blocked. */
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kCrashCount; ++i)
        sigaction(kCrashSignals[i], &sa, &gPrevious[i]);
    gInstalled = true;
}

void RemoveCrashHandlers() {
    if (!gInstalled) return;
    for (int i = 0; i < kCrashCount; ++i) {
        /* Only put back what we replaced: a handler installed after ours stays. */
        struct sigaction cur;
        if (sigaction(kCrashSignals[i], nullptr, &cur) == 0 && (cur.sa_flags & SA_SIGINFO) &&
            cur.sa_sigaction == CrashHandler)
            sigaction(kCrashSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = false;
}

}  // namespace tdiag

using namespace tdiag;

extern "C" {

int32_t TDiagRegisterCallback(int32_t channel, TDiagCallback callback, void *data) {
    if (callback == nullptr) return -1;
    int32_t rc = -1;
    pthread_mutex_lock(&gSlotLock);
    Slot *freeSlot = nullptr;
    for (Slot &s : gSlots) {
        int state = s.state.load(std::memory_order_relaxed);
        if (state == 1 && s.channel == channel && s.data == data) {
            /* The same channel and data again: the new callback replaces. */
            s.state.store(0, std::memory_order_release);
            s.callback = callback;
            s.state.store(1, std::memory_order_release);
            rc = 0;
            break;
        }
        if (state == 0 && freeSlot == nullptr) freeSlot = &s;
    }
    if (rc != 0 && freeSlot != nullptr) {
        freeSlot->channel = channel;
        freeSlot->callback = callback;
        freeSlot->data = data;
        freeSlot->state.store(1, std::memory_order_release);
        rc = 0;
    }
    pthread_mutex_unlock(&gSlotLock);
    return rc;
}

int32_t TDiagUnRegisterCallback(int32_t channel, void *data) {
    int32_t rc = -1;
    pthread_mutex_lock(&gSlotLock);
    for (Slot &s : gSlots) {
        if (s.state.load(std::memory_order_relaxed) == 1 && s.channel == channel &&
            s.data == data) {
            s.state.store(0, std::memory_order_release);
            rc = 0;
            break;
        }
    }
    pthread_mutex_unlock(&gSlotLock);
    return rc;
}

void TDiagDumpLog(const char *text) {
    if (text == nullptr) return;
    int fd = gDumpFd.load(std::memory_order_acquire);
    /* Only the thread taking the dump writes into it. */
    if (fd < 0 || gDumpThread.load(std::memory_order_relaxed) != ThreadId()) return;
    (void)WriteAll(fd, text, strlen(text));
}

int32_t TDiagDumpNow(const char *reason, char *path, int32_t pathSize) {
    if (path != nullptr && pathSize > 0) path[0] = '\0';
    pthread_mutex_lock(&gDumpLock);
    uintptr_t serial = gSerial.fetch_add(1) + 1;
    char name[PATH_MAX];
    int fd = CreateDumpFile(serial, name, sizeof name);
    int32_t rc = -1;
    if (fd >= 0) {
        /* Registration waits while the callbacks run (see gSlotLock). */
        pthread_mutex_lock(&gSlotLock);
        WriteDump(fd, serial, false, reason, 0);
        pthread_mutex_unlock(&gSlotLock);
        rc = close(fd) == 0 ? 0 : -1;
        if (path != nullptr && pathSize > 0) {
            Out o{path, static_cast<size_t>(pathSize), 0};
            o.Str(name);
        }
    }
    pthread_mutex_unlock(&gDumpLock);
    return rc;
}

}  // extern "C"
