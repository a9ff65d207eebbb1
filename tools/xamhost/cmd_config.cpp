// xamhost config check DIR / config write DIR: a collection's "tgwhttp.cfg"
// read through the plug-in's exported configRead as a session reads it, and
// written back through configWrite. The functions are looked up in the
// loaded tgwhttp.so, as any host program of the kit does.
#include <dlfcn.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "plugin_loader.h"
#include "tgwhttp/config.h"
#include "xam.h"

namespace xamhost {

namespace {

using ConfigReadFn = decltype(&configRead);
using ConfigReadOutFreeFn = decltype(&configReadOutFree);
using ConfigWriteFn = decltype(&configWrite);

struct ConfigOptions {
    std::string directory;
    std::string to;      // write: another directory to write to
    std::string plugin;  // tgwhttp.so to load
    int moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    bool json = false;
};

struct ConfigApi {
    ConfigReadFn read = nullptr;
    ConfigReadOutFreeFn free = nullptr;
    ConfigWriteFn write = nullptr;
};

// The host's messages (parse errors with their line, bad patterns) go to
// stderr, marked as coming from the host kit.
void printMessage(void *, int32_t, int32_t, const char *text) {
    std::cerr << "xamhost: " << (text != nullptr ? text : "") << "\n";
}

bool loadApi(const ConfigOptions &opt, Plugin &plugin, ConfigApi &api) {
    std::string error;
    if (!load_plugin(opt.plugin.empty() ? default_plugin_path() : opt.plugin, plugin, error)) {
        std::cerr << "xamhost: " << error << "\n";
        return false;
    }
    api.read = reinterpret_cast<ConfigReadFn>(dlsym(plugin.handle, "configRead"));
    api.free = reinterpret_cast<ConfigReadOutFreeFn>(dlsym(plugin.handle, "configReadOutFree"));
    api.write = reinterpret_cast<ConfigWriteFn>(dlsym(plugin.handle, "configWrite"));
    if (api.read == nullptr || api.free == nullptr || api.write == nullptr) {
        std::cerr << "xamhost: " << plugin.path
                  << " does not export configRead, configReadOutFree and configWrite\n";
        return false;
    }
    return true;
}

const char *statusText(int16_t status, bool writing) {
    switch (status) {
        case -14:
            return writing ? "the file cannot be created or put in place" : "missing argument";
        case -22:
            return "memory exhausted";
        case -31:
            return writing ? "the configuration cannot be written"
                           : "the configuration cannot be read";
        default:
            return "failed";
    }
}

// A host session for the collection, and the configuration read through it.
class Reading {
  public:
    ~Reading() {
        if (config != nullptr) api_->free(config);
        XamSessionFree(session_);
    }
    int16_t read(const ConfigApi &api, const ConfigOptions &opt) {
        api_ = &api;
        if (XamSessionNew(&session_, opt.directory.c_str()) != 0) return -22;
        TgwSessionNewArg arg{};
        arg.size = sizeof arg;
        arg.version = XAM_VERSION;
        arg.hostSession = session_;
        arg.directory = opt.directory.c_str();
        arg.defaultModuleId = static_cast<uint16_t>(opt.moduleId);
        return api.read(&arg, &config, nullptr);
    }
    TgwHttpConfig *config = nullptr;

  private:
    const ConfigApi *api_ = nullptr;
    XamSession *session_ = nullptr;
};

const char *yesNo(int v) {
    return v ? "YES" : "NO";
}

const char *modeName(int32_t mode) {
    static const char *const names[] = {"DOCUMENT", "WEBSERVER", "DIRECTORY", "REALM", "NONE"};
    return mode >= 0 && mode <= 4 ? names[mode] : "?";
}

std::vector<std::string> list(char *const *array) {
    std::vector<std::string> out;
    for (; array != nullptr && *array != nullptr; array++)
        out.push_back(*array);
    return out;
}

// A header line as it may be shown: the values of credential headers are
// hidden, their names kept.
std::string shownHeader(const char *header) {
    std::string h = header;
    std::string name = h.substr(0, h.find(':'));
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie")
        return name + ": (hidden)";
    return h;
}

std::string securityText(const SecurityConfig *s, bool withPreauth) {
    std::ostringstream out;
    out << "mode " << modeName(s->mode) << ", cache " << s->cacheTimeout << " s, CGI URLs "
        << yesNo(s->cacheCgiUrl);
    if (withPreauth) out << ", preauthentication " << yesNo(s->usePreauthentication);
    return out.str();
}

nlohmann::json securityJson(const SecurityConfig *s) {
    if (s == nullptr) return nullptr;
    return {{"mode", modeName(s->mode)},
            {"cachetimeout", s->cacheTimeout},
            {"cacheCgiUrl", s->cacheCgiUrl != 0},
            {"usePreauthentication", s->usePreauthentication != 0}};
}

nlohmann::json toJson(const std::string &path, const TgwHttpConfig *cfg) {
    nlohmann::json repos = nlohmann::json::array();
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        nlohmann::json urls = nlohmann::json::array();
        for (size_t u = 0; r->urls != nullptr && r->urls[u] != nullptr; u++)
            urls.push_back({{"pattern", r->urls[u]}, {"valid", r->compiled[u] != nullptr}});
        nlohmann::json moduleData = nlohmann::json::array();
        for (size_t m = 0; r->moduleData != nullptr && r->moduleData[m] != nullptr; m += 2)
            moduleData.push_back(r->moduleData[m]);
        nlohmann::json cookies = nullptr;
        if (r->cookies != nullptr)
            cookies = {{"useCookies", r->cookies->useCookies != 0},
                       {"cookieheadersonly", r->cookies->cookieHeadersOnly != 0},
                       {"cookieUrls", r->cookies->cookieUrlCount}};
        repos.push_back({{"name", r->name},
                         {"id", r->id},
                         {"securityModuleId", r->securityModuleId},
                         {"urls", urls},
                         {"loginURL", list(r->loginUrls)},
                         {"moduleData", moduleData},
                         {"cookies", cookies},
                         {"redirect", r->redirect != nullptr
                                          ? nlohmann::json{{"redirectheadersonly",
                                                            r->redirect->redirectHeadersOnly != 0}}
                                          : nlohmann::json(nullptr)},
                         {"security", securityJson(r->security)}});
    }
    nlohmann::json proxy = nullptr;
    if (cfg->proxyHost != nullptr)
        proxy = {{"host", cfg->proxyHost},
                 {"port", cfg->proxyPort},
                 {"user", cfg->proxyUser != nullptr ? nlohmann::json(cfg->proxyUser) : nullptr},
                 {"password", cfg->proxyPassword != nullptr && cfg->proxyPassword[0] != '\0'},
                 {"noProxy", cfg->noProxy != nullptr ? nlohmann::json(list(cfg->noProxy))
                                                     : nlohmann::json(nullptr)}};
    return {{"configuration", path},
            {"repositories", repos},
            {"proxy", proxy},
            {"userAgent", cfg->userAgent != nullptr ? nlohmann::json(cfg->userAgent) : nullptr},
            {"header",
             cfg->extraHeader != nullptr ? nlohmann::json(shownHeader(cfg->extraHeader)) : nullptr},
            {"timeout", cfg->timeout},
            {"retries", cfg->retries},
            {"hostCache", cfg->hostCache},
            {"autoLogin", cfg->autoLogin != 0},
            {"httpOnly", cfg->httpOnly != 0},
            {"security", securityJson(cfg->security)}};
}

void printText(const std::string &path, const TgwHttpConfig *cfg) {
    std::ostream &o = std::cout;
    o << "configuration  " << path << "\n";
    o << "repositories   " << cfg->repositoryCount << "\n";
    for (uint16_t i = 0; i < cfg->repositoryCount; i++) {
        const TgwHttpRepository *r = cfg->repositories[i];
        o << "  " << i + 1 << "  \"" << r->name << "\"  module " << r->securityModuleId << "  id 0x"
          << std::hex << std::setw(8) << std::setfill('0') << r->id << std::dec << std::setfill(' ')
          << "\n";
        for (size_t u = 0; r->urls != nullptr && r->urls[u] != nullptr; u++)
            o << "       url         " << r->urls[u]
              << (r->compiled[u] == nullptr ? "   (bad pattern: matching stops here)" : "") << "\n";
        for (const std::string &login : list(r->loginUrls))
            o << "       loginURL    " << login << "\n";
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
        o << "header         " << shownHeader(cfg->extraHeader) << "\n";
    o << "timeout        " << cfg->timeout << "\n";
    o << "retries        " << cfg->retries << "\n";
    o << "host cache     " << cfg->hostCache << "\n";
    o << "auto login     " << yesNo(cfg->autoLogin) << "\n";
    o << "http only      " << yesNo(cfg->httpOnly) << "\n";
    if (cfg->security != nullptr)
        o << "security       " << securityText(cfg->security, true) << "\n";
}

int runCheck(const ConfigOptions &opt) {
    Plugin plugin;
    ConfigApi api;
    if (!loadApi(opt, plugin, api)) return 1;
    MSG_set_hook(printMessage, nullptr);
    Reading reading;
    int16_t status = reading.read(api, opt);
    MSG_set_hook(nullptr, nullptr);
    std::string path = opt.directory + "/tgwhttp.cfg";
    if (status != 0) {
        std::cerr << "xamhost: cannot read " << path << ": status " << status << " ("
                  << statusText(status, false) << ")\n";
        return 1;
    }
    if (opt.json)
        std::cout << toJson(path, reading.config).dump() << "\n";
    else
        printText(path, reading.config);
    return 0;
}

int runWrite(const ConfigOptions &opt) {
    Plugin plugin;
    ConfigApi api;
    if (!loadApi(opt, plugin, api)) return 1;
    MSG_set_hook(printMessage, nullptr);
    Reading reading;
    int16_t status = reading.read(api, opt);
    std::string target = (opt.to.empty() ? opt.directory : opt.to);
    if (status != 0) {
        MSG_set_hook(nullptr, nullptr);
        std::cerr << "xamhost: cannot read " << opt.directory << "/tgwhttp.cfg: status " << status
                  << " (" << statusText(status, false) << ")\n";
        return 1;
    }
    status = api.write(reading.config, target.c_str());
    MSG_set_hook(nullptr, nullptr);
    if (status != 0) {
        std::cerr << "xamhost: cannot write " << target << "/tgwhttp.cfg: status " << status << " ("
                  << statusText(status, true) << "); the old file is unchanged\n";
        return 1;
    }
    if (opt.json) {
        std::cout << nlohmann::json{{"written", target + "/tgwhttp.cfg"},
                                    {"repositories", reading.config->repositoryCount}}
                         .dump()
                  << "\n";
    } else {
        std::cout << "wrote " << target << "/tgwhttp.cfg: " << reading.config->repositoryCount
                  << " repositories\n";
    }
    std::cerr << "xamhost: note: the written file keeps the repositories (names, module ids, URL "
                 "patterns), the proxy, the user agent and the timeout; other settings are not "
                 "written\n";
    return 0;
}

void commonOptions(CLI::App *cmd, ConfigOptions &opt) {
    cmd->add_option("directory", opt.directory, "Collection directory holding tgwhttp.cfg")
        ->required();
    cmd->add_option("--module-id", opt.moduleId,
                    "Default security module id of the collection's repositories")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    cmd->add_option("--plugin", opt.plugin,
                    "Plug-in library (default: the tgwhttp.so beside xamhost)");
    cmd->add_flag("--json", opt.json, "Print one JSON object");
}

}  // namespace

void add_config_command(CLI::App &app, int &result) {
    CLI::App *config = app.add_subcommand("config", "Read or rewrite a collection's tgwhttp.cfg");
    config->require_subcommand(1);

    auto check = std::make_shared<ConfigOptions>();
    CLI::App *checkCmd = config->add_subcommand(
        "check", "Read the configuration as a session does and print what it holds");
    commonOptions(checkCmd, *check);
    checkCmd->callback([check, &result] { result = runCheck(*check); });

    auto write = std::make_shared<ConfigOptions>();
    CLI::App *writeCmd = config->add_subcommand(
        "write", "Read the configuration and write it back through the plug-in's writer");
    commonOptions(writeCmd, *write);
    writeCmd->add_option("--to", write->to, "Write into this directory instead");
    writeCmd->callback([write, &result] { result = runWrite(*write); });
}

}  // namespace xamhost
