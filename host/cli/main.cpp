// renderhost: the stand-in host's command line. Each subcommand lives in its own file.
#include <cstdlib>

#include "cli/commands.h"
#include "table/host.h"

namespace rh::cli {

std::string DefaultPluginDir() {
    const char* env = std::getenv("RENDERHOST_PLUGINS");
    if (env && *env) return env;
    return VORN_DEFAULT_PLUGIN_DIR;
}

}  // namespace rh::cli

int main(int argc, char** argv) {
    rh::Host host;  // modules still loaded when main returns are ended and unloaded with it
    CLI::App app{"renderhost: a headless host that loads plug-in modules, renders scenes and checks modules"};
    app.require_subcommand(1);
    rh::cli::AddListCommand(app, host);
    rh::cli::AddInfoCommand(app, host);
    rh::cli::AddRenderCommand(app, host);
#ifndef _WIN32
    rh::cli::AddValidateCommand(app, host);  // its cases run in forked children
#endif
    CLI11_PARSE(app, argc, argv);
    return 0;
}
