// Where a command's document body goes: a temporary file that is renamed
// over -o FILE only when the command succeeded (so an existing file stays as
// it was otherwise), or copied at the end to stdout, a device or a pipe.
// The body never has to be held in memory.
#ifndef TGW_XAMHOST_BODY_FILE_H
#define TGW_XAMHOST_BODY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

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
    // Puts the body in place; false with the reason in error.
    bool Deliver(std::string &error);

  private:
    std::string target_;  // empty: stdout
    std::string path_;    // the temporary file while it exists
    bool rename_ = false;
};

}  // namespace xamhost

#endif
