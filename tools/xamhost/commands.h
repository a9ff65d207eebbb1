// SPDX-License-Identifier: Apache-2.0
// The subcommands of xamhost; each registers itself on the application and
// stores its exit code (0, 1 or 2, see core.h) into result when it runs.
#ifndef TGW_XAMHOST_COMMANDS_H
#define TGW_XAMHOST_COMMANDS_H

namespace CLI {
class App;
}

namespace xamhost {

void add_plugin_command(CLI::App &app, int &result);
void add_config_command(CLI::App &app, int &result);
void add_get_command(CLI::App &app, int &result);
void add_info_command(CLI::App &app, int &result);
void add_stream_command(CLI::App &app, int &result);
void add_check_command(CLI::App &app, int &result);
void add_fields_command(CLI::App &app, int &result);
void add_schema_command(CLI::App &app, int &result);
void add_exists_command(CLI::App &app, int &result);
void add_signon_command(CLI::App &app, int &result);
void add_cred_command(CLI::App &app, int &result);

using AddCommand = void (*)(CLI::App &app, int &result);

// Every command, in the order --help and the unknown-command message list them.
inline constexpr AddCommand kCommands[] = {
    add_plugin_command, add_config_command, add_get_command,    add_info_command,
    add_stream_command, add_fields_command, add_schema_command, add_exists_command,
    add_check_command,  add_signon_command, add_cred_command,
};

}  // namespace xamhost

#endif
