// The built-in intersector: a bounding volume hierarchy over triangles and spheres, built
// with binned surface-area splits and traversed in double precision.
#pragma once

#include <vector>

#include "render/intersect/intersector.h"

namespace rh::render {

struct Bounds {
    Vec3 min{1e308, 1e308, 1e308};
    Vec3 max{-1e308, -1e308, -1e308};
    void Grow(const Vec3& p);
    void Grow(const Bounds& b);
    Vec3 Centroid() const;
    double Area() const;
    bool Valid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
};

class BvhIntersector : public Intersector {
public:
    explicit BvhIntersector(const Geometry& geometry);

    std::optional<Hit> Intersect(const TraceRay& ray) const override;
    bool Occluded(const TraceRay& ray) const override;
    const char* name() const override { return "bvh"; }

private:
    // The tree is built on double bounds; a node keeps them rounded outward to single
    // precision. A box that is a little larger only lets a ray look into a node whose
    // primitives it cannot hit before its nearest hit, so every answer stays the same.
    struct Node {
        float min[3] = {0, 0, 0};
        float max[3] = {0, 0, 0};
        uint32_t offset = 0;  // leaf: first entry of order_; inner: index of the second child
        uint16_t count = 0;   // primitives of a leaf; 0 for an inner node
        uint16_t axis = 0;    // split axis of an inner node
    };

    uint32_t Build(std::vector<uint32_t>& items, uint32_t begin, uint32_t end, const std::vector<Bounds>& bounds,
                   const std::vector<Vec3>& centroids);
    bool HitPrimitive(uint32_t prim, const TraceRay& ray, double& t, double& b1, double& b2) const;
    template <bool kAnyHit>
    bool Traverse(const TraceRay& ray, Hit* hit) const;

    Geometry geometry_;
    // Every set's points in world space, placed once, and each triangle's corners among them:
    // the tests read these rather than placing corners again.
    std::vector<Vec3> points_;
    std::vector<std::array<uint32_t, 3>> corners_;  // by PrimitiveIndex
    std::vector<Node> nodes_;
    std::vector<uint32_t> order_;  // primitive indices, leaves point into it
};

}  // namespace rh::render
