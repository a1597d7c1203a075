/*
 * Casts an opaque instance pointer through NodeData down to the module's VornShaderData, then
 * either reads its camera as a host node or overwrites its five projection fields from a
 * Projection.
 */
#include "module/shader_probe.h"

#include "vornShader.h"

namespace rh::test {
namespace {

// The instance must point at the NodeData base of a VornShaderData, or the downcast is invalid.
VornShaderData& Shader(void* instance) { return *static_cast<VornShaderData*>(static_cast<NodeData*>(instance)); }

}  // namespace

HNode* ShaderCamera(void* instance) { return reinterpret_cast<HNode*>(Shader(instance).camera); }

void SetShaderProjection(void* instance, const Projection& projection) {
    VornShaderData& shader = Shader(instance);
    shader.zoom = projection.zoom;
    shader.filmOffsetX = projection.film_offset_x;
    shader.filmOffsetY = projection.film_offset_y;
    shader.frameWidth = projection.frame_width;
    shader.frameHeight = projection.frame_height;
}

}  // namespace rh::test
