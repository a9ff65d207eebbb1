// SPDX-License-Identifier: Apache-2.0
/* The diagnostics library's logs: package set-up, the level word in
 * gDiagInfo, one log file per channel under the log directory, and the
 * process-wide entry lock with the formatting storage it protects. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tdiag_internal.h"

/* Library data; the int32 at TDIAG_LEVEL_OFFSET is the current level. The
 * alignment lets the level word be read and written atomically in place. */
alignas(8) unsigned char gDiagInfo[128];

namespace tdiag {
namespace {

constexpr int32_t kChannels = 64;     /* channels with a name and a kept file */
constexpr size_t kNameMax = 128;      /* longest channel name */
constexpr size_t kPrintMax = 1 << 20; /* longest diagLogPrintf text kept */

int32_t *LevelWord() {
    return reinterpret_cast<int32_t *>(gDiagInfo + TDIAG_LEVEL_OFFSET);
}

/* Package set-up count: the first TDiagPkgInitEx sets up, the last
 * TDiagPkgTerm tears down. */
pthread_mutex_t gInitLock = PTHREAD_MUTEX_INITIALIZER;
int gInitCount = 0;

/* Channel names and their open log files; guarded by gFileLock. Entry lines
 * are written under it too, so concurrent entries never interleave. */
pthread_mutex_t gFileLock = PTHREAD_MUTEX_INITIALIZER;
char gNames[kChannels][kNameMax];
int gFiles[kChannels];
bool gFilesReady = false;

/* The entry lock and the storage of diagLogPrintf that it protects. */
pthread_mutex_t gEntryLock = PTHREAD_MUTEX_INITIALIZER;
char *gPrintBuf = nullptr;
size_t gPrintCap = 0;
char gPrintFallback[512];

/* The host program's hook for written entries; guarded by gHookLock, which is
 * held while the hook runs so that removing it waits for a running call. */
pthread_mutex_t gHookLock = PTHREAD_MUTEX_INITIALIZER;
TDiagLogHook gHook = nullptr;
void *gHookArg = nullptr;

void FilesReady() {
    if (gFilesReady) return;
    for (int &fd : gFiles)
        fd = -1;
    gFilesReady = true;
}

/* Builds <dir>/<name>.log or <dir>/channel<N>.log into out. */
void ChannelPath(int32_t channel, char *out, size_t cap) {
    Out o{out, cap, 0};
    o.Str(gLogDir);
    o.Char('/');
    if (channel >= 0 && channel < kChannels && gNames[channel][0] != '\0') {
        o.Str(gNames[channel]);
    } else {
        o.Str("channel");
        o.Int(channel);
    }
    o.Str(".log");
}

int OpenLog(int32_t channel) {
    char path[PATH_MAX];
    ChannelPath(channel, path, sizeof path);
    /* Logs may name users, hosts and URLs: readable by their owner only. */
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT && EnsureDir(gLogDir))
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return fd;
}

/* A name that stays inside the log directory: no slash, not . or .. */
bool ValidName(const char *name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (strlen(name) >= kNameMax - 4) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strchr(name, '/') == nullptr;
}

/* Appends text to o keeping the entry on one line: a final line feed is
 * dropped, inner line feeds and carriage returns are shown as \n and \r. */
void AppendOneLine(Out *o, const char *text) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        o->Bytes(text + start, i - start);
        o->Str(text[i] == '\n' ? "\\n" : "\\r");
        start = i + 1;
    }
    o->Bytes(text + start, n - start);
}

}  // namespace

void CloseChannelFiles() {
    pthread_mutex_lock(&gFileLock);
    FilesReady();
    for (int &fd : gFiles) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    pthread_mutex_unlock(&gFileLock);
}

void ResetChannels() {
    pthread_mutex_lock(&gFileLock);
    memset(gNames, 0, sizeof gNames);
    pthread_mutex_unlock(&gFileLock);
}

}  // namespace tdiag

using namespace tdiag;

namespace {

/* The level is right before any set-up, so that the plug-in's level test
 * reads the setting even when it logs before TDiagPkgInitEx. */
__attribute__((constructor)) void LoadSettings() {
    (void)ReadSettings();
}

}  // namespace

extern "C" {

int32_t TDiagPkgInitEx(TDiagInitRec *init) {
    (void)init; /* reserved, zero */
    int32_t rc = 0;
    pthread_mutex_lock(&gInitLock);
    if (gInitCount++ == 0) {
        CloseChannelFiles();
        if (!ReadSettings() || !EnsureDir(gLogDir)) rc = -1;
        InstallCrashHandlers();
    }
    pthread_mutex_unlock(&gInitLock);
    return rc;
}

void TDiagPkgTerm(void) {
    pthread_mutex_lock(&gInitLock);
    if (gInitCount > 0 && --gInitCount == 0) {
        RemoveCrashHandlers();
        ResetCallbacks();
        CloseChannelFiles();
        ResetChannels();
        pthread_mutex_lock(&gEntryLock);
        free(gPrintBuf);
        gPrintBuf = nullptr;
        gPrintCap = 0;
        pthread_mutex_unlock(&gEntryLock);
    }
    pthread_mutex_unlock(&gInitLock);
}

int32_t TDiagSetLogDir(int32_t channel, const char *name) {
    if (channel < 0 || channel >= kChannels || !ValidName(name)) return -1;
    pthread_mutex_lock(&gFileLock);
    FilesReady();
    snprintf(gNames[channel], kNameMax, "%s", name);
    /* The next entry opens the file under its new name. */
    if (gFiles[channel] >= 0) close(gFiles[channel]);
    gFiles[channel] = -1;
    pthread_mutex_unlock(&gFileLock);
    return 0;
}

int32_t TDiagLogPath(int32_t channel, char *path, int32_t size) {
    if (path == nullptr || size <= 0) return -1;
    char whole[PATH_MAX];
    pthread_mutex_lock(&gFileLock);
    ChannelPath(channel, whole, sizeof whole);
    pthread_mutex_unlock(&gFileLock);
    const size_t length = strlen(whole);
    if (length + 1 > static_cast<size_t>(size)) return -1;
    memcpy(path, whole, length + 1);
    return 0;
}

int32_t TDiagGetLogLevel(int32_t channel) {
    (void)channel; /* one level for every channel */
    return __atomic_load_n(LevelWord(), __ATOMIC_RELAXED);
}

void TDiagSetLogLevel(int32_t level) {
    __atomic_store_n(LevelWord(), level, __ATOMIC_RELAXED);
}

void TDiagLock(void) {
    pthread_mutex_lock(&gEntryLock);
}

void TDiagUnlock(void) {
    pthread_mutex_unlock(&gEntryLock);
}

/* Formats into the library's one text buffer, which stays valid until
 * TDiagUnlock: call it only while holding TDiagLock, as the entry pattern
 * does. Texts past 1 MiB are cut; without memory the text is cut to the
 * 512-byte fallback buffer. */
const char *diagLogPrintf(const char *format, ...) {
    if (format == nullptr) return "";
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char *out = gPrintBuf != nullptr ? gPrintBuf : gPrintFallback;
    size_t cap = gPrintBuf != nullptr ? gPrintCap : sizeof gPrintFallback;
    int need = vsnprintf(out, cap, format, args);
    if (need >= 0 && static_cast<size_t>(need) >= cap) {
        size_t want = static_cast<size_t>(need) + 1;
        if (want > kPrintMax) want = kPrintMax;
        if (want > gPrintCap) {
            char *grown = static_cast<char *>(realloc(gPrintBuf, want));
            if (grown != nullptr) {
                gPrintBuf = grown;
                gPrintCap = want;
            }
        }
        if (gPrintBuf != nullptr && gPrintCap > cap) {
            out = gPrintBuf;
            vsnprintf(out, gPrintCap, format, again);
        }
    } else if (need < 0) {
        out[0] = '\0';
    }
    va_end(again);
    va_end(args);
    return out;
}

void TDiagLogEx(int32_t channel, int32_t level, const char *module, int32_t line,
                const char *text) {
    if (level > TDiagGetLogLevel(channel)) return;
    if (text == nullptr) text = "";
    /* time level module line text, on one line. */
    char small[1024];
    size_t cap = strlen(text) * 2 + (module ? strlen(module) : 0) + 96;
    char *buf = cap <= sizeof small ? small : static_cast<char *>(malloc(cap));
    if (buf == nullptr) {
        buf = small;
        cap = sizeof small;
    } else if (buf == small) {
        cap = sizeof small;
    }
    Out o{buf, cap, 0};
    o.IsoNow();
    o.Char(' ');
    o.Int(level);
    o.Char(' ');
    o.Str(module != nullptr && module[0] != '\0' ? module : "-");
    o.Char(' ');
    o.Int(line);
    o.Char(' ');
    AppendOneLine(&o, text);
    /* The line feed always fits: it replaces the last byte when cut. */
    if (o.len + 1 >= cap) o.len = cap - 2;
    buf[o.len++] = '\n';

    pthread_mutex_lock(&gFileLock);
    FilesReady();
    bool kept = channel >= 0 && channel < kChannels;
    int fd = kept ? gFiles[channel] : -1;
    if (fd < 0) fd = OpenLog(channel);
    if (fd >= 0) {
        (void)WriteAll(fd, buf, o.len);
        if (kept)
            gFiles[channel] = fd;
        else
            close(fd);
    }
    pthread_mutex_unlock(&gFileLock);
    if (buf != small) free(buf);

    pthread_mutex_lock(&gHookLock);
    if (gHook != nullptr) gHook(gHookArg, channel, level, module != nullptr ? module : "", text);
    pthread_mutex_unlock(&gHookLock);
}

void TDiagSetLogHook(TDiagLogHook hook, void *arg) {
    pthread_mutex_lock(&gHookLock);
    gHook = hook;
    gHookArg = hook != nullptr ? arg : nullptr;
    pthread_mutex_unlock(&gHookLock);
}

}  // extern "C"
