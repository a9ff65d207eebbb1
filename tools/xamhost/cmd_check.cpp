// SPDX-License-Identifier: Apache-2.0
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

struct CheckOptions : CollectionOptions {
    std::vector<std::string> urls;
    std::string file;
    uint32_t limit = 0;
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
    CollectionCommand host(opt.common);
    std::vector<std::string> urls = opt.urls;
    if (!opt.file.empty() && !readList(opt.file, urls))
        return host.usage("cannot read the URL list " + opt.file);
    if (urls.empty()) return host.usage("no URL to check: give URLs or --file LIST");
    const std::string bad = check_cookie_credentials(opt.cookies);
    if (!bad.empty()) return host.usage(bad);
    // The user, signed on when --user asks, with the cookie credentials for
    // every repository.
    int exit = 0;
    if (!host.start(opt, Needs::kSecurityCheck, ActingUser::kResultSet, &exit)) return exit;
    Run &run = host.run();
    int16_t status = 0;

    Progress progress("checking", Progress::Unit::kDocuments, opt.common);
    uint64_t allowed = 0;
    size_t checked = 0;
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
        status = host.methods().securityCheckDocs(host.session(), host.user(), &argument);
        if (status != 0) break;
        checked = first + count;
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
    progress.update(checked, urls.size());
    progress.end();
    if (status != 0)
        return host.finish(status, "SecurityCheckDocs failed: status " + std::to_string(status) +
                                       " (" + XamStatusText(status) + ")");
    return host.finish(
        0, std::to_string(allowed) + " of " + std::to_string(urls.size()) + " documents allowed");
}

}  // namespace

void add_check_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<CheckOptions>();
    CLI::App *cmd = app.add_subcommand(
        "check", "Ask, as a host does for a result set, which documents the user may see");
    add_collection_argument(cmd, opt->directory);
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
