/*
 * Wraps a plug-in instance in a node and ties the owning module's live-node count to the node's
 * lifetime: the constructor counts the node, and the destructor frees the instance before
 * uncounting it. Create makes the instance and the node and lets the plug-in write its defaults,
 * Clone is built on Create, and the other methods hand the instance and this node to the plug-in's
 * entries.
 */
#include "module/plugin_node.h"

#include "module/module.h"

namespace rh::module {

PluginNode::PluginNode(HandleRegistry& handles, const HPlugin& plugin, void* instance, NodeKind kind)
    : HNode(handles, kind, plugin.id), plugin_(&plugin), entries_(*plugin.entries), instance_(instance) {
    // The host's own plug-ins have no owner and are not counted; for a module, this count is what
    // makes ModuleRegistry::Unload refuse.
    if (plugin.owner) plugin.owner->live_nodes_.fetch_add(1, std::memory_order_acq_rel);
}

std::unique_ptr<PluginNode> PluginNode::Create(HandleRegistry& handles, const HPlugin& plugin) {
    if (!plugin.allocator || !plugin.entries) return nullptr;
    void* instance = plugin.allocator();
    if (!instance) return nullptr;
    // Every type but a video post becomes a shader node.
    NodeKind kind = plugin.type == kPluginVideoPost ? NodeKind::VideoPost : NodeKind::Shader;
    std::unique_ptr<PluginNode> node(new PluginNode(handles, plugin, instance, kind));
    // A new node's values are what the plug-in's Init writes; the description's defaults are
    // for showing and resetting parameters, not for filling new nodes behind the plug-in's back.
    plugin.entries->Init(instance, node.get());
    return node;
}

PluginNode::~PluginNode() {
    // Free runs while the node is still counted, so the module cannot be unloaded while its code
    // is still freeing the instance.
    entries_.Free(instance_);
    // Only now, past its last call into the module, may the module go.
    if (plugin_->owner) plugin_->owner->live_nodes_.fetch_sub(1, std::memory_order_acq_rel);
}

std::unique_ptr<PluginNode> PluginNode::Clone() const {
    auto copy = Create(handles(), *plugin_);
    if (!copy) return nullptr;
    // The copy's values from its own Init are replaced by this node's parameters before CopyTo
    // adds the instance's own state; if CopyTo refuses, the copy is destroyed here, which frees
    // its instance.
    copy->data.data = data.data;
    if (!entries_.CopyTo(instance_, const_cast<PluginNode*>(this), copy->instance_, copy.get())) return nullptr;
    return copy;
}

bool PluginNode::SetParameter(const DescId& id, const Value& value) {
    // Only the first level's id is used; ApplyBounds checks the value only when the description
    // lists that id, and any other id is stored as given.
    if (id.depth < 1) return false;
    Value v = value;
    if (plugin_->description) {
        if (const Parameter* p = plugin_->description->FindById(id.level[0].id))
            if (!ApplyBounds(*p, v)) return false;
    }
    data.data.Set(id.level[0].id, std::move(v));
    return true;
}

bool PluginNode::Message(int32_t type, void* msg) { return entries_.Message(instance_, this, type, msg); }

bool PluginNode::GetDEnabling(const DescId& id, const HGeData* value, int32_t flags) {
    return entries_.GetDEnabling(instance_, this, id, value, flags);
}

int32_t PluginNode::GetRenderInfo() { return entries_.GetRenderInfo(instance_, this); }

int32_t PluginNode::InitRender(const InitRenderStruct& irs) { return entries_.InitRender(instance_, this, irs); }

void PluginNode::FreeRender() { entries_.FreeRender(instance_, this); }

Vec3 PluginNode::Output(const ChannelData& cd) { return entries_.Output(instance_, this, cd); }

int32_t PluginNode::Execute(VideoPostStruct& vps) { return entries_.Execute(instance_, this, vps); }

}  // namespace rh::module
