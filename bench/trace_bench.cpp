// The host's tracing rate: primary rays of a scene's camera, nearest hit only, on one thread,
// three ways on the same rays and triangles: raw Embree (one rtcIntersect1 per ray with a
// plain RTCRayHit, nothing else: the ceiling for the host), the host through Embree, and the
// host through its built-in BVH. Two scenes: the benchmarks' referenced scene, and a large
// real mesh nobody here made, assimp's two-cylinder engine (Debian's assimp-testmodels: 75 730
// triangles in its meshes, 121 496 as its nodes place them), read by the host's glTF loader
// and seen by the editor camera that the loader aims at the scene's bounds. Rates are rays per
// CPU second of the tracing thread; the ratios are taken within each repetition, then their
// median. Beside them, Embree's own memory and raw rate on the engine for each way of building
// its scene that was tried (flags and build quality), against the host's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#ifdef RH_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include "render/render_scene.h"
#include "render/render_settings.h"
#include "support/figures.h"
#include "support/vorn_host.h"

namespace rh::bench {
namespace {

constexpr int32_t kSize = 256;  // rays: kSize x kSize pixel centres
const char* const kEngine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

enum SceneId { kReference = 0, kEngineMesh = 1 };
enum Way { kRawEmbree = 0, kHostEmbree = 1, kHostBvh = 2 };

const char* SceneName(int64_t id) { return id == kEngineMesh ? "engine" : "reference"; }

// The document of a scene, evaluated at its time, or null with *why.
std::unique_ptr<scene::Document> LoadEvaluated(int64_t id, std::string* why) {
    std::string path = id == kEngineMesh ? kEngine : ReferenceScene();
    if (id == kEngineMesh && !std::filesystem::exists(path)) {
        *why = path + " is missing (Debian's assimp-testmodels)";
        return nullptr;
    }
    auto doc = LoadScene(path);
    doc->ExecutePasses();
    return doc;
}

std::vector<render::TraceRay> PrimaryRays(const render::Camera& camera) {
    std::vector<render::TraceRay> rays;
    rays.reserve(size_t(kSize) * kSize);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            render::TraceRay r;
            r.origin = camera.mg.off;
            r.dir = camera.Direction(x + 0.5, y + 0.5, kSize, kSize);
            rays.push_back(r);
        }
    return rays;
}

#ifdef RH_HAVE_EMBREE
// How an Embree scene is built: its flags and build quality.
struct EmbreeBuild {
    const char* name;
    RTCSceneFlags flags;
    RTCBuildQuality quality;
};
// The host's choice first (see render/intersect/embree_intersector.cpp), then the others tried:
// build qualities, the compact layout with and without robust arithmetic.
const EmbreeBuild kEmbreeBuilds[] = {
    {"robust, high", RTC_SCENE_FLAG_ROBUST, RTC_BUILD_QUALITY_HIGH},
    {"robust, medium", RTC_SCENE_FLAG_ROBUST, RTC_BUILD_QUALITY_MEDIUM},
    {"robust, low", RTC_SCENE_FLAG_ROBUST, RTC_BUILD_QUALITY_LOW},
    {"robust + compact, high", RTCSceneFlags(RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_COMPACT), RTC_BUILD_QUALITY_HIGH},
    {"robust + compact, medium", RTCSceneFlags(RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_COMPACT),
     RTC_BUILD_QUALITY_MEDIUM},
    {"compact, high (not robust)", RTC_SCENE_FLAG_COMPACT, RTC_BUILD_QUALITY_HIGH},
    {"high (not robust)", RTC_SCENE_FLAG_NONE, RTC_BUILD_QUALITY_HIGH},
};

// An Embree scene of the render scene's own triangles and spheres, built as the host builds
// its own unless told otherwise, from the same single-precision points, so that the raw rate
// and the host's differ only by what the host does around rtcIntersect1. Embree's own
// allocations are counted through its memory monitor.
class RawEmbree {
public:
    explicit RawEmbree(const render::Geometry& geometry, const EmbreeBuild& build = kEmbreeBuilds[0]) {
        device_ = rtcNewDevice(nullptr);
        rtcSetDeviceMemoryMonitorFunction(device_, &RawEmbree::Monitor, this);
        scene_ = rtcNewScene(device_);
        rtcSetSceneFlags(scene_, build.flags);
        rtcSetSceneBuildQuality(scene_, build.quality);
        for (const render::TriangleSet& set : geometry.sets()) {
            RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
            auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                  3 * sizeof(float), set.point_count()));
            for (uint32_t i = 0; i < set.point_count(); ++i) {
                const Vec3 p = set.Point(i);
                v[3 * i + 0] = float(p.x);
                v[3 * i + 1] = float(p.y);
                v[3 * i + 2] = float(p.z);
            }
            rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, set.triangles->data(), 0,
                                       3 * sizeof(uint32_t), set.triangles->size());
            rtcCommitGeometry(g);
            rtcAttachGeometry(scene_, g);
            rtcReleaseGeometry(g);
        }
        if (!geometry.spheres.empty()) {
            RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_SPHERE_POINT);
            auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4,
                                                                  4 * sizeof(float), geometry.spheres.size()));
            for (size_t i = 0; i < geometry.spheres.size(); ++i) {
                const render::Sphere& s = geometry.spheres[i];
                v[4 * i + 0] = float(s.center.x);
                v[4 * i + 1] = float(s.center.y);
                v[4 * i + 2] = float(s.center.z);
                v[4 * i + 3] = float(s.radius);
            }
            rtcCommitGeometry(g);
            rtcAttachGeometry(scene_, g);
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(scene_);
    }
    ~RawEmbree() {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }
    RTCScene scene() const { return scene_; }
    // What Embree holds now: its acceleration structure and the vertex buffers it was given.
    double bytes() const { return double(bytes_.load()); }

private:
    static bool Monitor(void* self, ssize_t bytes, bool /*post*/) {
        static_cast<RawEmbree*>(self)->bytes_ += int64_t(bytes);
        return true;
    }
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    std::atomic<int64_t> bytes_{0};
};

// The rays of `rays` in single precision, as rtcIntersect1 takes them.
std::vector<RTCRay> RtcRays(const std::vector<render::TraceRay>& rays) {
    std::vector<RTCRay> rtc_rays(rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        RTCRay& r = rtc_rays[i];
        r.org_x = float(rays[i].origin.x), r.org_y = float(rays[i].origin.y), r.org_z = float(rays[i].origin.z);
        r.dir_x = float(rays[i].dir.x), r.dir_y = float(rays[i].dir.y), r.dir_z = float(rays[i].dir.z);
        r.tnear = 0.0f;
        r.tfar = std::numeric_limits<float>::infinity();
        r.time = 0.0f;
        r.mask = 0xffffffffu;
        r.id = 0;
        r.flags = 0;
    }
    return rtc_rays;
}

// Nearest hits of every ray, one rtcIntersect1 each; the number of rays that hit.
int64_t TraceRaw(RTCScene scene, const std::vector<RTCRay>& rays) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    int64_t n = 0;
    for (const RTCRay& r : rays) {
        RTCRayHit rh;
        rh.ray = r;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        n += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    return n;
}
#endif

// The three ways on one scene, in turn within every iteration and in a rotating order, so that
// each ratio is taken from passes made under the same load. range(0): the scene.
void BM_PrimaryRays(benchmark::State& state) {
    const int64_t id = state.range(0);
    if (!render::EmbreeAvailable()) {
        state.SkipWithError("no Embree in this build");
        return;
    }
    std::string why;
    auto doc = LoadEvaluated(id, &why);
    if (!doc) {
        state.SkipWithError(why.c_str());
        return;
    }
    render::RenderSettings settings = render::ReadRenderSettings(doc->render_data->data.data, doc->fps, doc->time, 0);
    auto embree = render::RenderScene::Build(*doc, settings, render::IntersectorKind::Embree);
    auto bvh = render::RenderScene::Build(*doc, settings, render::IntersectorKind::Bvh);
    const std::vector<render::TraceRay> rays = PrimaryRays(embree->camera);

    double cpu[3] = {0, 0, 0};
    int64_t hits[3] = {0, 0, 0};
#ifdef RH_HAVE_EMBREE
    RawEmbree raw(embree->geometry);
    // The same rays in single precision, made before the clock starts.
    const std::vector<RTCRay> rtc_rays = RtcRays(rays);
    auto trace_raw = [&] { return TraceRaw(raw.scene(), rtc_rays); };
#else
    auto trace_raw = [] { return int64_t(0); };
#endif
    auto trace_host = [&rays](const render::Intersector& intersector) {
        int64_t n = 0;
        for (const render::TraceRay& r : rays) n += intersector.Intersect(r).has_value();
        return n;
    };
    int64_t pass = 0;
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < 3; ++k) {
            const int way = int((pass + k) % 3);
            const double start = ThreadCpuNow();
            hits[way] += way == kRawEmbree    ? trace_raw()
                         : way == kHostEmbree ? trace_host(*embree->intersector)
                                              : trace_host(*bvh->intersector);
            const double seconds = ThreadCpuNow() - start;
            cpu[way] += seconds;
            total += seconds;
        }
        ++pass;
        state.SetIterationTime(total);
    }
    const double traced = double(rays.size()) * double(state.iterations());
    const char* const names[3] = {"raw", "embree", "bvh"};
    for (int way = 0; way < 3; ++way) {
        state.counters[std::string(names[way]) + "_Mrays_per_s"] = traced / cpu[way] / 1e6;
        // The share of rays that hit: the same in all three ways, or they did not trace the same.
        state.counters[std::string(names[way]) + "_hit_pct"] = double(hits[way]) / traced * 100;
    }
    state.counters["embree_over_raw"] = cpu[kRawEmbree] / cpu[kHostEmbree];
    state.counters["embree_over_bvh"] = cpu[kHostBvh] / cpu[kHostEmbree];
    state.counters["triangles"] = double(embree->geometry.triangle_count());
    state.counters["spheres"] = double(embree->geometry.spheres.size());
    state.SetLabel(SceneName(id));
}
BENCHMARK(BM_PrimaryRays)
    ->Arg(kReference)
    ->Arg(kEngineMesh)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Embree's memory and raw rate on the engine for one way of building its scene, against the
// host's way in the same iterations (in turn, in a rotating order). range(0): the build.
#ifdef RH_HAVE_EMBREE
void BM_EmbreeBuild(benchmark::State& state) {
    const EmbreeBuild& build = kEmbreeBuilds[state.range(0)];
    std::string why;
    auto doc = LoadEvaluated(kEngineMesh, &why);
    if (!doc) {
        state.SkipWithError(why.c_str());
        return;
    }
    render::RenderSettings settings = render::ReadRenderSettings(doc->render_data->data.data, doc->fps, doc->time, 0);
    auto scene = render::RenderScene::Build(*doc, settings, render::IntersectorKind::Bvh);
    const std::vector<RTCRay> rays = RtcRays(PrimaryRays(scene->camera));
    RawEmbree tried(scene->geometry, build), host(scene->geometry);
    // Where a build that is not watertight would let rays through: from the camera at the
    // middle of an edge of every triangle (and at the edge's first corner), counted where
    // Embree's hit or miss is not the BVH's exact double-precision answer.
    {
        std::vector<render::TraceRay> edge_rays;
        const render::Geometry& g = scene->geometry;
        for (render::PrimitiveIndex t = 0; t < g.triangle_count(); ++t) {
            const auto c = g.Corners(t);
            render::TraceRay r;
            r.origin = scene->camera.mg.off;
            r.dir = (c[0] + c[1]) * 0.5 - r.origin;
            edge_rays.push_back(r);
            r.dir = c[0] - r.origin;
            edge_rays.push_back(r);
        }
        const std::vector<RTCRay> rtc_edge_rays = RtcRays(edge_rays);
        std::vector<RTCRay> one(1);
        int64_t differ = 0;
        for (size_t i = 0; i < edge_rays.size(); ++i) {
            one[0] = rtc_edge_rays[i];
            differ += (TraceRaw(tried.scene(), one) > 0) != scene->intersector->Intersect(edge_rays[i]).has_value();
        }
        state.counters["differ_per_million"] = double(differ) / double(edge_rays.size()) * 1e6;
    }
    double cpu[2] = {0, 0};
    int64_t pass = 0, hits = 0;
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < 2; ++k) {
            const int which = int((pass + k) % 2);
            const double start = ThreadCpuNow();
            hits += TraceRaw(which == 0 ? tried.scene() : host.scene(), rays);
            const double seconds = ThreadCpuNow() - start;
            cpu[which] += seconds;
            total += seconds;
        }
        ++pass;
        state.SetIterationTime(total);
    }
    const double traced = double(rays.size()) * double(state.iterations());
    const double triangles = double(scene->geometry.triangle_count());
    state.counters["embree_bytes_per_triangle"] = tried.bytes() / triangles;
    state.counters["Mrays_per_s"] = traced / cpu[0] / 1e6;
    state.counters["rate_vs_host"] = cpu[1] / cpu[0];
    state.counters["hit_pct"] = double(hits) / (2 * traced) * 100;
    state.SetLabel(build.name);
}
BENCHMARK(BM_EmbreeBuild)
    ->DenseRange(0, int(std::size(kEmbreeBuilds)) - 1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

std::string RunName(int64_t id) { return "BM_PrimaryRays/" + std::to_string(id) + "/iterations:5/manual_time"; }

std::vector<Figure> Figures(const Medians& m) {
    std::vector<Figure> f;
    for (int64_t id : {kReference, kEngineMesh}) {
        const std::string run = RunName(id);
        auto get = [&](const char* counter) { return Median(m, run, counter); };
        f.push_back({std::string(id == kEngineMesh ? "engine mesh: " : "referenced scene: ") +
                         Format(get("triangles"), 0) + " triangles, " + Format(get("spheres"), 0) + " spheres",
                     "", ""});
        f.push_back({"  rays that hit, %: raw / host Embree / host BVH",
                     Format(get("raw_hit_pct"), 1) + " / " + Format(get("embree_hit_pct"), 1) + " / " +
                         Format(get("bvh_hit_pct"), 1),
                     ""});
        f.push_back({"  raw rtcIntersect1, Mrays/s (one thread)", Format(get("raw_Mrays_per_s"), 2), ""});
        f.push_back({"  host through Embree, Mrays/s", Format(get("embree_Mrays_per_s"), 2), ""});
        f.push_back({"  host through the BVH, Mrays/s", Format(get("bvh_Mrays_per_s"), 2), ""});
        // Named with their scene: run.sh bench lists the figures with targets on their own.
        const std::string of = id == kEngineMesh ? ", engine" : ", referenced scene";
        const double share = get("embree_over_raw");
        f.push_back({"  host through Embree / raw Embree" + of, Format(share, 2), ">= 0.50", !(share < 0.50)});
        const double ratio = get("embree_over_bvh");
        if (id == kEngineMesh)
            f.push_back({"  host: Embree / BVH" + of, Format(ratio, 2), ">= 2.00", !(ratio < 2.0)});
        else
            f.push_back({"  host: Embree / BVH" + of, Format(ratio, 2), ""});
    }
#ifdef RH_HAVE_EMBREE
    f.push_back({"Embree's own structure on the engine, raw rtcIntersect1 (rate / the host's build's)", "", ""});
    for (int64_t k = 0; k < int64_t(std::size(kEmbreeBuilds)); ++k) {
        const std::string run = "BM_EmbreeBuild/" + std::to_string(k) + "/iterations:5/manual_time";
        f.push_back({std::string("  ") + kEmbreeBuilds[k].name + (k == 0 ? " (the host's)" : "") +
                         ": bytes a triangle, Mrays/s, rate ratio, edge rays unlike the BVH per million",
                     Format(Median(m, run, "embree_bytes_per_triangle"), 1) + ", " +
                         Format(Median(m, run, "Mrays_per_s"), 2) + ", " + Format(Median(m, run, "rate_vs_host"), 3) +
                         ", " + Format(Median(m, run, "differ_per_million"), 0),
                     ""});
    }
#endif
    return f;
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "the host's tracing rate", rh::bench::Figures);
}
