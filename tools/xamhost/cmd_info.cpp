// SPDX-License-Identifier: Apache-2.0
// xamhost info COLLECTION: the collection opened as a host opens it (driver,
// session on the collection directory) and the session's information record
// printed: the gateway's name, version and texts, and its repositories.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "core.h"
#include "host_core.h"
#include "tgwhttp/config.h"

namespace xamhost {

namespace {

// The parts are joined as plain numbers without padding: major 2 with minor 10 gives "2.10", which
// sorts before "2.9" when compared as text.
std::string version(const TgwSessionInfoRec *info) {
    return std::to_string(info->versionMajor) + "." + std::to_string(info->versionMinor);
}

nlohmann::json toJson(const TgwSessionInfoRec *info) {
    nlohmann::json texts = nlohmann::json::array();
    for (uint16_t i = 0; i < info->textCount; i++)
        texts.push_back(info->texts[i] != nullptr ? info->texts[i] : "");
    nlohmann::json repos = nlohmann::json::array();
    for (uint16_t i = 0; i < info->repositoryCount; i++) {
        const TgwHttpRepository *r = info->repositories[i];
        // The id stays a decimal number here, while printText shows it in hexadecimal: 255 is 255
        // in the JSON and 0x000000ff in the text.
        repos.push_back({{"name", r->name}, {"moduleId", r->securityModuleId}, {"id", r->id}});
    }
    return {{"type", "info"},
            {"name", info->name != nullptr ? info->name : ""},
            {"version", version(info)},
            {"texts", texts},
            {"repositories", repos}};
}

void printText(const TgwSessionInfoRec *info) {
    std::ostream &o = std::cout;
    o << "name           " << (info->name != nullptr ? info->name : "") << "\n";
    o << "version        " << version(info) << "\n";
    for (uint16_t i = 0; i < info->textCount; i++)
        o << "text           " << (info->texts[i] != nullptr ? info->texts[i] : "") << "\n";
    o << "repositories   " << info->repositoryCount << "\n";
    for (uint16_t i = 0; i < info->repositoryCount; i++) {
        const TgwHttpRepository *r = info->repositories[i];
        // Rows are numbered from 1. setw covers just the next value, but hex and setfill stick to
        // std::cout, so both are put back; otherwise the tenth row would be numbered "a".
        o << "  " << i + 1 << "  \"" << r->name << "\"  module " << r->securityModuleId << "  id 0x"
          << std::hex << std::setw(8) << std::setfill('0') << r->id << std::dec << std::setfill(' ')
          << "\n";
    }
}

int runInfo(const CollectionOptions &opt) {
    CollectionCommand host(opt.common);
    int exit = 0;
    if (!host.start(opt, Needs::kSession, ActingUser::kSignedOn, &exit)) return exit;
    int16_t infoStatus = 0;
    {
        // The record points into the session: it goes before the session.
        SessionInfo info;
        infoStatus = info.Init(host.collection());
        if (infoStatus == 0) {
            if (host.run().json())
                host.run().emit(toJson(info.get()));
            else
                printText(info.get());
        }
    }
    if (infoStatus != 0)
        return host.finish(infoStatus, "SessionGetInfo failed: status " +
                                           std::to_string(infoStatus) + " (" +
                                           XamStatusText(infoStatus) + ")");
    return host.finish(0, "opened " + opt.directory);
}

}  // namespace

void add_info_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<CollectionOptions>();
    CLI::App *cmd = app.add_subcommand(
        "info", "Open a collection as a host does and print the session's information record");
    add_collection_argument(cmd, opt->directory);
    add_module_id_option(cmd, opt->moduleId);
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = runInfo(*opt); });
}

}  // namespace xamhost
