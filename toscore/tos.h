// SPDX-License-Identifier: Apache-2.0
/* The portability layer: heap, strings, time, files, paths and host-name
 * lookup. The rest of the plug-in reaches the C library for these jobs only
 * through these functions. Codes: 0 success, -1001 no memory, -1002 bad
 * argument, -1003 cannot open. */
#ifndef TGW_TOSCORE_TOS_H
#define TGW_TOSCORE_TOS_H

#include <netdb.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOS_ERR_NOMEM (-1001)
#define TOS_ERR_BADARG (-1002)
#define TOS_ERR_OPEN (-1003)

/* ---- Heap (the handle is always null: the process heap) ---- */

/* size zero-filled bytes, or null. Free with TosHeapFree. */
void *TosHeapAlloc(void *heap, int32_t size);
/* Null p: as TosHeapAlloc. Otherwise realloc; on failure null and p stays valid. */
void *TosHeapRealloc(void *heap, void *p, int32_t size);
void TosHeapFree(void *heap, void *p);
/* A heap copy of s (null for null s or no memory). */
char *TosHeapStrCpy(void *heap, const char *s);

/* Fault injection for tests: the n-th following allocation (1 = the next)
 * fails; 0 turns it off. Returns the number of allocations since the last
 * call, so a test can count a scenario's allocations first. */
int32_t TosHeapFailAfter(int32_t n);
/* Counts one allocation made outside the Tos heap (the block heap's blocks,
 * the test programs' objects made with new (std::nothrow)) against the same
 * switch, so one count covers them all; nonzero when this one is to fail. */
int32_t TosHeapCountAlloc(void);

/* Test hook: when set, TosHeapFree calls it with each block just before the
 * block goes back to the process heap, so that a test can see what freed
 * memory still held. Null (the default) turns it off. */
typedef void (*TosHeapFreeHook)(const void *block);
void TosHeapSetFreeHook(TosHeapFreeHook hook);

/* ---- Strings (ASCII rules; results narrowed to 16 bits) ---- */

int16_t TosStrCmp(const char *a, const char *b);
int16_t TosStrCaseCmp(const char *a, const char *b);
int16_t TosStrCaseCmpN(const char *a, const char *b, int16_t n);
int32_t TosStrLen(const char *s);
char *TosStrCpy(char *d, const char *s);
/* size counts the terminator; size <= 0 writes nothing; d[size-1] is always 0. */
char *TosStrNCpy(char *d, const char *s, int16_t size);
char *TosStrCat(char *d, const char *s);
/* Trims space, tab and CR from both ends of a counted text, in the two arguments. */
void TosStrStripWhite(const char **text, int16_t *length);
/* Case-insensitive search of pattern in text, or null. */
char *TosStrStrICase(const char *text, const char *pattern);

/* ---- Time ---- */

/* asctime form into buf (>= 26 bytes); returns buf. */
char *tos_asctime(const struct tm *tm, char *buf);
/* UTC calendar time of *t into *out; returns out or null. */
struct tm *tos_gmtime(const time_t *t, struct tm *out);

/* ---- Files ---- */

typedef struct TosFile {
    int32_t descriptor; /* system file descriptor */
    int32_t position;   /* known file offset, 0 after opening */
} TosFile;

/* mode 0 read only; 1 read/write, created (0644), kept; 2 read/write, created, emptied. */
int32_t TosFileOpen(TosFile **out, const char *path, int32_t mode);
void TosFileClose(TosFile *file);
/* offset -1 reads at the current place. Returns bytes read, or the system's result below 1. */
int32_t TosFileRead(TosFile *file, int32_t offset, int32_t count, void *buffer);

/* ---- Paths (slash only; outputs are caller buffers) ---- */

char *TosPathGetName(const char *path, char *out);
char *TosPathGetParent(const char *path, char *out);
char *TosPathAddChild(char *base, const char *child);
char *TosPathGetExtension(const char *path, char *out);
int32_t TosPathIsAbsolute(const char *path);
int32_t TosPathExists(const char *path);
int32_t TosPathDelete(const char *path);
char *TosPathGetMimeType(const char *path, char *out);

/* ---- Host names ---- */

/* One 1044-byte block: the system host entry followed by its work area. */
typedef struct TosHostBlock {
    struct hostent entry; /* 20 bytes in ILP32 */
    char work[1024];      /* names and addresses of entry */
} TosHostBlock;

/* Resolves name (reentrant resolver); the resolver's error goes to *error
 * when error is not null. Free the block with tos_freehost. */
struct hostent *tos_gethostbyname(const char *name, int32_t *error);
void *tos_freehost(struct hostent *block);

#ifdef __cplusplus
}
#endif

#endif
