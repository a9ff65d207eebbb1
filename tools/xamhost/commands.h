// The subcommands of xamhost; each registers itself on the application and
// stores its exit status (0 done, 1 failed) into result when it runs.
#ifndef TGW_XAMHOST_COMMANDS_H
#define TGW_XAMHOST_COMMANDS_H

namespace CLI {
class App;
}

namespace xamhost {

void add_plugin_command(CLI::App &app, int &result);
void add_config_command(CLI::App &app, int &result);
void add_get_command(CLI::App &app, int &result);

}  // namespace xamhost

#endif
