/*
 * TraceRadiance intersects a ray, turns the hit into a Surface whose normal faces the ray,
 * evaluates the material's colour and luminance channels, and lights the point with every scene
 * light (shadow rays start via Leaving) plus the ambient colour. When asked, and only below
 * kMaxRayDepth, it adds one cosine-weighted diffuse bounce; the bounce's hits are shaded directly
 * at depth + 1 and never bounce again. The thread_local shading_depth, set by a Shading guard only
 * while a channel's shader runs, is what ShadingDepth reports. Bounce directions come from a
 * sampler seeded by RayKey, so they do not depend on the thread.
 */
#include "render/shading.h"

#include <cmath>
#include <cstring>

#include "core/vecmath.h"
#include "render/render_scene.h"
#include "render/sampler.h"
#include "render/volume_data.h"
#include "scene/scene.h"

namespace rh::render {

namespace {

constexpr double kPi = 3.14159265358979323846;
const Vec3 kDefaultGrey{0.8, 0.8, 0.8};

// Per thread, so concurrent workers each see only the depth of the hit they are shading.
thread_local int shading_depth = 0;

// Marks the calling thread as shading a hit of a ray of `depth` while it lives.
class Shading {
public:
    // Saving the enclosing value lets nested shading restore it: a shader at depth 0 whose trace
    // shades at depth 1 sees 0 again when the inner guard ends.
    explicit Shading(int depth) : outer_(shading_depth) { shading_depth = depth; }
    ~Shading() { shading_depth = outer_; }
    Shading(const Shading&) = delete;
    Shading& operator=(const Shading&) = delete;

private:
    int outer_;
};

// A disabled channel is black; without a shader the colour is scaled by the texture sampled at the
// hit's uv. With a shader, its Output runs inside a Shading guard, so ShadingDepth reports `depth`
// during the call.
Vec3 Channel(const scene::MaterialChannel& channel, const Hit& hit, const Vec3& n, double seconds, HVolumeData* vd,
             int depth) {
    if (!channel.enabled) return {0, 0, 0};
    if (!channel.shader)
        return channel.texture ? channel.color * channel.texture->Sample(hit.uv.x, hit.uv.y) : channel.color;
    module::ChannelData cd{};
    cd.p = hit.uv;
    cd.n = n;
    cd.t = seconds;
    cd.vd = vd;
    Shading shading(depth);
    return channel.shader->Output(cd);
}

// Where secondary rays leave a surface: skip the surface itself when it cannot be met again
// on the way out (any triangle; a sphere left on its outer side) and start a little off it.
TraceRay Leaving(const RenderScene& scene, const Hit& hit, const Vec3& p, const Vec3& facing, const Vec3& dir,
                 double tmax) {
    TraceRay r;
    r.origin = p;
    r.dir = dir;
    double len = Length(dir);
    // The offset is 1e-9 scene scales in distance whatever the length of `dir`. For example, scale
    // 100 and |dir| 2 give tmin 5e-8, which is 1e-7 along the ray. A zero direction gets tmin 0.
    r.tmin = len > 0.0 ? 1e-9 * scene.scale / len : 0.0;
    r.tmax = tmax;
    // Primitive indices at or past the triangle count are spheres. A ray leaving a sphere from
    // inside can meet that sphere again on its far side, so only then is the primitive not
    // ignored.
    bool sphere = hit.prim >= scene.geometry.triangle_count();
    bool outside = Dot(facing, hit.normal) > 0.0;
    if (!sphere || outside) r.ignore = hit.prim;
    return r;
}

struct Surface {
    Hit hit;
    Vec3 p, n;  // n faces the ray
    bool backface;
};

Vec3 Direct(const RenderScene& scene, HVolumeData* vd, const Surface& s) {
    Vec3 sum{0, 0, 0};
    for (const Light& light : scene.lights) {
        Vec3 to_light;
        double tmax;
        // For a point light the unnormalised vector reaches the light at t = 1, so the shadow ray
        // is cut just short of 1. A directional light has no end.
        if (light.type == Light::Type::Point) {
            to_light = light.position - s.p;
            tmax = 1.0;
        } else {
            to_light = -light.direction;
            tmax = 1e308;
        }
        double cosine = Dot(s.n, Normalize(to_light));
        // Written negated so that a NaN cosine is skipped as well as a light behind the surface.
        if (!(cosine > 0.0)) continue;
        if (light.shadows) {
            TraceRay shadow = Leaving(scene, s.hit, s.p, s.n, to_light, tmax);
            if (light.type == Light::Type::Point) shadow.tmax = 1.0 - 1e-9;
            if (vd) vd->log.Count(TraceKind::Shadow);
            if (scene.intersector->Occluded(shadow)) continue;
        }
        // Colour times cosine, with no falloff by distance.
        sum += light.color * cosine;
    }
    return sum;
}

// Diffuse colour and emitted colour of a surface hit by a ray of `depth`, with the material's
// shaders evaluated.
void Material(const RenderScene& scene, HVolumeData* vd, const Surface& s, int depth, Vec3& albedo, Vec3& emitted) {
    // The material is found by the hit's object index; an index out of range, or a null entry,
    // gives the default grey with no emission.
    const scene::Material* m = s.hit.object >= 0 && size_t(s.hit.object) < scene.materials.size()
                                   ? scene.materials[size_t(s.hit.object)]
                                   : nullptr;
    if (!m) {
        albedo = kDefaultGrey;
        emitted = {0, 0, 0};
        return;
    }
    albedo = Channel(m->color, s.hit, s.n, scene.time_seconds, vd, depth);
    emitted = Channel(m->luminance, s.hit, s.n, scene.time_seconds, vd, depth);
}

Surface MakeSurface(const TraceRay& ray, const Hit& hit) {
    Surface s{hit, ray.origin + ray.dir * hit.t, hit.normal, false};
    // The normal is flipped when it points along the ray, and the flip is recorded as a back-face
    // hit.
    if (Dot(s.n, ray.dir) > 0.0) {
        s.n = -s.n;
        s.backface = true;
    }
    return s;
}

Vec3 ShadeDirect(const RenderScene& scene, HVolumeData* vd, const Surface& s, int depth) {
    Vec3 albedo, emitted;
    Material(scene, vd, s, depth, albedo, emitted);
    return albedo * (Direct(scene, vd, s) + scene.ambient) + emitted;
}

// One diffuse bounce from a hit of a ray of `depth`: cosine-weighted directions around the
// normal, each shaded directly.
Vec3 Indirect(const RenderScene& scene, HVolumeData* vd, const Surface& s, const TraceRay& ray, int depth) {
    Sampler local;
    // A context's own sampler is used when one is given. Seeding from the ray gives the same
    // directions for the same ray on any thread.
    Sampler& sampler = vd ? vd->sampler : local;
    sampler.Seed(RayKey(ray));
    Vec3 n = s.n;
    // The helper axis is kept away from parallel to n so that the cross product cannot vanish; t,
    // b and n form an orthonormal frame.
    Vec3 a = std::fabs(n.x) > 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 t = Normalize(Cross(a, n));
    Vec3 b = Cross(n, t);
    Vec3 sum{0, 0, 0};
    for (int i = 0; i < kBounceSamples; ++i) {
        // u1 is stratified: sample i lies in [i/8, (i+1)/8). A radius of sqrt(u1) and a height of
        // sqrt(1-u1) give cosine-weighted directions. For example, i = 3 and Next = 0.5 give u1 =
        // 0.4375, r ≈ 0.661 and height 0.75.
        double u1 = (i + sampler.Next()) / kBounceSamples, u2 = sampler.Next();
        double r = std::sqrt(u1), phi = 2.0 * kPi * u2;
        Vec3 dir = t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(std::fmax(0.0, 1.0 - u1));
        TraceRay bounce = Leaving(scene, s.hit, s.p, s.n, dir, 1e308);
        if (vd) vd->log.Count(TraceKind::Bounce);
        auto hit = scene.intersector->Intersect(bounce);
        // Bounce hits are shaded directly only; a miss adds the background.
        sum += hit ? ShadeDirect(scene, vd, MakeSurface(bounce, *hit), depth + 1) : scene.background;
    }
    // A plain mean, because the cosine-weighted directions already carry the cosine.
    return sum * (1.0 / kBounceSamples);
}

}  // namespace

int ShadingDepth() { return shading_depth; }

uint64_t RayKey(const TraceRay& ray) {
    double v[6] = {ray.origin.x, ray.origin.y, ray.origin.z, ray.dir.x, ray.dir.y, ray.dir.z};
    uint64_t key = 0x243f6a8885a308d3ULL;
    // The exact bit patterns are hashed, so equal rays give equal keys, while 0.0 and -0.0 give
    // different ones.
    for (double d : v) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        key = MixBits(key ^ bits);
    }
    return key;
}

Vec3 TraceRadiance(const RenderScene& scene, HVolumeData* vd, const TraceRay& ray, const ShadeOptions& options,
                   SurfaceIntersection* si) {
    // Cleared first, so a miss leaves an all-zero id.
    if (si) *si = SurfaceIntersection{};
    std::optional<Hit> hit = scene.intersector->Intersect(ray);  // which refuses an unusable ray itself
    if (!hit) return scene.background;
    Surface s = MakeSurface(ray, *hit);
    if (si) {
        // Indices are stored plus one so that all zeros keeps meaning no hit; the shading normal
        // is the geometric one.
        si->id = RayHitId{hit->object + 1, hit->primitive + 1, s.backface ? 1 : 0, 0};
        si->dist = hit->t;
        si->p = s.p;
        si->n = s.n;
        si->f = s.n;
        si->uvw = hit->uv;
    }
    Vec3 albedo, emitted;
    Material(scene, vd, s, options.depth, albedo, emitted);
    Vec3 light = Direct(scene, vd, s) + scene.ambient;
    // With kMaxRayDepth 1, only depth-0 rays bounce.
    if (options.indirect && options.depth < kMaxRayDepth) light += Indirect(scene, vd, s, ray, options.depth);
    return albedo * light + emitted;
}

}  // namespace rh::render
