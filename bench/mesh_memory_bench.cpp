// Host memory per triangle of a large mesh: what a document holds once it is loaded and its
// render prepared (the scene flattened and its intersector built, as a frame of
// RenderDocument has them), divided by the triangles rendered. Counted as the bytes malloc
// reports in use (mallinfo2) before loading and after preparing, not as the host's tracked
// allocations: those see only what modules allocate, while meshes live in standard
// containers and Embree allocates its own. The process's resident memory is read beside it
// (freed pages handed back by malloc_trim first): it would also see memory Embree mapped
// itself, but it under-counts whenever freed pages that stayed resident are used again, so
// it is the check, not the figure. The peak resident memory while loading and preparing
// shows what the OBJ text and the loader's tables cost on the way.
//
// The mesh is a real one nobody here made: the two-cylinder engine of assimp's test models
// (Debian's assimp-testmodels, 75 730 triangles in a glTF binary file), written out as the OBJ
// file the scene names. Without the package the benchmarks skip and say so.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/handles.h"
#include "render/render_scene.h"
#include "render/render_settings.h"
#include "scene/loader.h"
#include "support/figures.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

const char* const kEngine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// Every triangle list of a glTF binary file as one OBJ text (positions, normals, faces), in
// the meshes' own spaces: placement changes no byte counts. Empty with *why on failure.
std::string GlbToObj(const std::string& path, size_t* triangles, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= file.size()) std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    if (file.size() < 28 || u32(0) != 0x46546C67u) {
        *why = path + ": not a glTF binary file";
        return "";
    }
    const size_t json_size = u32(12), bin_at = 20 + json_size + 8;
    if (20 + json_size + 8 > file.size()) {
        *why = path + ": truncated";
        return "";
    }
    const nlohmann::json j = nlohmann::json::parse(file.substr(20, json_size));
    const size_t bin_size = u32(20 + json_size);
    const char* bin = file.data() + bin_at;
    // The elements of an accessor as doubles (positions, normals) or indices.
    auto read = [&](size_t index, size_t components) {
        const auto& a = j.at("accessors").at(index);
        const auto& view = j.at("bufferViews").at(a.at("bufferView").get<size_t>());
        const int type = a.at("componentType").get<int>();
        const size_t size = type == 5126 || type == 5125 ? 4 : type == 5123 ? 2 : 1;
        const size_t stride = view.value("byteStride", size * components);
        const size_t start = view.value("byteOffset", size_t(0)) + a.value("byteOffset", size_t(0));
        const size_t count = a.at("count").get<size_t>();
        std::vector<double> out;
        if (count > 0 && start + (count - 1) * stride + size * components > bin_size)
            throw std::runtime_error("an accessor runs past the buffer");
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < components; ++c) {
                const char* p = bin + start + i * stride + c * size;
                if (type == 5126) {
                    float f;
                    std::memcpy(&f, p, 4);
                    out.push_back(f);
                } else if (type == 5125) {
                    uint32_t v;
                    std::memcpy(&v, p, 4);
                    out.push_back(v);
                } else if (type == 5123) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);
                    out.push_back(v);
                } else {
                    out.push_back(uint8_t(*p));
                }
            }
        return out;
    };
    std::string obj;
    size_t base = 1;
    *triangles = 0;
    char line[160];
    try {
        for (const auto& mesh : j.at("meshes"))
            for (const auto& prim : mesh.at("primitives")) {
                if (prim.value("mode", 4) != 4 || !prim.contains("indices")) continue;
                const auto& attributes = prim.at("attributes");
                const auto p = read(attributes.at("POSITION").get<size_t>(), 3);
                const auto n = attributes.contains("NORMAL") ? read(attributes.at("NORMAL").get<size_t>(), 3)
                                                             : std::vector<double>();
                const auto idx = read(prim.at("indices").get<size_t>(), 1);
                const bool normals = n.size() == p.size();
                for (size_t i = 0; i < p.size(); i += 3) {
                    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p[i], p[i + 1], p[i + 2]);
                    obj += line;
                }
                for (size_t i = 0; normals && i < n.size(); i += 3) {
                    std::snprintf(line, sizeof line, "vn %.9g %.9g %.9g\n", n[i], n[i + 1], n[i + 2]);
                    obj += line;
                }
                for (size_t i = 0; i + 2 < idx.size(); i += 3) {
                    const size_t a = base + size_t(idx[i]), b = base + size_t(idx[i + 1]),
                                 c = base + size_t(idx[i + 2]);
                    if (normals)
                        std::snprintf(line, sizeof line, "f %zu//%zu %zu//%zu %zu//%zu\n", a, a, b, b, c, c);
                    else
                        std::snprintf(line, sizeof line, "f %zu %zu %zu\n", a, b, c);
                    obj += line;
                    ++*triangles;
                }
                base += p.size() / 3;
            }
    } catch (const std::exception& e) {
        *why = path + ": " + e.what();
        return "";
    }
    return obj;
}

// The process's resident and peak resident bytes (/proc/self/status).
struct Resident {
    double now = 0, peak = 0;
};
Resident ReadResident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) r.now = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stod(line.substr(6)) * 1024;
    }
    return r;
}
// Starts a new peak at the current resident size (Linux 4.0 and later).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The OBJ file in a folder of its own for the process's lifetime.
struct EngineFile {
    std::filesystem::path dir;
    size_t triangles = 0;
    std::string why;
    EngineFile() {
        if (!std::filesystem::exists(kEngine)) {
            why = std::string(kEngine) + " is missing: apt-get install assimp-testmodels";
            return;
        }
        const std::string obj = GlbToObj(kEngine, &triangles, &why);
        if (obj.empty()) return;
        dir = std::filesystem::temp_directory_path() / ("mesh_memory_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "engine.obj", std::ios::binary) << obj;
    }
    ~EngineFile() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};
const EngineFile& Engine() {
    static const EngineFile engine;
    return engine;
}

// `objects` objects naming the engine's file, side by side, and a camera.
std::string SceneText(int objects) {
    std::string list;
    for (int i = 0; i < objects; ++i)
        list += R"({"kind": "mesh", "name": "engine )" + std::to_string(i) +
                R"(", "file": "engine.obj", "position": [)" + std::to_string(i * 500) + ", 0, 0]},\n";
    return R"({"objects": [)" + list + R"({"kind": "camera", "name": "Camera", "position": [0, 0, -800]}],
              "view": {"scene_camera": "Camera"}})";
}

// Loads the scene and prepares its render; the prepared scene is handed back alive.
std::unique_ptr<render::RenderScene> Prepare(HandleRegistry& handles, const std::string& text,
                                             render::IntersectorKind kind, std::unique_ptr<scene::Document>& doc,
                                             std::string* error) {
    scene::LoadOptions options;
    doc = scene::LoadSceneText(handles, text, (Engine().dir / "engine.scene.json").string(), options, error);
    if (!doc) return nullptr;
    doc->ExecutePasses();
    const auto settings = render::ReadRenderSettings(doc->render_data->data.data, doc->fps, doc->time, 0);
    return render::RenderScene::Build(*doc, settings, kind);
}

void BM_MeshMemory(benchmark::State& state) {
    const auto kind = render::IntersectorKind(state.range(0));
    const int objects = int(state.range(1));
    if (kind == render::IntersectorKind::Embree && !render::EmbreeAvailable()) {
        state.SkipWithError("no Embree in this build");
        return;
    }
    if (!Engine().why.empty()) {
        state.SkipWithError(Engine().why.c_str());
        return;
    }
    const std::string text = SceneText(objects);
    HandleRegistry handles;
    std::string error;
    {
        // Once before measuring: libraries, thread pools and the allocator's own tables settle.
        std::unique_ptr<scene::Document> warm;
        if (!Prepare(handles, text, kind, warm, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    double resident = 0, peak = 0, heap = 0, triangles = 0;
    for (auto _ : state) {
        malloc_trim(0);
        ResetPeak();
        const Resident before = ReadResident();
        const struct mallinfo2 heap_before = mallinfo2();
        std::unique_ptr<scene::Document> doc;
        auto prepared = Prepare(handles, text, kind, doc, &error);
        if (!prepared) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Resident during = ReadResident();
        malloc_trim(0);
        const Resident after = ReadResident();
        const struct mallinfo2 heap_after = mallinfo2();
        triangles = 0;
        for (const auto& o : doc->objects)
            if (o->mesh) triangles += double(o->mesh->triangles.size());
        heap = (double(heap_after.uordblks + heap_after.hblkhd) - double(heap_before.uordblks + heap_before.hblkhd)) /
               triangles;
        resident = (after.now - before.now) / triangles;
        peak = (during.peak - before.now) / triangles;
        benchmark::DoNotOptimize(prepared);
    }
    state.counters["bytes_per_triangle"] = heap;
    state.counters["resident_bytes_per_triangle"] = resident;
    state.counters["peak_bytes_per_triangle"] = peak;
    state.counters["triangles"] = triangles;
    state.SetLabel(std::string(render::IntersectorKindName(kind)) + ", " + std::to_string(objects) + " object(s)");
}
BENCHMARK(BM_MeshMemory)
    ->Args({int(render::IntersectorKind::Embree), 1})
    ->Args({int(render::IntersectorKind::Embree), 4})
    ->Args({int(render::IntersectorKind::Bvh), 1})
    ->Args({int(render::IntersectorKind::Bvh), 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

std::vector<Figure> Figures(const Medians& m) {
    std::vector<Figure> f;
    for (auto kind : {render::IntersectorKind::Embree, render::IntersectorKind::Bvh})
        for (int objects : {1, 4}) {
            const std::string name =
                "BM_MeshMemory/" + std::to_string(int(kind)) + "/" + std::to_string(objects) + "/iterations:1";
            const double bytes = Median(m, name, "bytes_per_triangle");
            const std::string what = std::string(render::IntersectorKindName(kind)) +
                                     (objects == 1 ? ", one object" : ", four objects sharing one mesh file");
            f.push_back({what + ": host bytes per triangle", Format(bytes, 1), "<= 100", !(bytes > 100)});
            f.push_back({"  resident memory per triangle (the check)",
                         Format(Median(m, name, "resident_bytes_per_triangle"), 1), ""});
            f.push_back({"  peak resident while loading and preparing, per triangle",
                         Format(Median(m, name, "peak_bytes_per_triangle"), 1), ""});
        }
    f.push_back({"triangles of the mesh", Format(double(Engine().triangles), 0), ""});
    return f;
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "host memory per triangle of a large mesh", rh::bench::Figures);
}
