// The only test source that sees the module's own classes: it reads the fields, never calls
// into the instance.
#include "support/shader_probe.h"

#include "../../plugins/vornshader/vornShader.h"

namespace rh::test {

ShaderState ReadShaderState(const void* instance) {
    ShaderState s;
    if (!instance) return s;
    // The allocator hands out the NodeData base, which sits at the start of the instance.
    const auto* shader = static_cast<const VornShaderData*>(static_cast<const NodeData*>(instance));
    s.camera = shader->camera ? const_cast<BaseObject*>(shader->camera)->H() : nullptr;
    s.zoom = shader->zoom;
    s.film_offset_x = shader->filmOffsetX;
    s.film_offset_y = shader->filmOffsetY;
    s.frame_width = shader->frameWidth;
    s.frame_height = shader->frameHeight;
    s.ref_doc = shader->refDoc ? shader->refDoc->H() : nullptr;
    s.capture = shader->captureData;
    VolumeData* ready = shader->readyContext.load(std::memory_order_acquire);
    s.ready_context = ready ? ready->H() : nullptr;
    for (LONG i = 0; i < shader->contexts.GetCount(); ++i) s.contexts.push_back(shader->contexts[i].vd->H());
    s.has_render_thread = shader->renderThread != nullptr;
    if (shader->renderThread) s.render_thread = reinterpret_cast<HThread*>(shader->renderThread->Get());
    return s;
}

size_t VideoPostInstanceSize() { return sizeof(VornVideoPost); }
size_t RenderThreadSize() { return sizeof(MyThread); }

}  // namespace rh::test
