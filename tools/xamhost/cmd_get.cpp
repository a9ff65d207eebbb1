// xamhost get URL: one document fetched through the plug-in's exported HTTP
// client (HttpGet, or HttpDocExists with --head), looked up in the loaded
// tgwhttp.so as any program of the kit does. The body goes to stdout or a
// file; --include shows the reply head, --json prints a one-line summary.
// Failures print the client's own text (HttpGetErrorString) and exit 1.
#include <dlfcn.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "plugin_loader.h"
#include "tgwhttp/http.h"
#include "tgwhttp/service.h"

namespace xamhost {

namespace {

struct GetOptions {
    std::string url;
    std::string output;  // file for the body; empty: stdout
    std::string plugin;
    std::string proxy;  // host:port
    std::string proxyUser, proxyPassword;
    std::string user, password, passwordEnv;
    std::string userAgent;
    std::vector<std::string> headers;
    uint32_t connectTimeout = 0, readTimeout = 0;
    bool head = false, include = false, json = false;
};

struct ClientApi {
    decltype(&HttpInit) init = nullptr;
    decltype(&HttpTerm) term = nullptr;
    decltype(&HttpClientNew) clientNew = nullptr;
    decltype(&HttpClientFree) clientFree = nullptr;
    decltype(&HttpGet) get = nullptr;
    decltype(&HttpDocExists) docExists = nullptr;
    decltype(&HttpGetErrorString) errorString = nullptr;
};

template <typename F>
bool lookup(void *handle, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    return fn != nullptr;
}

bool loadApi(const GetOptions &opt, Plugin &plugin, ClientApi &api) {
    std::string error;
    if (!load_plugin(opt.plugin.empty() ? default_plugin_path() : opt.plugin, plugin, error)) {
        std::cerr << "xamhost: " << error << "\n";
        return false;
    }
    void *h = plugin.handle;
    if (!lookup(h, "HttpInit", api.init) || !lookup(h, "HttpTerm", api.term) ||
        !lookup(h, "HttpClientNew", api.clientNew) ||
        !lookup(h, "HttpClientFree", api.clientFree) || !lookup(h, "HttpGet", api.get) ||
        !lookup(h, "HttpDocExists", api.docExists) ||
        !lookup(h, "HttpGetErrorString", api.errorString)) {
        std::cerr << "xamhost: " << plugin.path << " does not export the HTTP client functions\n";
        return false;
    }
    return true;
}

// The credentials that the client asks for through its callback.
struct Credentials {
    std::string user, password;
};

uint8_t answerChallenge(void *arg, const char *, uint16_t, const char *, char *user,
                        uint16_t userSize, char *password, uint16_t passwordSize) {
    const auto *c = static_cast<const Credentials *>(arg);
    if (c->user.empty() && c->password.empty()) return 1;  // nothing to give
    snprintf(user, userSize, "%s", c->user.c_str());
    snprintf(password, passwordSize, "%s", c->password.c_str());
    return 0;
}

// url with the password of its user part replaced by "***".
std::string shownUrl(const std::string &url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < start) return url;
    size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string trimmed(const char *text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The reply's header lines as a JSON object: name -> value, or an array of
// values when the name repeats (Set-Cookie).
nlohmann::json headersJson(const char *headers) {
    nlohmann::json out = nlohmann::json::object();
    std::string text = headers != nullptr ? headers : "";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        size_t v = line.find_first_not_of(" \t", colon + 1);
        std::string value = v == std::string::npos ? "" : line.substr(v);
        if (!out.contains(name)) {
            out[name] = value;
        } else {
            if (!out[name].is_array()) out[name] = nlohmann::json::array({out[name]});
            out[name].push_back(value);
        }
    }
    return out;
}

bool validHeader(const std::string &h) {
    return h.find_first_of("\r\n") == std::string::npos && h.find(':') != std::string::npos &&
           h.find(':') > 0;
}

// The proxy "host:port" split; false when the port is missing or bad.
bool splitProxy(const std::string &proxy, std::string &host, uint16_t &port) {
    size_t colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = proxy.substr(0, colon);
    std::string digits = proxy.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long n = strtoul(digits.c_str(), nullptr, 10);
    if (n == 0 || n > 65535) return false;
    port = static_cast<uint16_t>(n);
    return true;
}

std::string dumpJson(const nlohmann::json &j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int runGet(GetOptions opt) {
    Credentials credentials{opt.user, opt.password};
    if (!opt.passwordEnv.empty()) {
        const char *value = getenv(opt.passwordEnv.c_str());
        if (value == nullptr) {
            std::cerr << "xamhost: the environment variable " << opt.passwordEnv << " is not set\n";
            return 2;
        }
        credentials.password = value;
    }
    std::string extra;
    for (const std::string &h : opt.headers) {
        if (!validHeader(h)) {
            std::cerr << "xamhost: --header wants one line 'Name: value'\n";
            return 2;
        }
        extra += h + "\r\n";
    }
    std::string proxyHost;
    uint16_t proxyPort = 0;
    if (!opt.proxy.empty() && !splitProxy(opt.proxy, proxyHost, proxyPort)) {
        std::cerr << "xamhost: --proxy wants HOST:PORT\n";
        return 2;
    }

    Plugin plugin;
    ClientApi api;
    if (!loadApi(opt, plugin, api)) return 1;

    HttpClientOptions options{};
    options.sslEnabled = 1;
    options.connectTimeout = opt.connectTimeout;
    options.readTimeout = opt.readTimeout;
    options.userAgent = opt.userAgent.empty() ? nullptr : &opt.userAgent[0];
    options.extraHeaders = extra.empty() ? nullptr : &extra[0];
    if (!proxyHost.empty()) {
        options.proxyHost = &proxyHost[0];
        options.proxyPort = proxyPort;
        options.proxyUser = opt.proxyUser.empty() ? nullptr : &opt.proxyUser[0];
        options.proxyPassword = opt.proxyPassword.empty() ? nullptr : &opt.proxyPassword[0];
    }
    options.authFunc = answerChallenge;
    options.authArg = &credentials;

    (void)api.init();
    HttpClientRec *client = nullptr;
    if (api.clientNew(&options, &client) != HttpErrNone) {
        std::cerr << "xamhost: cannot make an HTTP client (memory exhausted)\n";
        api.term();
        return 1;
    }
    const HttpError result =
        opt.head ? api.docExists(opt.url.c_str(), client) : api.get(opt.url.c_str(), client);

    int status = 0;
    const size_t length = client->body != nullptr ? static_cast<size_t>(client->body->length) : 0;
    const std::string finalUrl = shownUrl(client->url != nullptr ? client->url : opt.url);
    nlohmann::json summary = {{"url", finalUrl},
                              {"status", client->statusCode},
                              {"headers", headersJson(client->replyHeaders)},
                              {"length", length}};
    if (result != HttpErrNone) {
        char text[256] = {0};
        api.errorString(client, result, text, sizeof text - 1);
        std::cerr << "xamhost: get " << shownUrl(opt.url) << ": " << text << "\n";
        if (opt.json) {
            summary["result"] = static_cast<int>(result);
            summary["error"] = text;
            std::cout << dumpJson(summary) << "\n";
        }
        status = 1;
    } else {
        const bool showHead = !opt.json && (opt.include || opt.head);
        if (showHead) {
            std::cout << trimmed(client->replyVersion) << " " << trimmed(client->statusText)
                      << "\r\n"
                      << (client->replyHeaders != nullptr ? client->replyHeaders : "") << "\r\n";
            std::cout.flush();
        }
        if (!opt.output.empty()) {
            FILE *f = fopen(opt.output.c_str(), "wb");
            bool ok = f != nullptr;
            if (ok && length > 0) ok = fwrite(client->body->data, 1, length, f) == length;
            if (f != nullptr && fclose(f) != 0) ok = false;
            if (!ok) {
                std::cerr << "xamhost: cannot write " << opt.output << ": " << strerror(errno)
                          << "\n";
                status = 1;
            }
        } else if (!opt.json && length > 0) {
            std::cout.write(client->body->data, static_cast<std::streamsize>(length));
            std::cout.flush();
        }
        if (opt.json && status == 0) {
            summary["result"] = 0;
            std::cout << dumpJson(summary) << "\n";
        }
    }
    api.clientFree(&client);
    api.term();
    return status;
}

}  // namespace

void add_get_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<GetOptions>();
    CLI::App *cmd = app.add_subcommand(
        "get", "Fetch a URL through the plug-in's HTTP client and write the body");
    cmd->add_option("url", opt->url, "http: or https: URL")->required();
    cmd->add_option("-o,--output", opt->output, "Write the body to FILE instead of stdout");
    cmd->add_flag("--head", opt->head, "Ask for the header only (HttpDocExists); prints it");
    cmd->add_flag("-i,--include", opt->include, "Print the reply's status line and headers first");
    cmd->add_flag("--json", opt->json,
                  "Print a one-line JSON summary (final URL, status, headers, length) instead "
                  "of the body");
    cmd->add_option("--proxy", opt->proxy, "Proxy server HOST:PORT");
    cmd->add_option("--proxy-user", opt->proxyUser, "Proxy user name");
    cmd->add_option("--proxy-password", opt->proxyPassword, "Proxy password");
    cmd->add_option("-u,--user", opt->user, "User name given when the server asks for one");
    cmd->add_option("--password", opt->password,
                    "Password given when the server asks for one (visible to other users of "
                    "this machine; see --password-env)");
    cmd->add_option("--password-env", opt->passwordEnv,
                    "Read the password from this environment variable");
    cmd->add_option("--connect-timeout", opt->connectTimeout,
                    "Seconds to wait for a connection (0: 30)")
        ->check(CLI::Range(0u, 86400u));
    cmd->add_option("--read-timeout", opt->readTimeout, "Seconds to wait for the reply (0: 30)")
        ->check(CLI::Range(0u, 86400u));
    cmd->add_option("-H,--header", opt->headers, "Extra request header 'Name: value' (repeatable)");
    cmd->add_option("--user-agent", opt->userAgent, "User-Agent of the requests");
    cmd->add_option("--plugin", opt->plugin,
                    "Plug-in library (default: the tgwhttp.so beside xamhost)");
    cmd->callback([opt, &result] { result = runGet(*opt); });
}

}  // namespace xamhost
