// How long the shader's InitRender takes, split at the host calls it makes: loading the
// referenced scene, evaluating it, starting the render thread, the referenced render reaching
// its inner phase (where the video post captures the contexts), and the poll that notices the
// capture. The referenced render's own set-up is load, evaluation and reaching the inner
// phase; the preparation may add at most 12 ms to it. FreeRender is timed alongside.
#include <benchmark/benchmark.h>

#include "support/figures.h"
#include "support/table_taps.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

void BM_Preparation(benchmark::State& state) {
    LoadVornModule();
    auto doc = LoadSceneText(PortalSceneText(ReferenceScene(), 64, 2, 1));
    module::PluginNode* shader = PortalShader(*doc);
    TableTaps taps;
    module::InitRenderStruct irs{};
    irs.time = Time{0, 1};
    irs.doc = doc.get();
    irs.thread_count = 2;
    double load = 0, evaluation = 0, thread_start = 0, reach_inner = 0, polling = 0, other = 0, total = 0, release = 0;
    PreparationStamps& s = TableTaps::stamps();
    for (auto _ : state) {
        s.Clear();
        shader->InitRender(irs);
        shader->FreeRender();
        if (s.first_context == 0) {
            state.SkipWithError("the referenced render never reached its inner phase");
            return;
        }
        const double init = s.init_end - s.init_begin;
        state.SetIterationTime(init);
        total += init;
        load += s.load_end - s.load_begin;
        evaluation += s.eval_end - s.eval_begin;
        thread_start += s.render_begin - s.thread_start;
        reach_inner += s.first_context - s.render_begin;
        polling += s.init_end - s.capture_end;
        release += s.free_end - s.free_begin;
    }
    other = total - load - evaluation - thread_start - reach_inner - polling;
    const double n = double(state.iterations()) / 1e3;  // in ms
    state.counters["load_ms"] = load / n;
    state.counters["evaluation_ms"] = evaluation / n;
    state.counters["thread_start_ms"] = thread_start / n;
    state.counters["reach_inner_ms"] = reach_inner / n;
    state.counters["polling_ms"] = polling / n;
    state.counters["other_ms"] = other / n;
    state.counters["total_ms"] = total / n;
    state.counters["added_ms"] = (total - load - evaluation - reach_inner) / n;
    state.counters["release_ms"] = release / n;
}
BENCHMARK(BM_Preparation)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    const std::string name = "BM_Preparation/iterations:10/manual_time";
    auto ms = [&](const char* counter) { return Median(m, name, counter); };
    double own = ms("load_ms") + ms("evaluation_ms") + ms("reach_inner_ms");
    double added = ms("added_ms");
    return {
        {"InitRender, total ms", Format(ms("total_ms"), 2), ""},
        {"  load (LoadDocument) ms", Format(ms("load_ms"), 2), ""},
        {"  evaluation (ExecutePasses) ms", Format(ms("evaluation_ms"), 2), ""},
        {"  thread start, to RenderDocument ms", Format(ms("thread_start_ms"), 2), ""},
        {"  reaching the inner phase ms", Format(ms("reach_inner_ms"), 2), ""},
        {"  polling grain, capture to return ms", Format(ms("polling_ms"), 2), ""},
        {"  the rest ms", Format(ms("other_ms"), 2), ""},
        {"referenced render's own set-up ms", Format(own, 2), ""},
        {"added by the preparation ms", Format(added, 2), "<= 12", !(added > 12)},
        {"FreeRender ms", Format(ms("release_ms"), 2), ""},
    };
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "render preparation", rh::bench::Figures);
}
