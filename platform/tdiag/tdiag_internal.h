// SPDX-License-Identifier: Apache-2.0
/* Shared state of the diagnostics library's units: the log directory, the
 * level word, and small formatting helpers that are safe in a signal handler
 * (no allocation, no locks, no stdio). */
#ifndef TGW_PLATFORM_TDIAG_INTERNAL_H
#define TGW_PLATFORM_TDIAG_INTERNAL_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "tdiag.h"

namespace tdiag {

/* Longest log directory kept; leaves room for "/dump-<pid>-<serial>.txt"
 * and channel file names inside PATH_MAX. */
constexpr size_t kDirMax = PATH_MAX - 300;

/* The absolute log directory, preformatted so the crash path needs no
 * allocation. Written only at set-up (under the init lock). */
extern char gLogDir[kDirMax];

/* Reads TDIAG_LOG_DIR and TDIAG_LOG_LEVEL into gLogDir and the level word.
 * Returns false when the directory setting cannot be used (too long). */
bool ReadSettings();

/* Creates dir and its missing parents with mkdir(2); true when it exists
 * afterwards. Async-signal-safe. */
bool EnsureDir(const char *dir);

/* Writes all of len bytes, retrying short writes and EINTR. */
bool WriteAll(int fd, const char *data, size_t len);

/* Small appender into a fixed buffer that never overruns: text beyond the
 * capacity is dropped and the result stays terminated. */
struct Out {
    char *buf;
    size_t cap; /* bytes in buf, terminator included */
    size_t len; /* bytes used */
    void Str(const char *s);
    void Bytes(const char *s, size_t n);
    void Char(char c);
    void Int(int64_t v);
    /* ISO 8601 UTC time of now with milliseconds: 2024-05-01T12:34:56.789Z */
    void IsoNow();
};

/* Closes the channel log files (at tear-down or when the directory changes). */
void CloseChannelFiles();
/* Forgets channel names and callbacks at the end of the package. */
void ResetChannels();
void ResetCallbacks();
/* Installs and removes the crash-signal handlers. */
void InstallCrashHandlers();
void RemoveCrashHandlers();

}  // namespace tdiag

#endif
