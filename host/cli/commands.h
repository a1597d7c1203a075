// The subcommands of renderhost, one file each. A command adds itself to the app with its
// options and a callback; a callback that fails prints why and throws CLI::RuntimeError(code).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace rh::cli {

void AddListCommand(CLI::App& app);
void AddInfoCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddValidateCommand(CLI::App& app);

// The plug-in folder: RENDERHOST_PLUGINS when set, else the one of this build.
std::string DefaultPluginDir();

}  // namespace rh::cli
