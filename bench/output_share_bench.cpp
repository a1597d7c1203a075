// The module's own share of a sample: the shader's Output against the host trace it makes.
// Output is called for a grid of texture positions; the rays it traced are then traced again
// straight through the host's slot, on the same captured context. The difference is what the
// module adds (its projection, its three host queries, its per-context lock).
//
// With --callgrind the program runs both loops once, untimed, for
//   valgrind --tool=callgrind build/default/bench/output_share_bench --callgrind
// whose inclusive instruction counts of vorn_bench_outputs and vorn_bench_traces give the same
// share in repeatable numbers (see bench/callgrind_share.sh).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "render/renderer.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "support/figures.h"
#include "support/table_taps.h"
#include "support/vorn_host.h"
#include "table/host.h"
#include "table/seam_types.h"

namespace rh::bench {
namespace {

constexpr int kGrid = 16;  // kGrid x kGrid samples, no more than the host keeps as recent rays

// A prepared shader with its referenced render held, a main-render context to sample from,
// and the rays its samples traced.
class PreparedPortal {
public:
    PreparedPortal() {
        LoadVornModule();
        doc_ = LoadSceneText(PortalSceneText(ReferenceScene(), 64, 1, 1));
        shader_ = PortalShader(*doc_);
        taps_ = std::make_unique<TableTaps>();
        module::InitRenderStruct irs{};
        irs.time = Time{0, 1};
        irs.doc = doc_.get();
        irs.thread_count = 1;
        shader_->InitRender(irs);
        auto contexts = TableTaps::CapturedContexts();
        context_ = contexts.empty() ? nullptr : contexts.front();
        render_ = std::make_unique<HRender>(*doc_, BenchHost().stats());
        main_context_ = std::make_unique<HVolumeData>(doc_->handles(), render_.get(), 0, 0);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                module::ChannelData cd{};
                cd.p = Vec3{(x + 0.5) / kGrid, (y + 0.5) / kGrid, 0};
                cd.vd = main_context_.get();
                samples_.push_back(cd);
            }
        // The rays are recorded for this pass only: a render does not record them.
        BenchHost().stats().Reset();
        BenchHost().stats().RecordRecentRays(true);
        Outputs();
        rays_ = BenchHost().stats().RecentRays();
        BenchHost().stats().RecordRecentRays(false);
    }
    ~PreparedPortal() {
        shader_->FreeRender();
        taps_.reset();
    }

    bool ready() const { return context_ && rays_.size() == samples_.size(); }
    size_t size() const { return samples_.size(); }

    Vec3 Outputs() {
        Vec3 sum{0, 0, 0};
        for (const module::ChannelData& cd : samples_) {
            Vec3 c = shader_->Output(cd);
            sum.x += c.x;
        }
        return sum;
    }

    Vec3 Traces() {
        const HRenderTable* table = BenchHost().table()->render;
        Vec3 sum{0, 0, 0};
        for (const render::TracedRay& traced : rays_) {
            HRay ray = table::ToSeam(traced.ray);
            HRayHitID last{};
            HSurfaceIntersection si{};
            HVector c;
            table->trace_color_direct(context_, &ray, traced.maxdist, traced.depth, traced.raybits, &last, nullptr, &si,
                                      &c);
            sum.x += c.x;
        }
        return sum;
    }

private:
    std::unique_ptr<scene::Document> doc_;
    module::PluginNode* shader_ = nullptr;
    std::unique_ptr<TableTaps> taps_;
    HVolumeData* context_ = nullptr;
    std::unique_ptr<HRender> render_;
    std::unique_ptr<HVolumeData> main_context_;
    std::vector<module::ChannelData> samples_;
    std::vector<render::TracedRay> rays_;
};

void BM_OutputShare(benchmark::State& state) {
    PreparedPortal portal;
    if (!portal.ready()) {
        state.SkipWithError("the shader captured no context");
        return;
    }
    // Thread CPU time, not the wall clock: both loops run on this thread alone, and the
    // machine is shared.
    double output = 0, trace = 0;
    int64_t n = 0;
    for (auto _ : state) {
        double o, t;
        if (n++ % 2 == 0) {
            double t0 = ThreadCpuNow();
            benchmark::DoNotOptimize(portal.Outputs());
            double t1 = ThreadCpuNow();
            benchmark::DoNotOptimize(portal.Traces());
            o = t1 - t0;
            t = ThreadCpuNow() - t1;
        } else {
            double t0 = ThreadCpuNow();
            benchmark::DoNotOptimize(portal.Traces());
            double t1 = ThreadCpuNow();
            benchmark::DoNotOptimize(portal.Outputs());
            t = t1 - t0;
            o = ThreadCpuNow() - t1;
        }
        output += o;
        trace += t;
        state.SetIterationTime(o + t);
    }
    const double samples = double(state.iterations()) * double(portal.size());
    state.counters["output_ns"] = output / samples * 1e9;
    state.counters["trace_ns"] = trace / samples * 1e9;
    state.counters["share_pct"] = (output - trace) / trace * 100;
}
BENCHMARK(BM_OutputShare)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::vector<Figure> Figures(const Medians& m) {
    const std::string name = "BM_OutputShare/iterations:200/manual_time";
    double share = Median(m, name, "share_pct");
    return {
        {"Output per sample ns", Format(Median(m, name, "output_ns"), 0), ""},
        {"host trace per sample ns", Format(Median(m, name, "trace_ns"), 0), ""},
        {"module's share of a sample, % of the trace", Format(share, 1), "<= 5 %", !(share > 5)},
    };
}

}  // namespace
}  // namespace rh::bench

// Untimed loops for callgrind; their names are looked up in its report.
extern "C" __attribute__((noinline)) void vorn_bench_outputs(rh::bench::PreparedPortal& p, int rounds) {
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(p.Outputs());
}
extern "C" __attribute__((noinline)) void vorn_bench_traces(rh::bench::PreparedPortal& p, int rounds) {
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(p.Traces());
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) {
        rh::bench::PreparedPortal portal;
        if (!portal.ready()) return 1;
        vorn_bench_outputs(portal, 4);
        vorn_bench_traces(portal, 4);
        return 0;
    }
    return rh::bench::RunBenchmarks(argc, argv, "the module's share of a sample", rh::bench::Figures);
}
