// What the host calls on a plug-in's instance: the operations of every node, a shader's and a
// video post's, in the host's own terms. A plug-in keeps one; table/ makes them over the entry
// tables a module registers, and the host's own test plug-ins derive from it directly.
//
// Each body here is the host's default: what a plug-in gets for an operation it does not
// provide (a null slot, or one past the end of an older module's table).
#pragma once

#include <cstdint>

#include "core/desc_id.h"
#include "core/node.h"
#include "core/objects.h"
#include "core/vecmath.h"
#include "module/plugin_records.h"

namespace rh::module {

class PluginEntries {
public:
    virtual ~PluginEntries() = default;

    // Every node. `data` is the instance the plug-in's allocator made, `node` the node it backs.
    // Destroys the instance; without it the instance is left alone.
    virtual void Free(void* /*data*/) const {}
    // A new node: the plug-in writes its default parameters.
    virtual void Init(void* /*data*/, HNode* /*node*/) const {}
    virtual bool Message(void* /*data*/, HNode* /*node*/, int32_t /*type*/, void* /*msg*/) const { return true; }
    // Whether the parameter is shown enabled.
    virtual bool GetDEnabling(void* /*data*/, HNode* /*node*/, const DescId& /*id*/, const HGeData* /*value*/,
                              int32_t /*flags*/) const {
        return true;
    }
    // Copies what the instance keeps beyond its node's parameters into `dest_data` when the
    // node is cloned; false fails the clone. By default the parameters alone are copied.
    virtual bool CopyTo(void* /*data*/, HNode* /*node*/, void* /*dest_data*/, HNode* /*dest*/) const { return true; }

    // Shaders.
    virtual int32_t GetRenderInfo(void* /*data*/, HNode* /*shader*/) const { return 0; }
    virtual int32_t InitRender(void* /*data*/, HNode* /*shader*/, const InitRenderStruct& /*irs*/) const {
        return kInitRenderOk;
    }
    virtual void FreeRender(void* /*data*/, HNode* /*shader*/) const {}
    // The colour of one sample. [any-thread, one per VolumeData]
    virtual Vec3 Output(void* /*data*/, HNode* /*shader*/, const ChannelData& /*cd*/) const { return {0, 0, 0}; }

    // Video posts: one phase of a render opens or closes.
    virtual int32_t Execute(void* /*data*/, HNode* /*vp*/, VideoPostStruct& /*vps*/) const { return kVideoPostOk; }
};

}  // namespace rh::module
