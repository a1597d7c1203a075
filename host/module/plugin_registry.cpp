#include "module/plugin_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rh::module {

const char* PluginTypeName(int32_t type) {
    switch (type) {
        case kPluginShader: return "shader";
        case kPluginVideoPost: return "video post";
        case kPluginLibrary: return "library";
    }
    return "unknown";
}

namespace {

// The entry table of a registration, copied into `out`: the slots the module's table holds,
// which must reach at least those of HOST_API_MIN_VERSION (`oldest` bytes), and null (the
// host's default) for every slot of a later revision that it is too short to hold.
template <class Record, class Entries>
std::string CopyTyped(const void* record, int32_t record_size, size_t oldest, const char* record_name,
                      const char* entries_name, Entries& out) {
    if (record_size < 0 || size_t(record_size) != sizeof(Record))
        return "record size " + std::to_string(record_size) + " is not the " + std::to_string(sizeof(Record)) +
               " bytes of " + record_name;
    const auto* r = static_cast<const Record*>(record);
    if (!r->allocator) return "no allocator";
    if (!r->entries) return "no entry table";
    const int32_t size = r->entries->size;
    if (size < 0 || size_t(size) < oldest)
        return "entry table of " + std::to_string(size) + " bytes is shorter than the " + std::to_string(oldest) +
               " of " + entries_name + " in revision " + std::to_string(HOST_API_MIN_VERSION);
    if (r->entries->node.size < 0 || size_t(r->entries->node.size) < sizeof(HNodeEntries))
        return "node entry table of " + std::to_string(r->entries->node.size) + " bytes is shorter than the " +
               std::to_string(sizeof(HNodeEntries)) + " of HNodeEntries";
    out = Entries{};
    std::memcpy(&out, r->entries, std::min(size_t(size), sizeof(Entries)));
    out.size = int32_t(sizeof(Entries));
    return {};
}

}  // namespace

PluginRegistry::PluginRegistry(HandleRegistry& handles, const HDescriptionLibrary* description_library)
    : handles_(handles) {
    auto lib = std::make_unique<HPlugin>(handles_);
    lib->type = kPluginLibrary;
    lib->id = kDescriptionLibrary;
    lib->name = "Description library";
    lib->info = kPluginFlagHide;
    lib->library = description_library;
    plugins_.push_back(std::move(lib));
}

bool PluginRegistry::Refuse(int32_t id, const std::string& reason) {
    std::string line = "plug-in " + std::to_string(id) + " not registered: " + reason;
    std::fprintf(stderr, "renderhost: %s\n", line.c_str());
    refusals_.push_back(std::move(line));
    return false;
}

std::string PluginRegistry::CopyRecord(int32_t type, const void* record, int32_t record_size, HPlugin& p) const {
    if (!record) return "no record";
    if (type == kPluginShader)
        return CopyTyped<HShaderPlugin>(record, record_size, HSHADERENTRIES_SIZE_13000, "HShaderPlugin",
                                        "HShaderEntries", p.shader_entries);
    return CopyTyped<HVideoPostPlugin>(record, record_size, HVIDEOPOSTENTRIES_SIZE_13000, "HVideoPostPlugin",
                                       "HVideoPostEntries", p.videopost_entries);
}

bool PluginRegistry::Register(int32_t api_version, int32_t type, int32_t id, const std::string& name,
                              const void* record, int32_t record_size, const Module* owner) {
    std::lock_guard lock(mutex_);
    if (api_version < HOST_API_MIN_VERSION || api_version > HOST_API_VERSION)
        return Refuse(id, "API version " + std::to_string(api_version) + " is outside the revisions " +
                              std::to_string(HOST_API_MIN_VERSION) + " to " + std::to_string(HOST_API_VERSION) +
                              " this host accepts");
    if (type == kPluginLibrary) return Refuse(id, "library plug-ins belong to the host");
    if (type != kPluginShader && type != kPluginVideoPost)
        return Refuse(id, "type " + std::to_string(type) + " is neither a shader (1) nor a video post (8)");
    if (id <= 0) return Refuse(id, "the id is not positive");
    for (const auto& p : plugins_)
        if (p->id == id) return Refuse(id, "the id is taken by '" + p->name + "'");
    if (name.empty()) return Refuse(id, "the name is empty");
    auto p = std::make_unique<HPlugin>(handles_);
    std::string fault = CopyRecord(type, record, record_size, *p);
    if (!fault.empty()) return Refuse(id, fault);

    p->type = type;
    p->id = id;
    p->api_version = api_version;
    p->name = name;
    p->owner = owner;
    if (type == kPluginShader) {
        const auto& r = *static_cast<const HShaderPlugin*>(record);
        p->info = r.info;
        p->disk_level = r.disk_level;
        p->allocator = r.allocator;
        p->shader = &p->shader_entries;
    } else {
        const auto& r = *static_cast<const HVideoPostPlugin*>(record);
        p->info = r.info;
        p->disk_level = r.disk_level;
        p->priority = r.priority;
        p->allocator = r.allocator;
        p->videopost = &p->videopost_entries;
    }
    auto bound = bound_.find(id);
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
    return plugin.type == kPluginLibrary ? plugin.library : nullptr;
}

bool PluginRegistry::RegisterDescription(int32_t id, const std::string& name, const HResource& res) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<const Description> d = res.FindDescription(name);
    if (!d) {
        std::fprintf(stderr, "renderhost: no description '%s' in the resources of %s\n", name.c_str(), res.dir.c_str());
        return false;
    }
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
