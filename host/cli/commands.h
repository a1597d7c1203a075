// The subcommands of renderhost, one file each. A command adds itself to the app with its
// options and a callback; a callback that fails prints why and throws CLI::RuntimeError(code).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace rh {
class Host;
}

namespace rh::cli {

void AddListCommand(CLI::App& app, Host& host);
void AddInfoCommand(CLI::App& app, Host& host);
void AddRenderCommand(CLI::App& app, Host& host);
void AddValidateCommand(CLI::App& app, Host& host);

// The plug-in folder: RENDERHOST_PLUGINS when set, else the one of this build.
std::string DefaultPluginDir();

// The help of --plugins, which says how far the host is kept safe from the modules it loads.
constexpr const char* kPluginsHelp =
    "plug-in folder, or one module file. Each module is first loaded and started in a child process "
    "(POSIX) and left out when it crashes or hangs there; a module that crashes later, in a render or "
    "at its end, still takes renderhost down";

}  // namespace rh::cli
