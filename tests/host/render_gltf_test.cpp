// What the renderer makes of glTF files: texture coordinates on its triangles, the camera's
// field of view in the picture, and real files of Debian's assimp-testmodels where installed.
// Reading the files is scene_gltf_test's.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/render_fixture.h"
#include "render/render_scene.h"
#include "scene/loader.h"

namespace rh::render {
namespace {

// Fixture directory from the build's VORN_FIXTURES_DIR; the trailing slash lets file names be
// appended directly.
const std::string kGltf = std::string(VORN_FIXTURES_DIR) + "/gltf/";
// Where the installed test models are looked for; AssimpRender skips its tests when this directory
// is absent.
const std::string kAssimp = "/usr/share/assimp/models/glTF2/";

// Linear search that returns the first object with the given name, or nullptr when there is none;
// the tests dereference the result directly, so they rely on the name being in the file.
const scene::Object* Find(const scene::Document& doc, const std::string& name) {
    for (const auto& o : doc.objects)
        if (o->name == name) return o.get();
    return nullptr;
}

// Each test gets its own RenderHost, whose handle registry every load and bitmap uses.
class GltfRender : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT because the helper returns a value: a failed load records the
    // loader's error and returns null, and each caller then stops on its own ASSERT_TRUE.
    std::unique_ptr<scene::Document> Load(const std::string& path) {
        std::string error;
        auto doc = scene::LoadScene(host.handles(), path, scene::LoadOptions{}, &error);
        EXPECT_TRUE(doc) << error;
        return doc;
    }

    test::RenderHost host;
};

// Texture coordinates reach the renderer's triangles as the file has them.
TEST_F(GltfRender, TextureCoordinatesReachTheRenderersTriangles) {
    auto doc = Load(kGltf + "animated.gltf");
    ASSERT_TRUE(doc);
    // The time is set and the passes executed before Build, so the meshes Build borrows are
    // evaluated at time 0.
    doc->time = Time{0.0, 30.0};
    doc->ExecutePasses();
    const scene::Mesh& quad = *Find(*doc, "Picture")->mesh;
    auto flat = RenderScene::Build(*doc, ReadRenderSettings(*doc, nullptr), IntersectorKind::Bvh);
    // The object's index in doc->objects, which is what TriangleSet::object holds; if no object is
    // named so it stays -1, no set matches, and the count below fails.
    int32_t picture = -1;
    for (size_t i = 0; i < doc->objects.size(); ++i)
        if (doc->objects[i]->name == "Picture") picture = int32_t(i);
    size_t seen = 0;
    // A set's triangle k is the mesh's triangle first_primitive + k; each corner's texture
    // coordinate is looked up through the set's own indices and through the mesh's, and the two
    // must be equal.
    for (const TriangleSet& set : flat->geometry.sets()) {
        if (set.object != picture) continue;
        ASSERT_TRUE(set.uvs && set.triangles);
        for (size_t k = 0; k < set.triangles->size(); ++k) {
            const auto& corners = (*set.triangles)[k];
            const auto& stored = quad.triangles[size_t(set.first_primitive) + k];
            for (int c = 0; c < 3; ++c) EXPECT_EQ((*set.uvs)[corners[size_t(c)]], quad.uvs[stored[size_t(c)]]);
            ++seen;
        }
    }
    // The quad in this file is stored as two triangles.
    EXPECT_EQ(seen, 2u);
}

// The picture is as tall as the camera's yfov, and as wide as its aspect ratio makes it.
TEST_F(GltfRender, ZoomShowsTheCamerasFieldOfView) {
    auto doc = Load(kGltf + "fills_view.gltf");
    ASSERT_TRUE(doc);
    Container& settings = doc->render_data->data.data;
    EXPECT_EQ(settings.GetLong(scene::kSettingWidth, 0), 320);
    // 320 by 160 is aspect 2; 20 by 10 keeps it, so the camera's framing is unchanged.
    EXPECT_EQ(settings.GetLong(scene::kSettingHeight, 0), 160);  // the camera's aspect ratio, 2
    settings.SetLong(scene::kSettingWidth, 20);
    settings.SetLong(scene::kSettingHeight, 10);
    struct Case {
        const char* camera;
        int x0, x1, y0, y1;  // the green pixels
    };
    // "Exact" fills all 20 by 10 pixels; "Wider" leaves green only in columns 2 to 17 and rows 1
    // to 8, that is 16 of 20 columns and 8 of 10 rows.
    for (const Case& c : {Case{"Exact", 0, 20, 0, 10}, Case{"Wider", 2, 18, 1, 9}}) {
        SCOPED_TRACE(c.camera);
        // Find returns a const pointer, while scene_camera takes a mutable one.
        doc->render_view->scene_camera = const_cast<scene::Object*>(Find(*doc, c.camera));
        HBitmap bitmap(host.handles());
        ASSERT_EQ(host.Render(InPlace(*doc, bitmap)), kResultOk);
        const std::vector<uint8_t> rgb = bitmap.Encoded();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // Encoded bytes are row by row, three per pixel, so pixel (x, y) starts at (y * 20
                // + x) * 3.
                const uint8_t* p = &rgb[size_t(y * 20 + x) * 3];
                // The comparison is exact, so any shading or blending at the green area's edges
                // fails the test.
                const std::array<int, 3> found{p[0], p[1], p[2]}, expected{0, inside ? 255 : 0, 0};
                EXPECT_EQ(found, expected) << x << ", " << y;
            }
    }
}

// A file whose only camera is orthographic is seen through the editor camera, which frames the
// scene: it fills a good part of the picture.
TEST_F(GltfRender, TheEditorCameraFramesAFileWithoutAPerspectiveCamera) {
    nlohmann::json j = nlohmann::json::parse(std::ifstream(kGltf + "animated_embedded.gltf"));
    j["cameras"][0] = {{"type", "orthographic"},
                       {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 10}}}};
    std::string error;
    auto doc = scene::LoadSceneText(host.handles(), j.dump(), kGltf + "case.gltf", scene::LoadOptions{}, &error);
    ASSERT_TRUE(doc) << error;
    // An orthographic camera does not become the scene camera, so the render falls back to the
    // editor camera.
    ASSERT_EQ(doc->render_view->scene_camera, nullptr);
    Container& settings = doc->render_data->data.data;
    settings.SetLong(scene::kSettingWidth, 32);
    settings.SetLong(scene::kSettingHeight, 24);
    HBitmap bitmap(host.handles());
    ASSERT_EQ(host.Render(InPlace(*doc, bitmap)), kResultOk);
    const std::vector<uint8_t> rgb = bitmap.Encoded();
    size_t shown = 0;
    // A pixel counts when any channel is non-zero; for 32 by 24 = 768 pixels the bound below is
    // 76.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) shown += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
    EXPECT_GT(shown, rgb.size() / 3 / 10);
}

class AssimpRender : public GltfRender {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body too.
        if (!std::filesystem::is_directory(kAssimp))
            GTEST_SKIP() << kAssimp << " is missing: install assimp-testmodels";
    }
};

TEST_F(AssimpRender, RealAssetsLoadAndRender) {
    // The same box as text, binary and embedded glTF, plus a larger binary model.
    const char* files[] = {
        "BoxTextured-glTF/BoxTextured.gltf",
        "BoxTextured-glTF-Binary/BoxTextured.glb",
        "BoxTextured-glTF-Embedded/BoxTextured.gltf",
        "2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        auto doc = Load(kAssimp + file);
        ASSERT_TRUE(doc);
        size_t triangles = 0;
        for (const auto& o : doc->objects)
            if (o->mesh) triangles += o->mesh->triangles.size();
        EXPECT_GT(triangles, 0u);
        Container& settings = doc->render_data->data.data;
        settings.SetLong(scene::kSettingWidth, 32);
        settings.SetLong(scene::kSettingHeight, 32);
        // Frame to equals frame from, so a single frame is rendered.
        settings.SetTime(scene::kSettingFrameTo, settings.GetTime(scene::kSettingFrameFrom));
        HBitmap bitmap(host.handles());
        ASSERT_EQ(host.Render(InPlace(*doc, bitmap)), kResultOk);
        // Something of the model is in view, not only the background.
        const std::vector<uint8_t> rgb = bitmap.Encoded();
        size_t lit = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
        // 32 by 32 = 1024 pixels, so more than 51 must be non-black.
        EXPECT_GT(lit, rgb.size() / 3 / 20);
    }
}

}  // namespace
}  // namespace rh::render
