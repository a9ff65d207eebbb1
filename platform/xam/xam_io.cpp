// SPDX-License-Identifier: Apache-2.0
/* Host-kit file helpers: temporary names beside a file, buffered output
 * streams that remember every failed write, delete and rename. A writer
 * replaces a file by writing a temporary one next to it, checking
 * OSTR_destroy, then renaming it over the old one. */
#include "xam.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

struct OSTR {
    int fd;
    bool failed; /* a write, flush or sync went wrong; reported by destroy */
    size_t used; /* bytes waiting in buf */
    char buf[8192];
};

namespace {

constexpr int32_t kBadArg = kXamBadArgument;
constexpr int32_t kNoMemory = kXamNoMemory;
constexpr int32_t kSysFail = kXamFailed;

/* write(2) until done; false on any error (EINTR retried). */
bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool flush(OSTR *s) {
    if (s->used == 0) return !s->failed;
    bool ok = write_all(s->fd, s->buf, s->used);
    s->used = 0;
    if (!ok) s->failed = true;
    return !s->failed;
}

/* Six characters from an alphabet safe in any file name. */
bool random_suffix(char *out) {
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    for (int i = 0; i < 6; ++i)
        out[i] = kAlphabet[bytes[i] % 62];
    out[6] = '\0';
    return true;
}

}  // namespace

extern "C" {

char *IO_gentmp_nextto(GsvRec *gsv, const char *path) {
    (void)gsv;
    if (path == nullptr || *path == '\0') return nullptr;
    /* "<directory>/.<name>.XXXXXX": hidden, and easy to tell apart from the
     * file it will replace. */
    const char *slash = strrchr(path, '/');
    size_t dirLen = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    const char *base = path + dirLen;
    size_t baseLen = strlen(base);
    size_t cap = dirLen + 1 + baseLen + 1 + 6 + 1;
    char *name = static_cast<char *>(malloc(cap));
    if (name == nullptr) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        if (!random_suffix(suffix)) break;
        snprintf(name, cap, "%.*s.%s.%s", static_cast<int>(dirLen), path, base, suffix);
        /* Creating the file exclusively reserves the name, so no other
         * process can be handed the same one or slip a link in its place.
         * The mode is that of an ordinary new file (umask applies). */
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    free(name);
    return nullptr;
}

int32_t OSTR_FILE_create(GsvRec *gsv, OSTR **stream, const char *name, int32_t flags) {
    (void)gsv;
    (void)flags; /* 0: create or truncate; no other modes are defined */
    if (stream == nullptr) return kBadArg;
    *stream = nullptr;
    if (name == nullptr || *name == '\0') return kBadArg;
    OSTR *s = static_cast<OSTR *>(malloc(sizeof(OSTR)));
    if (s == nullptr) return kNoMemory;
    s->fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s->fd < 0) {
        free(s);
        return kSysFail;
    }
    s->failed = false;
    s->used = 0;
    *stream = s;
    return 0;
}

int32_t OSTR_write(GsvRec *gsv, OSTR *stream, const void *data, int32_t length) {
    (void)gsv;
    if (stream == nullptr || length < 0 || (data == nullptr && length > 0)) return kBadArg;
    const char *p = static_cast<const char *>(data);
    size_t n = static_cast<size_t>(length);
    if (stream->used + n <= sizeof stream->buf) {
        memcpy(stream->buf + stream->used, p, n);
        stream->used += n;
        return stream->failed ? kSysFail : 0;
    }
    if (!flush(stream)) return kSysFail;
    if (n >= sizeof stream->buf) {
        if (!write_all(stream->fd, p, n)) stream->failed = true;
    } else {
        memcpy(stream->buf, p, n);
        stream->used = n;
    }
    return stream->failed ? kSysFail : 0;
}

int32_t OSTR_printf(GsvRec *gsv, OSTR *stream, const char *format, ...) {
    if (stream == nullptr || format == nullptr) return kBadArg;
    char small[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        stream->failed = true;
        return kSysFail;
    }
    if (static_cast<size_t>(n) < sizeof small) return OSTR_write(gsv, stream, small, n);
    char *big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (big == nullptr) {
        /* The text is lost: the file would be incomplete. */
        stream->failed = true;
        return kNoMemory;
    }
    va_start(ap, format);
    vsnprintf(big, static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    int32_t result = OSTR_write(gsv, stream, big, n);
    free(big);
    return result;
}

int32_t OSTR_destroy(GsvRec *gsv, OSTR *stream) {
    (void)gsv;
    if (stream == nullptr) return 0;
    bool ok = flush(stream);
    /* The data must be on the disk before a caller renames the file over an
     * old one; devices and pipes that cannot sync are not an error. */
    if (fsync(stream->fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    if (close(stream->fd) != 0) ok = false;
    free(stream);
    return ok ? 0 : kSysFail;
}

int32_t IO_delete(GsvRec *gsv, const char *path, int32_t flag) {
    (void)gsv;
    if (path == nullptr || *path == '\0') return kBadArg;
    if (unlink(path) == 0) return 0;
    /* flag 1: a file that is already gone counts as deleted. */
    if (errno == ENOENT && flag == 1) return 0;
    return kSysFail;
}

int32_t IO_rename(GsvRec *gsv, const char *from, const char *to) {
    (void)gsv;
    if (from == nullptr || to == nullptr) return kBadArg;
    return rename(from, to) == 0 ? 0 : kSysFail;
}

}  // extern "C"
