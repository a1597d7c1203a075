// What a ray sees: the first hit shaded with its material, lit by the scene's lights with
// shadow rays and the ambient colour, plus one diffuse bounce of indirect light on request.
#pragma once

#include "c4d_host.h"
#include "render/intersect/intersector.h"

struct HVolumeData;

namespace rh::render {

struct RenderScene;

constexpr int kBounceSamples = 8;

struct ShadeOptions {
    bool indirect = false;  // one diffuse bounce (TraceColor of a render with GI)
};

// The colour along `ray` through `vd` in `scene`; `si` (may be null) receives the hit.
// A ray that cannot be traced (non-finite, zero direction) sees the background.
HVector TraceRadiance(const RenderScene& scene, HVolumeData* vd, const TraceRay& ray, const ShadeOptions& options,
                      HSurfaceIntersection* si);

// A key for the sampler from the bits of a ray, so a bounce is the same whichever thread asks.
uint64_t RayKey(const TraceRay& ray);

}  // namespace rh::render
