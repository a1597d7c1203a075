// A look into the instances that the built module made: the state record of a shader node and
// the link of a video-post node, read where the module keeps them. Only the host's types show
// here; the module's own headers stay in the .cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "c4d_host.h"

namespace rh::module {
class PluginNode;
}
namespace rh::scene {
class Document;
}

namespace rh::test {

// The state record behind a shader node of plug-in 1028957.
class ShaderProbe {
public:
    explicit ShaderProbe(const module::PluginNode& shader);

    scene::Document* RefDoc() const;
    HNode* Camera() const;
    const void* CaptureData() const;    // the VornVideoPost instance, as the host sees instances
    HVolumeData* ReadyContext() const;  // loaded with acquire ordering
    std::vector<HVolumeData*> Contexts() const;
    // The host thread of the render thread; null when there is no render thread.
    HThread* RenderThread() const;
    bool RenderThreadRunning() const;

    // Stores null with release ordering, as the shader's release does.
    void ClearReadyContext();

    const void* instance() const { return instance_; }

private:
    void* instance_;
};

// The shader instance that a video-post node of plug-in 1028958 serves; null when unlinked.
const void* LinkedShader(const module::PluginNode& videopost);
// Links a video-post node to a shader node's instance, as the render preparation does.
void Link(module::PluginNode& videopost, const module::PluginNode& shader);

// A scene file of tests/fixtures/plugin.
std::string PluginFixture(const std::string& file);

// Runs `call` on a thread of its own and waits for it at most `limit`. When it has not
// returned by then, `unblock` (if given) is run and the call gets `limit` once more. A call
// that still has not returned ends the test program with a message: a thread inside the module
// cannot be abandoned safely. False when `unblock` was needed.
bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call,
                   const std::function<void()>& unblock = {});

// Tests `condition` every 10 ms for at most `limit`; its last answer.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace rh::test
