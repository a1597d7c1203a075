// One whole life of a module around a portal render: load, init, message 1, start, a shader
// node whose file-name parameter names a referenced scene, a render of a quad that exactly
// fills a square view with that shader in its luminance channel, the node destroyed, end and
// unload. Optionally with the k-th allocation of the module failing. Afterwards: what the
// picture must be, judged from what the host saw during the render, against what it is.
#pragma once

#include <cstdint>
#include <string>

namespace rh {
class Host;
}

namespace rh::module {
class Module;
class PluginRegistry;
}  // namespace rh::module

namespace rh::validate {

// What a portal pixel shows.
enum class Portal {
    None,    // no picture: no shader to render with, or the scene or its copy was refused
    Traced,  // the referenced scene, as a direct render of it shows it
    White,   // the shader had no referenced document
    Black,   // a referenced document but no captured render
};
const char* PortalName(Portal portal);

struct LifecycleOptions {
    std::string module;     // the module file
    std::string reference;  // the referenced scene file; empty: none
    uint64_t fail_nth = 0;  // the module's n-th allocation fails; 0: none does
    int32_t size = 8;       // the square picture, in pixels
    int32_t threads = 2;    // workers of the main render
};

struct LifecycleReport {
    bool ok = false;                 // every check held
    std::string detail;              // the first failed check, else a summary
    uint64_t allocations = 0;        // requests the module made, failed ones included
    Portal expected = Portal::None;  // from what the host saw
    Portal seen = Portal::None;      // from the picture
    int32_t shader_id = 0;           // the shader rendered with, 0 when the module has none
};

// Unloads whatever `host` has loaded first, and resets what it observed.
LifecycleReport RunPortalLifecycle(Host& host, const LifecycleOptions& options);

// The first shader of the module that has a file-name parameter, and that parameter's id;
// false when there is none. Needs the module started.
bool FindPortalShader(const module::PluginRegistry& plugins, const module::Module& owner, int32_t& shader_id,
                      int32_t& filename_param);

// A small scene with a camera, a light and two objects, meant to be referenced.
std::string ReferenceSceneText();

// A main scene: a camera at (0, 0, -1) looking at a 1 x 1 quad that fills its square view,
// whose material's luminance is shader `shader_id` with `filename_param` set to `reference`.
std::string PortalSceneText(int32_t shader_id, int32_t filename_param, const std::string& reference, int32_t size,
                            int32_t threads);

}  // namespace rh::validate
