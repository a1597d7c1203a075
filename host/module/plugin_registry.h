// The registered plug-ins, in registration order, and the descriptions bound to their ids.
// The host's own description library (kDescriptionLibrary, type 17) is registered from the
// start; modules may register shaders and video posts only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module/plugin.h"
#include "module/resources.h"

namespace rh::module {

// "shader", "video post", "library" or "unknown".
const char* PluginTypeName(int32_t type);

class PluginRegistry {
public:
    // The host's description library is registered with `description_library` as its table
    // (the table's own; this layer only hands it on).
    PluginRegistry(HandleRegistry& handles, const void* description_library);
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    // register_plugin's checks that are the registry's: a shader or a video post, of a positive
    // id no plug-in has, with a name. The fault, or empty. (table/plugin_entries checks the
    // revision and the record.)
    std::string Check(int32_t type, int32_t id, const std::string& name) const;
    // Registers a plug-in whose record was checked and whose entries are made; false when
    // refused (Check's faults).
    bool Register(std::unique_ptr<HPlugin> plugin);
    // A registration refused: the reason on stderr and in Refusals(). Answers false.
    bool Refuse(int32_t id, const std::string& reason);
    // Where plug-ins of this registry are among the handles.
    HandleRegistry& handles() const { return handles_; }

    // [any-thread]
    const HPlugin* Find(int32_t id, int32_t type) const;
    // The first plug-in of that name (and type, unless 0).
    const HPlugin* FindByName(const std::string& name, int32_t type = 0) const;
    std::vector<const HPlugin*> All() const;
    // The function table of a library plug-in, null for any other.
    const void* LibraryTable(const HPlugin& plugin) const;

    // Binds description `name` of `res` to plug-in `id`; false when refused or absent.
    bool RegisterDescription(int32_t id, const std::string& name, const HResource& res);
    std::shared_ptr<const Description> BoundDescription(int32_t id) const;

    // Drops the plug-ins of a module that is being unloaded. Their records stay allocated so
    // that a stale pointer never reads freed host memory.
    void RemoveOwnedBy(const Module* owner);

    // Why registrations were refused, in order.
    std::vector<std::string> Refusals() const;
    void ClearRefusals();

private:
    std::string CheckLocked(int32_t type, int32_t id, const std::string& name) const;  // under mutex_
    bool RefuseLocked(int32_t id, const std::string& reason);                          // under mutex_

    HandleRegistry& handles_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<HPlugin>> plugins_;
    std::vector<std::unique_ptr<HPlugin>> retired_;
    std::map<int32_t, std::shared_ptr<const Description>> bound_;
    std::vector<std::shared_ptr<const Description>> ever_bound_;  // plug-ins may still point at them
    std::vector<std::string> refusals_;
};

}  // namespace rh::module
