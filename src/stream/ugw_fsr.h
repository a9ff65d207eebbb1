// SPDX-License-Identifier: Apache-2.0
/* ugw_fsr: the file-system reader, which reads one local file whole and
 * answers what the file itself tells about the document (MIME type, dates,
 * extension); the completion of a relative document path against the
 * directory that holds the collection; and the loading of a local or cached
 * file into a stream. */
#ifndef TGW_SRC_UGW_FSR_H
#define TGW_SRC_UGW_FSR_H

#include <stdint.h>
#include <sys/stat.h>

#include "stream/ugw_strm.h"
#include "toscore/tos.h"

/* One per file being read; the handle FSRNew hands out is the record itself.
 * Belongs to the one call that made it. */
typedef struct TFileSysReader {
    char *path;                  /* the file's path, owned */
    uintptr_t deleteWhenDone;    /* nonzero: FSRDelete removes the file */
    TosFile *file;               /* opened by the first FSRRead, or null */
    struct stat *status;         /* fetched once on first need, or null */
    struct TFileSysReader *data; /* the record itself; operations reach it through this */
} TFileSysReader;

/* Every operation returns 0, kXamBadArgument (a missing argument, a reader
 * without path), kXamNoMemory, kXamPathTooLong (no file status: the file
 * does not exist or cannot be examined) or kXamCannotRead. Those marked
 * "status first" fetch the file status before anything else and return its
 * failure unchanged. Texts handed out are heap copies the caller frees with
 * TosHeapFree. */

/* A reader of name (a path, or a "file:" or "fsys://" URL turned into one)
 * in *out; deleteWhenDone as for the record. kXamBadArgument for a null out
 * or name; kXamNoMemory (nothing left allocated). *out is null on failure. */
int16_t FSRNew(TFileSysReader **out, const char *name, uintptr_t deleteWhenDone);
/* Closes the file, removes it when the reader says so, frees the reader and
 * clears *handle. A null pointer or handle does nothing. */
void FSRDelete(TFileSysReader **handle);
/* Fetches the file status once. kXamPathTooLong when stat fails. */
int16_t FSRGetFileInfo(TFileSysReader *reader);
/* Status first. Reads *size bytes from the start of the file (0 or less:
 * the whole file) into a new buffer terminated by a zero byte after the
 * bytes read; *content gets the buffer, *size the bytes read. A file with
 * nothing in it gives one zero byte and size 1. kXamCannotRead when the file
 * cannot be opened or a read fails (a directory, an I/O error); kXamNoMemory
 * when the buffer cannot be had, also for a file too large for a buffer of a
 * 32-bit size (2 GiB - 2 bytes at most), found out without reading. *content
 * is null on failure. */
int16_t FSRRead(TFileSysReader *reader, char **content, int32_t *size);
/* Status first. The MIME type that the path's extension maps to; *out is
 * left as it is when there is none. */
int16_t FSRReadMimeType(TFileSysReader *reader, char **out);
/* Status first. Never known for a file: *out becomes null. */
int16_t FSRReadEncoding(TFileSysReader *reader, char **out);
int16_t FSRReadLanguage(TFileSysReader *reader, char **out);
/* Status first. The last data modification (respectively status change)
 * time in UTC, in the 24-character asctime layout and a line feed. */
int16_t FSRReadModified(TFileSysReader *reader, char **out);
int16_t FSRReadCreated(TFileSysReader *reader, char **out);
/* The path's extension (after the last "." of its last component); *out is
 * left as it is when there is none. Needs no file status. */
int16_t FSRReadExtension(TFileSysReader *reader, char **out);

#endif
