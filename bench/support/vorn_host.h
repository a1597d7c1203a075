// The host as the benchmarks drive it: the built module loaded once for the process, scene
// files read with the registered shaders, renders timed on the wall clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "module/plugin_node.h"
#include "render/bitmap.h"
#include "render/intersect/intersector.h"
#include "scene/scene.h"

namespace rh {
class Host;
}

namespace rh::bench {

constexpr int32_t kVornShader = 1028957;

// The benchmark program's host, made on first use with the seam taps in its table
// (support/table_taps.h); it ends its modules when the program exits.
Host& BenchHost();

// Loads every module of the build's plug-in folder into BenchHost(), once; exits with a
// message when the Vorn shader is not among them.
void LoadVornModule();

// bench/scenes/reference.scene.json: the scene the portal shows and the direct renders draw.
std::string ReferenceScene();

// A square view filled exactly by a unit quad whose luminance channel holds the Vorn shader
// pointed at `reference`: the portal that shows the referenced scene.
std::string PortalSceneText(const std::string& reference, int32_t size, int32_t threads, int32_t samples);

// The document of a scene file or text, with shaders resolved to the registered plug-ins;
// exits with the loader's message on failure (a benchmark cannot go on without its scene).
std::unique_ptr<scene::Document> LoadScene(const std::string& path);
std::unique_ptr<scene::Document> LoadSceneText(const std::string& text);

// Size, threads and samples of a document's render settings.
void SetRenderSize(scene::Document& doc, int32_t width, int32_t height, int32_t threads, int32_t samples);

// The Vorn shader in the luminance channel of the document's first material that has one.
module::PluginNode* PortalShader(scene::Document& doc);

// Renders `doc` in place at its current settings into `bitmap` through BenchHost(); the wall
// time in seconds.
// Exits when the render fails.
double TimedRender(scene::Document& doc, HBitmap& bitmap, std::optional<render::IntersectorKind> kind = {});

// Seconds on the steady clock since an arbitrary start; for stamps taken on several threads.
double Now();
// CPU seconds of the calling thread: for single-thread loops on a machine shared with others,
// where the wall clock also counts the time the thread waited for a core.
double ThreadCpuNow();
// CPU seconds of the whole process, every thread.
double ProcessCpuNow();

}  // namespace rh::bench
