// Reads the state record of a shader instance that the built module created, so that tests can
// see what a render preparation left behind (referenced document, camera, capture, thread).
#pragma once

#include <cstddef>
#include <vector>

#include "c4d_host.h"

namespace rh::test {

struct ShaderState {
    HNode* camera = nullptr;
    double zoom = 0.0;
    double film_offset_x = 0.0;
    double film_offset_y = 0.0;
    double frame_width = 0.0;
    double frame_height = 0.0;
    HNode* ref_doc = nullptr;
    const void* capture = nullptr;
    HVolumeData* ready_context = nullptr;
    std::vector<HVolumeData*> contexts;  // index 0 first
    bool has_render_thread = false;
    HThread* render_thread = nullptr;  // the host side of the render thread

    // Nothing prepared: no referenced document, camera, capture or thread.
    bool Idle() const {
        return !camera && !ref_doc && !capture && !ready_context && contexts.empty() && !has_render_thread;
    }
};

// `instance` is what the shader plug-in's allocator returned (PluginNode::instance()). Read it
// only while the set-up thread is outside InitRender and FreeRender.
ShaderState ReadShaderState(const void* instance);

// Sizes of the module's blocks that a preparation allocates, to tell them apart in the
// allocator's registry.
size_t VideoPostInstanceSize();
size_t RenderThreadSize();

}  // namespace rh::test
