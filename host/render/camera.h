// The render camera: the camera object's global matrix plus zoom and film offsets.
#pragma once

#include <cstdint>

#include "core/vecmath.h"

namespace rh::scene {
class Object;
}

namespace rh::render {

struct Camera {
    Matrix mg{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double zoom = 1.0;
    double film_offset_x = 0.0;
    double film_offset_y = 0.0;

    // Camera object parameters as evaluated; the identity camera when `object` is null.
    static Camera FromObject(const scene::Object* object);

    // The ray direction through the picture point (px, py) in pixels, (0, 0) the top-left
    // corner: u = px / W, v = py / H, X = ((u - 0.5) + offx) * zoom,
    // Y = ((0.5 - v) - offy) * zoom * H / W, direction v1 * X + v2 * Y + v3, not normalised.
    // Every expression left to right, as the module's projection does it.
    Vec3 Direction(double px, double py, int32_t width, int32_t height) const;
};

}  // namespace rh::render
