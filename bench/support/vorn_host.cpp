/*
 * Gives the benchmarks one process-wide host, made on first use with the table taps installed
 * before any module is loaded. Around it sit helpers that load the plug-in folder once, build and
 * load scenes, find the Vorn shader in a document and time renders. Every failure goes through
 * Fail, which prints to stderr and exits with code 2, so callers never receive a null document or
 * shader. Now reads the steady clock; the two CPU-time functions read the POSIX per-thread and
 * per-process clocks.
 */
#include "support/vorn_host.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/renderer.h"
#include "scene/loader.h"
#include "support/table_taps.h"
#include "table/host.h"

namespace rh::bench {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

}  // namespace

Host& BenchHost() {
    static Host host;
    // Static initialisation runs this comma expression once, right after the host is built, so the
    // taps are in place before LoadVornModule can load anything.
    static const bool tapped = (InstallTableTaps(host), true);
    (void)tapped;
    return host;
}

void LoadVornModule() {
    Host& host = BenchHost();
    // An already registered shader means the folder was loaded before, so repeated calls from
    // several benchmarks load it only once.
    if (host.plugins().Find(kVornShader, module::kPluginShader)) return;
    std::vector<std::string> errors;
    host.modules().LoadAll(VORN_PLUGINS_DIR, errors);
    // Ended before the modules' own static objects go, which were made after the host.
    std::atexit([] { BenchHost().modules().EndAll(); });
    // Only the first collected loader error is quoted in the failure message.
    if (!host.plugins().Find(kVornShader, module::kPluginShader))
        Fail("the vornshader module was not found in " VORN_PLUGINS_DIR +
             (errors.empty() ? std::string() : ": " + errors.front()));
}

std::string ReferenceScene() { return std::string(VORN_BENCH_SCENES) + "/reference.scene.json"; }

// The plugin id in the text must equal kVornShader; otherwise PortalShader finds no shader and
// exits. Example: size 64, threads 2, samples 1 gives a 64 x 64 render on two threads with one
// sample.
std::string PortalSceneText(const std::string& reference, int32_t size, int32_t threads, int32_t samples) {
    const std::string n = std::to_string(size);
    return R"({"fps": 30,
      "render": {"width": )" +
           n + R"(, "height": )" + n + R"(, "threads": )" + std::to_string(threads) + R"(, "samples": )" +
           std::to_string(samples) + R"(},
      "materials": [{"name": "portal", "color": null,
        "luminance": {"shader": {"plugin": 1028957, "parameters": {"SCENE_FILE": ")" +
           reference + R"("}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 1, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
}

std::unique_ptr<scene::Document> LoadScene(const std::string& path) {
    std::string error;
    auto doc = BenchHost().LoadScene(path, &error);
    if (!doc) Fail(error);
    return doc;
}

std::unique_ptr<scene::Document> LoadSceneText(const std::string& text) {
    std::string error;
    Host& host = BenchHost();
    auto doc = scene::LoadSceneText(host.handles(), text, "portal.scene.json",
                                    scene::LoadOptions::Registered(host.plugins()), &error);
    if (!doc) Fail(error);
    return doc;
}

void SetRenderSize(scene::Document& doc, int32_t width, int32_t height, int32_t threads, int32_t samples) {
    Container& settings = doc.render_data->data.data;
    settings.SetLong(scene::kSettingWidth, width);
    settings.SetLong(scene::kSettingHeight, height);
    settings.SetLong(scene::kSettingThreads, threads);
    settings.SetLong(scene::kSettingSamples, samples);
}

module::PluginNode* PortalShader(scene::Document& doc) {
    for (auto& material : doc.materials)
        if (material->luminance.shader && material->luminance.shader->plugin().id == kVornShader)
            return material->luminance.shader.get();
    // Fail does not return, so no return statement follows.
    Fail("the portal scene holds no Vorn shader");
}

double TimedRender(scene::Document& doc, HBitmap& bitmap, std::optional<render::IntersectorKind> kind) {
    render::RenderRequest request = render::InPlace(doc, bitmap);
    request.intersector = kind;
    // Only the Render call is timed; building the request happens before the clock starts.
    double start = Now();
    int32_t result = BenchHost().Render(request);
    double seconds = Now() - start;
    if (result != render::kResultOk) Fail("a render failed with result " + std::to_string(result));
    return seconds;
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace rh::bench

namespace rh::bench {

namespace {
double ClockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    // Example: 2 s and 500000000 ns give 2.5 seconds.
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
}  // namespace

double ThreadCpuNow() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuNow() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace rh::bench
