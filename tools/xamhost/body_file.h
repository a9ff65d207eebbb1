// SPDX-License-Identifier: Apache-2.0
// Where a command's document body goes: a temporary file that is renamed
// over -o FILE only when the command succeeded (so an existing file stays as
// it was otherwise), or copied to stdout, a device or a pipe: at the end, or
// while the file grows, so that the body appears as it arrives. The body
// never has to be held in memory, and a signal that ends the process removes
// the temporary file (see process.h).
#ifndef TGW_XAMHOST_BODY_FILE_H
#define TGW_XAMHOST_BODY_FILE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace xamhost {

// Writes size bytes of data to fd, as often as the system takes less; false
// with errno on a failed write (ENOSPC for a write that takes nothing).
bool write_all(int fd, const char *data, size_t size);

// Writes the file at path to fd; false with errno on a failed or short write.
bool copy_to(const std::string &path, int fd);

// The body's temporary file (path) and its target. Removes the temporary
// file when it goes, unless Deliver renamed it.
class BodyFile {
  public:
    BodyFile() = default;
    ~BodyFile();
    BodyFile(const BodyFile &) = delete;
    BodyFile &operator=(const BodyFile &) = delete;

    // Creates the temporary file for output (a file name; empty or "-":
    // stdout): beside a regular or missing target, else in TMPDIR or /tmp.
    // false with the reason in error.
    bool Init(const std::string &output, std::string &error);
    const std::string &path() const { return path_; }
    std::string shownTarget() const { return target_.empty() ? "stdout" : target_; }
    // Bytes in the temporary file so far.
    uint64_t size() const;

    // For a target that is copied (stdout, a device, a pipe): starts a
    // thread that copies what another writer appends to the temporary file
    // to the target as it arrives. Nothing for a target that is renamed
    // into place. false with the reason in error when the target cannot be
    // opened. A closed pipe ends the process as SIGPIPE does (process.h).
    bool Follow(std::string &error);
    // Ends the copying of Follow after the bytes the file holds now (the
    // writer is done): also when the command fails, what arrived stays
    // written. false with the reason in error when a write failed. Nothing
    // without Follow.
    bool Unfollow(std::string &error);

    // Puts the body in place: renames the temporary file over the target,
    // or copies it (the rest of it, after Follow); false with the reason in
    // error.
    bool Deliver(std::string &error);

  private:
    bool openTarget(int *fd, std::string &error) const;
    void followLoop(int fd);
    bool finishCopy(int fd, std::string &error);

    std::string target_;  // empty: stdout
    std::string path_;    // the temporary file while it exists
    int slot_ = -1;       // its registration for removal on a signal
    bool rename_ = false;

    // The copy of Follow: its thread, the target's descriptor, the errno of
    // a failed write and, once it ended, its failure.
    std::thread follower_;
    int followFd_ = -1;
    int writeError_ = 0;
    bool stop_ = false;
    bool followed_ = false;  // Follow started the copy (it stays set)
    std::string followError_;
    std::mutex lock_;
    std::condition_variable wake_;
};

}  // namespace xamhost

#endif
