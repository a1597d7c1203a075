// The host's tracing rate: primary rays of a scene's camera, nearest hit only, on one thread,
// three ways on the same rays and triangles: raw Embree (one rtcIntersect1 per ray with a
// plain RTCRayHit, nothing else: the ceiling for the host), the host through Embree, and the
// host through its built-in BVH. Two scenes: the benchmarks' referenced scene, and a large
// real mesh nobody here made, assimp's two-cylinder engine (Debian's assimp-testmodels: 75 730
// triangles in its meshes, 121 496 as its nodes place them), read by the host's glTF loader
// and seen by the editor camera that the loader aims at the scene's bounds. Rates are rays per
// CPU second of the tracing thread; the ratios are taken within each repetition, then their
// median.
#include <benchmark/benchmark.h>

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
// An Embree scene of the render scene's own triangles and spheres, built as the host builds
// its own (robust, high quality), from the same single-precision points, so that the raw
// rate and the host's differ only by what the host does around rtcIntersect1.
class RawEmbree {
public:
    explicit RawEmbree(const render::Geometry& geometry) {
        device_ = rtcNewDevice(nullptr);
        scene_ = rtcNewScene(device_);
        rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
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

private:
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
};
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
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    auto trace_raw = [&] {
        int64_t n = 0;
        for (const RTCRay& r : rtc_rays) {
            RTCRayHit rh;
            rh.ray = r;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(raw.scene(), &context, &rh);
            n += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        return n;
    };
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
    return f;
}

}  // namespace
}  // namespace rh::bench

int main(int argc, char** argv) {
    return rh::bench::RunBenchmarks(argc, argv, "the host's tracing rate", rh::bench::Figures);
}
