// xamhost: a host program for tgwhttp.so. It loads the plug-in as a host does
// (dlopen, entry, attribute table) and drives it from the command line.
// Results go to stdout, diagnostics to stderr; exit 0 when the operation's
// status is 0, 1 when it failed, 2 for usage errors.
#include <cstdint>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "core.h"
#include "plugin_loader.h"

namespace {

// The project's version and the interface version of the default plug-in.
std::string version_text() {
    std::ostringstream out;
    out << "xamhost " << TGWHTTP_VERSION << "\n";
    xamhost::Plugin plugin;
    std::string error;
    if (xamhost::load_plugin(xamhost::default_plugin_path(), plugin, error)) {
        out << "plug-in " << plugin.path << ", interface version 0x" << std::hex
            << reinterpret_cast<uintptr_t>(plugin.find("XamVersion"));
    } else {
        out << "plug-in: " << error;
    }
    return out.str();
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"xamhost: load and drive the tgwhttp plug-in"};
    app.require_subcommand(1);
    app.set_version_flag("--version", version_text);
    app.footer(
        "Exit codes: 0 success, 1 the operation failed, 2 usage error.\n"
        "Every command takes --plugin PATH, --json, -v/--trace, --show-secrets; "
        "see COMMAND --help.");
    int result = 0;
    for (const xamhost::AddCommand add : xamhost::kCommands)
        add(app, result);
    // A first word that names no command is said so plainly, before CLI11
    // would call it an unexpected argument.
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        bool known = false;
        std::string names;
        for (const CLI::App *cmd : app.get_subcommands({})) {
            known = known || cmd->get_name() == word;
            names += (names.empty() ? "" : ", ") + cmd->get_name();
        }
        if (!known) {
            std::cerr << "xamhost: unknown command '" << word << "' (commands: " << names
                      << "; see --help)\n";
            return xamhost::kExitUsage;
        }
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "xamhost: " << e.what() << " (see --help)\n";
        return xamhost::kExitUsage;
    }
    return result;
}
