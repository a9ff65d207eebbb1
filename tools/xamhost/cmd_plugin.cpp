// SPDX-License-Identifier: Apache-2.0
// xamhost plugin [PATH] [--json]: what a host learns from the plug-in's table.
#include <cstdint>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "core.h"
#include "plugin_loader.h"
#include "xam.h"

namespace xamhost {

namespace {

// Loads the plug-in and lists its attribute table, either as one JSON object or as aligned text
// rows. The positional path is first merged into the common options, from which Run is then built
// to do the loading. Both outputs walk the attributes in table order and let is_integer_key decide
// whether a value is printed as a number or described as a method, with NeedLock handled apart.
struct PluginOptions {
    CommonOptions common;
    std::string path;  // the positional form of --plugin
};

// Keys whose value is an integer rather than an address.
bool is_integer_key(const std::string &key) {
    // A key not named here is shown as a method unless it is NeedLock, so a new integer attribute
    // has to be added for its number to appear.
    return key == "XamVersion" || key == "Multithreading";
}

int run_plugin(PluginOptions opt) {
    if (!opt.path.empty()) {
        // Giving the same path both ways is accepted. The comparison is textual, so "x.so" and
        // "./x.so" count as different.
        if (!opt.common.plugin.empty() && opt.common.plugin != opt.path)
            return Run(opt.common).usage("give the plug-in either as PATH or as --plugin");
        opt.common.plugin = opt.path;
    }
    Run run(opt.common);
    Plugin plugin;
    if (!run.load(plugin)) return run.finish(kXamFailed, run.error());
    if (run.json()) {
        nlohmann::json j = {{"type", "plugin"}, {"plugin", plugin.path}, {"tag", plugin.tag}};
        nlohmann::json keys = nlohmann::json::array();
        nlohmann::json methods = nlohmann::json::array();
        // Each key goes into "keys"; integer keys also become members of the top object under
        // their own name, and NeedLock appears in "keys" alone.
        for (const Attribute &a : plugin.attributes) {
            keys.push_back(a.key);
            if (is_integer_key(a.key))
                j[a.key] = reinterpret_cast<uintptr_t>(a.value);
            else if (a.key != "NeedLock")
                methods.push_back(a.key);
        }
        j["keys"] = keys;
        j["methods"] = methods;
        run.emit(j);
        return run.finish(0, "loaded");
    }
    std::cout << "plugin  " << plugin.path << "\n";
    std::cout << "tag     " << plugin.tag << "\n";
    int n = 0;
    for (const Attribute &a : plugin.attributes) {
        ++n;
        std::cout << (n < 10 ? " " : "") << n << "  " << a.key;
        // Pads the key to 20 columns: "XamVersion" has 10 characters and gets 10 spaces, while a
        // key of 20 or more gets none.
        for (size_t pad = a.key.size(); pad < 20; ++pad)
            std::cout << ' ';
        if (is_integer_key(a.key))
            std::cout << reinterpret_cast<uintptr_t>(a.value);
        else if (a.key == "NeedLock")
            std::cout << "lock storage";
        else
            std::cout << (a.value ? "method" : "(none)");
        std::cout << "\n";
    }
    return run.finish(0, "loaded");
}

}  // namespace

void add_plugin_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<PluginOptions>();
    CLI::App *cmd = app.add_subcommand("plugin", "Load the plug-in and print its attribute table");
    cmd->add_option("path", opt->path, "Plug-in library (the same as --plugin)");
    add_common_options(cmd, opt->common);
    cmd->callback([opt, &result] { result = run_plugin(*opt); });
}

}  // namespace xamhost
