// Reaches into a prepared vornshader instance of the built module: the camera InitRender took
// and the projection it read, so that Output can be driven with any camera and frame.
// Read the module's own header for the layout; the test and the module share one compiler.
#pragma once

#include "c4d_host.h"

namespace rh::test {

struct Projection {
    double zoom;
    double film_offset_x;
    double film_offset_y;
    double frame_width;
    double frame_height;
};

// The camera node of a prepared shader instance (PluginNode::instance()), or null.
HNode* ShaderCamera(void* instance);
void SetShaderProjection(void* instance, const Projection& projection);

}  // namespace rh::test
