// Ray/scene intersection behind one small interface, with two implementations: a built-in
// BVH (every build) and Embree 3 (where it is found). Directions are not normalised: t is in
// units of the direction's length.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vecmath.h"

namespace rh::render {

// Triangles of one object that share their corners. A mesh's corners stay in the object's
// space as its file gave them and are placed by the object's matrix whenever a corner is asked
// for, always by the same arithmetic, so every user gets the same doubles without a world-space
// copy; planes and boxes give theirs in world space. The arrays may be borrowed from the scene.
struct TriangleSet {
    Matrix mg{};                                       // places `local`
    std::shared_ptr<const std::vector<Float3>> local;  // object space; or else
    std::shared_ptr<const std::vector<Vec3>> world;    // world space
    // Corner indices, each below point_count().
    std::shared_ptr<const std::vector<std::array<uint32_t, 3>>> triangles;
    // Texture coordinates per point, or null: (0, 0) everywhere.
    std::shared_ptr<const std::vector<std::array<double, 2>>> uvs;
    int32_t object = 0;           // index of the object it came from
    int32_t first_primitive = 0;  // primitive number of its first triangle within that object

    size_t point_count() const { return world ? world->size() : local ? local->size() : 0; }
    Vec3 Point(uint32_t i) const { return world ? (*world)[i] : TransformPoint(mg, ToVector((*local)[i])); }
};

struct Sphere {
    Vec3 center{0, 0, 0};
    double radius = 1.0;
    Matrix frame{};  // the object's matrix: orients the texture coordinates
    int32_t object = 0;
    int32_t primitive = 0;
};

// Identifies a primitive of the geometry: the triangles of every set in order, then the spheres.
using PrimitiveIndex = uint32_t;
constexpr PrimitiveIndex kNoPrimitive = 0xffffffffu;

// What an intersector is built from. Planes and boxes arrive here as triangles. Copies share
// the sets' arrays.
class Geometry {
public:
    // Appends a set whose triangles name existing points only.
    void AddTriangles(TriangleSet set);
    const std::vector<TriangleSet>& sets() const { return sets_; }
    // The PrimitiveIndex of a set's first triangle.
    PrimitiveIndex first_triangle(size_t set) const { return first_[set]; }
    size_t triangle_count() const { return triangle_count_; }
    // The set a triangle's PrimitiveIndex (< triangle_count()) falls in.
    size_t SetOf(PrimitiveIndex triangle) const;
    // A triangle's corners in world space.
    std::array<Vec3, 3> Corners(PrimitiveIndex triangle) const;

    std::vector<Sphere> spheres;

private:
    std::vector<TriangleSet> sets_;
    std::vector<PrimitiveIndex> first_;
    size_t triangle_count_ = 0;
};

struct TraceRay {
    Vec3 origin{0, 0, 0};
    Vec3 dir{0, 0, 1};
    double tmin = 0.0;
    double tmax = 1e308;
    // Hits on this primitive are skipped: the surface a secondary ray leaves from.
    PrimitiveIndex ignore = kNoPrimitive;
};

struct Hit {
    double t = 0.0;
    PrimitiveIndex prim = kNoPrimitive;
    int32_t object = 0;
    int32_t primitive = 0;
    double b1 = 0.0, b2 = 0.0;  // barycentrics of corners 1 and 2 (triangles)
    Vec3 normal{0, 0, 0};       // geometric normal, not oriented, unit length
    Vec3 uv{0, 0, 0};           // texture coordinates (u, v, 0)
};

class Intersector {
public:
    virtual ~Intersector() = default;
    // The nearest hit with tmin < t < tmax, or nothing. Non-finite rays never hit.
    virtual std::optional<Hit> Intersect(const TraceRay& ray) const = 0;
    // Whether anything lies along the ray with tmin < t < tmax.
    virtual bool Occluded(const TraceRay& ray) const = 0;
    virtual const char* name() const = 0;
};

enum class IntersectorKind { Bvh, Embree };

bool EmbreeAvailable();
// "bvh" or "embree"; nothing for anything else.
std::optional<IntersectorKind> ParseIntersectorKind(const std::string& text);
const char* IntersectorKindName(IntersectorKind kind);
// RENDERHOST_INTERSECTOR when set and usable, else Embree where available, else the BVH.
IntersectorKind DefaultIntersectorKind();
// What a render uses when nobody asked for an intersector: RENDERHOST_INTERSECTOR when set,
// else the BVH for scenes of a handful of primitives (a call into Embree costs more than
// testing them directly), else the default.
IntersectorKind AutoIntersectorKind(size_t primitives);

// Builds an intersector over `geometry` (a copy, which shares its arrays). Embree falls back
// to the BVH where it is not compiled in.
std::unique_ptr<Intersector> MakeIntersector(IntersectorKind kind, const Geometry& geometry);

// Shared by both implementations: exact double-precision tests of one primitive, and the
// finishing of a hit (normal, texture coordinates). The triangle test is inline: the BVH runs
// it for every triangle of a leaf it reaches.
inline bool IntersectTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, const TraceRay& ray, double& t,
                              double& b1, double& b2) {
    Vec3 e1 = p1 - p0;
    Vec3 e2 = p2 - p0;
    Vec3 pvec = Cross(ray.dir, e2);
    double det = Dot(e1, pvec);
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
bool IntersectSphere(const Sphere& s, const TraceRay& ray, double& t);
Hit MakeHit(const Geometry& geometry, PrimitiveIndex prim, const TraceRay& ray, double t, double b1, double b2);
// The same for triangle `local` of `set`, whose first triangle is `first`, with its corner
// indices `c` and corners `p` as the caller has them at hand.
Hit MakeTriangleHit(const TriangleSet& set, PrimitiveIndex first, uint32_t local, const std::array<uint32_t, 3>& c,
                    const std::array<Vec3, 3>& p, double t, double b1, double b2);

// Whether a ray can be traced: finite origin and direction, a direction that is not zero, and
// a proper interval. x - x is 0 exactly for every finite x and NaN otherwise, so one sum
// checks all six components.
inline bool IsUsable(const TraceRay& ray) {
    const double finite = (ray.origin.x - ray.origin.x) + (ray.origin.y - ray.origin.y) +
                          (ray.origin.z - ray.origin.z) + (ray.dir.x - ray.dir.x) + (ray.dir.y - ray.dir.y) +
                          (ray.dir.z - ray.dir.z);
    if (!(finite == 0.0)) return false;
    if (ray.dir.x == 0.0 && ray.dir.y == 0.0 && ray.dir.z == 0.0) return false;
    return ray.tmin < ray.tmax;  // false when either is NaN
}

}  // namespace rh::render
