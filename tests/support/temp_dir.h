// SPDX-License-Identifier: Apache-2.0
// A test's own directory: made fresh with mkdtemp, and removed with
// everything in it when the object goes (also after a failed assertion).
#ifndef TGW_TESTS_SUPPORT_TEMP_DIR_H
#define TGW_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tgwtest {

class TempDir {
  public:
    TempDir() = default;
    ~TempDir() { Remove(); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Makes parent/PREFIXXXXXXX (six characters chosen by mkdtemp), after
    // removing the directory made before. False when mkdtemp fails; path()
    // is then empty.
    [[nodiscard]] bool Make(const std::string &prefix, const std::string &parent = "/tmp") {
        Remove();
        std::string pattern = parent + "/" + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) return false;
        path_ = name.data();
        return true;
    }
    // Removes the directory with everything in it; nothing when none was
    // made. False when something of it stays.
    bool Remove() {
        if (path_.empty()) return true;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        const bool gone = !ec && !std::filesystem::exists(path_, ec);
        path_.clear();
        return gone;
    }
    const std::string &path() const { return path_; }
    // The path of name inside the directory.
    std::string File(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace tgwtest

#endif
