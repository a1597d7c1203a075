#include "render/intersect/intersector.h"

#include <cmath>
#include <cstdlib>

#include "core/vecmath.h"
#include "render/intersect/bvh.h"

#ifdef RH_HAVE_EMBREE
#include "render/intersect/embree_intersector.h"
#endif

namespace rh::render {

bool EmbreeAvailable() {
#ifdef RH_HAVE_EMBREE
    return true;
#else
    return false;
#endif
}

std::optional<IntersectorKind> ParseIntersectorKind(const std::string& text) {
    if (text == "bvh") return IntersectorKind::Bvh;
    if (text == "embree") return IntersectorKind::Embree;
    return std::nullopt;
}

const char* IntersectorKindName(IntersectorKind kind) { return kind == IntersectorKind::Embree ? "embree" : "bvh"; }

IntersectorKind DefaultIntersectorKind() {
    if (const char* env = std::getenv("RENDERHOST_INTERSECTOR")) {
        if (auto kind = ParseIntersectorKind(env)) {
            if (*kind == IntersectorKind::Bvh || EmbreeAvailable()) return *kind;
        }
    }
    return EmbreeAvailable() ? IntersectorKind::Embree : IntersectorKind::Bvh;
}

IntersectorKind AutoIntersectorKind(size_t primitives) {
    constexpr size_t kHandful = 8;
    const char* env = std::getenv("RENDERHOST_INTERSECTOR");
    if ((env && *env) || primitives > kHandful) return DefaultIntersectorKind();
    return IntersectorKind::Bvh;
}

std::unique_ptr<Intersector> MakeIntersector(IntersectorKind kind, const Geometry& geometry) {
#ifdef RH_HAVE_EMBREE
    if (kind == IntersectorKind::Embree) {
        if (auto embree = MakeEmbreeIntersector(geometry)) return embree;
    }
#else
    (void)kind;
#endif
    return std::make_unique<BvhIntersector>(geometry);
}

bool IsUsable(const TraceRay& ray) {
    if (!IsFinite(ray.origin) || !IsFinite(ray.dir)) return false;
    if (ray.dir.x == 0.0 && ray.dir.y == 0.0 && ray.dir.z == 0.0) return false;
    return !std::isnan(ray.tmin) && !std::isnan(ray.tmax) && ray.tmin < ray.tmax;
}

bool IntersectTriangle(const Triangle& tri, const TraceRay& ray, double& t, double& b1, double& b2) {
    HVector e1 = tri.p[1] - tri.p[0];
    HVector e2 = tri.p[2] - tri.p[0];
    HVector pvec = Cross(ray.dir, e2);
    double det = Dot(e1, pvec);
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv = 1.0 / det;
    HVector tvec = ray.origin - tri.p[0];
    double u = Dot(tvec, pvec) * inv;
    if (!(u >= 0.0 && u <= 1.0)) return false;
    HVector qvec = Cross(tvec, e1);
    double v = Dot(ray.dir, qvec) * inv;
    if (!(v >= 0.0 && u + v <= 1.0)) return false;
    double tt = Dot(e2, qvec) * inv;
    if (!(tt > ray.tmin && tt < ray.tmax)) return false;
    t = tt;
    b1 = u;
    b2 = v;
    return true;
}

bool IntersectSphere(const Sphere& s, const TraceRay& ray, double& t) {
    HVector oc = ray.origin - s.center;
    double a = Dot(ray.dir, ray.dir);
    double b = Dot(oc, ray.dir);
    double c = Dot(oc, oc) - s.radius * s.radius;
    double disc = b * b - a * c;
    if (!(disc >= 0.0) || !(a > 0.0)) return false;
    double sq = std::sqrt(disc);
    // The stable pair of roots: no cancellation between -b and sq.
    double q = b >= 0.0 ? -(b + sq) : -(b - sq);
    double t0 = q / a;
    double t1 = q != 0.0 ? c / q : t0;
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > ray.tmin && t0 < ray.tmax) {
        t = t0;
        return true;
    }
    if (t1 > ray.tmin && t1 < ray.tmax) {
        t = t1;
        return true;
    }
    return false;
}

Hit MakeHit(const Geometry& geometry, PrimitiveIndex prim, const TraceRay& ray, double t, double b1, double b2) {
    Hit hit;
    hit.t = t;
    hit.prim = prim;
    hit.b1 = b1;
    hit.b2 = b2;
    size_t ntri = geometry.triangles.size();
    if (prim < ntri) {
        const Triangle& tri = geometry.triangles[prim];
        hit.object = tri.object;
        hit.primitive = tri.primitive;
        hit.normal = Normalize(Cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]));
        double b0 = 1.0 - b1 - b2;
        hit.uv = {tri.uv[0][0] * b0 + tri.uv[1][0] * b1 + tri.uv[2][0] * b2,
                  tri.uv[0][1] * b0 + tri.uv[1][1] * b1 + tri.uv[2][1] * b2, 0.0};
        return hit;
    }
    const Sphere& s = geometry.spheres[prim - ntri];
    hit.object = s.object;
    hit.primitive = s.primitive;
    HVector p = ray.origin + ray.dir * t;
    hit.normal = Normalize(p - s.center);
    // Spherical mapping in the object's frame: u around its y axis, v from the top pole down.
    HVector d = hit.normal;
    double x = Dot(d, Normalize(s.frame.v1)), y = Dot(d, Normalize(s.frame.v2)), z = Dot(d, Normalize(s.frame.v3));
    constexpr double kPi = 3.14159265358979323846;
    double u = 0.5 + std::atan2(x, -z) / (2.0 * kPi);
    double v = std::acos(std::fmax(-1.0, std::fmin(1.0, y))) / kPi;
    hit.uv = {u, v, 0.0};
    return hit;
}

}  // namespace rh::render
