// A node backed by a plug-in instance: a shader or a video post. Every call into the module
// goes through the plug-in's entries (module/plugin_entries.h), exactly as at run time.
#pragma once

#include <memory>

#include "core/node.h"
#include "module/plugin.h"
#include "module/plugin_records.h"

namespace rh::module {

class PluginNode : public HNode {
public:
    // Allocates the instance through the plug-in's allocator and calls Init. Null when the
    // plug-in has no allocator or no entries, or the allocator returns null.
    static std::unique_ptr<PluginNode> Create(HandleRegistry& handles, const HPlugin& plugin);
    ~PluginNode() override;  // the module's deleting destructor

    // A new node of the same plug-in with a copy of this one's parameters and of what the
    // plug-in's copy_to copies; null when no instance is made or copy_to refuses.
    std::unique_ptr<PluginNode> Clone() const;

    bool SetParameter(const DescId& id, const Value& value) override;  // bounded by the description

    const HPlugin& plugin() const { return *plugin_; }
    void* instance() const { return instance_; }

    // NodeData
    bool Message(int32_t type, void* data);
    bool GetDEnabling(const DescId& id, const HGeData* value, int32_t flags);
    // ShaderData
    int32_t GetRenderInfo();
    int32_t InitRender(const InitRenderStruct& irs);
    void FreeRender();
    Vec3 Output(const ChannelData& cd);
    // VideoPostData
    int32_t Execute(VideoPostStruct& vps);

private:
    PluginNode(HandleRegistry& handles, const HPlugin& plugin, void* instance, NodeKind kind);
    const HPlugin* plugin_;
    const PluginEntries& entries_;  // the plug-in's, kept at hand: Output runs on every sample
    void* instance_;
};

}  // namespace rh::module
