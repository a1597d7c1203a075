/*
 * Flattens a document's objects into one Geometry for a frame: spheres go in as they are, planes
 * and boxes as quads of world-space triangles, and meshes as their own borrowed arrays placed by
 * the object's matrix. Point and distant lights go into a list, and each object's material sits at
 * that object's index. While it goes, Build keeps a scene scale from the largest finite offsets,
 * sizes and used vertex coordinates, and then builds the intersector over everything added.
 * FindPrimitive maps a one-based hit identifier back to a global primitive index, in which
 * triangles come first, in the order their sets were added, and spheres follow.
 */
#include "render/render_scene.h"

#include <algorithm>
#include <cmath>

#include "core/vecmath.h"
#include "scene/scene.h"

namespace rh::render {

namespace {

using scene::Object;

// A plane's or box's triangles: four world-space corners per quad, each with its own texture
// coordinates.
struct Quads {
    // World-space corners, four per quad in Add order; uvs below holds one entry per point, in
    // step with it.
    std::vector<Vec3> points;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<double, 2>> uvs;

    // Call Add for every quad first and AddTo once at the end: AddTo moves the three arrays out
    // into shared read-only vectors.
    void Add(const Matrix& m, const Vec3& centre, const Vec3& right, const Vec3& up);
    // Triangle i of the set becomes primitive first_primitive + i of `object`, which is the
    // numbering FindPrimitive searches by.
    void AddTo(Geometry& g, int32_t object, int32_t first_primitive) {
        TriangleSet set;
        set.world = std::make_shared<const std::vector<Vec3>>(std::move(points));
        set.triangles = std::make_shared<const std::vector<std::array<uint32_t, 3>>>(std::move(triangles));
        set.uvs = std::make_shared<const std::vector<std::array<double, 2>>>(std::move(uvs));
        set.object = object;
        set.first_primitive = first_primitive;
        g.AddTriangles(std::move(set));
    }
};

// Quad corners: top-left, top-right, bottom-right, bottom-left, in local coordinates of a
// frame whose x runs right and y up; texture (0,0) at the top-left.
void Quads::Add(const Matrix& m, const Vec3& centre, const Vec3& right, const Vec3& up) {
    // right and up are half-extents, so a quad spans twice their lengths: a plane 4 wide gets
    // right (2,0,0), and its corners run from x = -2 to 2.
    Vec3 tl = centre - right + up, tr = centre + right + up, br = centre + right - up, bl = centre - right - up;
    // Later quads index their own corners: the third quad's corners start at index 8.
    const uint32_t first = uint32_t(points.size());
    for (const Vec3& corner : {tl, tr, br, bl}) points.push_back(TransformPoint(m, corner));
    uvs.insert(uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // Both triangles share the tl-br diagonal and keep the corners' winding, tl-tr-br then
    // tl-br-bl.
    triangles.push_back({first, first + 1, first + 2});
    triangles.push_back({first, first + 2, first + 3});
}

// A box centred on the object's origin; `size` holds full edge lengths, halved so each face centre
// sits at plus or minus h on its axis.
void AppendBox(Geometry& g, const Matrix& m, const Vec3& size, int32_t object) {
    Vec3 h = size * 0.5;
    Vec3 x{h.x, 0, 0}, y{0, h.y, 0}, z{0, 0, h.z};
    Quads q;
    // Each face seen from outside: right then up in the face's own frame.
    q.Add(m, -z, x, y);   // front (-z)
    q.Add(m, z, -x, y);   // back (+z)
    q.Add(m, x, z, y);    // right (+x)
    q.Add(m, -x, -z, y);  // left (-x)
    q.Add(m, y, x, z);    // top (+y)
    q.Add(m, -y, x, -z);  // bottom (-y)
    // Twelve triangles, numbered 0 to 11, two per face in the order added above.
    q.AddTo(g, object, 0);
}

// The mesh's own arrays, borrowed, placed by the object's matrix. Triangles that name a
// missing vertex are left out (keeping the others' primitive numbers): the rest go in as runs.
void AppendMesh(Geometry& g, const Matrix& m, const std::shared_ptr<const scene::Mesh>& mesh, int32_t object) {
    using Corners = std::vector<std::array<uint32_t, 3>>;
    const size_t nv = mesh->positions.size();
    TriangleSet set;
    // The vertices stay in mesh space with the matrix beside them; the aliasing shared_ptr points
    // at the member array while keeping the whole mesh alive.
    set.mg = m;
    set.local = std::shared_ptr<const std::vector<Float3>>(mesh, &mesh->positions);
    // Texture coordinates are used only when there is exactly one per vertex; otherwise the set
    // has none.
    if (mesh->uvs.size() == nv) set.uvs = std::shared_ptr<const std::vector<std::array<double, 2>>>(mesh, &mesh->uvs);
    set.object = object;
    const Corners& all = mesh->triangles;
    auto usable = [nv](const std::array<uint32_t, 3>& t) { return t[0] < nv && t[1] < nv && t[2] < nv; };
    // When every triangle is usable, the mesh's triangle array is shared rather than copied.
    if (std::all_of(all.begin(), all.end(), usable)) {
        set.triangles = std::shared_ptr<const Corners>(mesh, &mesh->triangles);
        g.AddTriangles(std::move(set));
        return;
    }
    // For example, triangles 0-3 usable, 4 not, and 5-9 usable give two sets with first_primitive
    // 0 and 5; triangle 4 is in no set, so a hit id naming it finds nothing.
    for (size_t i = 0; i < all.size();) {
        if (!usable(all[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < all.size() && usable(all[end])) ++end;
        // The copy shares the local and uv arrays; only the triangle run is new.
        TriangleSet run = set;
        run.triangles =
            std::make_shared<const Corners>(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(end));
        run.first_primitive = int32_t(i);
        g.AddTriangles(std::move(run));
        i = end;
    }
}

double MaxAbs(const Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

}  // namespace

// One quad centred on the origin, width along x and height along y; first_primitive lets a caller
// number these triangles after others of the same object.
void AppendPlane(Geometry& geometry, const Matrix& mg, double width, double height, int32_t object,
                 int32_t first_primitive) {
    Quads q;
    q.Add(mg, {0, 0, 0}, {width * 0.5, 0, 0}, {0, height * 0.5, 0});
    q.AddTo(geometry, object, first_primitive);
}

PrimitiveIndex RenderScene::FindPrimitive(const RayHitId& id) const {
    // Identifiers are one-based, so zero or a negative value names nothing.
    if (id.object <= 0 || id.polygon <= 0) return kNoPrimitive;
    int32_t object = id.object - 1, primitive = id.polygon - 1;
    const auto& sets = geometry.sets();
    for (size_t s = 0; s < sets.size(); ++s) {
        // Computed in 64 bits so that subtracting first_primitive cannot overflow; a negative
        // result means the primitive lies before this set.
        const int64_t local = int64_t(primitive) - sets[s].first_primitive;
        if (sets[s].object == object && local >= 0 && local < int64_t(sets[s].triangles->size()))
            return geometry.first_triangle(s) + PrimitiveIndex(local);
    }
    // Spheres are numbered after all triangles: sphere i is global primitive triangle_count() + i.
    for (size_t i = 0; i < geometry.spheres.size(); ++i)
        if (geometry.spheres[i].object == object && geometry.spheres[i].primitive == primitive)
            return PrimitiveIndex(geometry.triangle_count() + i);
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
    // One slot per document object, lights and all, so an object index addresses its material
    // directly.
    rs->materials.resize(doc.objects.size(), nullptr);

    // Scale starts at 1 and only grows, so it is never below 1; non-finite values are skipped
    // rather than let through.
    double scale = 1.0;
    for (size_t i = 0; i < doc.objects.size(); ++i) {
        const Object& o = *doc.objects[i];
        const Container& p = o.data.data;
        int32_t index = int32_t(i);
        rs->materials[i] = o.material;
        // Every object's offset counts, whatever its type.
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
                // Missing width and height give a 2 by 2 plane.
                double w = p.GetReal(scene::kPlaneWidth, 2.0), h = p.GetReal(scene::kPlaneHeight, 2.0);
                AppendPlane(rs->geometry, o.mg, w, h, index);
                // One test covers both sides: an infinite or NaN side makes the sum non-finite.
                if (std::isfinite(w + h)) scale = std::max({scale, std::fabs(w), std::fabs(h)});
                break;
            }
            case scene::kBox: {
                Vec3 size = p.GetVector(scene::kBoxSize, Vec3{2, 2, 2});
                AppendBox(rs->geometry, o.mg, size, index);
                if (IsFinite(size)) scale = std::max(scale, MaxAbs(size));
                break;
            }
            case scene::kMesh:
                // A mesh object with no mesh data adds no primitives.
                if (o.mesh) AppendMesh(rs->geometry, o.mg, o.mesh, index);
                break;
            case scene::kPointLight:
            case scene::kDistantLight: {
                Light light;
                // Both position and direction are stored whatever the type; the direction is the
                // matrix's normalised v3 axis.
                light.type = o.object_type() == scene::kPointLight ? Light::Type::Point : Light::Type::Distant;
                light.position = o.mg.off;
                light.direction = Normalize(o.mg.v3);
                light.color = p.GetVector(scene::kLightColor, Vec3{1, 1, 1}) * p.GetReal(scene::kLightIntensity, 1.0);
                light.shadows = p.GetBool(scene::kLightShadows, true);
                // A light with any non-finite colour, position or direction is left out.
                if (IsFinite(light.color) && IsFinite(light.position) && IsFinite(light.direction))
                    rs->lights.push_back(light);
                break;
            }
            default: break;
        }
    }
    // Every corner a triangle uses, each placed once.
    std::vector<bool> used;
    for (const TriangleSet& set : rs->geometry.sets()) {
        // Only corners some triangle names count toward the scale; every index is in range here,
        // because AppendMesh left out triangles that name a missing vertex.
        used.assign(set.point_count(), false);
        for (const auto& t : *set.triangles) used[t[0]] = used[t[1]] = used[t[2]] = true;
        for (uint32_t i = 0; i < used.size(); ++i) {
            if (!used[i]) continue;
            const Vec3 v = set.Point(i);
            if (IsFinite(v)) scale = std::max(scale, MaxAbs(v));
        }
    }
    rs->scale = scale;
    const size_t primitives = rs->geometry.triangle_count() + rs->geometry.spheres.size();
    // Built last, over all the geometry; with no kind requested, the total count of triangles and
    // spheres picks one.
    rs->intersector = MakeIntersector(kind ? *kind : AutoIntersectorKind(primitives), rs->geometry);
    return rs;
}

}  // namespace rh::render
