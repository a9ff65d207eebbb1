// SPDX-License-Identifier: Apache-2.0
/* ugw_cfg: the cookies, redirect and security blocks of "tgwhttp.cfg" and the
 * cookie URL file that a cookies block may name. A repository's own block
 * wins; without one the first top-level block of that kind serves. */
#define TGW_LOG_MODULE "ugw_cfg"
#include <sys/stat.h>

#include <string.h>

#include "base/tgwlog.h"
#include "toscore/tos.h"
#include "config/ugw_cfg.h"

namespace {

/* The block to read: the one given, else the first top-level one of id. */
CDB_KW *findBlock(GsvRec *gsv, CDB *db, CDB_KW *block, int32_t id) {
    if (block != nullptr) return block;
    return CDB_get_childkw(gsv, CDB_get_rootkw(gsv, db), id, 0);
}

/* For the blocks that exist only when written: *block becomes the block to
 * read (findBlock), and the result a new zero-filled record for it; null when
 * there is no such block or no memory. */
template <typename Record>
Record *newBlockRecord(GsvRec *gsv, CDB *db, CDB_KW **block, int32_t id) {
    *block = findBlock(gsv, db, *block, id);
    if (*block == nullptr) return nullptr;
    return static_cast<Record *>(TosHeapAlloc(nullptr, sizeof(Record)));
}

/* Growth step of the cookie URL list. */
constexpr int32_t kUrlStep = 32;

void freeList(char **list, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        TosHeapFree(nullptr, list[i]);
    TosHeapFree(nullptr, list);
}

/* Reads the whole file at path into a new heap text of *size bytes plus a
 * terminator. Warnings go to the log; null when there is nothing to read. */
char *readWholeFile(const char *path, int32_t *size) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX - 1) {
        TGW_LOG(1, "Warning, cannot read file: %s", path);
        return nullptr;
    }
    if (st.st_size == 0) {
        TGW_LOG(1, "Warning, empty file: %s", path);
        return nullptr;
    }
    TosFile *file = nullptr;
    if (TosFileOpen(&file, path, 0) != 0) {
        TGW_LOG(1, "Warning, cannot read file: %s", path);
        return nullptr;
    }
    int32_t capacity = static_cast<int32_t>(st.st_size);
    char *text = static_cast<char *>(TosHeapAlloc(nullptr, capacity + 1));
    int32_t used = 0;
    while (text != nullptr && used < capacity) {
        int32_t n = TosFileRead(file, -1, capacity - used, text + used);
        if (n <= 0) break;
        used += n;
    }
    TosFileClose(file);
    if (text == nullptr) return nullptr;
    text[used] = '\0';
    *size = used;
    return text;
}

/* Whether name is a relative path without a ".." element: one that stays in
 * the directory it is joined to. */
bool staysInside(const char *name) {
    if (name[0] == '/') return false;
    for (const char *part = name; *part != '\0';) {
        const size_t length = strcspn(part, "/");
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        part += length;
        if (*part == '/') part++;
    }
    return true;
}

/* Fills the URL list of cookies from the cookie URL file named by value:
 * one URL per line, the text before the first CR or LF, empty lines skipped.
 * "-local NAME" names NAME in the collection directory, and only there: an
 * absolute NAME or one with a ".." element is refused. Nothing is kept when
 * the name is refused, or the file is missing, empty or unreadable, or
 * memory runs out. */
void readCookieUrlFile(GsvRec *gsv, const char *value, const char *collectionDirectory,
                       CookieConfig *cookies) {
    char local[TGW_CFG_PATH_SIZE];
    const char *path = value;
    if (locStrneq(XamGsvLocale(gsv), value, "-local", 6)) {
        const char *blank = strchr(value + 6, ' ');
        if (blank != nullptr && !staysInside(blank + 1)) {
            TGW_LOG(1, "Warning, a -local file must lie in the collection directory: %s", value);
            return;
        }
        /* Without a blank after the prefix the value names no file. */
        if (blank == nullptr || collectionDirectory == nullptr ||
            !configFilePath(local, collectionDirectory, blank + 1)) {
            TGW_LOG(1, "Warning, cannot read file: %s", value);
            return;
        }
        path = local;
    }

    int32_t size = 0;
    char *text = readWholeFile(path, &size);
    if (text == nullptr) return;

    char **list = nullptr;
    int32_t count = 0;
    int32_t room = 0;
    bool ok = true;
    for (char *line = text; ok && line < text + size;) {
        char *lineEnd = static_cast<char *>(memchr(line, '\n', text + size - line));
        char *next = lineEnd != nullptr ? lineEnd + 1 : text + size;
        size_t length = strcspn(line, "\r\n");
        if (length > 0) {
            if (count == room) {
                char **grown = static_cast<char **>(
                    TosHeapRealloc(nullptr, list, (room + kUrlStep) * sizeof(char *)));
                if (grown == nullptr) {
                    ok = false;
                    break;
                }
                list = grown;
                room += kUrlStep;
            }
            line[length] = '\0';
            list[count] = TosHeapStrCpy(nullptr, line);
            if (list[count] == nullptr) {
                ok = false;
                break;
            }
            count++;
        }
        line = next;
    }
    TosHeapFree(nullptr, text);
    if (!ok) {
        freeList(list, count);
        return;
    }
    cookies->cookieUrls = list;
    cookies->cookieUrlCount = count;
}

}  // namespace

CookieConfig *getCookieConfig(GsvRec *gsv, CDB *db, CDB_KW *block,
                              const char *collectionDirectory) {
    if (block == nullptr && db == nullptr) return nullptr;
    block = findBlock(gsv, db, block, kKwCookies);
    CookieConfig *cookies =
        static_cast<CookieConfig *>(TosHeapAlloc(nullptr, sizeof(CookieConfig)));
    if (cookies == nullptr) return nullptr;
    cookies->cookieHeadersOnly = 1;
    cookies->useCookies = 1;
    if (block == nullptr) return cookies;

    readScalarSettings(gsv, block, kKwCookies, cookies);
    CDB_KW *file = CDB_get_childkw(gsv, block, kKwCookieUrlFile, 0);
    const char *fileValue =
        file != nullptr ? reinterpret_cast<const char *>(CDB_get_argval(gsv, file, 1)) : nullptr;
    if (cookies->useCookies == 1 && fileValue != nullptr && fileValue[0] != '\0')
        readCookieUrlFile(gsv, fileValue, collectionDirectory, cookies);
    return cookies;
}

void freeCookieConfig(CookieConfig *cookies) {
    if (cookies == nullptr) return;
    freeList(cookies->cookieUrls, cookies->cookieUrls != nullptr ? cookies->cookieUrlCount : 0);
    TosHeapFree(nullptr, cookies);
}

RedirectConfig *getRedirectConfig(GsvRec *gsv, CDB *db, CDB_KW *block) {
    RedirectConfig *redirect = newBlockRecord<RedirectConfig>(gsv, db, &block, kKwRedirect);
    if (redirect == nullptr) return nullptr;
    redirect->redirectHeadersOnly = 1;
    readScalarSettings(gsv, block, kKwRedirect, redirect);
    return redirect;
}

SecurityConfig *getSecurityConfig(GsvRec *gsv, CDB *db, CDB_KW *block) {
    SecurityConfig *security = newBlockRecord<SecurityConfig>(gsv, db, &block, kKwSecurity);
    if (security == nullptr) return nullptr;
    security->cacheTimeout = 3600;
    security->mode = TGW_SECMODE_DOCUMENT;
    readScalarSettings(gsv, block, kKwSecurity, security);
    return security;
}
