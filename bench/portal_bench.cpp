// The portal against the scene it shows: a quad that fills the view with the Vorn shader in
// its luminance channel, rendered by the main renderer, against the direct render of the
// referenced scene at the same size and samples (320 x 320, and 640 x 640 where the fixed
// preparation weighs less). Also the portal on one and two threads, the
// module's allocations while samples are taken, and render time against resolution.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/figures.h"
#include "support/table_taps.h"
#include "support/vorn_host.h"
#include "table/host.h"

namespace rh::bench {
namespace {

constexpr int32_t kThreads = 2;
const std::vector<int64_t> kResolutions = {64, 128, 192, 256, 384, 512};

struct Pair {
    std::unique_ptr<scene::Document> portal, direct;
};

Pair LoadPair(int32_t size, int32_t threads, int32_t samples) {
    LoadVornModule();
    Pair p;
    p.portal = LoadSceneText(PortalSceneText(ReferenceScene(), size, threads, samples));
    p.direct = LoadScene(ReferenceScene());
    SetRenderSize(*p.direct, size, size, threads, samples);
    return p;
}

// Portal and direct render in turn, each timed on its own; the ratio per repetition.
void BM_PortalCost(benchmark::State& state) {
    const int32_t size = int32_t(state.range(0)), samples = int32_t(state.range(1));
    Pair docs = LoadPair(size, kThreads, samples);
    HBitmap bitmap(BenchHost().handles());
    double portal = 0, direct = 0, portal_cpu = 0, direct_cpu = 0;
    int64_t n = 0;
    auto render = [&bitmap](scene::Document& doc, double& cpu) {
        double start = ProcessCpuNow();
        double wall = TimedRender(doc, bitmap);
        cpu += ProcessCpuNow() - start;
        return wall;
    };
    for (auto _ : state) {
        // Alternate the order so that neither render always runs on a warmer machine.
        double p, d;
        if (n % 2 == 0) {
            d = render(*docs.direct, direct_cpu);
            p = render(*docs.portal, portal_cpu);
        } else {
            p = render(*docs.portal, portal_cpu);
            d = render(*docs.direct, direct_cpu);
        }
        state.SetIterationTime(p + d);
        portal += p;
        direct += d;
        ++n;
    }
    state.counters["portal_ms"] = portal / n * 1e3;
    state.counters["direct_ms"] = direct / n * 1e3;
    state.counters["ratio"] = portal / direct;
    // CPU time of all threads: what the work costs, whatever else the machine runs.
    state.counters["cpu_ratio"] = portal_cpu / direct_cpu;
}
// 640 x 640 as well: four times the samples for the same fixed preparation and release.
BENCHMARK(BM_PortalCost)->Args({320, 4})->Args({640, 4})->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same portal on one thread and on two.
void BM_PortalScaling(benchmark::State& state) {
    const int32_t size = int32_t(state.range(0)), samples = int32_t(state.range(1));
    LoadVornModule();
    auto one = LoadSceneText(PortalSceneText(ReferenceScene(), size, 1, samples));
    auto two = LoadSceneText(PortalSceneText(ReferenceScene(), size, 2, samples));
    HBitmap bitmap(BenchHost().handles());
    double t1 = 0, t2 = 0, cpu1 = 0, cpu2 = 0;
    int64_t n = 0;
    StealMark steal = MarkSteal();
    auto one_thread = [&] {
        double start = ProcessCpuNow();
        double wall = TimedRender(*one, bitmap);
        cpu1 += ProcessCpuNow() - start;
        return wall;
    };
    auto two_threads = [&] {
        double start = ProcessCpuNow();
        double wall = TimedRender(*two, bitmap);
        cpu2 += ProcessCpuNow() - start;
        return wall;
    };
    for (auto _ : state) {
        double a, b;
        if (n % 2 == 0) {
            a = one_thread();
            b = two_threads();
        } else {
            b = two_threads();
            a = one_thread();
        }
        state.SetIterationTime(a + b);
        t1 += a;
        t2 += b;
        ++n;
    }
    state.counters["one_thread_ms"] = t1 / n * 1e3;
    state.counters["two_threads_ms"] = t2 / n * 1e3;
    state.counters["speedup"] = t1 / t2;
    state.counters["steal_pct"] = StolenSince(steal) * 100;
    // How many cores the two-thread render had: below 2 when other processes took them.
    state.counters["cores_used"] = cpu2 / t2;
    // The speed-up per core the two-thread render had: what the render makes of the cores it
    // got, whatever else the machine runs.
    state.counters["efficiency"] = (t1 / t2) / (cpu2 / t2);
    // Above 1 when the one-thread render did not have a whole core either: read the
    // efficiency as meant only where this is near 1.
    state.counters["cores_used_one"] = cpu1 / t1;
    // The speed-up over the gain in cores had, both renders counted; blind to the waits that
    // take no CPU (the preparation's polls), so context only.
    state.counters["efficiency_both"] = (t1 / t2) * (cpu1 / t1) / (cpu2 / t2);
}
BENCHMARK(BM_PortalScaling)->Args({320, 4})->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Requests to the host allocator between the return of the shader's InitRender and the start
// of its FreeRender, while every sample of the main render goes through Output.
void BM_SamplePhaseAllocations(benchmark::State& state) {
    Pair docs = LoadPair(128, kThreads, 1);
    TableTaps taps;
    HBitmap bitmap(BenchHost().handles());
    double requests = 0;
    for (auto _ : state) {
        TableTaps::stamps().Clear();
        state.SetIterationTime(TimedRender(*docs.portal, bitmap));
        auto& s = TableTaps::stamps();
        requests += double(s.requests_before_free.load() - s.requests_after_init.load());
    }
    state.counters["requests"] = requests / double(state.iterations());
}
BENCHMARK(BM_SamplePhaseAllocations)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Render time against resolution, one sample per pixel: the fixed cost of the preparation
// shows at small sizes, the cost per sample at large ones.
void BM_PortalResolution(benchmark::State& state) {
    const int32_t size = int32_t(state.range(0));
    Pair docs = LoadPair(size, kThreads, 1);
    HBitmap bitmap(BenchHost().handles());
    double portal = 0, direct = 0;
    for (auto _ : state) {
        double d = TimedRender(*docs.direct, bitmap);
        double p = TimedRender(*docs.portal, bitmap);
        state.SetIterationTime(p + d);
        portal += p;
        direct += d;
    }
    const double n = double(state.iterations());
    state.counters["portal_ms"] = portal / n * 1e3;
    state.counters["direct_ms"] = direct / n * 1e3;
}
BENCHMARK(BM_PortalResolution)
    ->ArgsProduct({kResolutions})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    std::vector<Figure> f;
    const std::string cost = "BM_PortalCost/320/4/iterations:2/manual_time";
    double ratio = Median(m, cost, "ratio");
    f.push_back(
        {"portal cost (portal / direct, 320x320, 4 spp, 2 threads)", Format(ratio, 3), "<= 1.30", !(ratio > 1.30)});
    f.push_back({"  in CPU time of all threads", Format(Median(m, cost, "cpu_ratio"), 3), ""});
    f.push_back({"  portal render ms", Format(Median(m, cost, "portal_ms"), 1), ""});
    f.push_back({"  direct render ms", Format(Median(m, cost, "direct_ms"), 1), ""});
    const std::string large = "BM_PortalCost/640/4/iterations:2/manual_time";
    f.push_back({"  the same at 640x640 (fixed preparation matters less)", Format(Median(m, large, "ratio"), 3), ""});
    f.push_back({"    in CPU time of all threads", Format(Median(m, large, "cpu_ratio"), 3), ""});
    f.push_back({"    portal / direct render ms",
                 Format(Median(m, large, "portal_ms"), 1) + " / " + Format(Median(m, large, "direct_ms"), 1), ""});
    const std::string scaling = "BM_PortalScaling/320/4/iterations:2/manual_time";
    double efficiency = Median(m, scaling, "efficiency");
    // Marked where the one-thread render lacked a core, so that the mark travels with the
    // figure into run.sh bench's list.
    const double cores_one = Median(m, scaling, "cores_used_one");
    f.push_back({"portal scaling efficiency, 1 -> 2 threads (speed-up / cores had)",
                 Format(efficiency, 3) + (cores_one < 0.9 ? " (load)" : ""), ">= 0.95", !(efficiency < 0.95)});
    f.push_back({"  speed-up, 1 -> 2 threads", Format(Median(m, scaling, "speedup"), 3), ""});
    f.push_back({"  cores the two-thread render had", Format(Median(m, scaling, "cores_used"), 2), ""});
    f.push_back({"  cores the one-thread render had", Format(cores_one, 2), ""});
    if (cores_one < 0.9)
        f.push_back({"  (it lacked a core: the efficiency reads high, take it from a quiet run)", "", ""});
    f.push_back(
        {"  speed-up / (cores had, 2 threads / 1 thread)", Format(Median(m, scaling, "efficiency_both"), 3), ""});
    f.push_back({"  CPU stolen while scaling, %", Format(Median(m, scaling, "steal_pct"), 1), ""});
    double requests = Median(m, "BM_SamplePhaseAllocations/iterations:2/manual_time", "requests");
    f.push_back({"module allocations in the sample phase", Format(requests, 0), "0", !(requests > 0)});

    std::ofstream plot;
    if (const char* path = std::getenv("VORN_BENCH_PLOT_DATA")) plot.open(path);
    if (plot) plot << "# size portal_ms direct_ms\n";
    for (int64_t size : kResolutions) {
        const std::string name = "BM_PortalResolution/" + std::to_string(size) + "/iterations:2/manual_time";
        double p = Median(m, name, "portal_ms"), d = Median(m, name, "direct_ms");
        f.push_back(
            {"  " + std::to_string(size) + "^2, 1 spp: portal / direct ms", Format(p, 1) + " / " + Format(d, 1), ""});
        if (plot) plot << size << " " << p << " " << d << "\n";
    }
    return f;
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) { return rh::bench::RunBenchmarks(argc, argv, "portal", rh::bench::Figures); }
