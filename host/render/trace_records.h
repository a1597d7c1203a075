// What a shader hands to a trace through a render context, and what it gets back: the ray as
// the module builds it, the hit it continues from, and the hit found.
#pragma once

#include "c4d_host.h"

namespace rh::render {

using Ray = ::HRay;
using RayHitId = ::HRayHitID;
using SurfaceIntersection = ::HSurfaceIntersection;

}  // namespace rh::render
