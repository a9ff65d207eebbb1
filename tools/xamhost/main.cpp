// xamhost: a host program for tgwhttp.so. It loads the plug-in as a host does
// (dlopen, entry, attribute table) and drives it from the command line.
// Results go to stdout, diagnostics to stderr; exit 0 on success, 1 when the
// operation failed, 2 for usage errors.
#include <iostream>

#include <CLI/CLI.hpp>

#include "commands.h"

int main(int argc, char **argv) {
    CLI::App app{"xamhost: load and drive the tgwhttp plug-in"};
    app.require_subcommand(1);
    int result = 0;
    xamhost::add_plugin_command(app, result);
    xamhost::add_config_command(app, result);
    xamhost::add_get_command(app, result);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return 2;
    }
    return result;
}
