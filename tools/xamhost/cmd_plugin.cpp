// xamhost plugin [PATH] [--json]: what a host learns from the plug-in's table.
#include <cstdint>
#include <iostream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "plugin_loader.h"

namespace xamhost {

namespace {

struct PluginOptions {
    std::string path;
    bool json = false;
};

// Keys whose value is an integer rather than an address.
bool is_integer_key(const std::string &key) {
    return key == "XamVersion" || key == "Multithreading";
}

int run_plugin(const PluginOptions &opt) {
    Plugin plugin;
    std::string error;
    if (!load_plugin(opt.path.empty() ? default_plugin_path() : opt.path, plugin, error)) {
        std::cerr << "xamhost: " << error << "\n";
        return 1;
    }
    if (opt.json) {
        nlohmann::json j;
        j["plugin"] = plugin.path;
        j["tag"] = plugin.tag;
        nlohmann::json keys = nlohmann::json::array();
        nlohmann::json methods = nlohmann::json::array();
        for (const Attribute &a : plugin.attributes) {
            keys.push_back(a.key);
            if (is_integer_key(a.key))
                j[a.key] = reinterpret_cast<uintptr_t>(a.value);
            else if (a.key != "NeedLock")
                methods.push_back(a.key);
        }
        j["keys"] = keys;
        j["methods"] = methods;
        std::cout << j.dump() << "\n";
        return 0;
    }
    std::cout << "plugin  " << plugin.path << "\n";
    std::cout << "tag     " << plugin.tag << "\n";
    int n = 0;
    for (const Attribute &a : plugin.attributes) {
        ++n;
        std::cout << (n < 10 ? " " : "") << n << "  " << a.key;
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
    return 0;
}

}  // namespace

void add_plugin_command(CLI::App &app, int &result) {
    auto opt = std::make_shared<PluginOptions>();
    CLI::App *cmd = app.add_subcommand("plugin", "Load the plug-in and print its attribute table");
    cmd->add_option("path", opt->path, "Plug-in library (default: the tgwhttp.so beside xamhost)");
    cmd->add_flag("--json", opt->json, "Print one JSON object");
    cmd->callback([opt, &result] { result = run_plugin(*opt); });
}

}  // namespace xamhost
