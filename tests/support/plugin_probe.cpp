/*
 * Reads fields of the shader and video-post instances that the built module made, by casting the
 * host's instance pointers back through NodeData to the module's classes. The module's pointers
 * are returned as the host handles they are. Two helpers guard tests against hanging calls:
 * ReturnsWithin runs a call on its own thread under a time limit, and Eventually polls a condition
 * until a deadline.
 */
#include "support/plugin_probe.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/thread.h"
#include "module/plugin_node.h"
#include "scene/scene.h"

// Read-only use of the module's layout: the instances are the ones the binary created.
#include "../../plugins/vornshader/vornShader.h"

namespace rh::test {

namespace {

// The host holds every instance as the NodeData* that the plug-in's allocator returned.
VornShaderData* Shader(void* instance) { return static_cast<VornShaderData*>(static_cast<NodeData*>(instance)); }

// The instance is first a NodeData*, so the static_cast down to the derived class applies any
// base-class offset that a direct cast from void* would miss.
VornVideoPost* VideoPost(void* instance) { return static_cast<VornVideoPost*>(static_cast<NodeData*>(instance)); }

}  // namespace

// Only the instance pointer is kept, and each reader casts it again, so every call sees the
// fields' current values.
ShaderProbe::ShaderProbe(const module::PluginNode& shader) : instance_(shader.instance()) {}

scene::Document* ShaderProbe::RefDoc() const {
    // A module document pointer is the host's node handle.
    return static_cast<scene::Document*>(reinterpret_cast<HNode*>(Shader(instance_)->refDoc));
}

HNode* ShaderProbe::Camera() const { return reinterpret_cast<HNode*>(Shader(instance_)->camera); }

const void* ShaderProbe::CaptureData() const {
    VornVideoPost* capture = Shader(instance_)->captureData;
    // Returns the capture's NodeData base, matching how the host passes instances, so tests can
    // compare it with a video-post node's instance().
    return capture ? static_cast<NodeData*>(capture) : nullptr;
}

HVolumeData* ShaderProbe::ReadyContext() const {
    return reinterpret_cast<HVolumeData*>(Shader(instance_)->readyContext.load(std::memory_order_acquire));
}

std::vector<HVolumeData*> ShaderProbe::Contexts() const {
    const auto& contexts = Shader(instance_)->contexts;
    std::vector<HVolumeData*> out;
    for (LONG i = 0; i < contexts.GetCount(); ++i) out.push_back(reinterpret_cast<HVolumeData*>(contexts[i].vd));
    return out;
}

HThread* ShaderProbe::RenderThread() const {
    MyThread* thread = Shader(instance_)->renderThread;
    return thread ? reinterpret_cast<HThread*>(thread->Get()) : nullptr;
}

bool ShaderProbe::RenderThreadRunning() const {
    HThread* thread = RenderThread();
    return thread && thread->IsRunning();
}

void ShaderProbe::ClearReadyContext() { Shader(instance_)->readyContext.store(nullptr, std::memory_order_release); }

const void* LinkedShader(const module::PluginNode& videopost) {
    VornShaderData* shader = VideoPost(videopost.instance())->shaderData;
    return shader ? static_cast<NodeData*>(shader) : nullptr;
}

void Link(module::PluginNode& videopost, const module::PluginNode& shader) {
    VideoPost(videopost.instance())->shaderData = Shader(shader.instance());
}

std::string PluginFixture(const std::string& file) { return std::string(VORN_FIXTURES_DIR) + "/plugin/" + file; }

bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                   const std::function<void()>& unblock) {
    // The packaged_task exposes the call's end as a future. The thread is joined only once that
    // future is ready, so a hung call never blocks the test inside join.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) == std::future_status::ready) {
        runner.join();
        return true;
    }
    if (unblock) {
        // The second chance after unblock; a call that returns now still yields false.
        unblock();
        if (done.wait_for(limit) == std::future_status::ready) {
            runner.join();
            return false;
        }
    }
    std::fprintf(stderr, "a call into the module did not return; stopping the test program\n");
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers. Destroying the still-joinable runner would call
    // std::terminate, and the thread inside the module cannot be stopped.
    std::_Exit(2);
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // One last test at the deadline, so a condition that became true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace rh::test
