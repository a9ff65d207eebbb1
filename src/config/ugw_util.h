// SPDX-License-Identifier: Apache-2.0
/* ugw_util: which repository a URL belongs to, and the small text helpers
 * of the document and security code: the protocol, file path, file name,
 * and name and extension of a URL, and a text copy. */
#ifndef TGW_SRC_UGW_UTIL_H
#define TGW_SRC_UGW_UTIL_H

#include <stdint.h>

#include "tgwhttp/config.h"
#include "tgwhttp/http.h"

/* The repository of url: the last repository in file order of which a URL
 * pattern matches anywhere in url (case-sensitive). A repository's patterns
 * are tried in order up to the first one that failed to compile, so the
 * patterns after a bad one never count. ignored is not used. Results: 0
 * with *out the repository; 0 with *out null when the configuration has no
 * repositories or url is null; kXamBadArgument for a null session, a session
 * without configuration, a null out (left alone), a repository count without
 * its array, or when no repository matches (*out null). Safe from any thread. */
int16_t GetRepository(const struct TgwAppSession *session, void *ignored, const char *url,
                      TgwHttpRepository **out);

/* The position of url's repository (GetRepository's rule) in the session's
 * repository list, or -1 when there is none: no match, a null url or
 * session, a session without configuration or repository array. */
int32_t TgwRepositoryIndex(const struct TgwAppSession *session, const char *url);

/* "http" or "file" in out (at least 5 bytes) for a URL beginning with
 * "http:" or "file:" in any letter case; otherwise out is empty and the
 * result null (also for "https:"). */
char *UrlGetProtocol(const char *url, char *out);

/* The file path of url in out (size bytes, always terminated): after
 * "file:" with one slash kept of "//" or "///"; after "fsys://" decoded from
 * URL escapes; otherwise the whole URL. Only the "fsys://" form is decoded.
 * Returns out, or null for null arguments or a size below 1. */
char *UrlGetFilePath(const char *url, char *out, int32_t size);

/* The part of url after its last "/" or backslash, cut at its last "#", in
 * out. Null for null arguments, a part of size - 1 characters or more, or an
 * empty result; else out. */
char *UrlGetFileName(const char *url, char *out, int32_t size);

/* The file name of url (at most 1022 characters, else null) split at its
 * last "." that is not its first character: the text before goes to name
 * (cut to nameSize - 1), the text after to extension (cut to
 * extensionSize - 1); without such a dot, name is the whole file name and
 * extension empty. Returns name, or null for null or too small buffers. */
char *UrlGetNameAndExt(const char *url, char *name, int32_t nameSize, char *extension,
                       int32_t extensionSize);

/* A copy of text from malloc (the caller frees it with free()), or null for
 * null text or no memory. */
char *StrDup(const char *text);

/* Header text as the HTTP client takes it: complete lines, each ended by
 * CR LF. A configured header is one line without its end, and a request
 * whose added lines lack it has no blank line after its head, so the server
 * waits for more and the fetch ends in the read time-out. Returns the lines
 * of text (each CR, LF or CR LF ends one) that are not empty, each ended by
 * CR LF, as a new text (TosHeapAlloc; the caller frees it with
 * TosHeapFree); null for null text, a text of nothing but line ends, or no
 * memory. */
char *TgwHeaderLines(const char *text);

#endif
