// Ray/scene intersection behind one small interface, with two implementations: a built-in
// BVH (every build) and Embree 3 (where it is found). Directions are not normalised: t is in
// units of the direction's length.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c4d_host.h"

namespace rh::render {

struct Triangle {
    std::array<HVector, 3> p;
    std::array<std::array<double, 2>, 3> uv{};  // texture coordinates per corner
    int32_t object = 0;                         // index of the object it came from
    int32_t primitive = 0;                      // index within that object
};

struct Sphere {
    HVector center{0, 0, 0};
    double radius = 1.0;
    HMatrix frame{};  // the object's matrix: orients the texture coordinates
    int32_t object = 0;
    int32_t primitive = 0;
};

// What an intersector is built from. Planes and boxes arrive here as triangles.
struct Geometry {
    std::vector<Triangle> triangles;
    std::vector<Sphere> spheres;
};

// Identifies a primitive of the geometry: spheres follow the triangles.
using PrimitiveIndex = uint32_t;
constexpr PrimitiveIndex kNoPrimitive = 0xffffffffu;

struct TraceRay {
    HVector origin{0, 0, 0};
    HVector dir{0, 0, 1};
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
    HVector normal{0, 0, 0};    // geometric normal, not oriented, unit length
    HVector uv{0, 0, 0};        // texture coordinates (u, v, 0)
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

// Builds an intersector over `geometry` (copied). Embree falls back to the BVH where it is
// not compiled in.
std::unique_ptr<Intersector> MakeIntersector(IntersectorKind kind, const Geometry& geometry);

// Shared by both implementations: exact double-precision tests of one primitive, and the
// finishing of a hit (normal, texture coordinates).
bool IntersectTriangle(const Triangle& tri, const TraceRay& ray, double& t, double& b1, double& b2);
bool IntersectSphere(const Sphere& s, const TraceRay& ray, double& t);
Hit MakeHit(const Geometry& geometry, PrimitiveIndex prim, const TraceRay& ray, double t, double b1, double b2);
bool IsUsable(const TraceRay& ray);

}  // namespace rh::render
