// A registered plug-in, as the host keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "c4d_host.h"
#include "core/handles.h"
#include "module/description.h"

namespace rh::module {
class Module;
}

struct HPlugin : rh::Tracked {
    explicit HPlugin(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::Plugin) {}

    int32_t type = 0;  // PLUGINTYPE_*
    int32_t id = 0;
    int32_t api_version = 0;  // the revision the module registered it with
    std::string name;
    int32_t info = 0;
    int32_t disk_level = 0;
    int32_t priority = 0;
    void* (*allocator)(void) = nullptr;
    const HShaderEntries* shader = nullptr;        // PLUGINTYPE_SHADER: &shader_entries
    const HVideoPostEntries* videopost = nullptr;  // PLUGINTYPE_VIDEOPOST: &videopost_entries
    // The module's entry tables as this revision lays them out, whatever revision it was built
    // for: slots it does not have are null.
    HShaderEntries shader_entries{};
    HVideoPostEntries videopost_entries{};
    const void* library = nullptr;  // PLUGINTYPE_LIBRARY: its table
    const rh::module::Description* description = nullptr;
    const rh::module::Module* owner = nullptr;  // null for the host's own plug-ins

    bool hidden() const { return (info & PLUGINFLAG_HIDE) != 0; }
};
