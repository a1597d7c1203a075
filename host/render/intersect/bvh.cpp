/*
 * Builds a bounding volume hierarchy over a Geometry's triangles and spheres and answers
 * nearest-hit and any-hit ray queries from it. The constructor flattens all triangle sets' points
 * into one array with global corner indices, leaves out primitives with non-finite bounds, and
 * passes the rest to Build. Build lays nodes out depth-first: an inner node's first child is the
 * next node, and its second child's index is kept in offset. A leaf names a run of order_ through
 * offset and count. Traverse walks this array with a fixed stack, testing boxes with SlabTest and
 * leaves with HitPrimitive.
 */
#include "render/intersect/bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/vecmath.h"

namespace rh::render {

void Bounds::Grow(const Vec3& p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Bounds::Grow(const Bounds& b) {
    if (!b.Valid()) return;
    Grow(b.min);
    Grow(b.max);
}

Vec3 Bounds::Centroid() const { return (min + max) * 0.5; }

double Bounds::Area() const {
    if (!Valid()) return 0.0;
    Vec3 d = max - min;
    // The box's surface area, the measure the split cost weighs. A unit cube gives 2 * (1 + 1 + 1)
    // = 6.
    return 2.0 * (d.x * d.y + d.y * d.z + d.z * d.x);
}

namespace {

constexpr int kBins = 16;
// Ranges of up to four primitives become leaves without any split being tried.
constexpr uint32_t kMaxLeaf = 4;

// A little slack so that rounding in the slab test never drops a box the ray touches.
constexpr double kSlabSlack = 1.0 + 4.0 * 2.220446049250313e-16;

// The float nearest `v` that is not above it (below: false) or not below it (below: true).
float Outward(double v, bool below) {
    // Nodes store floats, and rounding outward keeps every primitive inside its float box.
    // float(0.1) lies slightly above 0.1, so a lower bound of 0.1 steps one float down.
    float f = float(v);
    if (below && double(f) > v) return std::nextafter(f, -std::numeric_limits<float>::infinity());
    if (!below && double(f) < v) return std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

template <class Node>
bool SlabTest(const Node& b, const Vec3& origin, const Vec3& inv, double tmin, double tmax) {
    for (int axis = 0; axis < 3; ++axis) {
        double o = Component(origin, axis), i = Component(inv, axis);
        // inv holds 1 / dir, so t0 and t1 are the ray distances at which the ray crosses the
        // slab's two planes.
        double t0 = (double(b.min[axis]) - o) * i;
        double t1 = (double(b.max[axis]) - o) * i;
        if (t0 > t1) std::swap(t0, t1);
        t1 *= kSlabSlack;
        // NaN (0 * inf, a ray in the slab's plane) leaves the interval as it was.
        if (t0 > tmin) tmin = t0;
        if (t1 < tmax) tmax = t1;
        // No overlap between the running interval and this slab means the ray misses the box
        // within [tmin, tmax].
        if (tmin > tmax) return false;
    }
    return true;
}

}  // namespace

BvhIntersector::BvhIntersector(const Geometry& geometry) : geometry_(geometry) {
    size_t ntri = geometry_.triangle_count();
    corners_.reserve(ntri);
    size_t npoints = 0;
    for (const TriangleSet& set : geometry_.sets()) npoints += set.point_count();
    points_.reserve(npoints);
    for (const TriangleSet& set : geometry_.sets()) {
        // Where this set's points begin in the shared array. It is added to each local corner so
        // that corners_ indexes points_ directly.
        const uint32_t base = uint32_t(points_.size());
        for (uint32_t i = 0; i < set.point_count(); ++i) points_.push_back(set.Point(i));
        for (const auto& t : *set.triangles) corners_.push_back({base + t[0], base + t[1], base + t[2]});
    }
    // Primitive ids run over the triangles in set order, then the spheres. HitPrimitive and
    // Traverse tell the two apart by comparing with the triangle count.
    size_t total = ntri + geometry_.spheres.size();
    std::vector<Bounds> bounds(total);
    std::vector<Vec3> centroids(total);
    std::vector<uint32_t> items;
    items.reserve(total);
    for (size_t i = 0; i < total; ++i) {
        Bounds b;
        bool finite = true;
        if (i < ntri) {
            for (uint32_t corner : corners_[i]) {
                const Vec3& p = points_[corner];
                finite = finite && IsFinite(p);
                b.Grow(p);
            }
        } else {
            const Sphere& s = geometry_.spheres[i - ntri];
            finite = IsFinite(s.center) && std::isfinite(s.radius) && s.radius > 0.0;
            Vec3 r{s.radius, s.radius, s.radius};
            b.Grow(s.center - r);
            b.Grow(s.center + r);
        }
        if (!finite) continue;  // never hit: kept out of the tree
        bounds[i] = b;
        centroids[i] = b.Centroid();
        items.push_back(uint32_t(i));
    }
    // Each leaf holds at least one item, so the tree has fewer than 2 * items nodes and Build
    // never regrows the vector.
    nodes_.reserve(2 * items.size() + 1);
    if (!items.empty()) Build(items, 0, uint32_t(items.size()), bounds, centroids);
    nodes_.shrink_to_fit();
    // Build has reordered items so that each leaf's offset and count name a contiguous run of it.
    order_ = std::move(items);
    order_.shrink_to_fit();
}

uint32_t BvhIntersector::Build(std::vector<uint32_t>& items, uint32_t begin, uint32_t end,
                               const std::vector<Bounds>& bounds, const std::vector<Vec3>& centroids) {
    // The index is taken before the children are built, so the first child always lands at index +
    // 1.
    uint32_t index = uint32_t(nodes_.size());
    nodes_.emplace_back();
    Bounds all, centre;
    for (uint32_t i = begin; i < end; ++i) {
        all.Grow(bounds[items[i]]);
        centre.Grow(centroids[items[i]]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        nodes_[index].min[axis] = Outward(Component(all.min, axis), true);
        nodes_[index].max[axis] = Outward(Component(all.max, axis), false);
    }
    uint32_t n = end - begin;
    auto make_leaf = [&] {
        nodes_[index].offset = begin;
        nodes_[index].count = uint16_t(n);
        return index;
    };
    if (n <= kMaxLeaf) return make_leaf();

    // Binned surface-area heuristic over the widest axis of the centroids.
    Vec3 extent = centre.max - centre.min;
    // Ties go to the lower axis: extents (2, 2, 1) choose x.
    int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    double lo = Component(centre.min, axis), width = Component(extent, axis);
    // The middle split, kept when the centroid spread is zero or not finite.
    uint32_t mid = begin + n / 2;
    if (width > 0.0 && std::isfinite(width)) {
        struct Bin {
            Bounds b;
            uint32_t count = 0;
        };
        Bin bins[kBins];
        auto bin_of = [&](uint32_t item) {
            // A centroid at the top of the range gives kBins and is clamped. With lo = 0 and width
            // = 8, centroid 3 gives int(3 / 8 * 16) = 6, and centroid 8 gives 16, clamped to 15.
            int b = int((Component(centroids[item], axis) - lo) / width * kBins);
            return std::clamp(b, 0, kBins - 1);
        };
        for (uint32_t i = begin; i < end; ++i) {
            Bin& bin = bins[bin_of(items[i])];
            bin.b.Grow(bounds[items[i]]);
            ++bin.count;
        }
        double best_cost = 1e308;
        int best_split = -1;
        for (int split = 1; split < kBins; ++split) {
            Bounds left, right;
            uint32_t nl = 0, nr = 0;
            for (int b = 0; b < split; ++b) left.Grow(bins[b].b), nl += bins[b].count;
            for (int b = split; b < kBins; ++b) right.Grow(bins[b].b), nr += bins[b].count;
            if (nl == 0 || nr == 0) continue;
            // Each side's area is weighted by its count. The parent's area is left out because it
            // is common to every split and does not change which one wins.
            double cost = left.Area() * nl + right.Area() * nr;
            if (cost < best_cost) best_cost = cost, best_split = split;
        }
        if (best_split > 0) {
            // Uses the same bin_of as the counting, so the left part holds exactly the nl items
            // counted for best_split.
            auto it = std::partition(items.begin() + begin, items.begin() + end,
                                     [&](uint32_t item) { return bin_of(item) < best_split; });
            mid = uint32_t(it - items.begin());
        } else {
            // With no binned split chosen, a median split puts the lower half of the centroids on
            // this axis before mid.
            std::nth_element(
                items.begin() + begin, items.begin() + mid, items.begin() + end,
                [&](uint32_t a, uint32_t b) { return Component(centroids[a], axis) < Component(centroids[b], axis); });
        }
    }
    // Every centroid in one place (or a split that did not split): halve the list.
    if (mid == begin || mid == end) mid = begin + n / 2;
    // Kept so that traversal can visit the child on the ray's near side first.
    nodes_[index].axis = uint16_t(axis);
    Build(items, begin, mid, bounds, centroids);
    // The first child sits at index + 1, so only the second child's index is stored, in offset; a
    // count of 0 marks the node as inner.
    uint32_t second = Build(items, mid, end, bounds, centroids);
    nodes_[index].offset = second;
    nodes_[index].count = 0;
    return index;
}

bool BvhIntersector::HitPrimitive(uint32_t prim, const TraceRay& ray, double& t, double& b1, double& b2) const {
    // The primitive named by ray.ignore never counts as a hit.
    if (prim == ray.ignore) return false;
    size_t ntri = corners_.size();
    if (prim < ntri) {
        const auto& c = corners_[prim];
        return IntersectTriangle(points_[c[0]], points_[c[1]], points_[c[2]], ray, t, b1, b2);
    }
    // Spheres have no barycentric coordinates; zeros are reported for them.
    b1 = b2 = 0.0;
    return IntersectSphere(geometry_.spheres[prim - ntri], ray, t);
}

template <bool kAnyHit>
bool BvhIntersector::Traverse(const TraceRay& ray_in, Hit* hit) const {
    if (nodes_.empty() || !IsUsable(ray_in)) return false;
    TraceRay ray = ray_in;
    // A zero direction component gives an infinite inverse. SlabTest then gets infinite crossing
    // distances, or NaN when the origin lies on a slab plane.
    Vec3 inv{1.0 / ray.dir.x, 1.0 / ray.dir.y, 1.0 / ray.dir.z};
    bool negative[3] = {inv.x < 0, inv.y < 0, inv.z < 0};
    uint32_t stack[64];
    int top = 0;
    uint32_t current = 0;
    uint32_t best = kNoPrimitive;
    double best_b1 = 0, best_b2 = 0;
    for (;;) {
        const Node& node = nodes_[current];
        // A tree that is one leaf (a portal's quad) tests its few primitives straight away: the
        // box only culls, the primitives' own tests decide.
        if ((current == 0 && node.count > 0) || SlabTest(node, ray.origin, inv, ray.tmin, ray.tmax)) {
            if (node.count > 0) {
                for (uint32_t i = 0; i < node.count; ++i) {
                    uint32_t prim = order_[node.offset + i];
                    double t, b1, b2;
                    if (HitPrimitive(prim, ray, t, b1, b2)) {
                        if (kAnyHit) return true;
                        // Shrinking tmax to each hit makes later box and primitive tests accept
                        // only nearer hits, so the last one recorded is the nearest.
                        ray.tmax = t;
                        best = prim, best_b1 = b1, best_b2 = b2;
                    }
                }
            } else {
                // Near child first; the far one waits on the stack.
                uint32_t first = current + 1, second = node.offset;
                // When the direction is negative on the split axis, the second child (larger
                // centroids) is nearer, so it is visited first.
                if (negative[node.axis]) std::swap(first, second);
                if (top < 64) stack[top++] = second;
                current = first;
                continue;
            }
        }
        if (top == 0) break;
        current = stack[--top];
    }
    if (best == kNoPrimitive) return false;
    if (hit) {
        // A triangle's hit is made from the set that owns it and its index within that set; a
        // sphere's goes through MakeHit with its global id.
        if (best < corners_.size()) {
            const auto& c = corners_[best];
            const size_t s = geometry_.SetOf(best);
            const TriangleSet& set = geometry_.sets()[s];
            const uint32_t local = best - geometry_.first_triangle(s);
            *hit = MakeTriangleHit(set, geometry_.first_triangle(s), local, (*set.triangles)[local],
                                   {points_[c[0]], points_[c[1]], points_[c[2]]}, ray.tmax, best_b1, best_b2);
        } else {
            *hit = MakeHit(geometry_, best, ray_in, ray.tmax, best_b1, best_b2);
        }
    }
    return true;
}

std::optional<Hit> BvhIntersector::Intersect(const TraceRay& ray) const {
    Hit hit;
    // Traverse fills `hit` only when it returns true.
    if (!Traverse<false>(ray, &hit)) return std::nullopt;
    return hit;
}

// Stops at the first primitive hit within range rather than the nearest one, and builds no Hit.
bool BvhIntersector::Occluded(const TraceRay& ray) const { return Traverse<true>(ray, nullptr); }

}  // namespace rh::render
