// Scenes, shader nodes and renders for the tests that drive the built module: scene files
// loaded with the registered plug-ins, rendered in place through the host renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/plugin_node.h"
#include "render/bitmap.h"
#include "render/intersect/intersector.h"
#include "scene/loader.h"
#include "support/host_session.h"

namespace rh::test {

constexpr int32_t kVornShader = 1028957;
constexpr int32_t kVornVideoPost = 1028958;
constexpr const char* kVornThreadName = "VornShader Thread";

// tests/fixtures/plugin2/<name>
std::string Plugin2Fixture(const std::string& name);

// With the host's registered shaders; null with the loader's message in *error.
std::unique_ptr<scene::Document> LoadScene(Host& host, const std::string& path, std::string* error);
std::unique_ptr<scene::Document> LoadSceneText(Host& host, const std::string& text, std::string* error);

// A Vorn shader node of the session's module with SCENE_FILE set (left absent when empty).
std::unique_ptr<module::PluginNode> VornShaderNode(HostSession& session, const std::string& scene_file);

// What the renderer hands to InitRender: a time and the document rendered (may be null).
module::InitRenderStruct RenderStructAt(Time time, HNode* doc = nullptr);

// A sample at (u, v, w) with the given context (null: outside a render's threads).
module::ChannelData SampleAt(double u, double v, double w = 0.0, HVolumeData* vd = nullptr);

// Renders `doc` in place (its current time, its settings) into `bitmap`, observed by `host`.
int32_t RenderInPlace(Host& host, scene::Document& doc, HBitmap& bitmap,
                      std::optional<render::IntersectorKind> kind = {});

// The render statistics and the names of started threads back to nothing.
void ResetRenderCounters(Host& host);

// The intersectors of this build: the BVH, and Embree where it is compiled in.
std::vector<render::IntersectorKind> AvailableIntersectors();

// The largest difference of one 8-bit component between two pictures of one size; -1 when
// the sizes differ.
int32_t MaxByteDifference(const HBitmap& a, const HBitmap& b);

// A shader plug-in of the test program (id 990301, "refusing shader") whose InitRender always
// fails: a scene that uses it cannot be rendered past its shader preparation. Registered with
// `host` unless it has it already.
constexpr int32_t kRefusingShader = 990301;
void RegisterRefusingShader(Host& host);

// Referenced renders pick their intersector from RENDERHOST_INTERSECTOR; this sets it for a
// scope and puts the old value back.
class ScopedIntersector {
public:
    explicit ScopedIntersector(render::IntersectorKind kind);
    ~ScopedIntersector();
    ScopedIntersector(const ScopedIntersector&) = delete;
    ScopedIntersector& operator=(const ScopedIntersector&) = delete;

private:
    std::optional<std::string> old_;
};

// The shader loads SCENE_FILE as stored, relative to the working directory: this changes it
// for a scope.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& dir);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

}  // namespace rh::test
