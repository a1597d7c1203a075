// A shader plug-in that lives in the test program: enough of a plug-in for the scene loader
// to create, parameterise and clone nodes, and to count its live instances.
#pragma once

#include <memory>

#include "module/plugin.h"

namespace rh::test {

struct StubShaderPlugin {
    StubShaderPlugin();
    HandleRegistry handles;  // of the plug-ins, not of the nodes made from them
    HPlugin plugin{handles};
    module::Description description;
    HPlugin video_post{handles};  // a video post of id 1028958, for "not a shader"

    // What the stub's nodes do: instances counted, Init writes two parameters.
    static std::unique_ptr<module::PluginEntries> Entries();
    static void* Allocate();
    static int live_instances();
    // The next `n` allocations answer null.
    static void FailNextAllocations(int n);
};

}  // namespace rh::test
