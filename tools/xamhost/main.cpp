// SPDX-License-Identifier: Apache-2.0
// xamhost: a host program for tgwhttp.so. It loads the plug-in as a host does
// (dlopen, entry, attribute table) and drives it from the command line.
// Results go to stdout, diagnostics to stderr; exit 0 when the operation's
// status is 0, 1 when it failed (also when its output could not be written),
// 2 for usage errors. CLI11 alone parses the command line.
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "core.h"
#include "plugin_loader.h"
#include "process.h"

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

// The names of cmd's subcommands, comma-separated.
std::string command_names(CLI::App &cmd) {
    std::string names;
    for (const CLI::App *sub : cmd.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// xamhost help [COMMAND [SUBCOMMAND]]: the text of COMMAND --help, or of
// --help alone without a command.
void add_help_command(CLI::App &app, int &result) {
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App *cmd =
        app.add_subcommand("help", "Print the help of a command, the same as COMMAND --help");
    cmd->add_option("command", *words, "The command (and subcommand) to describe");
    cmd->callback([&app, words, &result] {
        CLI::App *target = &app;
        std::string name = app.get_name();
        for (const std::string &word : *words) {
            CLI::App *sub = nullptr;
            for (CLI::App *candidate : target->get_subcommands({}))
                if (candidate->get_name() == word && candidate->get_name() != "help")
                    sub = candidate;
            if (sub == nullptr) {
                std::cerr << "xamhost: unknown command '" << word
                          << "' (commands: " << command_names(*target) << ")\n";
                result = xamhost::kExitUsage;
                return;
            }
            name += " " + word;
            target = sub;
        }
        // Through the formatter: App::help would describe the subcommand
        // that was parsed, this one.
        std::cout << target->get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal);
        result = xamhost::kExitOk;
    });
}

int run(int argc, char **argv) {
    CLI::App app{"xamhost: load and drive the tgwhttp plug-in", "xamhost"};
    app.require_subcommand(1);
    app.set_version_flag("--version", version_text);
    app.footer(
        "Exit codes: 0 success, 1 the operation failed (also when its output cannot be "
        "written), 2 usage error.\n"
        "Every command takes --plugin PATH, --json, -v/--trace, --show-secrets; "
        "see xamhost help COMMAND.");
    int result = 0;
    for (const xamhost::AddCommand add : xamhost::kCommands)
        add(app, result);
    add_help_command(app, result);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        // Written without std::endl, whose flush would lose a write error's
        // reason before close_output reports it.
        std::cout << e.what() << "\n";
        return xamhost::kExitOk;
    } catch (const CLI::ParseError &e) {
        // A first word that names no command is said so plainly, rather than
        // as an argument CLI11 did not expect.
        const std::vector<std::string> rest = app.remaining();
        if (app.get_subcommands().empty() && !rest.empty() && !rest[0].empty() &&
            rest[0][0] != '-') {
            std::cerr << "xamhost: unknown command '" << rest[0]
                      << "' (commands: " << command_names(app) << "; see --help)\n";
            return xamhost::kExitUsage;
        }
        std::cerr << "xamhost: " << e.what() << " (see --help)\n";
        return xamhost::kExitUsage;
    }
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    xamhost::install_signal_handlers();
    return xamhost::close_output(run(argc, argv));
}
