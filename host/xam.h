// SPDX-License-Identifier: Apache-2.0
/* The Xam host kit (libxam30.so) as the plug-in calls it. This header holds
 * the service record, texts and messages, locale texts, URL escapes, dates,
 * locks, dynamic loading, directories and files. Later families (the
 * configuration database, sessions, the index, certificates and the security
 * framework) live in their own xam_*.h headers, included at the end. */
#ifndef TGW_HOST_XAM_H
#define TGW_HOST_XAM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XAM_API __attribute__((visibility("default")))

/* Interface version of the kit; request records carry it after their size. */
#define XAM_VERSION 0x550

/* The one list of host status codes: value, name, meaning. Plug-in methods,
 * the gateway's operations and the kit's calls return these as signed 16-bit
 * values; 0 is success, everything else a failure. */
#define XAM_STATUS_LIST(X)                                                             \
    X(0, kXamOk, "success")                                                            \
    X(-2, kXamFailed, "general failure: a fetch failed, nothing to build")             \
    X(-14, kXamBadArgument, "missing or invalid argument or record")                   \
    X(-22, kXamNoMemory, "memory exhausted")                                           \
    X(-25, kXamRefused, "URL refused by httpOnly, or an index read without values")    \
    X(-26, kXamPathTooLong, "path too long or file status unavailable")                \
    X(-31, kXamBadConfig, "the configuration could not be read")                       \
    X(-80, kXamSignOnRefused, "sign-on refused by the login page")                     \
    X(-81, kXamAccessRefused, "access refused by the web server or a security module") \
    X(-92, kXamHttpSetUp, "the HTTP client library could not be set up")               \
    X(-145, kXamCannotRead, "a file that cannot be opened for reading")

#define XAM_STATUS_ENUM(value, name, text) name = (value),
enum XamStatus { XAM_STATUS_LIST(XAM_STATUS_ENUM) };
#undef XAM_STATUS_ENUM

/* The meaning of a host status from the list above; "unknown status" otherwise. */
XAM_API const char *XamStatusText(int32_t status);

/* A session's service record (opaque); most calls take it first, null allowed. */
typedef struct GsvRec GsvRec;
/* A character-set locale (opaque); null means plain single-byte ASCII. */
typedef struct XamLocale XamLocale;

/* The locale that a service record carries; null for a null record. */
XAM_API XamLocale *XamGsvLocale(GsvRec *gsv);

/* ---- Texts and messages ---- */

/* Bounded formatting into buffer of size bytes (always terminated when size > 0).
 * Returns the number of characters stored, without the terminator. */
XAM_API int32_t STR_sprintf(GsvRec *gsv, char *buffer, int32_t size, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/* Reentrant tokenizer: like strtok_r, splitting text in place at any byte of
 * delimiters; *save carries the position between calls. */
XAM_API char *STR_strtok(GsvRec *gsv, char *text, const char *delimiters, char **save);
/* Hash of a text; length -3 means zero-terminated. Callers use the low 16 bits. */
XAM_API uint32_t UTL_strhash(GsvRec *gsv, const char *text, int32_t length);
/* Reports a message to the host (stderr and the host's message hook).
 * severity 2 is an error; code -3 means "no numbered message". Returns 0. */
XAM_API int32_t MSG_message(GsvRec *gsv, int32_t severity, int32_t code, const char *text);
typedef void (*XamMessageHook)(void *arg, int32_t severity, int32_t code, const char *text);
/* Sends later messages to hook (null restores stderr); for host programs and tests. */
XAM_API void MSG_set_hook(XamMessageHook hook, void *arg);
/* Host date: unsigned seconds since 1904-01-01 00:00:00 UTC. Reads HTTP dates
 * (RFC 1123, RFC 850, asctime) and the asctime text with a trailing line feed.
 * 0 and the date stored on success; nonzero when the text is no date. */
XAM_API int32_t TDATE_import(GsvRec *gsv, const char *text, uint32_t *date);

/* ---- Locale texts ---- */

/* Bytes of the character at p (1 for ASCII and for the null locale). */
XAM_API int32_t locCharSize(XamLocale *loc, const char *p);
/* Nonzero when the first n characters of a and b are equal (case-sensitive). */
XAM_API int32_t locStrneq(XamLocale *loc, const char *a, const char *b, int32_t n);
/* strncasecmp-like: 0 when the first n characters are equal without regard to case. */
XAM_API int32_t locStrnicmp(XamLocale *loc, const char *a, const char *b, int32_t n);
/* Appends s to d; returns d. */
XAM_API char *locStrcat(XamLocale *loc, char *d, const char *s);
/* The last occurrence of character c in s, or null. */
XAM_API char *locStrrchr(XamLocale *loc, const char *s, int32_t c);

/* ---- URL escapes (RFC 1738) ---- */

/* Escape/unescape source into target of size bytes (always terminated).
 * Return the length stored, or -1 when target is too small (then cut). */
XAM_API int32_t rfc1738_escape(const char *source, char *target, int32_t size);
XAM_API int32_t rfc1738_unescape(const char *source, char *target, int32_t size);

/* ---- Locks ---- */

/* Mutex record: 96 bytes of host storage, zero-filled by the caller before init. */
typedef struct XamMutexRec {
    uintptr_t opaque[96 / sizeof(uintptr_t)];
} XamMutexRec;
/* Counting semaphore record: 128 bytes of host storage. */
typedef struct XamSemaRec {
    uintptr_t opaque[128 / sizeof(uintptr_t)];
} XamSemaRec;

/* All return 0 on success, negative on failure (kXamBadArgument: a null, uninitialised or
 * misused record, such as a second lock by the holder or giving more units
 * than are taken). The first argument is a context word, always 0. */
XAM_API int32_t MutexInit(void *ctx, XamMutexRec *mutex, int32_t flags);
XAM_API int32_t MutexLock(void *ctx, XamMutexRec *mutex);
XAM_API int32_t MutexUnlock(void *ctx, XamMutexRec *mutex);
XAM_API int32_t MutexDestroy(void *ctx, XamMutexRec *mutex);
/* kind 2: a counting semaphore with units units, all free. */
XAM_API int32_t SemaInit(void *ctx, XamSemaRec *sema, int32_t kind, int32_t units);
/* Takes one unit, waiting while none is free. */
XAM_API int32_t SemaTake(void *ctx, XamSemaRec *sema);
/* Gives one unit back. */
XAM_API int32_t SemaGive(void *ctx, XamSemaRec *sema);
/* delta < 0: waits until -delta units are free and takes them all at once
 * (a waiting taker of many units holds back new single takers, so it cannot
 * starve). delta > 0: gives delta units back. */
XAM_API int32_t SemaBumpCount(void *ctx, XamSemaRec *sema, int32_t delta);
XAM_API int32_t SemaDestroy(void *ctx, XamSemaRec *sema);

/* ---- Dynamic loading and directories ---- */

/* Always RTLD_NOW|RTLD_LOCAL (flags 0 and 1 alike). A name without a "/" is
 * looked for beside libxam30.so first, then by the loader's usual search. */
XAM_API void *tos_dlopen(const char *path, int32_t flags);
XAM_API void *tos_dlsym(void *handle, const char *name);
XAM_API const char *tos_dlerror(void);
XAM_API int32_t tos_dlclose(void *handle);
XAM_API int32_t tos_mkdir(const char *path, int32_t mode);
XAM_API void *tos_opendir(const char *path);
/* Copies the next entry's name into name (size bytes), skipping "." and "..";
 * 0 on success, 1 at the end, <0 on error (kXamFailed: the name does not fit). */
XAM_API int32_t tos_readdir_r(void *dir, char *name, int32_t size);
XAM_API int32_t tos_closedir(void *dir);
XAM_API int32_t tos_unlink(const char *path);
XAM_API int32_t tos_rmdir(const char *path);

/* ---- Files ---- */

/* An output stream over a file (opaque). */
typedef struct OSTR OSTR;
/* A fresh temporary name in the directory of path, allocated with malloc;
 * the caller frees it with free(). Null on failure. The name is reserved by
 * creating an empty file under it: the caller writes it (OSTR_FILE_create),
 * renames it or deletes it. */
XAM_API char *IO_gentmp_nextto(GsvRec *gsv, const char *path);
/* Creates (truncates) the file name for writing; 0 and *stream on success. */
XAM_API int32_t OSTR_FILE_create(GsvRec *gsv, OSTR **stream, const char *name, int32_t flags);
/* Writes length bytes; returns 0 when all were written. */
XAM_API int32_t OSTR_write(GsvRec *gsv, OSTR *stream, const void *data, int32_t length);
XAM_API int32_t OSTR_printf(GsvRec *gsv, OSTR *stream, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* Flushes and closes; returns 0 when every byte reached the file, nonzero
 * when any write or the close failed. Null is ignored. */
XAM_API int32_t OSTR_destroy(GsvRec *gsv, OSTR *stream);
/* Unlinks path (never a directory); flag 1: a missing file counts as deleted. */
XAM_API int32_t IO_delete(GsvRec *gsv, const char *path, int32_t flag);
XAM_API int32_t IO_rename(GsvRec *gsv, const char *from, const char *to);

#ifdef __cplusplus
}
#endif

#include "xam_cdb.h"
#include "xam_collection.h"
#include "xam_index.h"
#include "xam_security.h"
#include "xam_session.h"
/* xam_user.h (users and certificates) builds on xam_security.h; include it
 * where it is needed. */

#endif
