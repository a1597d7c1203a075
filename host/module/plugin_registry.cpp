/*
 * Keeps the registered plug-ins behind one mutex: it checks each module registration's type, id
 * and name, logs refusals, and binds resource descriptions to plug-in ids whether the plug-in
 * registers before or after the binding. Plug-ins of an unloaded module leave the list but stay
 * allocated in retired_, and every description ever bound stays alive in ever_bound_, so raw
 * pointers handed out earlier stay readable. Public methods take the lock and call the Locked
 * variants, so Register can check and insert under a single lock.
 */
#include "module/plugin_registry.h"

#include <algorithm>
#include <cstdio>

namespace rh::module {

const char* PluginTypeName(int32_t type) {
    switch (type) {
        case kPluginShader: return "shader";
        case kPluginVideoPost: return "video post";
        case kPluginLibrary: return "library";
    }
    return "unknown";
}

PluginRegistry::PluginRegistry(HandleRegistry& handles, const void* description_library) : handles_(handles) {
    // Pushed directly rather than through Register, because the check refuses library plug-ins;
    // from here on the kDescriptionLibrary id counts as taken in every check.
    auto lib = std::make_unique<HPlugin>(handles_);
    lib->type = kPluginLibrary;
    lib->id = kDescriptionLibrary;
    lib->name = "Description library";
    lib->info = kPluginFlagHide;
    lib->library = description_library;
    plugins_.push_back(std::move(lib));
}

bool PluginRegistry::Refuse(int32_t id, const std::string& reason) {
    std::lock_guard lock(mutex_);
    return RefuseLocked(id, reason);
}

bool PluginRegistry::RefuseLocked(int32_t id, const std::string& reason) {
    std::string line = "plug-in " + std::to_string(id) + " not registered: " + reason;
    std::fprintf(stderr, "renderhost: %s\n", line.c_str());
    // Answers false so a registration path can end with return Refuse(...).
    refusals_.push_back(std::move(line));
    return false;
}

std::string PluginRegistry::Check(int32_t type, int32_t id, const std::string& name) const {
    std::lock_guard lock(mutex_);
    return CheckLocked(type, id, name);
}

std::string PluginRegistry::CheckLocked(int32_t type, int32_t id, const std::string& name) const {
    // The checks run in this order and only the first fault is reported: type 17 with id 0 gets
    // the library answer, not the id answer. Retired plug-ins are not in plugins_, so their ids
    // can be taken again.
    if (type == kPluginLibrary) return "library plug-ins belong to the host";
    if (type != kPluginShader && type != kPluginVideoPost)
        return "type " + std::to_string(type) + " is neither a shader (1) nor a video post (8)";
    if (id <= 0) return "the id is not positive";
    for (const auto& p : plugins_)
        if (p->id == id) return "the id is taken by '" + p->name + "'";
    if (name.empty()) return "the name is empty";
    return {};
}

bool PluginRegistry::Register(std::unique_ptr<HPlugin> p) {
    std::lock_guard lock(mutex_);
    // Checked again under the lock: nothing may have taken the id since.
    const std::string fault = CheckLocked(p->type, p->id, p->name);
    if (!fault.empty()) return RefuseLocked(p->id, fault);
    // A description that was bound before the plug-in registered is attached now.
    auto bound = bound_.find(p->id);
    if (bound != bound_.end()) p->description = bound->second.get();
    plugins_.push_back(std::move(p));
    return true;
}

const HPlugin* PluginRegistry::Find(int32_t id, int32_t type) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugins_)
        if (p->id == id && p->type == type) return p.get();
    return nullptr;
}

const HPlugin* PluginRegistry::FindByName(const std::string& name, int32_t type) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : plugins_)
        if (p->name == name && (type == 0 || p->type == type)) return p.get();
    return nullptr;
}

std::vector<const HPlugin*> PluginRegistry::All() const {
    std::lock_guard lock(mutex_);
    std::vector<const HPlugin*> all;
    for (const auto& p : plugins_) all.push_back(p.get());
    return all;
}

const void* PluginRegistry::LibraryTable(const HPlugin& plugin) const {
    // Takes no lock: it reads only the record it is given.
    return plugin.type == kPluginLibrary ? plugin.library : nullptr;
}

bool PluginRegistry::RegisterDescription(int32_t id, const std::string& name, const HResource& res) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<const Description> d = res.FindDescription(name);
    if (!d) {
        std::fprintf(stderr, "renderhost: no description '%s' in the resources of %s\n", name.c_str(), res.dir.c_str());
        return false;
    }
    // Replaces any earlier binding for this id, while ever_bound_ keeps the replaced description
    // alive for plug-ins that still point at it. The id does not need to be registered yet.
    bound_[id] = d;
    ever_bound_.push_back(d);
    for (auto& p : plugins_)
        if (p->id == id) p->description = d.get();
    return true;
}

std::shared_ptr<const Description> PluginRegistry::BoundDescription(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = bound_.find(id);
    return it == bound_.end() ? nullptr : it->second;
}

void PluginRegistry::RemoveOwnedBy(const Module* owner) {
    std::lock_guard lock(mutex_);
    for (auto it = plugins_.begin(); it != plugins_.end();) {
        // A null owner matches nothing, so the host's own plug-ins are never removed. The binding
        // is erased so that a later plug-in with the same id starts unbound.
        if ((*it)->owner == owner && owner != nullptr) {
            bound_.erase((*it)->id);
            retired_.push_back(std::move(*it));
            it = plugins_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> PluginRegistry::Refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

void PluginRegistry::ClearRefusals() {
    std::lock_guard lock(mutex_);
    refusals_.clear();
}

}  // namespace rh::module
