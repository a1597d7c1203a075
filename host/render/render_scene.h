// A document flattened for one frame: primitives behind an intersector, lights, materials
// per object, the camera and the settings that shading needs. Read-only once built, so any
// number of threads may trace through it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "render/camera.h"
#include "render/intersect/intersector.h"
#include "render/render_settings.h"
#include "render/trace_records.h"

namespace rh::scene {
class Document;
class Material;
}  // namespace rh::scene

namespace rh::render {

struct Light {
    enum class Type { Point, Distant } type = Type::Point;
    Vec3 position{0, 0, 0};   // point lights
    Vec3 direction{0, 0, 1};  // distant lights: the way the light travels, unit length
    Vec3 color{1, 1, 1};      // colour times intensity
    bool shadows = true;
};

struct RenderScene {
    Geometry geometry;  // shares its arrays with the intersector's copy and the document's meshes
    std::unique_ptr<Intersector> intersector;
    std::vector<const scene::Material*> materials;  // per object index; null: default grey
    std::vector<Light> lights;
    Camera camera;
    Vec3 background{0, 0, 0};
    Vec3 ambient{0, 0, 0};
    bool global_illumination = false;
    double time_seconds = 0.0;
    double scale = 1.0;  // size of the scene, for the offsets of secondary rays

    // The primitive a hit identifier names (object + 1, primitive + 1), or kNoPrimitive.
    PrimitiveIndex FindPrimitive(const RayHitId& id) const;

    // Turns the document's objects, as last evaluated, into primitives and lights, intersected
    // by `kind`, or when none is given by AutoIntersectorKind.
    static std::unique_ptr<RenderScene> Build(const scene::Document& doc, const RenderSettings& settings,
                                              std::optional<IntersectorKind> kind);
};

// Primitives of one object, appended to `geometry` with object index `object`. Planes lie in
// the object's x/y plane; their texture runs u along +x and v down from the +y edge.
void AppendPlane(Geometry& geometry, const Matrix& mg, double width, double height, int32_t object,
                 int32_t first_primitive = 0);

}  // namespace rh::render
