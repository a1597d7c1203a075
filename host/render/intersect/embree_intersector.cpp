/*
 * Puts the geometry into an Embree scene and answers ray queries with it. Build copies each
 * triangle set's points into single-precision vertex buffers while sharing the set's own corner
 * indices, gathers the spheres that float can hold into one point-sphere geometry, and records for
 * each Embree geometry ID how its primIDs map back to PrimitiveIndex. Each query goes through
 * Prepare, which converts the ray to float and installs Filter when the ray names a primitive to
 * skip; Filter maps candidates back through Index. Intersect then recomputes the hit in double
 * precision and finishes it with the shared MakeTriangleHit or MakeHit.
 */
#include "render/intersect/embree_intersector.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <limits>

#include "core/vecmath.h"

namespace rh::render {

namespace {

// Embree finds the hit in single precision; the hit is then recomputed in double precision
// on the same primitive, so both intersectors agree on t, barycentrics and normals.
class EmbreeIntersector : public Intersector {
public:
    // parts_ keeps pointers into geometry_'s sets, so geometry_ must not change after Build.
    explicit EmbreeIntersector(const Geometry& geometry) : geometry_(geometry) {}
    // The scene is released before the device that made it; either may still be null when Build
    // stopped early.
    ~EmbreeIntersector() override {
        if (scene_) rtcReleaseScene(scene_);
        if (device_) rtcReleaseDevice(device_);
    }

    bool Build();
    std::optional<Hit> Intersect(const TraceRay& ray) const override;
    bool Occluded(const TraceRay& ray) const override;
    const char* name() const override { return "embree"; }

private:
    // The context Embree hands back to the filter: skips the primitive the ray leaves.
    struct Context {
        // rtc must stay the first member: Filter casts the context pointer Embree passes back into
        // a Context.
        RTCIntersectContext rtc;
        const EmbreeIntersector* self;
        PrimitiveIndex ignore;
    };

    static void Filter(const RTCFilterFunctionNArguments* args);
    PrimitiveIndex Index(unsigned geom, unsigned prim) const;
    void Prepare(const TraceRay& ray, Context& ctx, RTCRay& r) const;

    Geometry geometry_;
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
    // One Embree geometry per triangle set, reading the set's own corner indices: its triangle
    // primID n is our `first` + n.
    struct Part {
        const TriangleSet* set = nullptr;  // of geometry_, which never changes; null: not a set
        PrimitiveIndex first = 0;
        uint32_t count = 0;
    };
    // Indexed by whatever ID rtcAttachGeometry returns, so it grows to reach each ID; slots not
    // filled by a set keep a null set.
    std::vector<Part> parts_;  // by geomID
    // Stays invalid when no sphere is usable, so Index never matches it.
    unsigned sphere_geom_ = RTC_INVALID_GEOMETRY_ID;
    std::vector<PrimitiveIndex> sphere_index_;  // Embree's primID -> ours
};

// Finite and below 1e30 in magnitude, so converting to float gives a finite value.
bool FiniteAsFloat(double v) { return std::isfinite(v) && std::fabs(v) < 1e30; }
bool FiniteAsFloat(const Vec3& p) { return FiniteAsFloat(p.x) && FiniteAsFloat(p.y) && FiniteAsFloat(p.z); }

// Returns false when the device or a vertex buffer cannot be made, or when Embree reports an error
// once the scene is committed.
bool EmbreeIntersector::Build() {
    device_ = rtcNewDevice(nullptr);
    if (!device_) return false;
    scene_ = rtcNewScene(device_);
    // The context filter flag is what lets the filter that Prepare puts in the context run at all.
    rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);

    const auto& sets = geometry_.sets();
    for (size_t k = 0; k < sets.size(); ++k) {
        const TriangleSet& set = sets[k];
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Single precision for Embree's search, each point placed once. A point that single
        // precision cannot hold becomes NaN, and Embree leaves out the triangles that use it.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), set.point_count()));
        if (!v) {
            rtcReleaseGeometry(g);
            return false;
        }
        for (uint32_t i = 0; i < set.point_count(); ++i) {
            const Vec3 p = set.Point(i);
            const bool usable = FiniteAsFloat(p);
            v[3 * i + 0] = usable ? float(p.x) : std::numeric_limits<float>::quiet_NaN();
            v[3 * i + 1] = usable ? float(p.y) : std::numeric_limits<float>::quiet_NaN();
            v[3 * i + 2] = usable ? float(p.z) : std::numeric_limits<float>::quiet_NaN();
        }
        // The corner indices are the set's own (a mesh's, borrowed), alive as long as geometry_.
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, set.triangles->data(), 0,
                                   3 * sizeof(uint32_t), set.triangles->size());
        rtcCommitGeometry(g);
        const unsigned id = rtcAttachGeometry(scene_, g);
        rtcReleaseGeometry(g);
        // Slots between IDs stay default Parts with a null set, which Index treats as unknown.
        if (id >= parts_.size()) parts_.resize(size_t(id) + 1);
        parts_[id] = {&set, geometry_.first_triangle(k), uint32_t(set.triangles->size())};
    }

    size_t ntri = geometry_.triangle_count();
    std::vector<uint32_t> spheres;
    for (size_t i = 0; i < geometry_.spheres.size(); ++i) {
        const Sphere& s = geometry_.spheres[i];
        // A sphere float cannot hold, or one with a radius of zero or less, never enters Embree.
        // sphere_index_ maps Embree's dense primIDs back: with 10 triangles and only spheres 0 and
        // 2 usable, primIDs 0 and 1 map to 10 and 12.
        if (FiniteAsFloat(s.center) && FiniteAsFloat(s.radius) && s.radius > 0.0) spheres.push_back(uint32_t(i));
    }
    if (!spheres.empty()) {
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_SPHERE_POINT);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4,
                                                              4 * sizeof(float), spheres.size()));
        for (size_t i = 0; i < spheres.size(); ++i) {
            const Sphere& s = geometry_.spheres[spheres[i]];
            v[4 * i + 0] = float(s.center.x);
            v[4 * i + 1] = float(s.center.y);
            v[4 * i + 2] = float(s.center.z);
            v[4 * i + 3] = float(s.radius);
            sphere_index_.push_back(PrimitiveIndex(ntri + spheres[i]));
        }
        rtcCommitGeometry(g);
        sphere_geom_ = rtcAttachGeometry(scene_, g);
        rtcReleaseGeometry(g);
    }
    rtcCommitScene(scene_);
    // Reports any error Embree recorded during the geometry and scene commits.
    return rtcGetDeviceError(device_) == RTC_ERROR_NONE;
}

// For example, a part with first 40 and count 5 maps primID 3 to 43, and primID 5 to kNoPrimitive.
PrimitiveIndex EmbreeIntersector::Index(unsigned geom, unsigned prim) const {
    if (geom < parts_.size() && parts_[geom].set)
        return prim < parts_[geom].count ? parts_[geom].first + prim : kNoPrimitive;
    if (geom == sphere_geom_ && prim < sphere_index_.size()) return sphere_index_[prim];
    return kNoPrimitive;
}

// Clears the valid flag of each candidate in the N-wide packet that maps to the ignored primitive,
// so Embree discards only those and keeps searching.
void EmbreeIntersector::Filter(const RTCFilterFunctionNArguments* args) {
    const auto* ctx = reinterpret_cast<const Context*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        PrimitiveIndex prim =
            ctx->self->Index(RTCHitN_geomID(args->hit, args->N, i), RTCHitN_primID(args->hit, args->N, i));
        if (prim == ctx->ignore) args->valid[i] = 0;
    }
}

void EmbreeIntersector::Prepare(const TraceRay& ray, Context& ctx, RTCRay& r) const {
    rtcInitIntersectContext(&ctx.rtc);
    ctx.rtc.filter = ray.ignore == kNoPrimitive ? nullptr : &EmbreeIntersector::Filter;
    ctx.self = this;
    ctx.ignore = ray.ignore;
    r.org_x = float(ray.origin.x);
    r.org_y = float(ray.origin.y);
    r.org_z = float(ray.origin.z);
    r.dir_x = float(ray.dir.x);
    r.dir_y = float(ray.dir.y);
    r.dir_z = float(ray.dir.z);
    // A negative tmin is raised to 0 for Embree's tnear.
    r.tnear = float(std::fmax(ray.tmin, 0.0));
    // A tmax at or beyond float's largest value becomes infinity rather than going through an
    // out-of-range conversion.
    r.tfar = ray.tmax >= double(std::numeric_limits<float>::max()) ? std::numeric_limits<float>::infinity()
                                                                   : float(ray.tmax);
    r.time = 0.0f;
    // All mask bits are set, so every geometry can be hit.
    r.mask = 0xffffffffu;
    r.id = 0;
    r.flags = 0;
}

std::optional<Hit> EmbreeIntersector::Intersect(const TraceRay& ray) const {
    if (!IsUsable(ray) || !FiniteAsFloat(ray.origin) || !FiniteAsFloat(ray.dir)) return std::nullopt;
    Context ctx;
    RTCRayHit rh;
    Prepare(ray, ctx, rh.ray);
    // A miss is recognised by geomID still being invalid after rtcIntersect1.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.primID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &ctx.rtc, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
    PrimitiveIndex prim = Index(rh.hit.geomID, rh.hit.primID);
    if (prim == kNoPrimitive) return std::nullopt;

    // Embree's float t, u and v stand when the double test below does not confirm the hit.
    double t = rh.ray.tfar, b1 = rh.hit.u, b2 = rh.hit.v;
    size_t ntri = geometry_.triangle_count();
    // Embree has already decided that the hit lies in range. The unbounded interval keeps the
    // double test from rejecting a t that rounding puts just past tmin or tmax.
    TraceRay open = ray;
    open.tmin = -1e308;
    open.tmax = 1e308;
    if (prim < ntri) {
        const Part& part = parts_[rh.hit.geomID];
        const TriangleSet& set = *part.set;
        const auto& c = (*set.triangles)[rh.hit.primID];
        const std::array<Vec3, 3> p = {set.Point(c[0]), set.Point(c[1]), set.Point(c[2])};
        double dt, d1, d2;
        if (IntersectTriangle(p[0], p[1], p[2], open, dt, d1, d2)) t = dt, b1 = d1, b2 = d2;
        // Triangles return here; only spheres reach MakeHit below.
        return MakeTriangleHit(set, part.first, rh.hit.primID, c, p, t, b1, b2);
    } else {
        // Both roots in double precision; keep the one Embree found.
        const Sphere& s = geometry_.spheres[prim - ntri];
        double near_t;
        if (IntersectSphere(s, open, near_t)) {
            Vec3 oc = ray.origin - s.center;
            double a = Dot(ray.dir, ray.dir), b = Dot(oc, ray.dir);
            // The two roots sum to -2b/a. With a = 1, b = -5 and a near root of 4, the far root is
            // 6; whichever lies nearer Embree's t is kept.
            double far_t = -2.0 * b / a - near_t;
            t = std::fabs(near_t - t) <= std::fabs(far_t - t) ? near_t : far_t;
        }
        // Spheres carry no barycentrics.
        b1 = b2 = 0.0;
    }
    return MakeHit(geometry_, prim, ray, t, b1, b2);
}

bool EmbreeIntersector::Occluded(const TraceRay& ray) const {
    if (!IsUsable(ray) || !FiniteAsFloat(ray.origin) || !FiniteAsFloat(ray.dir)) return false;
    Context ctx;
    RTCRay r;
    Prepare(ray, ctx, r);
    rtcOccluded1(scene_, &ctx.rtc, &r);
    // rtcOccluded1 sets tfar to negative infinity when it finds an occluder, so any negative value
    // means occluded.
    return r.tfar < 0.0f;
}

}  // namespace

// Null when Build fails; MakeIntersector then builds the BVH instead.
std::unique_ptr<Intersector> MakeEmbreeIntersector(const Geometry& geometry) {
    auto embree = std::make_unique<EmbreeIntersector>(geometry);
    if (!embree->Build()) return nullptr;
    return embree;
}

}  // namespace rh::render
