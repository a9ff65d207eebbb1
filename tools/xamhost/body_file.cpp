// SPDX-License-Identifier: Apache-2.0
// The body's temporary file and its delivery (see body_file.h).
#include "body_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <vector>

#include "process.h"

namespace xamhost {

namespace {

// How long the copy of Follow sleeps when it has caught up with the writer.
constexpr std::chrono::milliseconds kFollowPause(20);

// Copies the bytes of in from its current offset to its end into out; false
// with errno when a read or a write failed.
bool copy_rest(int in, int out) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (!write_all(out, buf.data(), static_cast<size_t>(n))) return false;
    }
}

}  // namespace

// One write may take only part of the data, so the rest is retried from where it stopped. On
// failure a part may already be written, and errno holds the reason.
bool write_all(int fd, const char *data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t w = write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that returns 0 sets no errno, and the caller's message would show an old
            // error.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool copy_to(const std::string &path, int fd) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const bool ok = copy_rest(in, fd);
    int saved = errno;
    close(in);
    errno = saved;
    return ok;
}

BodyFile::~BodyFile() {
    std::string ignored;
    (void)Unfollow(ignored);
    if (!path_.empty()) unlink(path_.c_str());
    forget_temporary(slot_);
}

bool BodyFile::Init(const std::string &output, std::string &error) {
    target_ = output == "-" ? "" : output;
    struct stat st;
    rename_ = !target_.empty() && (stat(target_.c_str(), &st) != 0 || S_ISREG(st.st_mode));
    std::string pattern;
    if (rename_) {
        // Beside the target, so that the rename stays on one file system.
        size_t slash = target_.rfind('/');
        std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        pattern = dir + "." + base + ".part-XXXXXX";
    } else {
        const char *tmp = getenv("TMPDIR");
        pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/xamhost-body-XXXXXX";
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + shownTarget() + ": " + strerror(errno);
        return false;
    }
    close(fd);
    path_ = name.data();
    slot_ = register_temporary(path_);
    return true;
}

// A failed stat gives 0, the same as an empty body.
uint64_t BodyFile::size() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool BodyFile::openTarget(int *fd, std::string &error) const {
    *fd = target_.empty() ? STDOUT_FILENO : open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (*fd >= 0) return true;
    error = "cannot write " + shownTarget() + ": " + strerror(errno);
    return false;
}

bool BodyFile::Follow(std::string &error) {
    if (rename_ || followed_) return true;
    std::cout.flush();
    if (!openTarget(&followFd_, error)) return false;
    followed_ = true;
    follower_ = std::thread([this] { followLoop(followFd_); });
    return true;
}

void BodyFile::followLoop(int fd) {
    const int in = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::lock_guard<std::mutex> hold(lock_);
        writeError_ = errno;
        return;
    }
    for (;;) {
        bool last;
        {
            std::lock_guard<std::mutex> hold(lock_);
            last = stop_;
        }
        // A stop seen before this pass means the writer is done: the pass
        // copies everything there is.
        const bool ok = copy_rest(in, fd);
        const int error = errno;
        if (!ok) {
            std::lock_guard<std::mutex> hold(lock_);
            writeError_ = error != 0 ? error : EIO;
        }
        if (!ok) {
            // The reader of the pipe is gone: the process ends as SIGPIPE's.
            if (error == EPIPE && fd == STDOUT_FILENO) output_failed(EPIPE);
            break;
        }
        if (last) break;
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_for(hold, kFollowPause, [this] { return stop_; });
    }
    close(in);
}

bool BodyFile::Unfollow(std::string &error) {
    if (!followed_) return true;
    if (follower_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        follower_.join();
        (void)finishCopy(followFd_, followError_);
    }
    if (!followError_.empty()) error = followError_;
    return followError_.empty();
}

bool BodyFile::finishCopy(int fd, std::string &error) {
    bool ok = writeError_ == 0;
    int saved = writeError_;
    if (fd != STDOUT_FILENO && fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    followFd_ = -1;
    if (!ok) error = "cannot write " + shownTarget() + ": " + strerror(saved);
    return ok;
}

bool BodyFile::Deliver(std::string &error) {
    if (rename_) {
        // The new file gets the old one's mode, or that of a new file.
        struct stat st;
        mode_t mask = umask(0);
        umask(mask);
        mode_t mode = stat(target_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~mask;
        if (chmod(path_.c_str(), mode) == 0 && rename(path_.c_str(), target_.c_str()) == 0) {
            path_.clear();
            forget_temporary(slot_);
            slot_ = -1;
            return true;
        }
        error = "cannot write " + shownTarget() + ": " + strerror(errno);
        return false;
    }
    // After Follow the copy is complete once it has ended.
    if (followed_) return Unfollow(error);
    int fd = -1;
    if (!openTarget(&fd, error)) return false;
    std::cout.flush();
    const bool ok = copy_to(path_, fd);
    const int saved = errno;
    if (!ok && saved == EPIPE && fd == STDOUT_FILENO) output_failed(EPIPE);
    writeError_ = ok ? 0 : saved;
    return finishCopy(fd, error);
}

}  // namespace xamhost
