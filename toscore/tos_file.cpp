// SPDX-License-Identifier: Apache-2.0
/* File handles of the portability layer: open in one of three modes, read at
 * an offset or at the current place, close. A handle remembers the offset it
 * last left the file at, so that sequential reads need no seek. */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "toscore/tos.h"

extern "C" {

int32_t TosFileOpen(TosFile **out, const char *path, int32_t mode) {
    if (out == nullptr) return TOS_ERR_BADARG;
    *out = nullptr;
    int flags;
    switch (mode) {
        case 0:
            flags = O_RDONLY;
            break;
        case 1:
            flags = O_RDWR | O_CREAT;
            break;
        case 2:
            flags = O_RDWR | O_CREAT | O_TRUNC;
            break;
        default:
            return TOS_ERR_BADARG;
    }
    if (path == nullptr) return TOS_ERR_BADARG;
    TosFile *file = static_cast<TosFile *>(TosHeapAlloc(nullptr, sizeof(TosFile)));
    if (file == nullptr) return TOS_ERR_NOMEM;
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        TosHeapFree(nullptr, file);
        return TOS_ERR_OPEN;
    }
    file->descriptor = fd;
    file->position = 0;
    *out = file;
    return 0;
}

void TosFileClose(TosFile *file) {
    if (file == nullptr) return;
    /* The standard streams are never closed through a handle. */
    if (file->descriptor > 2) close(file->descriptor);
    TosHeapFree(nullptr, file);
}

int32_t TosFileRead(TosFile *file, int32_t offset, int32_t count, void *buffer) {
    if (file == nullptr || buffer == nullptr || count < 0) return TOS_ERR_BADARG;
    /* A negative known position means the offset is no longer known (it went
     * past what 32 bits hold), so an explicit offset always seeks then. */
    if (offset >= 0 && (file->position < 0 || file->position != offset)) {
        if (lseek(file->descriptor, offset, SEEK_SET) != static_cast<off_t>(offset)) return -1;
        file->position = offset;
    }
    ssize_t n;
    do {
        n = read(file->descriptor, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 1) return static_cast<int32_t>(n);
    if (file->position >= 0) {
        int64_t next = static_cast<int64_t>(file->position) + n;
        file->position = next > INT32_MAX ? -1 : static_cast<int32_t>(next);
    }
    return static_cast<int32_t>(n);
}

}  // extern "C"
