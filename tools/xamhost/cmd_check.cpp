// xamhost check COLLECTION URL...: the result-set check as a host runs it.
// The URLs (from the command line, then one a line from --file) become one
// document set whose documents carry them as "XamTgwKey"; SecurityCheckDocs
// tells which ones the user may see, printed one line per document.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "tgwhttp/config.h"

namespace xamhost {

namespace {

// Documents per SecurityCheckDocs call: a long list goes in runs of this
// many, so that the progress display can move between them.
constexpr size_t kRun = 1000;

struct CheckOptions {
    CommonOptions common;
    std::string directory;
    std::vector<std::string> urls;
    std::string file;
    uint32_t limit = 0;
    std::vector<std::string> cookies;  // NAME=VALUE
    int moduleId = TGW_HTTP_SECURITY_MODULE_ID;
    UserOptions user;
};

// Reads the URLs of file (one a line, blank lines skipped) after urls.
bool readList(const std::string &file, std::vector<std::string> &urls) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) urls.push_back(line);
    }
    return !in.bad();
}

int runCheck(const CheckOptions &opt) {
    Run run(opt.common);
    std::vector<std::string> urls = opt.urls;
    if (!opt.file.empty() && !readList(opt.file, urls))
        return run.usage("cannot read the URL list " + opt.file);
    if (urls.empty()) return run.usage("no URL to check: give URLs or --file LIST");
    const std::string bad = bad_cookie_credential(opt.cookies);
    if (!bad.empty()) return run.usage("--cookie-credential wants NAME=VALUE, not " + bad);
    const std::string wrong = check_user_options(opt.user);
    if (!wrong.empty()) return run.usage(wrong);

    HostCollection collection(run);
    int16_t status = collection.open(opt.directory, static_cast<uint16_t>(opt.moduleId));
    if (status != 0) return run.finish(status, collection.error());
    if (collection.methods().securityCheckDocs == nullptr) {
        collection.close();
        return run.finish(kXamFailed, "the plug-in has no SecurityCheckDocs method");
    }

    // The user, signed on when --user asks, with the cookie credentials for
    // every repository.
    Security security;  // released after the user it signed on
    User user;
    int32_t kit = user.Init(opt.user.given() ? opt.user.user : "xamhost");
    std::string signOnError;
    if (kit == 0) {
        const int16_t signedOn =
            sign_on_if_asked(collection, opt.user, user, security, signOnError);
        if (signedOn != 0) {
            user.reset();
            collection.close();
            return run.finish(signedOn, signOnError);
        }
    }
    if (kit == 0) kit = attach_cookie_credentials(collection, user, opt.cookies);
    if (kit != 0) {
        user.reset();
        collection.close();
        return run.finish(kit, "cannot set up the user: status " + std::to_string(kit));
    }

    Progress progress("checking");
    uint64_t allowed = 0;
    for (size_t first = 0; status == 0 && first < urls.size(); first += kRun) {
        progress.update(first, urls.size());
        const size_t count = std::min(kRun, urls.size() - first);
        DocSet set;
        status = static_cast<int16_t>(set.Init());
        for (size_t i = 0; status == 0 && i < count; i++)
            status = static_cast<int16_t>(set.add({{"XamTgwKey", urls[first + i]}}));
        if (status != 0) break;
        std::vector<uint8_t> bitmap((count + 7) / 8, 0);
        TgwSecurityCheckDocsArg argument{};
        argument.size = sizeof argument;
        argument.version = XAM_VERSION;
        argument.docCount = static_cast<uint32_t>(count);
        argument.bitmap = bitmap.data();
        argument.docSet = set.reference();
        // The limit counts passing documents of the whole list.
        argument.limit = opt.limit != 0 ? opt.limit - static_cast<uint32_t>(allowed) : 0;
        status =
            collection.methods().securityCheckDocs(collection.session(), user.get(), &argument);
        if (status != 0) break;
        for (size_t i = 0; i < count; i++) {
            const bool ok = (bitmap[i / 8] >> (i % 8)) & 1;
            allowed += ok;
            const size_t index = first + i;
            if (run.json())
                run.emit({{"type", "doc"},
                          {"index", index},
                          {"url", shown_url(urls[index])},
                          {"allowed", ok}});
            else
                std::cout << (ok ? "allowed  " : "refused  ") << shown_url(urls[index]) << "\n";
        }
        if (opt.limit != 0 && allowed >= opt.limit) break;
    }
    progress.end();
    user.reset();
    collection.close();
    if (status != 0)
        return run.finish(status, "SecurityCheckDocs failed: status " + std::to_string(status) +
                                      " (" + XamStatusText(status) + ")");
    return run.finish(
        0, std::to_string(allowed) + " of " + std::to_string(urls.size()) + " documents allowed");
}

}  // namespace

void add_check_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<CheckOptions>();
    CLI::App *cmd = app.add_subcommand(
        "check", "Ask, as a host does for a result set, which documents the user may see");
    cmd->add_option("collection", opt->directory, "Collection directory holding tgwhttp.cfg")
        ->required();
    cmd->add_option("urls", opt->urls, "Document URLs (the documents' XamTgwKey)");
    cmd->add_option("--file", opt->file, "Read further URLs from LIST, one a line");
    cmd->add_option("--limit", opt->limit, "Stop after N allowed documents (0: check all)");
    add_cookie_credential_option(cmd, opt->cookies,
                                 "A cookie NAME=VALUE the user holds for every repository");
    add_module_id_option(cmd, opt->moduleId);
    add_user_options(cmd, opt->user);
    add_common_options(cmd, opt->common,
                       "  KELVANE_HTTPGW_FILTER_MODE  non-zero: every document is allowed "
                       "unchecked\n");
    cmd->callback([opt, &result] { result = runCheck(*opt); });
}

}  // namespace xamhost
