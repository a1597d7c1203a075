// renderhost: the stand-in host's command line. Each subcommand lives in its own file.
#include <cstdlib>

#include "cli/commands.h"

namespace rh::cli {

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
    rh::cli::AddInfoCommand(app);
    rh::cli::AddRenderCommand(app);
#ifndef _WIN32
    rh::cli::AddValidateCommand(app);  // its cases run in forked children
#endif
    CLI11_PARSE(app, argc, argv);
    return 0;
}
