// Embree 3 behind the intersector interface; compiled only where Embree is found.
#pragma once

#include <memory>

#include "render/intersect/intersector.h"

namespace rh::render {

// Null when Embree cannot make a device (the caller falls back to the BVH).
std::unique_ptr<Intersector> MakeEmbreeIntersector(const Geometry& geometry);

}  // namespace rh::render
