// SPDX-License-Identifier: Apache-2.0
// xamhost config check DIR / config write DIR: a collection's "tgwhttp.cfg"
// read through the plug-in's exported configRead as a session reads it, and
// written back through configWrite. The functions are looked up in the
// loaded tgwhttp.so, as any host program of the kit does.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "body_file.h"
#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "plugin_loader.h"
#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

using ConfigReadFn = decltype(&configRead);
using ConfigReadOutFreeFn = decltype(&configReadOutFree);
using ConfigWriteFn = decltype(&configWrite);

// Shared by both subcommands, each of which gets an instance of its own. The check command
// registers no --to, so there the field keeps its empty default.
struct ConfigOptions {
    CommonOptions common;
    std::string directory;
    // Empty means the collection's own directory; runWrite then uses directory as the target.
    std::string to;  // write: another directory to write to
    // Parsed as an int, but narrowed to 16 bits when Reading::read builds the session argument.
    int moduleId = TGW_HTTP_SECURITY_MODULE_ID;
};

// The pointers are null until Reading::read has looked them up in the loaded plug-in. Their types
// come from the header's declarations, so a changed signature there changes the casts here as
// well.
struct ConfigApi {
    ConfigReadFn read = nullptr;
    ConfigReadOutFreeFn free = nullptr;
    ConfigWriteFn write = nullptr;
};

// The same status needs another text for reading than for writing: kXamBadArgument is a missing
// argument when reading, but a file that cannot be created when writing. A status without a case
// of its own becomes "failed", so the caller also prints the number.
const char *statusText(int16_t status, bool writing) {
    switch (status) {
        case kXamBadArgument:
            return writing ? "the file cannot be created or put in place" : "missing argument";
        case kXamNoMemory:
            return "memory exhausted";
        case kXamBadConfig:
            return writing ? "the configuration cannot be written"
                           : "the configuration cannot be read";
        default:
            return "failed";
    }
}

// The configuration functions of the loaded plug-in, a host session for the
// collection, and the configuration read through them with the argument a
// host gives SessionNew.
class Reading {
  public:
    // The configuration goes back through the plug-in's own free function, not delete. This body
    // runs before the members are destroyed, so plugin_ still exists. A non-null config implies
    // that api_.free is set, because read checks all the symbols before it calls api_.read.
    ~Reading() {
        if (config != nullptr) api_.free(config);
    }
    // Loads the plug-in named by the Run and reads opt's tgwhttp.cfg. 0, or
    // the failing status with a text for the user in error().
    int16_t read(Run &run, const ConfigOptions &opt) {
        if (!run.load(plugin_)) return fail(kXamFailed, run.error());
        api_.read = plugin_.symbol<ConfigReadFn>("configRead");
        api_.free = plugin_.symbol<ConfigReadOutFreeFn>("configReadOutFree");
        api_.write = plugin_.symbol<ConfigWriteFn>("configWrite");
        // All of them are required even for the check command, which never writes. Without
        // configReadOutFree the destructor could not release what configRead returned.
        if (api_.read == nullptr || api_.free == nullptr || api_.write == nullptr)
            return fail(kXamFailed, plugin_.path +
                                        " does not export configRead, "
                                        "configReadOutFree and configWrite");
        // The preset status is the result when session_.Init fails, since configRead is then not
        // called. When Init succeeds, configRead's own status replaces it.
        int16_t status = kXamNoMemory;
        if (session_.Init(opt.directory) == 0) {
            // The argument is given a pointer into opt.directory, so that string must stay
            // unchanged during the call below.
            TgwSessionNewArg arg = session_argument(session_.get(), opt.directory.c_str(),
                                                    static_cast<uint16_t>(opt.moduleId));
            status = api_.read(&arg, &config, nullptr);
        }
        if (status != 0)
            return fail(status, "cannot read " + opt.directory + "/tgwhttp.cfg: status " +
                                    std::to_string(status) + " (" + statusText(status, false) +
                                    ")");
        return 0;
    }
    // The pointers are usable only after read has returned 0.
    const ConfigApi &api() const { return api_; }
    const std::string &error() const { return error_; }
    // Filled by read and owned by this object: callers borrow it and must not free it or keep
    // pointers into it longer than the Reading lives.
    TgwHttpConfig *config = nullptr;

  private:
    // Stores the text and hands the status back, so that each failing path in read can leave with
    // one return statement.
    int16_t fail(int16_t status, const std::string &text) {
        error_ = text;
        return status;
    }

    // Members are destroyed in reverse order, so the session goes before the plug-in it was made
    // for. Keep plugin_ first.
    Plugin plugin_;
    ConfigApi api_;
    HostSession session_;
    std::string error_;
};

const char *yesNo(int v) {
    return v ? "YES" : "NO";
}

// The names are indexed by the mode's value, 0 to 4, so their order must not change. A value
// outside that range, such as -1 or 5, gives "?" instead of reading past the array.
const char *modeName(int32_t mode) {
    static const char *const names[] = {"DOCUMENT", "WEBSERVER", "DIRECTORY", "REALM", "NONE"};
    return mode >= 0 && mode <= 4 ? names[mode] : "?";
}

// Copies an array that ends with a null pointer. A null array gives an empty list, so callers need
// no test of their own before they loop.
std::vector<std::string> list(char *const *array) {
    std::vector<std::string> out;
    for (; array != nullptr && *array != nullptr; array++)
        out.push_back(*array);
    return out;
}

// Login URLs as they may be shown: the password of a user part masked.
std::vector<std::string> shownUrls(char *const *array) {
    std::vector<std::string> out;
    // The loop keeps the temporary list alive until it ends, so url stays a valid reference.
    for (const std::string &url : list(array))
        out.push_back(shown_url(url));
    return out;
}

// A security block; topLevel adds what only the top-level block has.
std::string securityText(const SecurityConfig *s, bool topLevel) {
    // The caller must have checked s for null; securityJson, in contrast, accepts a null block.
    std::ostringstream out;
    out << "mode " << modeName(s->mode) << ", cache " << s->cacheTimeout << " s, CGI URLs "
        << yesNo(s->cacheCgiUrl);
    // The cast makes the stream print the concurrency as a number even if the field has a
    // character type.
    if (topLevel)
        out << ", preauthentication " << yesNo(s->usePreauthentication) << ", concurrency "
            << static_cast<unsigned>(s->concurrency) << ", keep-alive " << yesNo(s->keepAlive);
    return out.str();
}

nlohmann::json securityJson(const SecurityConfig *s) {
    // A missing block becomes JSON null, so the key is still there for a reader of the output.
    if (s == nullptr) return nullptr;
    // Preauthentication is given for every block here, while the text form shows it for the
    // top-level block only.
    return {{"mode", modeName(s->mode)},
            {"cachetimeout", s->cacheTimeout},
            {"cacheCgiUrl", s->cacheCgiUrl != 0},
            {"usePreauthentication", s->usePreauthentication != 0}};
}

// A repository's login form: the inputs it fills and the names of its
// constant fields, whose values are never shown.
std::string loginFormText(const TgwLoginForm *f) {
    std::ostringstream out;
    if (f->formUrl != nullptr) out << "form " << shown_url(f->formUrl) << ", ";
    out << "user " << f->userField << ", password " << f->passwordField;
    // The array alternates names and values and ends with a null where a name would be, hence the
    // step of two. For {"a", "1", "b", "2", null} the loop visits 0 and 2 and stops at 4, printing
    // a and b. The values at the odd places are never read.
    for (size_t i = 0; f->fields != nullptr && f->fields[i] != nullptr; i += 2)
        out << ", field " << f->fields[i] << "=***";
    if (f->successCookie != nullptr) out << ", success cookie " << f->successCookie;
    return out.str();
}

nlohmann::json loginFormJson(const TgwLoginForm *f) {
    if (f == nullptr) return nullptr;
    // Made as an array from the start, so a form without constant fields shows [] and not null.
    nlohmann::json fields = nlohmann::json::array();
    for (size_t i = 0; f->fields != nullptr && f->fields[i] != nullptr; i += 2)
        fields.push_back({{"name", f->fields[i]}, {"value", "***"}});
    // A JSON string cannot be built from a null pointer, so each optional text is tested first and
    // becomes JSON null when it is not set.
    auto text = [](const char *t) { return t != nullptr ? nlohmann::json(t) : nullptr; };
    return {{"formURL", f->formUrl != nullptr ? nlohmann::json(shown_url(f->formUrl)) : nullptr},
            {"userField", text(f->userField)},
            {"passwordField", text(f->passwordField)},
            {"fields", fields},
            {"successCookie", text(f->successCookie)}};
}

// The top-level block: a repository's settings, the concurrency and keep-alive of checks.
nlohmann::json topSecurityJson(const SecurityConfig *s) {
    nlohmann::json j = securityJson(s);
    // The test is needed although securityJson handles null: assigning a key to a JSON null would
    // turn it into an object, and a missing block would then look like one with only these keys.
    if (s != nullptr) {
        j["concurrency"] = s->concurrency;
        j["keepAlive"] = s->keepAlive != 0;
    }
    return j;
}

// showSecrets reaches only the extra header. Login URLs are masked, and module data values, form
// field values and the proxy password are withheld whatever it says. printText follows the same
// rule, so a new secret field needs the same care in both.
nlohmann::json toJson(const std::string &path, const TgwHttpConfig *cfg, bool showSecrets) {
    nlohmann::json repos = nlohmann::json::array();
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        nlohmann::json urls = nlohmann::json::array();
        // compiled runs parallel to urls: the same index gives the compiled form of a pattern, and
        // null there means that it did not compile.
        for (size_t u = 0; r->urls != nullptr && r->urls[u] != nullptr; u++)
            urls.push_back({{"pattern", r->urls[u]}, {"valid", r->compiled[u] != nullptr}});
        nlohmann::json moduleData = nlohmann::json::array();
        // Name and value pairs again: only the names at the even places are put out.
        for (size_t m = 0; r->moduleData != nullptr && r->moduleData[m] != nullptr; m += 2)
            moduleData.push_back(r->moduleData[m]);
        // Stays null for a repository without cookie settings, which tells it apart from one whose
        // settings are all off.
        nlohmann::json cookies = nullptr;
        if (r->cookies != nullptr)
            cookies = {{"useCookies", r->cookies->useCookies != 0},
                       {"cookieheadersonly", r->cookies->cookieHeadersOnly != 0},
                       {"cookieUrls", r->cookies->cookieUrlCount}};
        repos.push_back({{"name", r->name},
                         {"id", r->id},
                         {"securityModuleId", r->securityModuleId},
                         {"urls", urls},
                         {"loginURL", shownUrls(r->loginUrls)},
                         {"loginForm", loginFormJson(r->loginForm)},
                         {"moduleData", moduleData},
                         {"cookies", cookies},
                         {"redirect", r->redirect != nullptr
                                          ? nlohmann::json{{"redirectheadersonly",
                                                            r->redirect->redirectHeadersOnly != 0}}
                                          : nlohmann::json(nullptr)},
                         {"security", securityJson(r->security)}});
    }
    nlohmann::json proxy = nullptr;
    // The host decides whether there is a proxy at all; without it the port, user and exclusions
    // are left out as well. The password appears only as true or false, and an empty one counts as
    // not set.
    if (cfg->proxyHost != nullptr)
        proxy = {{"host", cfg->proxyHost},
                 {"port", cfg->proxyPort},
                 {"user", cfg->proxyUser != nullptr ? nlohmann::json(cfg->proxyUser) : nullptr},
                 {"password", cfg->proxyPassword != nullptr && cfg->proxyPassword[0] != '\0'},
                 {"noProxy", cfg->noProxy != nullptr ? nlohmann::json(list(cfg->noProxy))
                                                     : nlohmann::json(nullptr)}};
    return {{"type", "configuration"},
            {"configuration", path},
            {"repositories", repos},
            {"proxy", proxy},
            {"userAgent", cfg->userAgent != nullptr ? nlohmann::json(cfg->userAgent) : nullptr},
            {"header", cfg->extraHeader != nullptr
                           ? nlohmann::json(shown_headers(cfg->extraHeader, showSecrets))
                           : nullptr},
            {"timeout", cfg->timeout},
            {"retries", cfg->retries},
            {"hostCache", cfg->hostCache},
            {"autoLogin", cfg->autoLogin != 0},
            {"httpOnly", cfg->httpOnly != 0},
            {"security", topSecurityJson(cfg->security)}};
}

// Expects a configuration that was read successfully. Optional parts are skipped when null, except
// for the proxy and the user agent, which say "none" so that their absence is visible.
void printText(const std::string &path, const TgwHttpConfig *cfg, bool showSecrets) {
    std::ostream &o = std::cout;
    o << "configuration  " << path << "\n";
    o << "repositories   " << cfg->repositoryCount << "\n";
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        // The base and the fill character stay set on the stream, so both are put back after the
        // id; otherwise later numbers would print in hexadecimal. The width holds for one item
        // only. An id of 0x1a2b shows as 0x00001a2b. Repositories are numbered from 1 here.
        o << "  " << i + 1 << "  \"" << r->name << "\"  module " << r->securityModuleId << "  id 0x"
          << std::hex << std::setw(8) << std::setfill('0') << r->id << std::dec << std::setfill(' ')
          << "\n";
        for (size_t u = 0; r->urls != nullptr && r->urls[u] != nullptr; u++)
            o << "       url         " << r->urls[u]
              << (r->compiled[u] == nullptr ? "   (bad pattern: matching stops here)" : "") << "\n";
        for (const std::string &login : shownUrls(r->loginUrls))
            o << "       loginURL    " << login << "\n";
        if (r->loginForm != nullptr)
            o << "       loginForm   " << loginFormText(r->loginForm) << "\n";
        // The note about hidden values belongs to the names, so the whole line is left out when
        // there is no module data.
        if (r->moduleData != nullptr) {
            o << "       moduleData ";
            for (size_t m = 0; r->moduleData[m] != nullptr; m += 2)
                o << " " << r->moduleData[m];
            o << "  (values hidden)\n";
        }
        if (r->cookies != nullptr)
            o << "       cookies     use " << yesNo(r->cookies->useCookies) << ", headers only "
              << yesNo(r->cookies->cookieHeadersOnly) << ", " << r->cookies->cookieUrlCount
              << " cookie URLs\n";
        if (r->redirect != nullptr)
            o << "       redirect    headers only " << yesNo(r->redirect->redirectHeadersOnly)
              << "\n";
        if (r->security != nullptr)
            o << "       security    " << securityText(r->security, false) << "\n";
    }
    if (cfg->proxyHost != nullptr) {
        o << "proxy          " << cfg->proxyHost << ":" << cfg->proxyPort;
        // An empty user counts as no user here, whereas the JSON form shows it as an empty string.
        if (cfg->proxyUser != nullptr && cfg->proxyUser[0] != '\0')
            o << ", user " << cfg->proxyUser;
        if (cfg->proxyPassword != nullptr && cfg->proxyPassword[0] != '\0') o << ", password set";
        o << "\n";
        if (cfg->noProxy != nullptr) {
            o << "no proxy      ";
            for (const std::string &s : list(cfg->noProxy))
                o << " " << s;
            o << "\n";
        }
    } else {
        o << "proxy          none\n";
    }
    o << "user agent     " << (cfg->userAgent != nullptr ? cfg->userAgent : "(none)") << "\n";
    if (cfg->extraHeader != nullptr)
        o << "header         " << shown_headers(cfg->extraHeader, showSecrets) << "\n";
    o << "timeout        " << cfg->timeout << "\n";
    o << "retries        " << cfg->retries << "\n";
    o << "host cache     " << cfg->hostCache << "\n";
    o << "auto login     " << yesNo(cfg->autoLogin) << "\n";
    o << "http only      " << yesNo(cfg->httpOnly) << "\n";
    if (cfg->security != nullptr)
        o << "security       " << securityText(cfg->security, true) << "\n";
}

// Patterns that did not compile, as "repository: pattern".
std::vector<std::string> badPatterns(const TgwHttpConfig *cfg) {
    // Uses the same test as the two output forms, a null entry in compiled, so the patterns listed
    // here are the ones they mark as bad. An empty result means that every pattern compiled.
    std::vector<std::string> out;
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        for (size_t u = 0; r->urls != nullptr && r->urls[u] != nullptr; u++)
            if (r->compiled[u] == nullptr) out.push_back(std::string(r->name) + ": " + r->urls[u]);
    }
    return out;
}

// The separator goes before each item once there is text: "a" and "b" give "a, b", and an empty
// list gives "".
std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Prints the configuration before it looks for bad patterns, so the user sees the full contents
// even when the command then ends with kXamBadConfig.
int runCheck(const ConfigOptions &opt) {
    Run run(opt.common);
    Reading reading;
    const int16_t status = reading.read(run, opt);
    if (status != 0) return run.finish(status, reading.error());
    const std::string path = opt.directory + "/tgwhttp.cfg";
    if (run.json())
        run.emit(toJson(path, reading.config, opt.common.showSecrets));
    else
        printText(path, reading.config, opt.common.showSecrets);
    // A pattern that does not compile ends the repository's matching there:
    // the configuration is not usable as written.
    std::vector<std::string> bad = badPatterns(reading.config);
    if (!bad.empty())
        return run.finish(kXamBadConfig, std::to_string(bad.size()) + " URL pattern" +
                                             (bad.size() == 1 ? "" : "s") +
                                             " do not compile: " + joined(bad));
    return run.finish(0, "read " + path);
}

// The number N of a name "BASE.~N~" (as GNU's --backup=numbered names its
// backups), or 0 for any other name.
unsigned long backupNumber(const std::string &name, const std::string &base) {
    // For the base "tgwhttp.cfg" the prefix has 13 characters. "tgwhttp.cfg.~12~" has 16, so the
    // digits are the 16 - 13 - 1 = 2 characters after the prefix, and the result is 12.
    const std::string prefix = base + ".~";
    // The shortest match is the prefix, one digit and the closing tilde, hence the 2. Checking the
    // size first also keeps the subtraction below from wrapping around.
    if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.back() != '~')
        return 0;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
    // At most nine digits fit an unsigned long of 32 bits, so stoul cannot throw and the caller
    // can add one without overflow. A leading zero is refused, so "~01~" is no backup and 0 stays
    // free to mean "none".
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(digits);
}

// Copies file to a new file backup (which must not exist), with file's mode.
bool copyNew(const std::string &file, const std::string &backup) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return false;
    // O_EXCL makes the open fail with EEXIST when the name is taken, instead of truncating an
    // earlier backup. keepBackup relies on that errno to move on to the next number.
    const int out =
        open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return false;
    bool ok = copy_to(file, out);
    // Kept before close and unlink can change errno, because keepBackup builds its message from
    // the error of the copy.
    const int saved = errno;
    // close stands on the left so that it runs even when the copy failed. A failing close also
    // makes the backup count as failed.
    ok = close(out) == 0 && ok;
    if (!ok) {
        // A partial copy must not stay under a backup's name, where it would pass for the old
        // contents.
        unlink(backup.c_str());
        errno = saved;
    }
    return ok;
}

// Keeps the file that an in-place write replaces as FILE.~N~, N one more
// than the highest backup there (GNU's --backup=numbered): a hard link to
// it (the writer renames the new file over the name, so the link keeps the
// old contents), or a copy where links are not possible. An existing backup
// is never overwritten. The backup's path, or "" with nothing kept (no old
// file); false with the reason in error when none could be made.
bool keepBackup(const std::string &file, std::string &backup, std::string &error) {
    namespace fs = std::filesystem;
    // Cleared first, so that an early return cannot leave a caller's older value looking like a
    // new backup.
    backup.clear();
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;
    const fs::path path(file);
    const std::string base = path.filename().string();
    unsigned long highest = 0;
    // Takes the highest number, not the first gap: with ~1~ and ~3~ present the next backup is
    // ~4~. If the directory cannot be listed, highest stays 0 and the loop below steps past the
    // names in use.
    for (const fs::directory_entry &entry : fs::directory_iterator(path.parent_path(), ec))
        highest = std::max(highest, backupNumber(entry.path().filename().string(), base));
    // Has no upper bound: it ends with a backup made or with an error other than EEXIST. Another
    // process may take a name after the scan, and the next number is then tried.
    for (unsigned long n = highest + 1;; n++) {
        const std::string name = file + ".~" + std::to_string(n) + "~";
        // The copy is tried only when the link failed for a reason other than a taken name. After
        // a failure errno comes from the last attempt, the link or the copy, and the test below
        // depends on it.
        if (link(file.c_str(), name.c_str()) == 0 || (errno != EEXIST && copyNew(file, name))) {
            backup = name;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot keep " + name + ": " + strerror(errno) + "; nothing was written";
            return false;
        }
    }
}

// The order matters: read the configuration, keep the old file, then write. Patterns that do not
// compile do not stop this command; only runCheck tests for them.
int runWrite(const ConfigOptions &opt) {
    Run run(opt.common);
    Reading reading;
    int16_t status = reading.read(run, opt);
    if (status != 0) return run.finish(status, reading.error());
    std::string error;
    const std::string target = opt.to.empty() ? opt.directory : opt.to;
    const std::string file = target + "/tgwhttp.cfg";
    std::error_code ec;
    // Compares the directories themselves and not their spelling, so --to with a symbolic link or
    // a relative path to the collection also counts as in place. With the error code given, a
    // target that does not exist yields false instead of an exception.
    const bool inPlace = std::filesystem::equivalent(opt.directory, target, ec);
    // Stays empty when the target is another directory or there was no old file; the message and
    // the JSON below both take that as no backup.
    std::string backup;
    // Must come before the write, which replaces the file. If no backup can be made, the command
    // ends here with nothing written.
    if (inPlace && !keepBackup(file, backup, error)) return run.finish(kXamBadArgument, error);
    status = reading.api().write(reading.config, target.c_str());
    if (status != 0)
        return run.finish(status, "cannot write " + file + ": status " + std::to_string(status) +
                                      " (" + statusText(status, true) +
                                      "); the old file is unchanged");
    // The writer keeps every setting, not the comments: the backup does.
    const std::string done =
        "wrote " + file + ": " + std::to_string(reading.config->repositoryCount) + " repositories" +
        (backup.empty() ? "" : "; the old file, with its comments, is " + backup);
    if (run.json())
        run.emit({{"type", "written"},
                  {"written", file},
                  {"repositories", reading.config->repositoryCount},
                  {"backup", backup.empty() ? nlohmann::json(nullptr) : nlohmann::json(backup)}});
    else
        std::cout << done << "\n";
    return run.finish(0, done);
}

// The parser keeps references to opt's fields and fills them during parsing, so opt must outlive
// this call.
void commonOptions(CLI::App *cmd, ConfigOptions &opt) {
    cmd->add_option("directory", opt.directory, "Collection directory holding tgwhttp.cfg")
        ->required();
    add_module_id_option(cmd, opt.moduleId);
    add_common_options(cmd, opt.common);
}

}  // namespace

// Only registers the commands; their work runs from the callbacks during parsing. The callbacks
// hold result by reference, so it must still exist then.
void add_config_command(CLI::App &app, int &result) {
    CLI::App *config = app.add_subcommand("config", "Read or rewrite a collection's tgwhttp.cfg");
    // Exactly one subcommand is needed, so "config" alone is a usage error.
    config->require_subcommand(1);

    // Shared ownership keeps the options alive after this function returns: the callback holds a
    // copy of the pointer, while the parser has only references to the fields.
    auto check = std::make_shared<ConfigOptions>();
    CLI::App *checkCmd = config->add_subcommand(
        "check", "Read the configuration as a session does and print what it holds");
    commonOptions(checkCmd, *check);
    checkCmd->callback([check, &result] { result = runCheck(*check); });

    // A separate instance, so the defaults and parsed values of one subcommand never reach the
    // other.
    auto write = std::make_shared<ConfigOptions>();
    CLI::App *writeCmd = config->add_subcommand(
        "write",
        "Read the configuration and write it back through the plug-in's writer, every setting "
        "but not the comments; in place, the old file is kept as tgwhttp.cfg.~N~ (numbered as "
        "GNU's --backup=numbered, never overwritten)");
    commonOptions(writeCmd, *write);
    writeCmd->add_option("--to", write->to, "Write into this directory instead");
    writeCmd->callback([write, &result] { result = runWrite(*write); });
}

}  // namespace xamhost
