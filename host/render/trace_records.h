// What a shader hands to a trace through a render context, and what it gets back: the ray as
// the module builds it, the hit it continues from, and the hit found. Laid out as the seam's
// records, which they are at the trace slots (table/seam_types.h checks it).
#pragma once

#include <cstdint>

#include "core/vecmath.h"

namespace rh::render {

struct Ray {
    Vec3 p;          // origin
    Vec3 v;          // direction, not necessarily normalised
    double ior;      // index of refraction of the medium the ray runs in
    Vec3 pp[3];      // neighbour-ray origins
    Vec3 vv[3];      // neighbour-ray directions
    Vec3 transport;  // colour carried along the ray
};

// Identifies a hit; all members zero means "no previous hit".
struct RayHitId {
    int32_t object;    // object index + 1
    int32_t polygon;   // primitive index + 1
    int32_t backface;  // 1 when the back side was hit
    int32_t pad;
};

struct SurfaceIntersection {
    RayHitId id;  // what was hit; zero when nothing
    double dist;  // distance along the ray in units of its direction's length
    Vec3 p;       // hit point
    Vec3 n;       // geometric normal, facing the ray
    Vec3 f;       // shading normal
    Vec3 uvw;     // texture coordinates
};

}  // namespace rh::render
