#include "module/plugin_node.h"

#include "module/module.h"

namespace rh::module {

namespace {

const HNodeEntries* NodeEntries(const HPlugin& p) {
    if (p.shader) return &p.shader->node;
    if (p.videopost) return &p.videopost->node;
    return nullptr;
}

}  // namespace

PluginNode::PluginNode(HandleRegistry& handles, const HPlugin& plugin, void* instance, NodeKind kind)
    : HNode(handles, kind, plugin.id), plugin_(&plugin), instance_(instance) {
    if (plugin.owner) plugin.owner->live_nodes_.fetch_add(1, std::memory_order_acq_rel);
}

std::unique_ptr<PluginNode> PluginNode::Create(HandleRegistry& handles, const HPlugin& plugin) {
    if (!plugin.allocator || !NodeEntries(plugin)) return nullptr;
    void* instance = plugin.allocator();
    if (!instance) return nullptr;
    NodeKind kind = plugin.type == kPluginVideoPost ? NodeKind::VideoPost : NodeKind::Shader;
    std::unique_ptr<PluginNode> node(new PluginNode(handles, plugin, instance, kind));
    // A new node's values are what the plug-in's Init writes; the description's defaults are
    // for showing and resetting parameters, not for filling new nodes behind the plug-in's back.
    const HNodeEntries* entries = NodeEntries(plugin);
    if (entries->init) entries->init(instance, node.get());
    return node;
}

PluginNode::~PluginNode() {
    const HNodeEntries* entries = NodeEntries(*plugin_);
    if (entries && entries->free) entries->free(instance_);
    // Only now, past its last call into the module, may the module go.
    if (plugin_->owner) plugin_->owner->live_nodes_.fetch_sub(1, std::memory_order_acq_rel);
}

std::unique_ptr<PluginNode> PluginNode::Clone() const {
    auto copy = Create(handles(), *plugin_);
    if (!copy) return nullptr;
    copy->data.data = data.data;
    HCopyToEntry copy_to = plugin_->shader ? plugin_->shader->copy_to : plugin_->videopost->copy_to;
    if (copy_to && !copy_to(instance_, const_cast<PluginNode*>(this), copy->instance_, copy.get())) return nullptr;
    return copy;
}

bool PluginNode::SetParameter(const DescId& id, const Value& value) {
    if (id.depth < 1) return false;
    Value v = value;
    if (plugin_->description) {
        if (const Parameter* p = plugin_->description->FindById(id.level[0].id))
            if (!ApplyBounds(*p, v)) return false;
    }
    data.data.Set(id.level[0].id, std::move(v));
    return true;
}

bool PluginNode::Message(int32_t type, void* msg) {
    const HNodeEntries* e = NodeEntries(*plugin_);
    return e && e->message ? e->message(instance_, this, type, msg) != 0 : true;
}

bool PluginNode::GetDEnabling(const DescId& id, const HGeData* value, int32_t flags) {
    const HNodeEntries* e = NodeEntries(*plugin_);
    return e && e->get_d_enabling ? e->get_d_enabling(instance_, this, &id, value, flags, nullptr) != 0 : true;
}

int32_t PluginNode::GetRenderInfo() {
    auto s = plugin_->shader;
    return s && s->get_render_info ? s->get_render_info(instance_, this) : 0;
}

int32_t PluginNode::InitRender(const InitRenderStruct& irs) {
    auto s = plugin_->shader;
    return s && s->init_render ? s->init_render(instance_, this, &irs) : kInitRenderOk;
}

void PluginNode::FreeRender() {
    auto s = plugin_->shader;
    if (s && s->free_render) s->free_render(instance_, this);
}

Vec3 PluginNode::Output(const ChannelData& cd) {
    Vec3 out{0, 0, 0};
    auto s = plugin_->shader;
    if (s && s->output) s->output(instance_, this, &cd, &out);
    return out;
}

int32_t PluginNode::Execute(VideoPostStruct& vps) {
    auto v = plugin_->videopost;
    return v && v->execute ? v->execute(instance_, this, &vps) : kVideoPostOk;
}

}  // namespace rh::module
