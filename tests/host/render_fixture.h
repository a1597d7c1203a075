// Helpers of the renderer tests: scenes built in code, and a shader and a video post that live
// in the test program and call back into the test through hooks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/handles.h"
#include "core/thread_log.h"
#include "module/plugin_node.h"
#include "render/bitmap.h"
#include "render/intersect/intersector.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "scene/scene.h"

namespace rh::test {

// What a render test keeps of a host: the handles its nodes live among, and the statistics
// and the log of threads its renders report to.
class RenderHost {
public:
    HandleRegistry& handles() { return handles_; }
    render::RenderStats& stats() { return stats_; }
    core::ThreadLog& threads() { return threads_; }
    int32_t Render(const render::RenderRequest& request) { return render::RenderDocument(request, stats_); }

private:
    HandleRegistry handles_;  // first made, last gone
    render::RenderStats stats_;
    core::ThreadLog threads_;
};

// What the test plug-ins do; reset before every test.
struct RenderHooks {
    std::function<Vec3(const module::ChannelData&)> output;
    std::function<int32_t(const module::InitRenderStruct&)> init_render;
    std::function<void()> free_render;
    std::function<int32_t(module::VideoPostStruct&)> execute;

    std::mutex mutex;
    std::vector<std::string> log;  // "open 5", "close 5", "init", "free", "output"
    void Log(const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return log;
    }
};

RenderHooks& Hooks();

// A shader (id 990001) and a video post (id 990002) whose operations go to Hooks(). They live
// in the test program, registered with no host, among handles of their own.
struct TestPlugins {
    TestPlugins();
    HandleRegistry handles;
    HPlugin shader{handles};
    HPlugin videopost{handles};
};

const TestPlugins& Plugins();

// The intersectors this build has: the BVH, and Embree where it is compiled in.
std::vector<render::IntersectorKind> Intersectors();

// A document among `handles` with a camera at `camera_position` looking along +z (unrotated),
// no lights, ambient black, background `background`, one thread unless set.
std::unique_ptr<scene::Document> MakeDocument(HandleRegistry& handles, int32_t width, int32_t height,
                                              Vec3 camera_position = {0, 0, -1}, Vec3 background = {0, 0, 0});
scene::Object& AddObject(scene::Document& doc, scene::ObjectType type, Vec3 position);
scene::Material& AddMaterial(scene::Document& doc, Vec3 color, Vec3 luminance = {0, 0, 0});
scene::Object& Camera(scene::Document& doc);

// Renders `doc` in place, observed by `host`; the picture lands in `bitmap`.
int32_t Render(RenderHost& host, scene::Document& doc, HBitmap& bitmap, render::IntersectorKind kind,
               HThread* thread = nullptr);

// The 8-bit pixel as {r, g, b}.
std::array<int32_t, 3> Pixel(const HBitmap& bitmap, int32_t x, int32_t y);

}  // namespace rh::test
