/*
 * Names each NodeKind for messages and gives HNode parameter access keyed by the first level of a
 * DescId in its data container.
 */
#include "core/node.h"

namespace rh {

const char* NodeKindName(NodeKind kind) {
    switch (kind) {
        case NodeKind::Document: return "document";
        case NodeKind::Object: return "object";
        case NodeKind::Material: return "material";
        case NodeKind::Shader: return "shader";
        case NodeKind::RenderData: return "render settings";
        case NodeKind::VideoPost: return "video post";
        case NodeKind::BaseDraw: return "view";
    }
    return "?";
}

}  // namespace rh

// Only level[0] is used. Depth 0 or an absent id gives false and leaves `out` untouched.
bool HNode::GetParameter(const rh::DescId& id, rh::Value& out) const {
    if (id.depth < 1) return false;
    const rh::Value* v = data.data.Find(id.level[0].id);
    if (!v) return false;
    out = *v;
    return true;
}

// Stores under level[0] whether or not the id already exists.
bool HNode::SetParameter(const rh::DescId& id, const rh::Value& value) {
    if (id.depth < 1) return false;
    data.data.Set(id.level[0].id, value);
    return true;
}
