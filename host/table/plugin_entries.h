// A module's registration as the host takes it: register_plugin's checks of the revision and
// the record, and the entries the host calls, made over a copy of the module's entry tables in
// this revision's layout (docs/versioning.md).
#pragma once

#include <cstdint>
#include <string>

#include "c4d_host.h"
#include "module/plugin.h"
#include "module/plugin_registry.h"

namespace rh::table {

// Faults of register_plugin, or empty.
// The revision the module registers with: from HOST_API_MIN_VERSION to HOST_API_VERSION.
std::string CheckRevision(int32_t api_version);
// The record of a shader (kPluginShader) or a video post (any other type): of its revision's
// size, with an allocator and an entry table that reaches that of HOST_API_MIN_VERSION. Fills
// `plugin`'s allocator, flags, priority and entries.
std::string ReadRecord(int32_t type, const void* record, int32_t record_size, HPlugin& plugin);

// register_plugin on `plugins`: the revision, the registry's checks, the record; true when
// registered, false when refused (the registry keeps why).
bool RegisterPlugin(module::PluginRegistry& plugins, int32_t api_version, int32_t type, int32_t id,
                    const std::string& name, const void* record, int32_t record_size, const module::Module* owner);

// The operations of every node over a module's entry table of type `Slots` (which holds the
// node entries and copy_to): the slots the table holds, the host's defaults for the rest.
template <class Slots>
class ModuleNodeEntries : public module::PluginEntries {
public:
    explicit ModuleNodeEntries(const Slots& slots) : slots_(slots) {}
    // The copy the host calls, of this revision's layout.
    const Slots& slots() const { return slots_; }

    void Free(void* data) const override;
    void Init(void* data, HNode* node) const override;
    bool Message(void* data, HNode* node, int32_t type, void* msg) const override;
    bool GetDEnabling(void* data, HNode* node, const DescId& id, const HGeData* value, int32_t flags) const override;
    bool CopyTo(void* data, HNode* node, void* dest_data, HNode* dest) const override;

protected:
    const Slots slots_;
};

extern template class ModuleNodeEntries<HShaderEntries>;
extern template class ModuleNodeEntries<HVideoPostEntries>;

// A module's shader.
class ShaderEntries : public ModuleNodeEntries<HShaderEntries> {
public:
    using ModuleNodeEntries::ModuleNodeEntries;
    int32_t GetRenderInfo(void* data, HNode* shader) const override;
    int32_t InitRender(void* data, HNode* shader, const module::InitRenderStruct& irs) const override;
    void FreeRender(void* data, HNode* shader) const override;
    Vec3 Output(void* data, HNode* shader, const module::ChannelData& cd) const override;
};

// A module's video post.
class VideoPostEntries : public ModuleNodeEntries<HVideoPostEntries> {
public:
    using ModuleNodeEntries::ModuleNodeEntries;
    int32_t Execute(void* data, HNode* vp, module::VideoPostStruct& vps) const override;
};

}  // namespace rh::table
