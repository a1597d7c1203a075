// The host's raw tracing rate: primary rays of the referenced scene's camera, nearest hit
// only, through Embree and through the built-in BVH, on one thread.
#include <benchmark/benchmark.h>

#include "render/render_scene.h"
#include "render/render_settings.h"
#include "support/figures.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

constexpr int32_t kSize = 256;

void BM_PrimaryRays(benchmark::State& state) {
    const auto kind = render::IntersectorKind(state.range(0));
    if (kind == render::IntersectorKind::Embree && !render::EmbreeAvailable()) {
        state.SkipWithError("no Embree in this build");
        return;
    }
    auto doc = LoadScene(ReferenceScene());
    doc->ExecutePasses();
    render::RenderSettings settings = render::ReadRenderSettings(doc->render_data->data.data, doc->fps, doc->time, 0);
    auto scene = render::RenderScene::Build(*doc, settings, kind);
    std::vector<render::TraceRay> rays;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            render::TraceRay r;
            r.origin = scene->camera.mg.off;
            r.dir = scene->camera.Direction(x + 0.5, y + 0.5, kSize, kSize);
            rays.push_back(r);
        }
    int64_t hits = 0;
    double cpu = 0;
    for (auto _ : state) {
        double start = ThreadCpuNow();
        for (const render::TraceRay& r : rays) hits += scene->intersector->Intersect(r).has_value();
        double seconds = ThreadCpuNow() - start;
        cpu += seconds;
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["Mrays_per_s"] = double(rays.size()) * double(state.iterations()) / cpu / 1e6;
    state.SetLabel(render::IntersectorKindName(kind));
}
BENCHMARK(BM_PrimaryRays)
    ->Arg(int(render::IntersectorKind::Embree))
    ->Arg(int(render::IntersectorKind::Bvh))
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    auto rate = [&](render::IntersectorKind kind) {
        return Median(m, "BM_PrimaryRays/" + std::to_string(int(kind)) + "/iterations:5/manual_time", "Mrays_per_s");
    };
    double embree = rate(render::IntersectorKind::Embree), bvh = rate(render::IntersectorKind::Bvh);
    return {
        {"Embree, Mrays/s (one thread)", Format(embree, 2), ""},
        {"built-in BVH, Mrays/s (one thread)", Format(bvh, 2), ""},
        {"Embree / BVH", Format(embree / bvh, 2), ""},
    };
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "the host's tracing rate", rh::bench::Figures);
}
