// renderhost: the stand-in host's command line. Each subcommand lives in its own file.
#include <cstdlib>

#include "cli/commands.h"

namespace rh::cli {

// Commands whose files may not be part of this build yet: null when absent.
__attribute__((weak)) void AddInfoCommand(CLI::App& app);
__attribute__((weak)) void AddRenderCommand(CLI::App& app);
__attribute__((weak)) void AddValidateCommand(CLI::App& app);

std::string DefaultPluginDir() {
    const char* env = std::getenv("RENDERHOST_PLUGINS");
    if (env && *env) return env;
    return VORN_DEFAULT_PLUGIN_DIR;
}

}  // namespace rh::cli

int main(int argc, char** argv) {
    CLI::App app{"renderhost: a headless host that loads plug-in modules, renders scenes and checks modules"};
    app.require_subcommand(1);
    rh::cli::AddListCommand(app);
    if (rh::cli::AddInfoCommand) rh::cli::AddInfoCommand(app);
    if (rh::cli::AddRenderCommand) rh::cli::AddRenderCommand(app);
    if (rh::cli::AddValidateCommand) rh::cli::AddValidateCommand(app);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
