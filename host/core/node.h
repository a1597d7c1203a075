// Base of every node the module can hold: documents, objects, materials, shaders, render
// settings, video posts and views. Each has its own parameter container.
#pragma once

#include <cstdint>

#include "core/desc_id.h"
#include "core/objects.h"

namespace rh {

enum class NodeKind { Document, Object, Material, Shader, RenderData, VideoPost, BaseDraw };

const char* NodeKindName(NodeKind kind);

}  // namespace rh

struct HNode : rh::Tracked {
    HNode(rh::HandleRegistry& handles, rh::NodeKind kind, int32_t type)
        : rh::Tracked(handles, rh::Kind::Node), node_kind(kind), type(type), data(handles) {}

    // Parameters default to the container; nodes with computed parameters override.
    virtual bool GetParameter(const rh::DescId& id, rh::Value& out) const;
    // False when refused (a plug-in node applies its description's bounds).
    virtual bool SetParameter(const rh::DescId& id, const rh::Value& value);

    rh::NodeKind node_kind;
    int32_t type;  // object type or plug-in id
    HContainer data;
    // The node that holds this one (the document of an object, the render settings of an
    // inserted video post, the material of a shader); null when free-standing. Only
    // free-standing documents and plug-in nodes may be freed through the function table.
    HNode* owner = nullptr;
};
