/*
 * Chooses and builds an intersector, and holds the double-precision primitive tests and hit
 * finishing that the intersectors share. The kind comes from RENDERHOST_INTERSECTOR, from whether
 * Embree is compiled in, and from the primitive count. Geometry numbers triangles consecutively
 * across its sets by recording each set's first index in first_. Each test accepts only t strictly
 * inside (tmin, tmax), and MakeHit turns a primitive and t into a normal and texture coordinates.
 */
#include "render/intersect/intersector.h"

#include <algorithm>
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

// An unknown value, or "embree" where Embree is not compiled in, is ignored in favour of the
// default.
IntersectorKind DefaultIntersectorKind() {
    if (const char* env = std::getenv("RENDERHOST_INTERSECTOR")) {
        if (auto kind = ParseIntersectorKind(env)) {
            if (*kind == IntersectorKind::Bvh || EmbreeAvailable()) return *kind;
        }
    }
    return EmbreeAvailable() ? IntersectorKind::Embree : IntersectorKind::Bvh;
}

// An empty variable counts as unset. With it unset, 8 primitives get the BVH and 9 get the
// default.
IntersectorKind AutoIntersectorKind(size_t primitives) {
    constexpr size_t kHandful = 8;
    const char* env = std::getenv("RENDERHOST_INTERSECTOR");
    if ((env && *env) || primitives > kHandful) return DefaultIntersectorKind();
    return IntersectorKind::Bvh;
}

// When the Embree build returns null, this falls through to the BVH.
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

Hit MakeTriangleHit(const TriangleSet& set, PrimitiveIndex first, uint32_t local, const std::array<uint32_t, 3>& c,
                    const std::array<Vec3, 3>& p, double t, double b1, double b2) {
    Hit hit;
    hit.t = t;
    hit.prim = first + local;
    hit.b1 = b1;
    hit.b2 = b2;
    hit.object = set.object;
    hit.primitive = set.first_primitive + int32_t(local);
    hit.normal = Normalize(Cross(p[1] - p[0], p[2] - p[0]));
    std::array<double, 2> uv[3] = {};
    if (set.uvs)
        for (int k = 0; k < 3; ++k) uv[k] = (*set.uvs)[c[k]];
    double b0 = 1.0 - b1 - b2;
    hit.uv = {uv[0][0] * b0 + uv[1][0] * b1 + uv[2][0] * b2, uv[0][1] * b0 + uv[1][1] * b1 + uv[2][1] * b2, 0.0};
    return hit;
}

bool IsUsable(const TraceRay& ray) {
    if (!IsFinite(ray.origin) || !IsFinite(ray.dir)) return false;
    if (ray.dir.x == 0.0 && ray.dir.y == 0.0 && ray.dir.z == 0.0) return false;
    return !std::isnan(ray.tmin) && !std::isnan(ray.tmax) && ray.tmin < ray.tmax;
}

// Empty sets are dropped, so first_ stays strictly increasing, which SetOf's binary search needs.
void Geometry::AddTriangles(TriangleSet set) {
    const size_t count = set.triangles ? set.triangles->size() : 0;
    if (count == 0) return;
    first_.push_back(PrimitiveIndex(triangle_count_));
    triangle_count_ += count;
    sets_.push_back(std::move(set));
}

// Requires triangle < triangle_count(). With sets of 3 and 5 triangles, first_ is {0, 3}; triangle
// 4 gives upper_bound position 2, minus 1, so set 1.
size_t Geometry::SetOf(PrimitiveIndex triangle) const {
    return size_t(std::upper_bound(first_.begin(), first_.end(), triangle) - first_.begin()) - 1;
}

std::array<Vec3, 3> Geometry::Corners(PrimitiveIndex triangle) const {
    const size_t s = SetOf(triangle);
    const TriangleSet& set = sets_[s];
    const auto& c = (*set.triangles)[triangle - first_[s]];
    return {set.Point(c[0]), set.Point(c[1]), set.Point(c[2])};
}

bool IntersectTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, const TraceRay& ray, double& t, double& b1,
                       double& b2) {
    Vec3 e1 = p1 - p0;
    Vec3 e2 = p2 - p0;
    Vec3 pvec = Cross(ray.dir, e2);
    double det = Dot(e1, pvec);
    // A zero determinant means the ray runs parallel to the triangle's plane.
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv = 1.0 / det;
    Vec3 tvec = ray.origin - p0;
    double u = Dot(tvec, pvec) * inv;
    if (!(u >= 0.0 && u <= 1.0)) return false;
    Vec3 qvec = Cross(tvec, e1);
    double v = Dot(ray.dir, qvec) * inv;
    if (!(v >= 0.0 && u + v <= 1.0)) return false;
    double tt = Dot(e2, qvec) * inv;
    if (!(tt > ray.tmin && tt < ray.tmax)) return false;
    t = tt;
    b1 = u;
    b2 = v;
    return true;
}

// The direction is not normalised, so a is kept in the quadratic.
bool IntersectSphere(const Sphere& s, const TraceRay& ray, double& t) {
    Vec3 oc = ray.origin - s.center;
    double a = Dot(ray.dir, ray.dir);
    double b = Dot(oc, ray.dir);
    double c = Dot(oc, oc) - s.radius * s.radius;
    double disc = b * b - a * c;
    // A negative or NaN discriminant, or a zero-length direction, means no hit.
    if (!(disc >= 0.0) || !(a > 0.0)) return false;
    double sq = std::sqrt(disc);
    // The stable pair of roots: no cancellation between -b and sq.
    double q = b >= 0.0 ? -(b + sq) : -(b - sq);
    double t0 = q / a;
    // c / q gives the other root; q is 0 only when b and the discriminant are both 0, and then the
    // two roots coincide.
    double t1 = q != 0.0 ? c / q : t0;
    if (t0 > t1) std::swap(t0, t1);
    // The nearer root in range wins; from inside the sphere t0 is below tmin and t1 is returned.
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
    size_t ntri = geometry.triangle_count();
    if (prim < ntri) {
        const size_t s = geometry.SetOf(prim);
        const TriangleSet& set = geometry.sets()[s];
        const uint32_t local = prim - geometry.first_triangle(s);
        const auto& c = (*set.triangles)[local];
        return MakeTriangleHit(set, geometry.first_triangle(s), local, c,
                               {set.Point(c[0]), set.Point(c[1]), set.Point(c[2])}, t, b1, b2);
    }
    const Sphere& s = geometry.spheres[prim - ntri];
    hit.object = s.object;
    hit.primitive = s.primitive;
    Vec3 p = ray.origin + ray.dir * t;
    hit.normal = Normalize(p - s.center);
    // Spherical mapping in the object's frame: u around its y axis, v from the top pole down.
    Vec3 d = hit.normal;
    // The frame axes are normalised, so a scale in the matrix does not change the angles.
    double x = Dot(d, Normalize(s.frame.v1)), y = Dot(d, Normalize(s.frame.v2)), z = Dot(d, Normalize(s.frame.v3));
    constexpr double kPi = 3.14159265358979323846;
    // atan2 lies in (-pi, pi], so u lies in (0, 1].
    double u = 0.5 + std::atan2(x, -z) / (2.0 * kPi);
    // y is clamped because rounding can push it just outside [-1, 1], where acos gives NaN; y = 1
    // gives v = 0 at the top pole.
    double v = std::acos(std::fmax(-1.0, std::fmin(1.0, y))) / kPi;
    hit.uv = {u, v, 0.0};
    return hit;
}

}  // namespace rh::render
