// SPDX-License-Identifier: Apache-2.0
// Helpers of the configuration tests: a collection directory of its own per
// test with a host session, reading its "tgwhttp.cfg" through configRead,
// and capture of what reaches the host (messages, the session's error
// function) and the diagnostics log.
#ifndef TGW_TESTS_CONFIG_SUPPORT_H
#define TGW_TESTS_CONFIG_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "tgwhttp/config.h"
#include "config/ugw_cfg.h"
#include "frame/ugw_drvr.h"
#include "temp_dir.h"
#include "xam_session.h"

namespace cfgtest {

std::string fixturePath(const std::string &name);
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);
// Names in a directory, "." and ".." left out, sorted.
std::vector<std::string> listDir(const std::string &dir);

// Messages given to MSG_message while the capture lives.
class HostMessages {
  public:
    HostMessages();
    ~HostMessages();
    const std::vector<std::string> &texts() const { return texts_; }
    bool contains(const std::string &fragment) const;

  private:
    static void hook(void *arg, int32_t severity, int32_t code, const char *text);
    std::vector<std::string> texts_;
};

// What the diagnostics log gained since the mark was made.
class LogMark {
  public:
    LogMark();
    std::string added() const;

  private:
    std::vector<std::pair<std::string, size_t>> sizes_;
};

// A collection: its own directory, a host session and the SessionNew
// argument that names both. The directory is removed at the end.
class Collection {
  public:
    explicit Collection(uint16_t defaultModuleId = 57332);
    ~Collection();
    Collection(const Collection &) = delete;
    Collection &operator=(const Collection &) = delete;

    const std::string &dir() const { return dir_; }
    std::string cfgPath() const { return dir_ + "/tgwhttp.cfg"; }
    void setConfig(const std::string &text) { writeFile(cfgPath(), text); }
    void setFixture(const std::string &name) { setConfig(readFile(fixturePath(name))); }

    // configRead with this collection's argument and a session whose error
    // function records (code, text). The result stays until the next read or
    // the end of the collection.
    int16_t read();
    TgwHttpConfig *config() const { return config_; }
    const std::vector<std::pair<int, std::string>> &reported() const { return reported_; }

    TgwSessionNewArg arg{};
    XamSession *hostSession = nullptr;

  private:
    static int32_t errFunc(void *arg, int16_t code, const char *text);
    tgwtest::TempDir temp_;
    std::string dir_;
    TgwHttpConfig *config_ = nullptr;
    AppDataStruct context_{};
    TgwAppSession session_{};
    std::vector<std::pair<int, std::string>> reported_;
};

// The entries of a null-terminated text array.
std::vector<std::string> texts(char *const *array);

// Every setting of a configuration that the reader keeps, one per line
// (repository identifiers and settings, proxy, top-level settings), so that
// two configurations compare as texts and a difference names the setting.
std::string describe(const TgwHttpConfig *config);

}  // namespace cfgtest

#endif
