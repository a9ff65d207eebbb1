// The body's temporary file and its delivery (see body_file.h).
#include "body_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <vector>

namespace xamhost {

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

// Copies until read returns 0. The descriptor fd stays open and belongs to the caller.
bool copy_to(const std::string &path, int fd) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!write_all(fd, buf.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // close may change errno, which Deliver still needs for its message.
    int saved = errno;
    close(in);
    errno = saved;
    return ok;
}

// Deliver empties path_ after a successful rename, so only a file still under its temporary name
// is removed.
BodyFile::~BodyFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

bool BodyFile::Init(const std::string &output, std::string &error) {
    // An empty target stands for standard output.
    target_ = output == "-" ? "" : output;
    struct stat st;
    // A missing target or a regular file is replaced by rename. Anything else, such as a device or
    // pipe, must stay in place and is written into.
    rename_ = !target_.empty() && (stat(target_.c_str(), &st) != 0 || S_ISREG(st.st_mode));
    std::string pattern;
    if (rename_) {
        // Beside the target, so that the rename stays on one file system.
        size_t slash = target_.rfind('/');
        std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        // For "out/a.html" this gives "out/.a.html.part-XXXXXX", whose last six characters mkstemp
        // replaces in the array below.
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
    return true;
}

// A failed stat gives 0, the same as an empty body.
uint64_t BodyFile::size() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool BodyFile::Deliver(std::string &error) {
    bool ok;
    if (rename_) {
        // The new file gets the old one's mode, or that of a new file.
        struct stat st;
        // The mask can only be read by setting it, so it is put back at once.
        mode_t mask = umask(0);
        umask(mask);
        // mkstemp creates files with mode 0600. With a mask of 022 a new target gets 0644 instead.
        mode_t mode = stat(target_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~mask;
        // The mode is set first, so the target never appears with the temporary one.
        ok = chmod(path_.c_str(), mode) == 0 && rename(path_.c_str(), target_.c_str()) == 0;
        if (ok) path_.clear();
    } else if (target_.empty()) {
        // The copy bypasses the stream's buffer, so text still held there must go out first to
        // keep the order.
        std::cout.flush();
        ok = copy_to(path_, 1);
    } else {
        int fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        ok = fd >= 0 && copy_to(path_, fd);
        int saved = errno;
        // A late write error may show up only at close, so it fails the delivery and its errno is
        // kept. Otherwise the errno of the copy is restored.
        if (fd >= 0 && close(fd) != 0 && ok)
            ok = false;
        else
            errno = saved;
    }
    if (!ok) error = "cannot write " + shownTarget() + ": " + strerror(errno);
    return ok;
}

}  // namespace xamhost
