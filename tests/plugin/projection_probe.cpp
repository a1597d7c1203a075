// Writes the module's own state record: the layout comes from its header, and the test and
// the module are built by one compiler with one set of flags.
#include "plugin/projection_probe.h"

#include "../../plugins/vornshader/vornShader.h"

namespace rh::test {

void SetShaderProjection(void* instance, const Projection& projection) {
    auto& shader = *static_cast<VornShaderData*>(static_cast<NodeData*>(instance));
    shader.zoom = projection.zoom;
    shader.filmOffsetX = projection.film_offset_x;
    shader.filmOffsetY = projection.film_offset_y;
    shader.frameWidth = projection.frame_width;
    shader.frameHeight = projection.frame_height;
}

}  // namespace rh::test
