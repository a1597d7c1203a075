// What a ray sees: the first hit shaded with its material, lit by the scene's lights with
// shadow rays and the ambient colour, plus one diffuse bounce of indirect light on request.
#pragma once

#include "render/intersect/intersector.h"
#include "render/trace_records.h"

struct HVolumeData;

namespace rh::render {

struct RenderScene;

constexpr int kBounceSamples = 8;

// Camera rays have depth 0 and a diffuse bounce is one deeper; a bounce is traced only from
// rays below this depth. A shader that traces while a hit is shaded continues the ray it
// shades, at that ray's depth: however many portals a ray passes, its bounces stop here.
constexpr int kMaxRayDepth = 1;

struct ShadeOptions {
    bool indirect = false;  // diffuse bounces, as deep as kMaxRayDepth lets (a render with GI)
    int depth = 0;          // of the ray traced
};

// The depth of the ray whose hit the calling thread is shading now, 0 when it shades none:
// the depth at which a shader's own traces continue.
int ShadingDepth();

// The colour along `ray` through `vd` in `scene`; `si` (may be null) receives the hit.
// A ray that cannot be traced (non-finite, zero direction) sees the background.
Vec3 TraceRadiance(const RenderScene& scene, HVolumeData* vd, const TraceRay& ray, const ShadeOptions& options,
                   SurfaceIntersection* si);

// A key for the sampler from the bits of a ray, so a bounce is the same whichever thread asks.
uint64_t RayKey(const TraceRay& ray);

}  // namespace rh::render
