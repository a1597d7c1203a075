// Meshes as a render keeps them: borrowed from the document, placed by the object's matrix,
// and hit exactly as the same triangles given in world space are.
#include <gtest/gtest.h>

#include <string>

#include "core/handles.h"
#include "core/vecmath.h"
#include "host/render_fixture.h"
#include "render/render_scene.h"
#include "render/render_settings.h"
#include "scene/obj_mesh.h"
#include "scene/scene.h"

namespace rh::render {
namespace {

std::shared_ptr<const scene::Mesh> Obj(const std::string& text) {
    std::string error;
    auto mesh = scene::ObjMeshFromText(text, &error);
    EXPECT_TRUE(mesh) << error;
    return mesh;
}

// A document of the given objects, evaluated, flattened for a render through `kind`.
struct Flattened {
    HandleRegistry handles;
    scene::Document doc{handles};
    std::unique_ptr<RenderScene> scene;

    scene::Object& Add(scene::ObjectType type, const Vec3& position, const Vec3& rotation) {
        auto object = scene::CreateObject(handles, type);
        object->position = position;
        object->rotation = rotation;
        doc.objects.push_back(std::move(object));
        return *doc.objects.back();
    }
    const RenderScene& Build(IntersectorKind kind) {
        doc.ExecutePasses();
        scene = RenderScene::Build(doc, ReadRenderSettings(doc.render_data->data.data, doc.fps, doc.time, 0), kind);
        return *scene;
    }
};

const Vec3 kAt{0.25, -0.5, 3}, kTurned{30, -20, 10};

// Rays from in front of the object through a grid round it, edges and corners included.
std::vector<TraceRay> Rays() {
    std::vector<TraceRay> rays;
    for (int y = -12; y <= 12; ++y)
        for (int x = -12; x <= 12; ++x) {
            TraceRay r;
            r.origin = {0, 0, -4};
            r.dir = Vec3{kAt.x + x / 10.0, kAt.y + y / 10.0, kAt.z} - r.origin;
            rays.push_back(r);
        }
    return rays;
}

TEST(RenderMesh, AMeshOfAPlanesCornersIsHitExactlyAsThePlane) {
    // The corners of a 2 x 2 plane, top-left first, with the plane's texture coordinates
    // (OBJ's v runs up), as the plane's own two triangles.
    auto quad =
        Obj("v -1 1 0\nv 1 1 0\nv 1 -1 0\nv -1 -1 0\nvt 0 1\nvt 1 1\nvt 1 0\nvt 0 0\n"
            "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    ASSERT_TRUE(quad);
    for (auto kind : test::Intersectors()) {
        SCOPED_TRACE(IntersectorKindName(kind));
        Flattened plane, mesh;
        plane.Add(scene::kPlane, kAt, kTurned);
        mesh.Add(scene::kMesh, kAt, kTurned).mesh = quad;
        const RenderScene& a = plane.Build(kind);
        const RenderScene& b = mesh.Build(kind);
        int hits = 0;
        for (const TraceRay& ray : Rays()) {
            auto p = a.intersector->Intersect(ray);
            auto m = b.intersector->Intersect(ray);
            ASSERT_EQ(p.has_value(), m.has_value());
            EXPECT_EQ(a.intersector->Occluded(ray), b.intersector->Occluded(ray));
            if (!p) continue;
            ++hits;
            EXPECT_EQ(m->t, p->t);
            EXPECT_EQ(m->primitive, p->primitive);
            EXPECT_EQ(m->b1, p->b1);
            EXPECT_EQ(m->b2, p->b2);
            EXPECT_EQ(m->normal.x, p->normal.x);
            EXPECT_EQ(m->normal.y, p->normal.y);
            EXPECT_EQ(m->normal.z, p->normal.z);
            EXPECT_EQ(m->uv.x, p->uv.x);
            EXPECT_EQ(m->uv.y, p->uv.y);
        }
        EXPECT_GT(hits, 100);
        EXPECT_EQ(a.scale, b.scale);
    }
}

TEST(RenderMesh, ObjectsShowTheDocumentsMeshWithoutCopyingIt) {
    auto tetra = Obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nf 1/1 2/1 3/1\nf 1/1 2/1 4/1\nf 2/1 3/1 4/1\n");
    ASSERT_TRUE(tetra);
    for (auto kind : test::Intersectors()) {
        Flattened f;
        for (int i = 0; i < 4; ++i) f.Add(scene::kMesh, {double(i), 0, 4}, {0, 0, 0}).mesh = tetra;
        const RenderScene& rs = f.Build(kind);
        ASSERT_EQ(rs.geometry.sets().size(), 4u);
        EXPECT_EQ(rs.geometry.triangle_count(), 12u);
        for (const TriangleSet& set : rs.geometry.sets()) {
            EXPECT_EQ(set.triangles.get(), &tetra->triangles);
            EXPECT_EQ(set.local.get(), &tetra->positions);
            EXPECT_EQ(set.uvs.get(), &tetra->uvs);
        }
        // Each object's own triangles, numbered from 0, found where they are.
        auto hit = rs.intersector->Intersect(TraceRay{{2.2, 0.2, 0}, {0, 0, 1}});
        ASSERT_TRUE(hit.has_value()) << IntersectorKindName(kind);
        EXPECT_EQ(hit->object, 2);
        EXPECT_EQ(hit->primitive, 0);  // the face in the object's z = 0 plane
        EXPECT_EQ(hit->t, 4.0);
    }
}

TEST(RenderMesh, NoTextureCoordinatesNoNormalsAndDegenerateTriangles) {
    // Triangles 0 and 1 have no area (a point and a line); 2 is the one that can be hit;
    // 3 is a sliver along the x axis.
    auto mesh =
        Obj("v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1e-30 1 0\n"
            "f 1 1 1\nf 1 2 3\nf 1 2 4\nf 1 4 5\n");
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->normals.empty());
    EXPECT_TRUE(mesh->uvs.empty());
    for (auto kind : test::Intersectors()) {
        SCOPED_TRACE(IntersectorKindName(kind));
        Flattened f;
        f.Add(scene::kMesh, {0, 0, 2}, {0, 0, 0}).mesh = mesh;
        const RenderScene& rs = f.Build(kind);
        auto hit = rs.intersector->Intersect(TraceRay{{0.25, 0.25, 0}, {0, 0, 1}});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->primitive, 2);
        EXPECT_EQ(hit->t, 2.0);
        EXPECT_EQ(hit->uv.x, 0.0);
        EXPECT_EQ(hit->uv.y, 0.0);
        // Through the middle of the line, which is nothing else's, and through the point, a
        // corner of the others.
        EXPECT_FALSE(rs.intersector->Intersect(TraceRay{{1.5, 0, 0}, {0, 0, 1}}).has_value());
        EXPECT_FALSE(rs.intersector->Occluded(TraceRay{{1.5, 0, 0}, {0, 0, 1}}));
        auto corner = rs.intersector->Intersect(TraceRay{{0, 0, 0}, {0, 0, 1}});
        if (corner) EXPECT_GE(corner->primitive, 2);
        EXPECT_FALSE(rs.intersector->Intersect(TraceRay{{1.5, 0.5, 0}, {0, 0, 1}}).has_value());
    }
}

TEST(RenderMesh, TrianglesNamingMissingVerticesAreLeftOutAndTheOthersKeepTheirNumbers) {
    auto mesh = std::make_shared<scene::Mesh>();
    mesh->positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->triangles = {{0, 1, 2}, {0, 1, 9}, {7, 7, 7}, {0, 2, 3}};
    for (auto kind : test::Intersectors()) {
        SCOPED_TRACE(IntersectorKindName(kind));
        Flattened f;
        f.Add(scene::kSphere, {5, 5, 5}, {0, 0, 0});
        f.Add(scene::kMesh, {0, 0, 2}, {0, 0, 0}).mesh = mesh;
        const RenderScene& rs = f.Build(kind);
        EXPECT_EQ(rs.geometry.triangle_count(), 2u);
        auto hit = rs.intersector->Intersect(TraceRay{{0.2, 0.7, 0}, {0, 0, 1}});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->object, 1);
        EXPECT_EQ(hit->primitive, 3);
        EXPECT_EQ(rs.FindPrimitive(render::RayHitId{2, 4}), hit->prim);
        EXPECT_EQ(rs.FindPrimitive(render::RayHitId{2, 2}), kNoPrimitive);
        EXPECT_EQ(rs.intersector->Intersect(TraceRay{{0.7, 0.2, 0}, {0, 0, 1}})->primitive, 0);
    }
}

}  // namespace
}  // namespace rh::render
