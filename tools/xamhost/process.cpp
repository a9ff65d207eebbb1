// SPDX-License-Identifier: Apache-2.0
// How xamhost ends (see process.h). The registry of temporary files is a
// fixed table of slots, so that the signal handler can walk it without
// allocating or locking: a slot is claimed, filled and only then marked in
// use, and the handler reads only slots marked in use.
#include "process.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace xamhost {

namespace {

// A command keeps one or two temporary files at a time; room for a few more.
constexpr int kSlots = 8;
constexpr int kFree = 0, kFilling = 1, kInUse = 2;

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
Slot gSlots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// The signals that end the process after the clean-up.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// SIGPIPE was ignored when the process started: a closed pipe is then a
// write error like any other, as the starting program asked.
bool gPipeIgnored = false;
// The errno of the first failed write to standard output, 0 while none failed.
int gOutputError = 0;

void removeTemporaries() {
    for (Slot &slot : gSlots)
        if (slot.state.load(std::memory_order_acquire) == kInUse) unlink(slot.path);
}

void onSignal(int signo) {
    die_of_signal(signo);
}

// Standard output is a pipe or socket whose reader has gone.
bool readerGone() {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return false;
    struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

}  // namespace

void install_signal_handlers() {
    for (int signo : kSignals) {
        struct sigaction now;
        if (sigaction(signo, nullptr, &now) != 0) continue;
        // A signal ignored at start stays ignored (a background job's SIGINT).
        if (now.sa_handler == SIG_IGN) {
            if (signo == SIGPIPE) gPipeIgnored = true;
            continue;
        }
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signo, &action, nullptr);
    }
}

int register_temporary(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; i++) {
        int expected = kFree;
        if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].state.store(kInUse, std::memory_order_release);
        return i;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < kSlots) gSlots[slot].state.store(kFree, std::memory_order_release);
}

void die_of_signal(int signo) {
    removeTemporaries();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    // Inside the handler the signal is blocked: let the raised one through.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    _exit(128 + signo);
}

void output_failed(int error) {
    if (error == EPIPE && !gPipeIgnored) die_of_signal(SIGPIPE);
    if (gOutputError == 0) gOutputError = error != 0 ? error : EIO;
}

int close_output(int code) {
    // The stream hands its text to stdout's buffer: the flush that fails
    // leaves its reason in errno.
    errno = 0;
    std::cout.flush();
    if (fflush(stdout) != 0 || !std::cout.good() || ferror(stdout))
        output_failed(readerGone() ? EPIPE : errno != 0 ? errno : EIO);
    // Closing shows errors that a file system reports only then (NFS).
    if (close(STDOUT_FILENO) != 0 && errno != EBADF) output_failed(errno);
    if (gOutputError != 0) {
        std::cerr << "xamhost: cannot write standard output: " << strerror(gOutputError) << "\n";
        code = 1;
    }
    std::cerr.flush();
    if (fflush(stderr) != 0 || ferror(stderr)) code = 1;
    return code;
}

}  // namespace xamhost
