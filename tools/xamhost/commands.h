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

}  // namespace xamhost

#endif
