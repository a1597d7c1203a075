/*
 * Builds the render camera from a scene object and maps pixel positions to unnormalised ray
 * directions along the camera's axes.
 */
#include "render/camera.h"

#include "scene/scene.h"

namespace rh::render {

Camera Camera::FromObject(const scene::Object* object) {
    Camera camera;
    if (!object) return camera;
    camera.mg = object->mg;
    camera.zoom = object->data.data.GetReal(scene::kCameraZoom, 1.0);
    camera.film_offset_x = object->data.data.GetReal(scene::kCameraFilmOffsetX, 0.0);
    camera.film_offset_y = object->data.data.GetReal(scene::kCameraFilmOffsetY, 0.0);
    return camera;
}

Vec3 Camera::Direction(double px, double py, int32_t width, int32_t height) const {
    double w = width, h = height;
    double u = px / w;
    double v = py / h;
    double x = ((u - 0.5) + film_offset_x) * zoom;
    // Scaled by H / W so that pixels stay square. For 200 x 100 at zoom 1, the bottom edge (py =
    // 100) gives v = 1 and Y = -0.5 * 100 / 200 = -0.25.
    double y = ((0.5 - v) - film_offset_y) * zoom * h / w;
    return {(mg.v1.x * x + mg.v2.x * y) + mg.v3.x, (mg.v1.y * x + mg.v2.y * y) + mg.v3.y,
            (mg.v1.z * x + mg.v2.z * y) + mg.v3.z};
}

}  // namespace rh::render
