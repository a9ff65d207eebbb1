// SPDX-License-Identifier: Apache-2.0
/* ugw_util: repository lookup and URL helpers (see ugw_util.h). */
#define TGW_LOG_MODULE "ugw_util"
#include "config/ugw_util.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "config/regexp.h"
#include "config/ugw_session.h"
#include "toscore/tos.h"
#include "xam.h"

namespace {

/* Room of the file name that UrlGetNameAndExt works on. */
constexpr int32_t kFileNameRoom = 1024;

/* Whether one of the repository's patterns, up to the first that failed to
 * compile, matches url. The matcher used writes no positions into the
 * shared compiled pattern, so lookups of all threads may run at once. */
bool repositoryMatches(const TgwHttpRepository *repository, const char *url) {
    // A null entry or one without compiled patterns counts as no match, so GetRepository passes
    // over it and still tries the others.
    if (repository == nullptr || repository->compiled == nullptr) return false;
    for (tgwhttp_regexp *const *p = repository->compiled; *p != nullptr; p++)
        if (tgwhttp_regexec_pos(*p, url, nullptr, nullptr) == 1) return true;
    return false;
}

/* Copies at most length bytes of text into out of size bytes (size >= 1),
 * always terminated. */
void copyCut(char *out, int32_t size, const char *text, size_t length) {
    // With size 8 and length 20 this copies 7 bytes; with size 1 it copies none and only the
    // terminator is written. The limit counts bytes, so a multibyte character may be split.
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    memcpy(out, text, length);
    out[length] = '\0';
}

/* The part of url after its last slash or backslash. */
const char *lastPart(const char *url) {
    const char *part = url;
    for (const char *p = url; *p != '\0'; p++)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

}  // namespace

int16_t GetRepository(const TgwAppSession *session, void *, const char *url,
                      TgwHttpRepository **out) {
    if (session == nullptr || session->config == nullptr || out == nullptr) return kXamBadArgument;
    *out = nullptr;
    const TgwHttpConfig *config = session->config;
    if (config->repositoryCount == 0 || url == nullptr) return 0;
    if (config->repositories == nullptr) return kXamBadArgument;

    const int32_t index = TgwRepositoryIndex(session, url);
    if (index < 0) return kXamBadArgument;
    *out = config->repositories[index];
    return 0;
}

int32_t TgwRepositoryIndex(const TgwAppSession *session, const char *url) {
    if (session == nullptr || session->config == nullptr || url == nullptr) return -1;
    const TgwHttpConfig *config = session->config;
    if (config->repositories == nullptr) return -1;
    /* Every document belongs to the last repository that matches it. */
    for (int32_t i = config->repositoryCount - 1; i >= 0; i--)
        if (repositoryMatches(config->repositories[i], url)) return i;
    return -1;
}

char *UrlGetProtocol(const char *url, char *out) {
    if (out == nullptr) return nullptr;
    out[0] = '\0';
    if (url == nullptr) return nullptr;
    // The colon is part of the comparison, which keeps "https:" out: its fifth character is "s".
    // The five bytes copied below are the four letters and the terminator.
    if (TosStrCaseCmpN(url, "http:", 5) == 0) {
        memcpy(out, "http", 5);
        return out;
    }
    if (TosStrCaseCmpN(url, "file:", 5) == 0) {
        memcpy(out, "file", 5);
        return out;
    }
    return nullptr;
}

char *UrlGetFilePath(const char *url, char *out, int32_t size) {
    if (url == nullptr || out == nullptr || size < 1) return nullptr;
    const char *path = url;
    if (TosStrCaseCmpN(url, "file:", 5) == 0) {
        path = url + 5;
        /* One slash stays of "///" and of "//". */
        if (strncmp(path, "///", 3) == 0)
            path += 2;
        else if (strncmp(path, "//", 2) == 0)
            path += 1;
    } else if (strncmp(url, "fsys://", 7) == 0) {
        rfc1738_unescape(url + 7, out, size);
        return out;
    }
    copyCut(out, size, path, strlen(path));
    return out;
}

char *UrlGetFileName(const char *url, char *out, int32_t size) {
    if (url == nullptr || out == nullptr || size < 1) return nullptr;
    const char *part = lastPart(url);
    const size_t length = strlen(part);
    // A long name is refused, not cut: size 16 takes at most 14 characters. The length is measured
    // before the "#" is cut, so a fragment counts towards it.
    if (length >= static_cast<size_t>(size - 1)) return nullptr;
    memcpy(out, part, length + 1);
    if (char *hash = strrchr(out, '#')) *hash = '\0';
    return out[0] != '\0' ? out : nullptr;
}

char *UrlGetNameAndExt(const char *url, char *name, int32_t nameSize, char *extension,
                       int32_t extensionSize) {
    if (name == nullptr || nameSize < 1 || extension == nullptr || extensionSize < 1)
        return nullptr;
    name[0] = '\0';
    extension[0] = '\0';
    if (url == nullptr) return nullptr;
    char file[kFileNameRoom];
    // This is the limit UrlGetFileName applies to the same buffer. Testing it first means that a
    // null from the call below can only stand for an empty name, which is a success here.
    if (strlen(lastPart(url)) >= static_cast<size_t>(kFileNameRoom - 1)) return nullptr;
    /* An empty file name leaves both parts empty. */
    if (UrlGetFileName(url, file, kFileNameRoom) == nullptr) return name;
    const char *dot = strrchr(file, '.');
    // "a.tar.gz" splits into "a.tar" and "gz", while ".profile" stays whole because its only dot
    // comes first. A query is not removed, so "p.html?x=1" has the extension "html?x=1".
    if (dot != nullptr && dot != file) {
        copyCut(extension, extensionSize, dot + 1, strlen(dot + 1));
        copyCut(name, nameSize, file, static_cast<size_t>(dot - file));
    } else {
        copyCut(name, nameSize, file, strlen(file));
    }
    return name;
}

char *StrDup(const char *text) {
    return text != nullptr ? strdup(text) : nullptr;
}

namespace {

/* The lines of text that are not empty, each ended by CR LF, into out (when
 * not null); their length. Each CR, LF or CR LF of text ends a line. */
size_t putHeaderLines(const char *text, char *out) {
    size_t length = 0;
    for (const char *p = text; *p != '\0';) {
        const size_t n = strcspn(p, "\r\n");
        if (n > 0) {
            if (out != nullptr) {
                memcpy(out + length, p, n);
                memcpy(out + length + n, "\r\n", 2);
            }
            length += n + 2;
        }
        p += n;
        if (*p == '\r' && p[1] == '\n') p++;
        if (*p != '\0') p++;
    }
    return length;
}

}  // namespace

char *TgwHeaderLines(const char *text) {
    if (text == nullptr) return nullptr;
    /* A CR or LF alone inside a line is a line end to some servers and part
     * of the value to others (RFC 7230 section 3.5), and an empty line would
     * end the request head early and let the rest pose as a body or a
     * request of its own: only lines with text go out, each ended by CR LF. */
    const size_t length = putHeaderLines(text, nullptr);
    if (length == 0 || length >= INT32_MAX) return nullptr;
    char *lines = static_cast<char *>(TosHeapAlloc(nullptr, static_cast<int32_t>(length + 1)));
    if (lines == nullptr) return nullptr;
    putHeaderLines(text, lines);
    lines[length] = '\0';
    return lines;
}
