#include "render/intersect/bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/vecmath.h"

// SSE2 tests two triangles of a leaf at once, each in its own lane with the very operations
// of IntersectTriangle, and a box's slabs two at a time. Taken where SSE2 is there and the
// stack is kept aligned for its registers (x86-64, and Linux on 32-bit x86, whose ABI keeps 16
// bytes; 32-bit Windows keeps 4); elsewhere the scalar tests give the same answers.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__linux__))
#include <emmintrin.h>
#define RH_BVH_PAIRS 1
#endif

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
    return 2.0 * (d.x * d.y + d.y * d.z + d.z * d.x);
}

namespace {

constexpr int kBins = 16;
constexpr uint32_t kMaxLeaf = 4;

// A little slack so that rounding in the slab test never drops a box the ray touches.
constexpr double kSlabSlack = 1.0 + 4.0 * 2.220446049250313e-16;

// The float nearest `v` that is not above it (below: false) or not below it (below: true).
float Outward(double v, bool below) {
    float f = float(v);
    if (below && double(f) > v) return std::nextafter(f, -std::numeric_limits<float>::infinity());
    if (!below && double(f) < v) return std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The ray as the slab test reads it: its origin and the inverse of its direction.
struct SlabRay {
    explicit SlabRay(const Vec3& o, const Vec3& inverse) : origin(o), inv(inverse) {
#ifdef RH_BVH_PAIRS
        oxy = _mm_set_pd(o.y, o.x);
        oz = _mm_set1_pd(o.z);
        ixy = _mm_set_pd(inverse.y, inverse.x);
        iz = _mm_set1_pd(inverse.z);
#endif
    }
    Vec3 origin, inv;
#ifdef RH_BVH_PAIRS
    __m128d oxy, oz, ixy, iz;
#endif
};

#ifdef RH_BVH_PAIRS
// The scalar test below with x and y in two lanes and a box's near and far z in two more:
// the same products, the same order of near and far (NaN keeps them as they are, as the
// scalar swap does), and the same bounds of the interval, whose updates commute.
template <class Node>
bool SlabTest(const Node& b, const SlabRay& r, double tmin, double tmax) {
    const __m128 lo = _mm_loadu_ps(b.min);  // min x, y, z and max x
    const __m128 hi = _mm_loadu_ps(b.max);  // max x, y, z and the bits of `offset`, never converted
    const __m128d t0xy = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(lo), r.oxy), r.ixy);
    const __m128d t1xy = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(hi), r.oxy), r.ixy);
    const __m128d tz = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_unpackhi_ps(lo, hi)), r.oz), r.iz);
    const __m128d t1z = _mm_unpackhi_pd(tz, tz);
    const __m128d slack = _mm_set1_pd(kSlabSlack);
    // near = t1 < t0 ? t1 : t0, far = t0 > t1 ? t0 : t1, far widened by the slack.
    const __m128d nxy = _mm_min_pd(t1xy, t0xy), fxy = _mm_mul_pd(_mm_max_pd(t0xy, t1xy), slack);
    const __m128d nz = _mm_min_sd(t1z, tz), fz = _mm_mul_sd(_mm_max_sd(tz, t1z), slack);
    // tmin = near > tmin ? near : tmin, tmax = far < tmax ? far : tmax, axis by axis.
    __m128d low = _mm_max_pd(nxy, _mm_set1_pd(tmin)), high = _mm_min_pd(fxy, _mm_set1_pd(tmax));
    low = _mm_max_sd(_mm_unpackhi_pd(low, low), low);
    high = _mm_min_sd(_mm_unpackhi_pd(high, high), high);
    low = _mm_max_sd(nz, low);
    high = _mm_min_sd(fz, high);
    return !_mm_comigt_sd(low, high);
}
#else
template <class Node>
bool SlabTest(const Node& b, const SlabRay& r, double tmin, double tmax) {
    const Vec3& origin = r.origin;
    const Vec3& inv = r.inv;
    for (int axis = 0; axis < 3; ++axis) {
        double o = Component(origin, axis), i = Component(inv, axis);
        double t0 = (double(b.min[axis]) - o) * i;
        double t1 = (double(b.max[axis]) - o) * i;
        if (t0 > t1) std::swap(t0, t1);
        t1 *= kSlabSlack;
        // NaN (0 * inf, a ray in the slab's plane) leaves the interval as it was.
        if (t0 > tmin) tmin = t0;
        if (t1 < tmax) tmax = t1;
        if (tmin > tmax) return false;
    }
    return true;
}
#endif

}  // namespace

BvhIntersector::BvhIntersector(const Geometry& geometry) : geometry_(geometry) {
    size_t ntri = geometry_.triangle_count();
    corners_.reserve(ntri);
    size_t npoints = 0;
    for (const TriangleSet& set : geometry_.sets()) npoints += set.point_count();
    points_.reserve(npoints);
    for (const TriangleSet& set : geometry_.sets()) {
        const uint32_t base = uint32_t(points_.size());
        for (uint32_t i = 0; i < set.point_count(); ++i) points_.push_back(set.Point(i));
        for (const auto& t : *set.triangles) corners_.push_back({base + t[0], base + t[1], base + t[2]});
    }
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
    nodes_.reserve(2 * items.size() + 1);
    if (!items.empty()) Build(items, 0, uint32_t(items.size()), bounds, centroids, 0);
    nodes_.shrink_to_fit();
    order_ = std::move(items);
    order_.shrink_to_fit();
}

uint32_t BvhIntersector::Build(std::vector<uint32_t>& items, uint32_t begin, uint32_t end,
                               const std::vector<Bounds>& bounds, const std::vector<Vec3>& centroids, int depth) {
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
    int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    double lo = Component(centre.min, axis), width = Component(extent, axis);
    uint32_t mid = begin + n / 2;
    // Past this depth every split halves the list, so the tree ends within 32 more levels
    // however lopsided the surface-area splits above were (sizes that grow geometrically
    // split one primitive off at a time).
    const bool halve = depth >= kMaxDepth - 32;
    if (!halve && width > 0.0 && std::isfinite(width)) {
        struct Bin {
            Bounds b;
            uint32_t count = 0;
        };
        Bin bins[kBins];
        auto bin_of = [&](uint32_t item) {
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
            double cost = left.Area() * nl + right.Area() * nr;
            if (cost < best_cost) best_cost = cost, best_split = split;
        }
        if (best_split > 0) {
            auto it = std::partition(items.begin() + begin, items.begin() + end,
                                     [&](uint32_t item) { return bin_of(item) < best_split; });
            mid = uint32_t(it - items.begin());
        } else {
            std::nth_element(
                items.begin() + begin, items.begin() + mid, items.begin() + end,
                [&](uint32_t a, uint32_t b) { return Component(centroids[a], axis) < Component(centroids[b], axis); });
        }
    }
    // Every centroid in one place (or a split that did not split): halve the list.
    if (mid == begin || mid == end) mid = begin + n / 2;
    nodes_[index].axis = uint16_t(axis);
    Build(items, begin, mid, bounds, centroids, depth + 1);
    uint32_t second = Build(items, mid, end, bounds, centroids, depth + 1);
    nodes_[index].offset = second;
    nodes_[index].count = 0;
    return index;
}

#ifdef RH_BVH_PAIRS
namespace {

// IntersectTriangle on two triangles at once, the corners `a` of the one in the low lanes and
// `b` of the other in the high ones: the same IEEE operations in the same order, so each
// lane's u, v and t are the bits the scalar test gives, and a lane is accepted exactly when it
// would accept. Inline: a leaf reaches it for every pair it holds.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int
IntersectTrianglePair(const Vec3* points, const std::array<uint32_t, 3>& a, const std::array<uint32_t, 3>& b,
                      const TraceRay& ray, double t[2], double b1[2], double b2[2]) {
    // x, y or z of corner k of both triangles.
    auto lanes = [points, &a, &b](int k, double Vec3::*axis) {
        return _mm_loadh_pd(_mm_load_sd(&(points[a[k]].*axis)), &(points[b[k]].*axis));
    };
    constexpr auto x = &Vec3::x, y = &Vec3::y, z = &Vec3::z;
    const __m128d p0x = lanes(0, x), p0y = lanes(0, y), p0z = lanes(0, z);
    const __m128d e1x = _mm_sub_pd(lanes(1, x), p0x), e1y = _mm_sub_pd(lanes(1, y), p0y),
                  e1z = _mm_sub_pd(lanes(1, z), p0z);
    const __m128d e2x = _mm_sub_pd(lanes(2, x), p0x), e2y = _mm_sub_pd(lanes(2, y), p0y),
                  e2z = _mm_sub_pd(lanes(2, z), p0z);
    const __m128d dx = _mm_set1_pd(ray.dir.x), dy = _mm_set1_pd(ray.dir.y), dz = _mm_set1_pd(ray.dir.z);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    // pvec = Cross(dir, e2), det = Dot(e1, pvec)
    const __m128d pvx = _mm_sub_pd(_mm_mul_pd(dy, e2z), _mm_mul_pd(dz, e2y));
    const __m128d pvy = _mm_sub_pd(_mm_mul_pd(dz, e2x), _mm_mul_pd(dx, e2z));
    const __m128d pvz = _mm_sub_pd(_mm_mul_pd(dx, e2y), _mm_mul_pd(dy, e2x));
    const __m128d det = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e1x, pvx), _mm_mul_pd(e1y, pvy)), _mm_mul_pd(e1z, pvz));
    // det != 0 and finite (det - det is 0 only for a finite det)
    __m128d ok = _mm_andnot_pd(_mm_cmpeq_pd(det, zero), _mm_cmpeq_pd(_mm_sub_pd(det, det), zero));
    const __m128d inv = _mm_div_pd(one, det);
    const __m128d tvx = _mm_sub_pd(_mm_set1_pd(ray.origin.x), p0x), tvy = _mm_sub_pd(_mm_set1_pd(ray.origin.y), p0y),
                  tvz = _mm_sub_pd(_mm_set1_pd(ray.origin.z), p0z);
    const __m128d u =
        _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(tvx, pvx), _mm_mul_pd(tvy, pvy)), _mm_mul_pd(tvz, pvz)), inv);
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpge_pd(u, zero), _mm_cmple_pd(u, one)));
    // qvec = Cross(tvec, e1)
    const __m128d qx = _mm_sub_pd(_mm_mul_pd(tvy, e1z), _mm_mul_pd(tvz, e1y));
    const __m128d qy = _mm_sub_pd(_mm_mul_pd(tvz, e1x), _mm_mul_pd(tvx, e1z));
    const __m128d qz = _mm_sub_pd(_mm_mul_pd(tvx, e1y), _mm_mul_pd(tvy, e1x));
    const __m128d v =
        _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, qx), _mm_mul_pd(dy, qy)), _mm_mul_pd(dz, qz)), inv);
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmple_pd(_mm_add_pd(u, v), one)));
    const __m128d tt =
        _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(e2x, qx), _mm_mul_pd(e2y, qy)), _mm_mul_pd(e2z, qz)), inv);
    ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpgt_pd(tt, _mm_set1_pd(ray.tmin)), _mm_cmplt_pd(tt, _mm_set1_pd(ray.tmax))));
    const int mask = _mm_movemask_pd(ok);
    if (mask) {
        _mm_storeu_pd(t, tt);
        _mm_storeu_pd(b1, u);
        _mm_storeu_pd(b2, v);
    }
    return mask;
}

}  // namespace
#endif

bool BvhIntersector::TestOne(uint32_t prim, TraceRay& ray, Found& found) const {
    double t, b1 = 0.0, b2 = 0.0;
    if (prim < corners_.size()) {
        const auto& c = corners_[prim];
        if (!IntersectTriangle(points_[c[0]], points_[c[1]], points_[c[2]], ray, t, b1, b2)) return false;
    } else if (!IntersectSphere(geometry_.spheres[prim - corners_.size()], ray, t)) {
        return false;
    }
    ray.tmax = t;
    found = {prim, t, b1, b2};
    return true;
}

// The primitives of a leaf in their order, each hit closer than the last one found taking its
// place: two triangles side by side share one paired test.
template <bool kAnyHit>
bool BvhIntersector::TestLeaf(const Node& node, TraceRay& ray, Found& found) const {
    const uint32_t* entry = order_.data() + node.offset;
    const uint32_t* const end = entry + node.count;
    bool hit = false;
    while (entry < end) {
        const uint32_t prim = *entry++;
        if (prim == ray.ignore) continue;
#ifdef RH_BVH_PAIRS
        const uint32_t ntri = uint32_t(corners_.size());
        if (entry < end && prim < ntri && *entry < ntri && *entry != ray.ignore) {
            const uint32_t second = *entry++;
            double t[2], b1[2], b2[2];
            const int mask = IntersectTrianglePair(points_.data(), corners_[prim], corners_[second], ray, t, b1, b2);
            if (mask == 0) continue;
            if (kAnyHit) return true;
            hit = true;
            if (mask & 1) {
                ray.tmax = t[0];
                found = {prim, t[0], b1[0], b2[0]};
            }
            // Tested against the interval before the first lane's hit narrowed it.
            if ((mask & 2) && t[1] < ray.tmax) {
                ray.tmax = t[1];
                found = {second, t[1], b1[1], b2[1]};
            }
            continue;
        }
#endif
        if (TestOne(prim, ray, found)) {
            if (kAnyHit) return true;
            hit = true;
        }
    }
    return hit;
}

template <bool kAnyHit>
bool BvhIntersector::Traverse(const TraceRay& ray_in, Found& found) const {
    if (nodes_.empty() || !IsUsable(ray_in)) return false;
    TraceRay ray = ray_in;
    // A tree that is one leaf (a portal's quad) tests its few primitives straight away: the
    // box only culls, the primitives' own tests decide.
    if (nodes_[0].count > 0) return TestLeaf<kAnyHit>(nodes_[0], ray, found);
    const SlabRay slab(ray.origin, Vec3{1.0 / ray.dir.x, 1.0 / ray.dir.y, 1.0 / ray.dir.z});
    const bool negative[3] = {slab.inv.x < 0, slab.inv.y < 0, slab.inv.z < 0};
    uint32_t stack[kMaxDepth];
    int top = 0;
    uint32_t current = 0;
    bool hit = false;
    for (;;) {
        const Node& node = nodes_[current];
        if (SlabTest(node, slab, ray.tmin, ray.tmax)) {
            if (node.count > 0) {
                if (TestLeaf<kAnyHit>(node, ray, found)) {
                    if (kAnyHit) return true;
                    hit = true;
                }
            } else {
                // Near child first; the far one waits on the stack, which holds at most one
                // node a level.
                uint32_t first = current + 1, second = node.offset;
                if (negative[node.axis]) std::swap(first, second);
                stack[top++] = second;
                current = first;
                continue;
            }
        }
        if (top == 0) break;
        current = stack[--top];
    }
    return hit;
}

std::optional<Hit> BvhIntersector::Intersect(const TraceRay& ray) const {
    Found found;
    if (!Traverse<false>(ray, found)) return std::nullopt;
    if (found.prim >= corners_.size()) return MakeHit(geometry_, found.prim, ray, found.t, found.b1, found.b2);
    const auto& c = corners_[found.prim];
    const auto& sets = geometry_.sets();
    const size_t s = sets.size() == 1 ? 0 : geometry_.SetOf(found.prim);
    const uint32_t local = found.prim - geometry_.first_triangle(s);
    return MakeTriangleHit(sets[s], geometry_.first_triangle(s), local, (*sets[s].triangles)[local],
                           {points_[c[0]], points_[c[1]], points_[c[2]]}, found.t, found.b1, found.b2);
}

bool BvhIntersector::Occluded(const TraceRay& ray) const {
    Found found;
    return Traverse<true>(ray, found);
}

}  // namespace rh::render
