// Both intersectors against an exhaustive oracle on one soup of triangles and spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "render/intersect/intersector.h"

namespace rh::render {
namespace {

// Seeded generators make the soup the same on every run: 300 small triangles, their corners within
// 0.8 of centres in [-5, 5], a collinear triangle and one with a NaN corner (302 in all), then 60
// spheres with objects 100 to 159 and one of radius -1.
Geometry Soup() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-5, 5), small(-0.8, 0.8), radius(0.05, 0.6);
    std::vector<Vec3> points;
    for (int i = 0; i < 300; ++i) {
        Vec3 c{pos(rng), pos(rng), pos(rng)};
        for (int k = 0; k < 3; ++k) points.push_back({c.x + small(rng), c.y + small(rng), c.z + small(rng)});
    }
    // Degenerate and unusable primitives must be harmless.
    points.insert(points.end(), {Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2}});
    points.insert(points.end(), {Vec3{std::nan(""), 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}});
    std::vector<std::array<uint32_t, 3>> triangles;
    for (uint32_t i = 0; i < points.size(); i += 3) triangles.push_back({i, i + 1, i + 2});
    TriangleSet set;
    set.world = std::make_shared<const std::vector<Vec3>>(std::move(points));
    set.triangles = std::make_shared<const std::vector<std::array<uint32_t, 3>>>(std::move(triangles));
    Geometry g;
    g.AddTriangles(std::move(set));
    for (int i = 0; i < 60; ++i)
        g.spheres.push_back(Sphere{{pos(rng), pos(rng), pos(rng)}, radius(rng), {}, 100 + i, 0});
    g.spheres.push_back(Sphere{{0, 0, 0}, -1.0, {}, 200, 0});
    return g;
}

// Tests every primitive in index order, triangles before spheres, shortening r.tmax to each
// accepted hit so that a later primitive replaces the best one only if it lies within the
// shortened interval.
std::optional<Hit> BruteForce(const Geometry& g, const TraceRay& ray) {
    std::optional<Hit> best;
    TraceRay r = ray;
    // Both intersectors must answer nothing for such a ray, so the oracle does too.
    if (!IsUsable(r)) return best;
    const size_t ntri = g.triangle_count();
    for (size_t i = 0; i < ntri + g.spheres.size(); ++i) {
        // The ray's ignore index uses the same numbering as i: triangles first, then spheres.
        if (PrimitiveIndex(i) == ray.ignore) continue;
        double t, b1 = 0, b2 = 0;
        bool hit;
        if (i < ntri) {
            const auto c = g.Corners(PrimitiveIndex(i));
            hit = IntersectTriangle(c[0], c[1], c[2], r, t, b1, b2);
        } else {
            hit = IntersectSphere(g.spheres[i - ntri], r, t);
        }
        // The BVH leaves spheres of no usable radius out of its tree.
        if (hit && i >= ntri && !(g.spheres[i - ntri].radius > 0)) hit = false;
        if (hit) {
            r.tmax = t;
            // The hit is made from the caller's ray; r only carries the shortened tmax.
            best = MakeHit(g, PrimitiveIndex(i), ray, t, b1, b2);
        }
    }
    return best;
}

// 3000 rays from seed 11 with origins in [-8, 8]; the modulo rules combine, so for example ray 35
// both lies in an x slab plane and is scaled by 30.
std::vector<TraceRay> Rays() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-8, 8), dir(-1, 1);
    std::vector<TraceRay> rays;
    for (int i = 0; i < 3000; ++i) {
        TraceRay r;
        r.origin = {pos(rng), pos(rng), pos(rng)};
        r.dir = {dir(rng), dir(rng), dir(rng)};
        if (i % 5 == 0) r.dir.x = 0.0;                                       // in the slabs' planes
        if (i % 7 == 0) r.dir = {r.dir.x * 30, r.dir.y * 30, r.dir.z * 30};  // not unit length
        // A short interval, so hits beyond t = 0.5 must be ignored.
        if (i % 11 == 0) r.tmax = 0.5;
        // i % 300 is always below 302, so the ignored primitive is one of the triangles.
        if (i % 13 == 0) r.ignore = PrimitiveIndex(i % 300);
        rays.push_back(r);
    }
    return rays;
}

TEST(RenderIntersect, BvhFindsExactlyWhatAnExhaustiveSearchFinds) {
    Geometry g = Soup();
    auto bvh = MakeIntersector(IntersectorKind::Bvh, g);
    int hits = 0;
    for (const TraceRay& ray : Rays()) {
        auto want = BruteForce(g, ray);
        auto got = bvh->Intersect(ray);
        // Fatal, so that got and want can be dereferenced below when want holds a hit; t must
        // match exactly, not merely closely.
        ASSERT_EQ(got.has_value(), want.has_value());
        // Occluded must agree with whether any hit exists at all.
        EXPECT_EQ(bvh->Occluded(ray), want.has_value());
        if (!want) continue;
        ++hits;
        EXPECT_EQ(got->prim, want->prim);
        EXPECT_EQ(got->t, want->t);
    }
    EXPECT_GT(hits, 300);  // the soup is dense enough for the test to mean something
}

TEST(RenderIntersect, EmbreeAgreesWithTheBvh) {
    if (!EmbreeAvailable()) GTEST_SKIP() << "no Embree in this build";
    Geometry g = Soup();
    auto bvh = MakeIntersector(IntersectorKind::Bvh, g);
    auto embree = MakeIntersector(IntersectorKind::Embree, g);
    ASSERT_STREQ(embree->name(), "embree");
    int total = 0, disagree = 0;
    for (const TraceRay& ray : Rays()) {
        auto a = bvh->Intersect(ray);
        auto b = embree->Intersect(ray);
        ++total;
        // Single precision may decide a grazing ray the other way; nothing more.
        if (a.has_value() != b.has_value() || (a && a->prim != b->prim)) {
            ++disagree;
            continue;
        }
        // A relative tolerance: at t = 10 the bound is 1.1e-8.
        if (a) EXPECT_NEAR(a->t, b->t, 1e-9 * (1 + a->t));
    }
    // With 3000 rays at most 15 may disagree.
    EXPECT_LE(disagree, total / 200);
}

TEST(RenderIntersect, UnusableRaysNeverHit) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Geometry g;
    g.spheres.push_back(Sphere{{0, 0, 5}, 1.0, {}, 0, 0});
    struct Case {
        const char* name;
        Vec3 origin, dir;
        double tmin, tmax;
    };
    const Case cases[] = {
        {"NaN direction", {0, 0, 0}, {nan, 0, 1}, 0, 1e308}, {"infinite direction", {0, 0, 0}, {0, 0, inf}, 0, 1e308},
        {"NaN origin", {nan, 0, 0}, {0, 0, 1}, 0, 1e308},    {"zero direction", {0, 0, 0}, {0, 0, 0}, 0, 1e308},
        {"empty interval", {0, 0, 0}, {0, 0, 1}, 10, 1},     {"NaN interval", {0, 0, 0}, {0, 0, 1}, nan, 1e308},
    };
    for (auto kind : {IntersectorKind::Bvh, IntersectorKind::Embree}) {
        auto it = MakeIntersector(kind, g);
        for (const auto& c : cases) {
            TraceRay r{c.origin, c.dir, c.tmin, c.tmax};
            EXPECT_FALSE(it->Intersect(r).has_value()) << it->name() << ": " << c.name;
            EXPECT_FALSE(it->Occluded(r)) << it->name() << ": " << c.name;
        }
        // The same ray with a usable direction does hit, t in units of the direction's length.
        auto hit = it->Intersect(TraceRay{{0, 0, 0}, {0, 0, 2}, 0, 1e308});
        ASSERT_TRUE(hit.has_value()) << it->name();
        // The sphere's near surface is at z = 4 and the direction has length 2, so t = 4 / 2 = 2.
        EXPECT_DOUBLE_EQ(hit->t, 2.0);
    }
}

TEST(RenderIntersect, EmptySceneAndEveryCentroidInOnePlace) {
    Geometry empty;
    Geometry stacked;
    // 100 spheres on one centre, radii 0.5 to 0.599, so their centroids cannot be told apart; the
    // largest, object 99, gives the nearest hit.
    for (int i = 0; i < 100; ++i) stacked.spheres.push_back(Sphere{{0, 0, 3}, 0.5 + i * 0.001, {}, i, 0});
    for (auto kind : {IntersectorKind::Bvh, IntersectorKind::Embree}) {
        EXPECT_FALSE(MakeIntersector(kind, empty)->Intersect(TraceRay{}).has_value());
        auto hit = MakeIntersector(kind, stacked)->Intersect(TraceRay{});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->object, 99);  // the largest reaches furthest towards the ray
    }
}

}  // namespace
}  // namespace rh::render
