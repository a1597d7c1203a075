#include "host/scene_stub_plugin.h"

#include <atomic>
#include <cstdlib>

#include "core/node.h"

namespace rh::test {

namespace {

std::atomic<int> g_live{0};
std::atomic<int> g_fail_next{0};

void* Allocate() {
    if (g_fail_next > 0) {
        --g_fail_next;
        return nullptr;
    }
    ++g_live;
    return std::calloc(1, 16);
}

void Free(void* data) {
    --g_live;
    std::free(data);
}

HBool Init(void*, HNode* node) {
    node->data.data.SetReal(1002, 100.0);
    node->data.data.SetBool(1004, true);
    return 1;
}

}  // namespace

StubShaderPlugin::StubShaderPlugin() {
    entries.size = sizeof entries;
    entries.node.size = sizeof entries.node;
    entries.node.free = Free;
    entries.node.init = Init;
    plugin.type = module::kPluginShader;
    plugin.id = 1028957;
    plugin.name = "Vorn Shader";
    plugin.allocator = Allocate;
    plugin.shader = &entries;
    description.name = "Xvornshader";
    module::Parameter file;
    file.id = 1000, file.symbol = "SCENE_FILE", file.dtype = module::kDtypeFilename;
    module::Parameter width;
    width.id = 1002, width.symbol = "FRAME_WIDTH", width.dtype = module::kDtypeReal, width.min = 1.0;
    module::Parameter follow;
    follow.id = 1004, follow.symbol = "FOLLOW_RENDER_TIME", follow.dtype = module::kDtypeBool;
    module::Parameter fixed;
    fixed.id = 1005, fixed.symbol = "FIXED_TIME", fixed.dtype = module::kDtypeTime;
    description.params = {file, width, follow, fixed};
    plugin.description = &description;

    vp_entries.size = sizeof vp_entries;
    vp_entries.node.size = sizeof vp_entries.node;
    vp_entries.node.free = Free;
    video_post.type = module::kPluginVideoPost;
    video_post.id = 1028958;
    video_post.name = "Vorn Video Post";
    video_post.allocator = Allocate;
    video_post.videopost = &vp_entries;
}

int StubShaderPlugin::live_instances() { return g_live; }
void StubShaderPlugin::FailNextAllocations(int n) { g_fail_next = n; }

}  // namespace rh::test
