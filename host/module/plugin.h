// A registered plug-in, as the host keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/handles.h"
#include "module/description.h"
#include "module/plugin_entries.h"

namespace rh::module {

class Module;

// Plug-in types.
constexpr int32_t kPluginShader = 1;
constexpr int32_t kPluginVideoPost = 8;
constexpr int32_t kPluginLibrary = 17;
// A registration flag: the plug-in is not shown to users.
constexpr int32_t kPluginFlagHide = 0x20000000;
// The id of the host's description library.
constexpr int32_t kDescriptionLibrary = 1000467;

}  // namespace rh::module

struct HPlugin : rh::Tracked {
    explicit HPlugin(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::Plugin) {}

    int32_t type = 0;  // rh::module::kPlugin*
    int32_t id = 0;
    int32_t api_version = 0;  // the revision the module registered it with
    std::string name;
    int32_t info = 0;
    int32_t disk_level = 0;
    int32_t priority = 0;
    void* (*allocator)() = nullptr;  // a new instance, or null
    // Shaders and video posts: what the host calls on an instance.
    std::unique_ptr<const rh::module::PluginEntries> entries;
    const void* library = nullptr;  // kPluginLibrary: its function table
    const rh::module::Description* description = nullptr;
    const rh::module::Module* owner = nullptr;  // null for the host's own plug-ins

    bool hidden() const { return (info & rh::module::kPluginFlagHide) != 0; }
};
