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

}  // namespace rh::cli
