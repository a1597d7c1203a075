// Sets the projection of a prepared vornshader instance of the built module (what InitRender
// read from the referenced camera and the shader's frame size), so that Output can be driven
// with any projection. Reading the state is support/shader_probe.h's.
#pragma once

namespace rh::test {

struct Projection {
    double zoom;
    double film_offset_x;
    double film_offset_y;
    double frame_width;
    double frame_height;
};

// `instance` is PluginNode::instance() of a shader node; only between InitRender and
// FreeRender, from the set-up thread, while no sample is evaluated.
void SetShaderProjection(void* instance, const Projection& projection);

}  // namespace rh::test
