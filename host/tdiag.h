// SPDX-License-Identifier: Apache-2.0
/* The diagnostics library (libtdiag.so) as the plug-in calls it: leveled log
 * entries per channel, a process-wide entry lock, and crash-dump callbacks.
 * The plug-in logs on channel 4 only. */
#ifndef TGW_HOST_TDIAG_H
#define TGW_HOST_TDIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TDIAG_API __attribute__((visibility("default")))

/* The plug-in's log channel. */
#define TDIAG_CHANNEL_TGW 4
/* Byte offset of the 32-bit current log level inside gDiagInfo. */
#define TDIAG_LEVEL_OFFSET 112

/* Initialisation record of TDiagPkgInitEx; the caller passes it zero-filled. */
typedef struct TDiagInitRec {
    uint32_t words[6]; /* reserved, zero */
} TDiagInitRec;

/* What a dump callback receives: the second word is the data pointer given
 * at registration, the fourth holds the crash indicator (1 for a signal,
 * 0 for an explicit dump) in its low 32 bits. */
typedef struct TDiagDumpRec {
    uintptr_t channel; /* channel the callback was registered on */
    void *data;        /* the registered data pointer */
    uintptr_t serial;  /* number of the dump since start-up */
    uintptr_t crash;   /* crash indicator, read as a 32-bit integer */
} TDiagDumpRec;

typedef TDiagDumpRec *(*TDiagCallback)(TDiagDumpRec *dump);

/* Level word and other library data; the level is the int32 at byte 112. */
TDIAG_API extern unsigned char gDiagInfo[128];

/* Package set-up and tear-down; 0 on success. */
TDIAG_API int32_t TDiagPkgInitEx(TDiagInitRec *init);
TDIAG_API void TDiagPkgTerm(void);
/* Names the log of a channel: entries go to <log dir>/<name>.log. 0 on success. */
TDIAG_API int32_t TDiagSetLogDir(int32_t channel, const char *name);
/* The absolute path of the file that a channel's entries go to now
 * (<log dir>/<name>.log, or <log dir>/channel<N>.log while the channel has
 * no name) into path, terminated. 0 on success; -1 for a null path or a
 * size too small for it. For host programs that point their users at the
 * log. */
TDIAG_API int32_t TDiagLogPath(int32_t channel, char *path, int32_t size);
TDIAG_API int32_t TDiagGetLogLevel(int32_t channel);
/* Sets the level of every channel (also written into gDiagInfo). */
TDIAG_API void TDiagSetLogLevel(int32_t level);

/* Dump callbacks, keyed by channel and data pointer. 0 on success. */
TDIAG_API int32_t TDiagRegisterCallback(int32_t channel, TDiagCallback callback, void *data);
TDIAG_API int32_t TDiagUnRegisterCallback(int32_t channel, void *data);
/* Writes one text into the dump being taken (only valid inside a callback,
 * on the thread taking the dump; ignored elsewhere). A callback must not
 * register or unregister callbacks: an explicit dump holds the registry. */
TDIAG_API void TDiagDumpLog(const char *text);
/* Takes an explicit dump now: a dump file with every callback's lines.
 * Returns 0 on success; the file's path is copied to path when not null. */
TDIAG_API int32_t TDiagDumpNow(const char *reason, char *path, int32_t pathSize);

/* One log entry: TDiagLock, diagLogPrintf, TDiagLogEx, TDiagUnlock. The text
 * of diagLogPrintf lives in library storage until TDiagUnlock, so call it
 * only while holding TDiagLock. TDiagLogEx writes nothing for a level above
 * the current one. The lock is not recursive. */
TDIAG_API void TDiagLock(void);
TDIAG_API void TDiagUnlock(void);
TDIAG_API const char *diagLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
TDIAG_API void TDiagLogEx(int32_t channel, int32_t level, const char *module, int32_t line,
                          const char *text);

/* Every entry that is written (level at or below the current one) is also
 * handed to hook, with its channel, level, module and text, after it reached
 * the file; null removes the hook. The hook runs on the logging thread and
 * must not log. For host programs and tests. */
typedef void (*TDiagLogHook)(void *arg, int32_t channel, int32_t level, const char *module,
                             const char *text);
TDIAG_API void TDiagSetLogHook(TDiagLogHook hook, void *arg);

#ifdef __cplusplus
}
#endif

#endif
