// SPDX-License-Identifier: Apache-2.0
/* Host-kit system wrappers: dynamic loading and directories. A library named
 * without a directory is looked for first beside libxam30.so itself, so that
 * the kit's companion libraries are found from the kit's own directory. */
#include "xam.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

/* Loading is always immediate and local: every symbol is resolved before
 * the handle is returned, and a library's symbols never leak into the global
 * scope of the host process. (RTLD_DEEPBIND is never used: it breaks the
 * sanitizers' interposition of the C library.) */
constexpr int kDlMode = RTLD_NOW | RTLD_LOCAL;

/* The directory of this library, with its final slash, or null. */
char *own_directory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&tos_dlopen), &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    const char *slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) return nullptr;
    size_t n = static_cast<size_t>(slash - info.dli_fname) + 1;
    char *dir = static_cast<char *>(malloc(n + 1));
    if (dir == nullptr) return nullptr;
    memcpy(dir, info.dli_fname, n);
    dir[n] = '\0';
    return dir;
}

}  // namespace

extern "C" {

void *tos_dlopen(const char *path, int32_t flags) {
    (void)flags; /* 0 and 1 both load immediately and locally */
    if (path == nullptr || *path == '\0') return nullptr;
    if (strchr(path, '/') == nullptr) {
        char *dir = own_directory();
        if (dir != nullptr) {
            size_t dn = strlen(dir), pn = strlen(path);
            char *full = static_cast<char *>(malloc(dn + pn + 1));
            void *handle = nullptr;
            if (full != nullptr) {
                memcpy(full, dir, dn);
                memcpy(full + dn, path, pn + 1);
                /* Only a file that is there is tried, so that a missing one
                 * leaves the loader's message for the ordinary search below. */
                if (access(full, F_OK) == 0) handle = dlopen(full, kDlMode);
                free(full);
            }
            free(dir);
            if (handle != nullptr) return handle;
        }
    }
    return dlopen(path, kDlMode);
}

void *tos_dlsym(void *handle, const char *name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return dlsym(handle, name);
}

const char *tos_dlerror(void) {
    return dlerror();
}

int32_t tos_dlclose(void *handle) {
    if (handle == nullptr) return -1;
    return dlclose(handle) == 0 ? 0 : -1;
}

int32_t tos_mkdir(const char *path, int32_t mode) {
    if (path == nullptr) return -1;
    return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

void *tos_opendir(const char *path) {
    if (path == nullptr) return nullptr;
    return opendir(path);
}

int32_t tos_readdir_r(void *dir, char *name, int32_t size) {
    if (dir == nullptr || name == nullptr || size <= 0) return -1;
    name[0] = '\0';
    for (;;) {
        /* readdir on one stream is safe here: glibc's per-stream lock and
         * buffer, and one caller owns a stream at a time. */
        errno = 0;
        struct dirent *entry = readdir(static_cast<DIR *>(dir));
        if (entry == nullptr) return errno == 0 ? 1 : -1;
        /* "." and ".." are not entries a caller wants to visit. */
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        size_t n = strlen(entry->d_name);
        if (n >= static_cast<size_t>(size)) return kXamFailed; /* the name does not fit */
        memcpy(name, entry->d_name, n + 1);
        return 0;
    }
}

int32_t tos_closedir(void *dir) {
    if (dir == nullptr) return -1;
    return closedir(static_cast<DIR *>(dir)) == 0 ? 0 : -1;
}

int32_t tos_unlink(const char *path) {
    if (path == nullptr) return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int32_t tos_rmdir(const char *path) {
    if (path == nullptr) return -1;
    return rmdir(path) == 0 ? 0 : -1;
}

}  // extern "C"
