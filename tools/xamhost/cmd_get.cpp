// SPDX-License-Identifier: Apache-2.0
// xamhost get URL: one document fetched through the plug-in's exported HTTP
// client (HttpGet, or HttpDocExists with --head), looked up in the loaded
// tgwhttp.so as any program of the kit does. The body streams through the
// client's spool file: into a temporary file beside -o FILE that is renamed
// over it only when the fetch succeeded, or into a temporary file that is
// copied to stdout (or to a device or pipe named by -o) as it grows, so that
// the body appears as it arrives and is never held in memory. A reply that
// is not the document (a proxy's 407 page, a redirect the client cannot
// follow, a body shorter than its Content-Length) fails like any client
// error, after what arrived was written.
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "body_file.h"
#include "commands.h"
#include "core.h"
#include "plugin_loader.h"
#include "tgwhttp/http.h"
#include "tgwhttp/service.h"

namespace xamhost {

namespace {

struct GetOptions {
    CommonOptions common;
    std::string url;
    std::string output;  // file for the body; empty or "-": stdout
    std::string proxy;   // host:port or http://host:port
    std::string proxyUser, proxyPassword, proxyPasswordEnv;
    std::string user, password, passwordEnv;
    std::string userAgent;
    std::string noProxy;  // comma-separated hosts
    std::vector<std::string> headers;
    uint32_t connectTimeout = 0, readTimeout = 0;
    bool head = false, include = false;
};

struct ClientApi {
    decltype(&HttpInit) init = nullptr;
    decltype(&HttpTerm) term = nullptr;
    decltype(&HttpClientNew) clientNew = nullptr;
    decltype(&HttpClientFree) clientFree = nullptr;
    decltype(&HttpGet) get = nullptr;
    decltype(&HttpDocExists) docExists = nullptr;
    decltype(&HttpGetErrorString) errorString = nullptr;
    decltype(&url_parse) parse = nullptr;

    bool Load(const Plugin &p) {
        init = p.symbol<decltype(init)>("HttpInit");
        term = p.symbol<decltype(term)>("HttpTerm");
        clientNew = p.symbol<decltype(clientNew)>("HttpClientNew");
        clientFree = p.symbol<decltype(clientFree)>("HttpClientFree");
        get = p.symbol<decltype(get)>("HttpGet");
        docExists = p.symbol<decltype(docExists)>("HttpDocExists");
        errorString = p.symbol<decltype(errorString)>("HttpGetErrorString");
        parse = p.symbol<decltype(parse)>("url_parse");
        return init && term && clientNew && clientFree && get && docExists && errorString && parse;
    }
};

// The credentials that the client asks for through its callback, and the
// server they are for: the host and port of the URL asked for.
struct Credentials {
    std::string user, password;
    std::string host;
    uint16_t port = 0;
};

// Gives the credentials only to the server of the URL asked for, as the
// plug-in's own callbacks do: a challenge from a host that a redirect
// brought into the exchange gets nothing.
uint8_t answerChallenge(void *arg, const char *host, uint16_t port, const char *, char *user,
                        uint16_t userSize, char *password, uint16_t passwordSize) {
    const auto *c = static_cast<const Credentials *>(arg);
    if (c->user.empty() && c->password.empty()) return 1;  // nothing to give
    if (host == nullptr || strcasecmp(host, c->host.c_str()) != 0 || port != c->port) return 1;
    snprintf(user, userSize, "%s", c->user.c_str());
    snprintf(password, passwordSize, "%s", c->password.c_str());
    return 0;
}

std::string trimmed(const char *text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The reply's header lines (already redacted) as a JSON object: name ->
// value, or an array of values when the name repeats (Set-Cookie).
nlohmann::json headersJson(const std::string &text) {
    nlohmann::json out = nlohmann::json::object();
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

// The value of header name (case ignored) in the reply's header text.
std::string headerValue(const char *headers, const char *name) {
    std::string text = headers != nullptr ? headers : "";
    size_t n = strlen(name), pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        if (line.size() > n && line[n] == ':' && strncasecmp(line.c_str(), name, n) == 0) {
            size_t v = line.find_first_not_of(" \t", n + 1);
            return v == std::string::npos ? "" : trimmed(line.c_str() + v);
        }
    }
    return "";
}

bool hasLineBreak(const std::string &s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

bool validHeader(const std::string &h) {
    return !hasLineBreak(h) && h.find(':') != std::string::npos && h.find(':') > 0;
}

// What the plug-in's URL parser makes of a URL: its result, and for a
// parsed one the scheme, host, port, whether it names user information and
// its request target. The parser is the one judge of a URL on the command
// line, so that xamhost accepts exactly what the client will fetch.
struct ParsedUrl {
    HttpError result = HttpErrInvalidCall;
    uint16_t scheme = 0, port = 0;
    std::string host, target;
    bool user = false;
};

ParsedUrl parseUrl(const ClientApi &api, const std::string &url) {
    ParsedUrl out;
    HttpClientOptions options{};
    options.sslEnabled = 1;
    HttpClientRec *client = nullptr;
    if (api.clientNew(&options, &client) != HttpErrNone) {
        out.result = HttpErrNoMemory;
        return out;
    }
    out.result = api.parse(url.c_str(), client);
    if (out.result == HttpErrNone) {
        out.scheme = client->scheme;
        out.port = client->port;
        out.host = client->host != nullptr ? client->host : "";
        out.target = client->requestUri != nullptr ? client->requestUri : "";
        out.user = client->user != nullptr || client->password != nullptr;
    }
    api.clientFree(&client);
    return out;
}

// The proxy "HOST:PORT" or "http://HOST:PORT[/]" as the parser reads it;
// false unless it names a port and nothing but host and port.
bool splitProxy(const ClientApi &api, std::string proxy, std::string &host, uint16_t &port) {
    if (proxy.compare(0, 7, "http://") == 0) proxy.erase(0, 7);
    if (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    if (proxy.find(':') == std::string::npos || proxy.find_first_of("/@?#") != std::string::npos)
        return false;
    const ParsedUrl parsed = parseUrl(api, "http://" + proxy + "/");
    if (parsed.result != HttpErrNone || parsed.host.empty() || parsed.target != "/") return false;
    host = parsed.host;
    port = parsed.port;
    return true;
}

// The scheme of url in lower case ("" when it has none).
std::string schemeOf(const std::string &url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return "";
    std::string scheme;
    for (size_t i = 0; i < colon; i++)
        scheme += static_cast<char>(tolower(static_cast<unsigned char>(url[i])));
    return scheme;
}

// A password given by an environment variable; false when it is not set.
bool passwordFromEnv(const std::string &name, std::string &password) {
    if (name.empty()) return true;
    const char *value = getenv(name.c_str());
    if (value == nullptr) return false;
    password = value;
    return true;
}

// Shows the spool file's growth while the client downloads (only when
// stderr is a terminal and no silence was asked for). The total is not
// known before the download ends: the client reads the reply's length with
// the rest of its head afterwards.
class SpoolProgress {
  public:
    SpoolProgress(const BodyFile &file, const CommonOptions &opt)
        : file_(file), progress_("get", Progress::Unit::kBytes, opt) {
        if (!opt.noProgress && isatty(2) == 1 && !file_.path().empty())
            thread_ = std::thread([this] { Loop(); });
    }
    ~SpoolProgress() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
            progress_.update(file_.size(), 0);
        }
        progress_.end();
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> hold(lock_);
        do
            progress_.update(file_.size(), 0);
        while (!wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stop_; }));
    }
    const BodyFile &file_;
    Progress progress_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// What the reply says when the client delivered it but it is not the
// document: a status to fail with and its text, or 0.
HttpError notTheDocument(const HttpClientRec *client, bool head, uint64_t received,
                         std::string &text) {
    const std::string line = trimmed(client->statusText);
    if (client->statusCode == 407) {
        text = "the proxy needs credentials (" + line +
               "): give them with --proxy-user and --proxy-password-env";
        return HttpErrProxyAuth;
    }
    if (client->statusCode == 401) {
        text = "the server needs credentials (" + line + "): give them with -u and --password-env";
        return HttpErrAuthFailed;
    }
    if (client->statusCode >= 300 && client->statusCode < 400) {
        std::string location = headerValue(client->replyHeaders, "Location");
        if (location.empty())
            text = "the redirect (" + line + ") cannot be followed: the reply has no Location";
        else if (schemeOf(location).empty())
            text = "the redirect (" + line + ") to '" + shown_url(location) +
                   "' cannot be followed: its Location has no scheme";
        else
            text =
                "the redirect (" + line + ") to '" + shown_url(location) + "' cannot be followed";
        return HttpErrRedirect;
    }
    const std::string length = headerValue(client->replyHeaders, "Content-Length");
    if (!head && !length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
        length.size() < 20) {
        uint64_t expected = strtoull(length.c_str(), nullptr, 10);
        if (received < expected) {
            text = "the body is shorter than its Content-Length: " + std::to_string(received) +
                   " of " + std::to_string(expected) + " bytes arrived, " +
                   std::to_string(expected - received) + " missing";
            return HttpErrEmptyDocument;
        }
    }
    return HttpErrNone;
}

// A whole number of seconds, or a message that says the value is not one.
const CLI::Validator kSeconds(
    [](std::string &value) {
        bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        return digits && value.size() <= 5 && std::stoul(value) <= 86400
                   ? std::string()
                   : "'" + value + "' is not a number of seconds from 0 to 86400";
    },
    "SECONDS");

const char kGetEnv[] =
    "  (--password-env and --proxy-password-env name the variables that hold passwords)\n";

int runGet(const GetOptions &opt) {
    Run run(opt.common);
    // Checks of the command line first: usage errors, exit 2.
    Credentials credentials;
    credentials.user = opt.user;
    credentials.password = opt.password;
    size_t colon = opt.user.find(':');
    if (colon != std::string::npos) {
        credentials.user = opt.user.substr(0, colon);
        credentials.password = opt.user.substr(colon + 1);
    }
    if (!passwordFromEnv(opt.passwordEnv, credentials.password))
        return run.usage("the environment variable " + opt.passwordEnv + " is not set");
    std::string proxyPassword = opt.proxyPassword;
    if (!passwordFromEnv(opt.proxyPasswordEnv, proxyPassword))
        return run.usage("the environment variable " + opt.proxyPasswordEnv + " is not set");
    std::string extra;
    for (const std::string &h : opt.headers) {
        if (!validHeader(h)) return run.usage("--header wants one line 'Name: value'");
        extra += h + "\r\n";
    }
    if (hasLineBreak(opt.userAgent)) return run.usage("--user-agent must be one line");
    std::vector<std::string> exempt;
    for (size_t pos = 0; !opt.noProxy.empty() && pos <= opt.noProxy.size();) {
        size_t comma = opt.noProxy.find(',', pos);
        std::string host =
            opt.noProxy.substr(pos, comma == std::string::npos ? comma : comma - pos);
        if (!host.empty()) exempt.push_back(host);
        pos = comma == std::string::npos ? opt.noProxy.size() + 1 : comma + 1;
    }
    std::vector<char *> noProxy;
    for (std::string &host : exempt)
        noProxy.push_back(&host[0]);
    noProxy.push_back(nullptr);

    Plugin plugin;
    if (!run.load(plugin)) return run.finish(HttpErrInvalidCall, run.error());
    ClientApi api;
    if (!api.Load(plugin))
        return run.finish(HttpErrInvalidCall,
                          plugin.path + " does not export the HTTP client functions");
    // The URL and the proxy as the client will read them: what the parser
    // refuses is a usage error.
    const ParsedUrl target = parseUrl(api, opt.url);
    if (target.result == HttpErrBadScheme)
        return run.usage("unsupported scheme '" + opt.url.substr(0, opt.url.find(':')) + "' in " +
                         shown_url(opt.url) + " (http and https only)");
    if (target.result == HttpErrBadUrl)
        return run.usage("malformed URL '" + shown_url(opt.url) +
                         "' (want http[s]://HOST[:PORT]/PATH, a port from 1 to 65535)");
    if (target.result == HttpErrNoMemory)
        return run.finish(HttpErrNoMemory, "cannot make an HTTP client (memory exhausted)");
    credentials.host = target.host;
    credentials.port = target.port;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    if (!opt.proxy.empty() && !splitProxy(api, opt.proxy, proxyHost, proxyPort))
        return run.usage("--proxy wants HOST:PORT or http://HOST:PORT with a port from 1 to 65535");

    if (run.json() && opt.output == "-")
        return run.usage("--json writes JSON lines on stdout: give the body a file with -o");
    BodyFile body;
    std::string error;
    if (!opt.head && !body.Init(opt.output, error)) return run.finish(HttpErrSpoolFile, error);
    // The body is written as it arrives, unless the reply's head (-i) must
    // come first or the JSON lines have stdout.
    const bool live = !opt.head && !opt.include && !(run.json() && opt.output.empty());
    if (live && !body.Follow(error)) return run.finish(HttpErrSpoolFile, error);

    HttpClientOptions options{};
    options.sslEnabled = 1;
    options.connectTimeout = opt.connectTimeout;
    options.readTimeout = opt.readTimeout;
    // The spool limit: the largest the record holds (a longer body is cut
    // and reported below).
    options.maxDownloadSize = UINT32_MAX;
    options.userAgent = opt.userAgent.empty() ? nullptr : const_cast<char *>(opt.userAgent.c_str());
    options.extraHeaders = extra.empty() ? nullptr : &extra[0];
    if (!proxyHost.empty()) {
        options.proxyHost = &proxyHost[0];
        options.proxyPort = proxyPort;
        options.proxyUser =
            opt.proxyUser.empty() ? nullptr : const_cast<char *>(opt.proxyUser.c_str());
        options.proxyPassword = proxyPassword.empty() ? nullptr : &proxyPassword[0];
        options.noProxy = exempt.empty() ? nullptr : noProxy.data();
    }
    options.authFunc = answerChallenge;
    options.authArg = &credentials;

    (void)api.init();
    HttpClientRec *client = nullptr;
    if (api.clientNew(&options, &client) != HttpErrNone) {
        api.term();
        return run.finish(HttpErrNoMemory, "cannot make an HTTP client (memory exhausted)");
    }
    // The spool path stays ours: it is taken back before the client is freed.
    std::string spoolPath = body.path();
    if (!opt.head) {
        client->spool = 1;
        client->spoolPath = &spoolPath[0];
    }
    HttpError result;
    {
        SpoolProgress progress(body, opt.common);
        result =
            opt.head ? api.docExists(opt.url.c_str(), client) : api.get(opt.url.c_str(), client);
    }
    client->spoolPath = nullptr;
    client->spool = 0;
    // What arrived stays written, also when the fetch failed.
    std::string written;
    const bool followed = body.Unfollow(written);

    const uint64_t received = opt.head ? 0 : body.size();
    std::string text;
    HttpError status = result;
    if (result != HttpErrNone) {
        char buffer[256] = {0};
        api.errorString(client, result, buffer, sizeof buffer - 1);
        text = buffer;
        if (result == HttpErrSpoolFile) text += " (" + body.shownTarget() + ")";
        // The client logs where and why a connection failed, the TLS wrapper
        // why a handshake failed: that is the useful part.
        const std::string why = run.firstLogFailure();
        if (!why.empty() && text.find(why) == std::string::npos) text += ": " + why;
    } else if (received > options.maxDownloadSize) {
        status = HttpErrMaxSize;
        text = "the body is larger than " + std::to_string(options.maxDownloadSize) +
               " bytes and was cut";
    } else {
        status = notTheDocument(client, opt.head, received, text);
    }
    if (!followed && status == HttpErrNone) {
        status = HttpErrSpoolFile;
        text = written;
    }

    const std::string finalUrl = shown_url(client->url != nullptr ? client->url : opt.url);
    const std::string headers = shown_headers(
        client->replyHeaders != nullptr ? client->replyHeaders : "", opt.common.showSecrets);
    // The head of every reply that arrived, also of an error reply.
    if (!run.json() && (opt.include || opt.head) && client->statusText != nullptr) {
        std::cout << trimmed(client->replyVersion) << " " << trimmed(client->statusText) << "\r\n"
                  << headers << "\r\n";
        std::cout.flush();
    }
    if (status == HttpErrNone && !opt.head && !(run.json() && opt.output.empty()) &&
        !body.Deliver(text))
        status = HttpErrSpoolFile;
    if (run.json())
        run.emit({{"type", "get"},
                  {"url", finalUrl},
                  {"status", client->statusCode},
                  {"headers", headersJson(headers)},
                  {"length", received}});
    if (status == HttpErrNone) text = "got " + finalUrl;
    api.clientFree(&client);
    api.term();
    return run.finish(status, text);
}

}  // namespace

void add_get_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<GetOptions>();
    CLI::App *cmd = app.add_subcommand(
        "get", "Fetch a URL through the plug-in's HTTP client and write the body");
    cmd->add_option("url", opt->url, "http: or https: URL")->required();
    cmd->add_option("-o,--output", opt->output,
                    "Write the body to FILE ('-': stdout, as it arrives); a FILE appears only "
                    "when the fetch succeeded");
    cmd->add_flag("--head", opt->head, "Ask for the header only (HttpDocExists); prints it");
    cmd->add_flag("-i,--include", opt->include, "Print the reply's status line and headers first");
    cmd->add_option("--proxy", opt->proxy, "Proxy server HOST:PORT or http://HOST:PORT");
    cmd->add_option("--proxy-user", opt->proxyUser, "Proxy user name");
    cmd->add_option("--proxy-password", opt->proxyPassword,
                    "Proxy password (visible to other users of this machine; see "
                    "--proxy-password-env)");
    cmd->add_option("--proxy-password-env", opt->proxyPasswordEnv,
                    "Read the proxy password from this environment variable");
    cmd->add_option("--noproxy", opt->noProxy, "Hosts reached without the proxy (comma-separated)");
    cmd->add_option("-u,--user", opt->user,
                    "USER or USER:PASSWORD given when the server of URL asks, to no other (split "
                    "at the first colon)");
    cmd->add_option("--password", opt->password,
                    "Password given when the server asks for one (visible to other users of "
                    "this machine; see --password-env)");
    cmd->add_option("--password-env", opt->passwordEnv,
                    "Read the password from this environment variable");
    cmd->add_option("--connect-timeout", opt->connectTimeout,
                    "Seconds to wait for a connection (0: 30)")
        ->check(kSeconds);
    cmd->add_option("--read-timeout", opt->readTimeout, "Seconds to wait for the reply (0: 30)")
        ->check(kSeconds);
    cmd->add_option("-H,--header", opt->headers, "Extra request header 'Name: value' (repeatable)");
    cmd->add_option("--user-agent", opt->userAgent, "User-Agent of the requests (one line)");
    add_common_options(cmd, opt->common, kGetEnv);
    cmd->callback([opt, &result] { result = runGet(*opt); });
}

}  // namespace xamhost
