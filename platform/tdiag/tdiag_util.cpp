// SPDX-License-Identifier: Apache-2.0
/* Settings and signal-safe helpers of the diagnostics library: the log
 * directory and level from the environment, directory creation, whole writes
 * and fixed-buffer formatting (used by both the log and the crash path). */
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tdiag_internal.h"

namespace tdiag {

char gLogDir[kDirMax] = "logs";

namespace {

/* Level used when TDIAG_LOG_LEVEL is missing or not a number. */
constexpr int32_t kDefaultLevel = 1;

int32_t LevelFromEnv() {
    const char *text = getenv("TDIAG_LOG_LEVEL");
    if (text == nullptr || *text == '\0') return kDefaultLevel;
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (errno != 0 || end == text || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return kDefaultLevel;
    return static_cast<int32_t>(v);
}

/* The default log directory, outside any working directory: the user's state
 * directory ($XDG_STATE_HOME, else ~/.local/state) under tgwhttp/logs. An
 * XDG_STATE_HOME that is not absolute is ignored, as the base directory rules
 * ask. False when no home directory is known either. */
bool DefaultDir(char *out, size_t cap) {
    Out o{out, cap, 0};
    const char *state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        o.Str(state);
    } else {
        const char *home = getenv("HOME");
        struct passwd pw;
        struct passwd *found = nullptr;
        char buf[4096];
        if ((home == nullptr || home[0] != '/') &&
            getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
            home = found->pw_dir;
        if (home == nullptr || home[0] != '/') return false;
        o.Str(home);
        o.Str("/.local/state");
    }
    o.Str("/tgwhttp/logs");
    return o.len + 1 < cap;
}

}  // namespace

bool ReadSettings() {
    TDiagSetLogLevel(LevelFromEnv());
    const char *dir = getenv("TDIAG_LOG_DIR");
    char fallback[kDirMax];
    if (dir == nullptr || *dir == '\0') {
        if (!DefaultDir(fallback, sizeof fallback)) return false;
        dir = fallback;
    }
    /* Kept absolute, so that a later chdir of the host does not move the logs
     * and the crash path has the whole name at hand. */
    char buf[kDirMax];
    Out out{buf, sizeof buf, 0};
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        out.Str(cwd);
        if (out.len == 0 || buf[out.len - 1] != '/') out.Char('/');
        if (dir[0] == '.' && dir[1] == '/') dir += 2;
    }
    out.Str(dir);
    if (out.len + 1 >= sizeof buf) return false;
    while (out.len > 1 && buf[out.len - 1] == '/')
        buf[--out.len] = '\0';
    memcpy(gLogDir, buf, out.len + 1);
    return true;
}

bool EnsureDir(const char *dir) {
    char path[kDirMax];
    size_t len = strnlen(dir, sizeof path);
    if (len == 0 || len >= sizeof path) return false;
    memcpy(path, dir, len + 1);
    struct stat st;
    if (stat(path, &st) == 0) return S_ISDIR(st.st_mode);
    for (size_t i = 1; i <= len; ++i) {
        if (path[i] != '/' && path[i] != '\0') continue;
        char saved = path[i];
        path[i] = '\0';
        /* Private to the user: the logs may name users, hosts and URLs. */
        if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
        path[i] = saved;
    }
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void Out::Bytes(const char *s, size_t n) {
    if (cap == 0) return;
    size_t room = cap - 1 - len;
    if (n > room) n = room;
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
}

void Out::Str(const char *s) {
    Bytes(s, strlen(s));
}

void Out::Char(char c) {
    Bytes(&c, 1);
}

void Out::Int(int64_t v) {
    char digits[24];
    size_t n = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) Char('-');
    while (n > 0)
        Char(digits[--n]);
}

void Out::IsoNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    /* Civil date from days since 1970-01-01 (proleptic Gregorian), without
     * gmtime_r, which is not async-signal-safe. */
    int64_t secs = ts.tv_sec;
    int64_t days = secs / 86400, rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    auto two = [this](int64_t v) {
        Char(static_cast<char>('0' + v / 10 % 10));
        Char(static_cast<char>('0' + v % 10));
    };
    Int(year);
    Char('-');
    two(month);
    Char('-');
    two(day);
    Char('T');
    two(rem / 3600);
    Char(':');
    two(rem / 60 % 60);
    Char(':');
    two(rem % 60);
    Char('.');
    int64_t ms = ts.tv_nsec / 1000000;
    Char(static_cast<char>('0' + ms / 100));
    two(ms % 100);
    Char('Z');
}

}  // namespace tdiag
