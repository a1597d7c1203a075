// What textures cost: bilinear samples of a 1024 x 1024 picture in each wrap mode, and the
// shading of camera rays on a quad that fills the view, its unlit channel a plain colour or
// that picture, on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/render_scene.h"
#include "render/render_settings.h"
#include "render/shading.h"
#include "scene/texture.h"
#include "support/figures.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

// kPicture is the side of the generated picture, and kSize the side of the ray grid: 256 x 256 =
// 65536 camera rays.
constexpr int32_t kPicture = 1024;
constexpr int32_t kSize = 256;

std::shared_ptr<const scene::Image> Picture() {
    // The picture is built once and shared by both benchmarks.
    static const std::shared_ptr<const scene::Image> image = [] {
        auto made = std::make_shared<scene::Image>();
        made->width = made->height = kPicture;
        made->rgba.resize(size_t(kPicture) * kPicture * 4);
        uint32_t x = 12345;
        // A linear congruential generator with a fixed seed keeps the top byte of each step, so
        // every run sees the same 1024 x 1024 x 4 = 4194304 bytes.
        for (uint8_t& b : made->rgba) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
        return made;
    }();
    return image;
}

void BM_Sample(benchmark::State& state) {
    scene::Texture texture;
    texture.image = Picture();
    // range(0) carries the Wrap value as an int, and Figures rebuilds benchmark names from that
    // same number.
    texture.wrap_u = texture.wrap_v = scene::Texture::Wrap(state.range(0));
    // Coordinates over five pictures across, two of them outside [0, 1] on either side.
    std::vector<std::pair<double, double>> uvs;
    uint32_t x = 777;
    // The 32-bit state divided by 2^32 lies in [0, 1), and times 5 minus 2 in [-2, 3): a state at
    // half the range gives 0.5.
    auto next = [&] { return double(x = x * 1664525u + 1013904223u) / 4294967296.0 * 5.0 - 2.0; };
    // The 1 << 20 = 1048576 coordinate pairs are made before the timed loop, so generating them is
    // not measured.
    for (int i = 0; i < 1 << 20; ++i) uvs.push_back({next(), next()});
    double sum = 0, cpu = 0;
    for (auto _ : state) {
        // Thread CPU time is used instead of wall time, so waiting for a core on a shared machine
        // does not count; SetIterationTime feeds it to the manual timing.
        double start = ThreadCpuNow();
        for (const auto& [u, v] : uvs) sum += texture.Sample(u, v).x;
        double seconds = ThreadCpuNow() - start;
        cpu += seconds;
        state.SetIterationTime(seconds);
    }
    // Using sum keeps the sampling loop from being dropped as dead code.
    benchmark::DoNotOptimize(sum);
    // Example: 1048576 samples x 5 iterations in 0.5 CPU seconds gives about 10.5 million samples
    // per second.
    state.counters["Msamples_per_s"] = double(uvs.size()) * double(state.iterations()) / cpu / 1e6;
    state.SetLabel(scene::WrapName(texture.wrap_u));
}
BENCHMARK(BM_Sample)
    ->Arg(int(scene::Texture::Wrap::Repeat))
    ->Arg(int(scene::Texture::Wrap::ClampToEdge))
    ->Arg(int(scene::Texture::Wrap::MirroredRepeat))
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ShadeQuad(benchmark::State& state) {
    const bool textured = state.range(0) != 0;
    auto doc = LoadSceneText(R"({"render": {"background": [0, 0, 0]},
      "materials": [{"name": "m", "color": null, "luminance": [1, 1, 1]}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "width": 1, "height": 1, "material": "m"}],
      "view": {"scene_camera": "Cam"}})");
    // The textured variant attaches the shared picture to the luminance channel; the plain one
    // keeps the [1, 1, 1] colour.
    if (textured) {
        auto texture = std::make_shared<scene::Texture>();
        texture->image = Picture();
        doc->materials[0]->luminance.texture = texture;
    }
    // Evaluating the document and building the BVH scene happen outside the timed loop.
    doc->ExecutePasses();
    render::RenderSettings settings = render::ReadRenderSettings(doc->render_data->data.data, doc->fps, doc->time, 0);
    auto scene = render::RenderScene::Build(*doc, settings, render::IntersectorKind::Bvh);
    std::vector<render::TraceRay> rays;
    // One ray per pixel centre from the camera position, so x = 0 aims at 0.5.
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            render::TraceRay r;
            r.origin = scene->camera.mg.off;
            r.dir = scene->camera.Direction(x + 0.5, y + 0.5, kSize, kSize);
            rays.push_back(r);
        }
    double sum = 0, cpu = 0;
    for (auto _ : state) {
        double start = ThreadCpuNow();
        // Each ray's radiance x component is summed only so the work cannot be skipped.
        for (const render::TraceRay& r : rays) sum += render::TraceRadiance(*scene, nullptr, r, {}, nullptr).x;
        double seconds = ThreadCpuNow() - start;
        cpu += seconds;
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["Mrays_per_s"] = double(rays.size()) * double(state.iterations()) / cpu / 1e6;
    state.SetLabel(textured ? "textured" : "plain colour");
}
BENCHMARK(BM_ShadeQuad)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    auto samples = [&](scene::Texture::Wrap wrap) {
        // The name must match the library's naming for the registration (argument, then
        // iterations:5, then manual_time); a mismatch yields NaN, which prints as "not run".
        return Median(m, "BM_Sample/" + std::to_string(int(wrap)) + "/iterations:5/manual_time", "Msamples_per_s");
    };
    auto shaded = [&](int textured) {
        return Median(m, "BM_ShadeQuad/" + std::to_string(textured) + "/iterations:5/manual_time", "Mrays_per_s");
    };
    // The ratio uses both medians: 2.0 textured over 4.0 plain prints 0.50.
    const double plain = shaded(0), textured = shaded(1);
    return {
        {"samples, repeat, M/s (one thread)", Format(samples(scene::Texture::Wrap::Repeat), 1), ""},
        {"samples, clamp, M/s (one thread)", Format(samples(scene::Texture::Wrap::ClampToEdge), 1), ""},
        {"samples, mirror, M/s (one thread)", Format(samples(scene::Texture::Wrap::MirroredRepeat), 1), ""},
        {"shaded rays, plain colour, M/s (one thread)", Format(plain, 2), ""},
        {"shaded rays, textured, M/s (one thread)", Format(textured, 2), ""},
        {"textured / plain", Format(textured / plain, 2), ""},
    };
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "what textures cost", rh::bench::Figures);
}
