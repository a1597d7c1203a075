// Reads scene files (JSON, see docs/scene-format.md) into documents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "module/plugin.h"
#include "module/plugin_registry.h"
#include "scene/limits.h"
#include "scene/scene.h"

namespace rh::scene {

// What a load reads of a scene file: its objects, its materials, or both.
constexpr int32_t kLoadObjects = 1;
constexpr int32_t kLoadMaterials = 2;

struct LoadOptions {
    // kLoad* bits: without kLoadObjects no objects are loaded; without kLoadMaterials no
    // materials are, and objects reference none.
    int32_t filter = kLoadObjects | kLoadMaterials;
    // How shader plug-ins named in the file are found; empty: every plug-in is unknown.
    std::function<const HPlugin*(int32_t id)> plugin_by_id;
    std::function<const HPlugin*(const std::string& name)> plugin_by_name;

    // Shader plug-ins found among those registered in `plugins`, which must outlive the load.
    static LoadOptions Registered(const module::PluginRegistry& plugins,
                                  int32_t filter = kLoadObjects | kLoadMaterials);
};

// The document of the scene file at `path`, or null with "<file>: <place>: <fault>" in *error.
// Objects hold their stored values: animation is applied by the first ExecutePasses.
// Its nodes live among `handles`.
std::unique_ptr<Document> LoadScene(HandleRegistry& handles, const std::string& path, const LoadOptions& options,
                                    std::string* error);

// The same from text already read; `path` names it in messages and anchors relative mesh paths.
std::unique_ptr<Document> LoadSceneText(HandleRegistry& handles, const std::string& text, const std::string& path,
                                        const LoadOptions& options, std::string* error);

}  // namespace rh::scene
