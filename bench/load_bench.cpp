// How the scene loader's time grows with its input: scene files with many materials and
// objects that name each other, an OBJ mesh with one face of many corners, and a glTF file of
// many nodes that each earn a note, each loaded at a size N and at 10 N. Linear loading takes
// about 10 times as long for 10 times the input; the target allows 12. Times are the loading thread's CPU time, which
// the other work of a shared machine leaves alone. N is a size that used to take tens of seconds to load; its working
// set is already far larger than the caches, so that the ratio shows how the work grows and not where the data lives (a
// small N that fits in the caches reads 14 to 17 for the same, linear, work: callgrind counts 10.1 times the
// instructions).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/handles.h"
#include "scene/loader.h"
#include "support/figures.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

// Materials and objects of each: 60 000 names in all at N (5 MB), 600 000 at 10 N (51 MB).
constexpr int64_t kNames = 30000;
// Corners of the one face: 100 000 at N (2.9 MB).
constexpr int64_t kCorners = 100000;
// glTF nodes with morph weights, each noted: 32 000 at N (0.8 MB), 320 000 at 10 N. 160 000
// took 37 s while each note was looked for among the earlier ones.
constexpr int64_t kWeightedNodes = 32000;

// `count` colour materials and `count` spheres, each naming a material far from its own
// index, then a camera that the view names last of all.
std::string ManyNamesScene(int64_t count) {
    std::string text = "{\"fps\": 30, \"materials\": [\n";
    for (int64_t i = 0; i < count; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "  {\"name\": \"material %lld\", \"color\": [0.5, 0.25, %.3f]},\n",
                      static_cast<long long>(i), double(i % 1000) / 1000);
        text += line;
    }
    text.resize(text.size() - 2);
    text += "\n], \"objects\": [\n";
    for (int64_t i = 0; i < count; ++i) {
        char line[192];
        std::snprintf(line, sizeof line,
                      "  {\"kind\": \"sphere\", \"name\": \"ball %lld\", \"position\": [%lld, 0, 4], \"radius\": 0.5, "
                      "\"material\": \"material %lld\"},\n",
                      static_cast<long long>(i), static_cast<long long>(i % 100),
                      static_cast<long long>((i * 7919) % count));
        text += line;
    }
    text += "  {\"kind\": \"camera\", \"name\": \"Camera\"}\n], \"view\": {\"scene_camera\": \"Camera\"}}\n";
    return text;
}

// An OBJ file of one convex face of `corners` corners around a circle.
std::string BigFaceObj(int64_t corners) {
    std::string text;
    for (int64_t i = 0; i < corners; ++i) {
        const double a = 2 * std::acos(-1.0) * double(i) / double(corners);
        char line[96];
        std::snprintf(line, sizeof line, "v %.6f %.6f 0\n", std::cos(a), std::sin(a));
        text += line;
    }
    text += "f";
    for (int64_t i = 1; i <= corners; ++i) text += " " + std::to_string(i);
    text += "\n";
    return text;
}

// A glTF file of `count` root nodes, each with morph weights the host ignores with a note.
std::string WeightedNodesGltf(int64_t count) {
    std::string text = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [)";
    for (int64_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
    text += "]}], \"nodes\": [";
    for (int64_t i = 0; i < count; ++i) text += i ? R"(,{"weights": [0.5]})" : R"({"weights": [0.5]})";
    text += "]}\n";
    return text;
}

// Loads `text` as a scene file at `path` for every iteration; the thread's CPU time of each
// load is the iteration's time, the freeing of the document is left out.
void TimeLoads(benchmark::State& state, const std::string& text, const std::string& path) {
    HandleRegistry handles;
    scene::LoadOptions options;
    double cpu = 0;
    for (auto _ : state) {
        std::string error;
        const double start = ThreadCpuNow();
        auto doc = scene::LoadSceneText(handles, text, path, options, &error);
        const double seconds = ThreadCpuNow() - start;
        if (!doc) {
            state.SkipWithError(error.c_str());
            return;
        }
        cpu += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["load_ms"] = cpu * 1e3 / double(state.iterations());
}

void BM_ManyNames(benchmark::State& state) {
    const std::string text = ManyNamesScene(state.range(0));
    TimeLoads(state, text, "many_names.scene.json");
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ManyNames)->Arg(kNames)->Arg(10 * kNames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BigFace(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("load_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string obj = BigFaceObj(state.range(0));
    std::ofstream(dir / "face.obj", std::ios::binary) << obj;
    TimeLoads(state, R"({"objects": [{"kind": "mesh", "file": "face.obj"}]})", (dir / "face.scene.json").string());
    state.counters["file_MB"] = double(obj.size()) / 1e6;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_BigFace)->Arg(kCorners)->Arg(10 * kCorners)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GltfNotes(benchmark::State& state) {
    const std::string text = WeightedNodesGltf(state.range(0));
    TimeLoads(state, text, "weighted_nodes.gltf");
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_GltfNotes)
    ->Arg(kWeightedNodes)
    ->Arg(10 * kWeightedNodes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    auto ms = [&](const char* benchmark, int64_t size) {
        return Median(m, std::string(benchmark) + "/" + std::to_string(size) + "/iterations:1/manual_time", "load_ms");
    };
    auto mb = [&](const char* benchmark, int64_t size) {
        return Median(m, std::string(benchmark) + "/" + std::to_string(size) + "/iterations:1/manual_time", "file_MB");
    };
    std::vector<Figure> f;
    auto growth = [&](const char* benchmark, int64_t n, const std::string& what) {
        const double small = ms(benchmark, n), large = ms(benchmark, 10 * n);
        const double ratio = large / small;
        f.push_back({what + " at N = " + std::to_string(n) + ", ms (" + Format(mb(benchmark, n), 2) + " MB)",
                     Format(small, 1), ""});
        f.push_back({what + " at 10 N, ms (" + Format(mb(benchmark, 10 * n), 2) + " MB)", Format(large, 1), ""});
        f.push_back({"  time at 10 N / time at N", Format(ratio, 2), "<= 12", !(ratio > 12)});
    };
    growth("BM_ManyNames", kNames, "N materials and N objects naming them");
    growth("BM_BigFace", kCorners, "an OBJ face of N corners");
    growth("BM_GltfNotes", kWeightedNodes, "a glTF file of N nodes, each noted");
    return f;
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "scene loading, growth with size", rh::bench::Figures);
}
