#include "render/render_scene.h"

#include <algorithm>
#include <cmath>

#include "core/vecmath.h"
#include "scene/scene.h"

namespace rh::render {

namespace {

using scene::Object;

// Quad corners: top-left, top-right, bottom-right, bottom-left, in local coordinates of a
// frame whose x runs right and y up; texture (0,0) at the top-left.
void AppendQuad(Geometry& g, const HMatrix& m, const HVector& centre, const HVector& right, const HVector& up,
                int32_t object, int32_t& primitive) {
    HVector tl = centre - right + up, tr = centre + right + up, br = centre + right - up, bl = centre - right - up;
    HVector c[4] = {TransformPoint(m, tl), TransformPoint(m, tr), TransformPoint(m, br), TransformPoint(m, bl)};
    std::array<double, 2> uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Triangle a{{c[0], c[1], c[2]}, {uv[0], uv[1], uv[2]}, object, primitive++};
    Triangle b{{c[0], c[2], c[3]}, {uv[0], uv[2], uv[3]}, object, primitive++};
    g.triangles.push_back(a);
    g.triangles.push_back(b);
}

void AppendBox(Geometry& g, const HMatrix& m, const HVector& size, int32_t object) {
    HVector h = size * 0.5;
    HVector x{h.x, 0, 0}, y{0, h.y, 0}, z{0, 0, h.z};
    int32_t primitive = 0;
    // Each face seen from outside: right then up in the face's own frame.
    AppendQuad(g, m, -z, x, y, object, primitive);   // front (-z)
    AppendQuad(g, m, z, -x, y, object, primitive);   // back (+z)
    AppendQuad(g, m, x, z, y, object, primitive);    // right (+x)
    AppendQuad(g, m, -x, -z, y, object, primitive);  // left (-x)
    AppendQuad(g, m, y, x, z, object, primitive);    // top (+y)
    AppendQuad(g, m, -y, x, -z, object, primitive);  // bottom (-y)
}

void AppendMesh(Geometry& g, const HMatrix& m, const scene::Mesh& mesh, int32_t object) {
    size_t nv = mesh.positions.size();
    bool has_uv = mesh.uvs.size() == nv;
    int32_t primitive = 0;
    for (const auto& t : mesh.triangles) {
        if (t[0] >= nv || t[1] >= nv || t[2] >= nv) {
            ++primitive;
            continue;
        }
        Triangle tri;
        for (int c = 0; c < 3; ++c) {
            tri.p[c] = TransformPoint(m, mesh.positions[t[c]]);
            tri.uv[c] = has_uv ? mesh.uvs[t[c]] : std::array<double, 2>{0, 0};
        }
        tri.object = object;
        tri.primitive = primitive++;
        g.triangles.push_back(tri);
    }
}

double MaxAbs(const HVector& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

}  // namespace

void AppendPlane(Geometry& geometry, const HMatrix& mg, double width, double height, int32_t object,
                 int32_t first_primitive) {
    int32_t primitive = first_primitive;
    AppendQuad(geometry, mg, {0, 0, 0}, {width * 0.5, 0, 0}, {0, height * 0.5, 0}, object, primitive);
}

PrimitiveIndex RenderScene::FindPrimitive(const HRayHitID& id) const {
    if (id.object <= 0 || id.polygon <= 0) return kNoPrimitive;
    int32_t object = id.object - 1, primitive = id.polygon - 1;
    for (size_t i = 0; i < geometry.triangles.size(); ++i)
        if (geometry.triangles[i].object == object && geometry.triangles[i].primitive == primitive)
            return PrimitiveIndex(i);
    for (size_t i = 0; i < geometry.spheres.size(); ++i)
        if (geometry.spheres[i].object == object && geometry.spheres[i].primitive == primitive)
            return PrimitiveIndex(geometry.triangles.size() + i);
    return kNoPrimitive;
}

std::unique_ptr<RenderScene> RenderScene::Build(const scene::Document& doc, const RenderSettings& settings,
                                                std::optional<IntersectorKind> kind) {
    auto rs = std::make_unique<RenderScene>();
    rs->background = settings.background;
    rs->ambient = settings.ambient;
    rs->global_illumination = settings.global_illumination;
    rs->time_seconds = Seconds(doc.time);
    rs->camera = Camera::FromObject(doc.RenderCamera());
    rs->materials.resize(doc.objects.size(), nullptr);

    double scale = 1.0;
    for (size_t i = 0; i < doc.objects.size(); ++i) {
        const Object& o = *doc.objects[i];
        const Container& p = o.data.data;
        int32_t index = int32_t(i);
        rs->materials[i] = o.material;
        if (IsFinite(o.mg.off)) scale = std::max(scale, MaxAbs(o.mg.off));
        switch (o.object_type()) {
            case scene::kSphere: {
                Sphere s;
                s.center = o.mg.off;
                s.radius = p.GetReal(scene::kSphereRadius, 1.0);
                s.frame = o.mg;
                s.object = index;
                rs->geometry.spheres.push_back(s);
                if (std::isfinite(s.radius)) scale = std::max(scale, std::fabs(s.radius));
                break;
            }
            case scene::kPlane: {
                double w = p.GetReal(scene::kPlaneWidth, 2.0), h = p.GetReal(scene::kPlaneHeight, 2.0);
                AppendPlane(rs->geometry, o.mg, w, h, index);
                if (std::isfinite(w + h)) scale = std::max({scale, std::fabs(w), std::fabs(h)});
                break;
            }
            case scene::kBox: {
                HVector size = p.GetVector(scene::kBoxSize, HVector{2, 2, 2});
                AppendBox(rs->geometry, o.mg, size, index);
                if (IsFinite(size)) scale = std::max(scale, MaxAbs(size));
                break;
            }
            case scene::kMesh:
                if (o.mesh) AppendMesh(rs->geometry, o.mg, *o.mesh, index);
                break;
            case scene::kPointLight:
            case scene::kDistantLight: {
                Light light;
                light.type = o.object_type() == scene::kPointLight ? Light::Type::Point : Light::Type::Distant;
                light.position = o.mg.off;
                light.direction = Normalize(o.mg.v3);
                light.color =
                    p.GetVector(scene::kLightColor, HVector{1, 1, 1}) * p.GetReal(scene::kLightIntensity, 1.0);
                light.shadows = p.GetBool(scene::kLightShadows, true);
                if (IsFinite(light.color) && IsFinite(light.position) && IsFinite(light.direction))
                    rs->lights.push_back(light);
                break;
            }
            default: break;
        }
    }
    for (const Triangle& t : rs->geometry.triangles)
        for (const HVector& v : t.p)
            if (IsFinite(v)) scale = std::max(scale, MaxAbs(v));
    rs->scale = scale;
    const size_t primitives = rs->geometry.triangles.size() + rs->geometry.spheres.size();
    rs->intersector = MakeIntersector(kind ? *kind : AutoIntersectorKind(primitives), rs->geometry);
    return rs;
}

}  // namespace rh::render
