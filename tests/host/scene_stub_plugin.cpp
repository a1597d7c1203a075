/*
 * Both stub plug-ins, the shader and the video post, share one allocator and the same entry type.
 * Every instance of either is counted in g_live, which rises in Allocate and falls in Free.
 * g_fail_next makes a set number of allocations return null. Init writes 100 to parameter 1002 and
 * true to 1004 on each new node.
 */
#include "host/scene_stub_plugin.h"

#include <atomic>
#include <cstdlib>

#include "core/node.h"

namespace rh::test {

namespace {

// Counters are process-wide, so they are shared across all tests and both plug-ins.
std::atomic<int> g_live{0};
std::atomic<int> g_fail_next{0};

struct StubEntries : module::PluginEntries {
    void Free(void* data) const override {
        --g_live;
        std::free(data);
    }
    void Init(void*, HNode* node) const override {
        node->data.data.SetReal(1002, 100.0);
        node->data.data.SetBool(1004, true);
    }
};

}  // namespace

std::unique_ptr<module::PluginEntries> StubShaderPlugin::Entries() { return std::make_unique<StubEntries>(); }

void* StubShaderPlugin::Allocate() {
    // A refused allocation is not counted as live, so no Free is expected for it.
    if (g_fail_next > 0) {
        --g_fail_next;
        return nullptr;
    }
    ++g_live;
    // Sixteen zeroed bytes; the stub never reads them.
    return std::calloc(1, 16);
}

StubShaderPlugin::StubShaderPlugin() {
    plugin.type = module::kPluginShader;
    plugin.id = 1028957;
    plugin.name = "Vorn Shader";
    plugin.allocator = Allocate;
    plugin.entries = Entries();
    description.name = "Xvornshader";
    module::Parameter file;
    file.id = 1000, file.symbol = "SCENE_FILE", file.dtype = module::kDtypeFilename;
    module::Parameter width;
    width.id = 1002, width.symbol = "FRAME_WIDTH", width.dtype = module::kDtypeReal, width.min = 1.0;
    module::Parameter follow;
    follow.id = 1004, follow.symbol = "FOLLOW_RENDER_TIME", follow.dtype = module::kDtypeBool;
    module::Parameter fixed;
    fixed.id = 1005, fixed.symbol = "FIXED_TIME", fixed.dtype = module::kDtypeTime;
    // Only the shader plug-in gets this description; video_post has none.
    description.params = {file, width, follow, fixed};
    plugin.description = &description;

    video_post.type = module::kPluginVideoPost;
    video_post.id = 1028958;
    video_post.name = "Vorn Video Post";
    video_post.allocator = Allocate;
    video_post.entries = Entries();
}

int StubShaderPlugin::live_instances() { return g_live; }
void StubShaderPlugin::FailNextAllocations(int n) { g_fail_next = n; }

}  // namespace rh::test
