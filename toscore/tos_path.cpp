// SPDX-License-Identifier: Apache-2.0
/* Path queries of the portability layer. The slash is the only separator; a
 * path is first copied into a 1024-byte work buffer without its trailing
 * slashes (so a/b/ and a/b agree), and a path that does not fit fails. */
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toscore/tos.h"

namespace {

constexpr size_t kWorkSize = 1024;   /* path preparation buffer */
constexpr size_t kExistsSize = 1056; /* TosPathExists' buffer */

struct MimePair {
    const char *extension;
    const char *type;
};

/* Extension to MIME type; the lookup ignores the case of the extension. */
const MimePair kMimeMapArr[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"pdf", "application/pdf"},
    {"rtf", "application/rtf"},
    {"exe", "application/octet-stream"},
    {"bin", "application/octet-stream"},
    {"ai", "application/postscript"},
    {"eps", "application/postscript"},
    {"ps", "application/postscript"},
    {"doc", "application/msword"},
    {"xls", "application/excel"},
    {"ppt", "application/power-point"},
    {"", ""},
};

inline bool IsSeparator(char c) {
    return c == '/';
}

/* Copies path into work (kWorkSize bytes) and removes every trailing slash.
 * Returns the length left, or -1 for a null path or one that does not fit. */
int CleanupPath(const char *path, char *work) {
    if (path == nullptr) return -1;
    size_t len = strnlen(path, kWorkSize);
    if (len >= kWorkSize) return -1;
    memcpy(work, path, len + 1);
    while (len > 0 && IsSeparator(work[len - 1]))
        work[--len] = '\0';
    return static_cast<int>(len);
}

/* Index of the last slash in work[0..len), or -1. */
int LastSeparator(const char *work, int len) {
    for (int i = len - 1; i >= 0; --i)
        if (IsSeparator(work[i])) return i;
    return -1;
}

/* The extension of a cleaned path (after the last dot behind the last slash),
 * or null when there is none or it is empty. */
const char *FindExtension(const char *work, int len) {
    int start = LastSeparator(work, len) + 1;
    for (int i = len - 1; i >= start; --i) {
        if (work[i] == '.') return i + 1 < len ? work + i + 1 : nullptr;
    }
    return nullptr;
}

}  // namespace

extern "C" {

char *TosPathGetName(const char *path, char *out) {
    char work[kWorkSize];
    if (out == nullptr) return nullptr;
    int len = CleanupPath(path, work);
    const char *name = len > 0 ? work + LastSeparator(work, len) + 1 : nullptr;
    if (name == nullptr || *name == '\0') {
        out[0] = '\0';
        return nullptr;
    }
    memcpy(out, name, strlen(name) + 1);
    return out;
}

char *TosPathGetParent(const char *path, char *out) {
    char work[kWorkSize];
    if (path == nullptr || out == nullptr) return nullptr;
    int len = CleanupPath(path, work);
    if (len < 0) {
        out[0] = '\0';
        return nullptr;
    }
    /* Cut at the last slash only: slashes before it stay, so a//b gives a/
     * and //a gives /. */
    int cut = LastSeparator(work, len);
    char *result = out;
    if (cut <= 0) {
        /* No slash left but perhaps the first character: /a gives /, a gives
         * the empty text; neither is a parent. */
        work[0] = IsSeparator(path[0]) ? '/' : '\0';
        work[1] = '\0';
        result = nullptr;
    } else {
        work[cut] = '\0';
    }
    memmove(out, work, strlen(work) + 1);
    return result;
}

char *TosPathAddChild(char *base, const char *child) {
    if (base == nullptr || child == nullptr) return nullptr;
    size_t len = strlen(base);
    if (len > 0 && !IsSeparator(base[len - 1])) TosStrCat(base, "/");
    if (IsSeparator(child[0])) ++child;
    return TosStrCat(base, child);
}

char *TosPathGetExtension(const char *path, char *out) {
    char work[kWorkSize];
    if (out == nullptr) return nullptr;
    int len = CleanupPath(path, work);
    const char *ext = len > 0 ? FindExtension(work, len) : nullptr;
    if (ext == nullptr) {
        out[0] = '\0';
        return nullptr;
    }
    memcpy(out, ext, strlen(ext) + 1);
    return out;
}

int32_t TosPathIsAbsolute(const char *path) {
    return path != nullptr && IsSeparator(path[0]) ? 1 : 0;
}

int32_t TosPathExists(const char *path) {
    char work[kExistsSize];
    if (path == nullptr) return 0;
    size_t len = strnlen(path, kExistsSize);
    if (len >= kExistsSize) return 0;
    memcpy(work, path, len + 1);
    struct stat st;
    return stat(work, &st) == 0 ? 1 : 0;
}

int32_t TosPathDelete(const char *path) {
    char work[kWorkSize];
    if (CleanupPath(path, work) < 0) return TOS_ERR_BADARG;
    /* The result of unlink is deliberately not reported. */
    (void)unlink(work);
    return 0;
}

char *TosPathGetMimeType(const char *path, char *out) {
    char work[kWorkSize];
    if (out == nullptr) return nullptr;
    int len = CleanupPath(path, work);
    const char *ext = len > 0 ? FindExtension(work, len) : nullptr;
    if (ext != nullptr) {
        for (const MimePair *m = kMimeMapArr; m->extension[0] != '\0'; ++m) {
            if (TosStrCaseCmp(ext, m->extension) == 0) {
                memcpy(out, m->type, strlen(m->type) + 1);
                return out;
            }
        }
    }
    out[0] = '\0';
    return nullptr;
}

}  // extern "C"
