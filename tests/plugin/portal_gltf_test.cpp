// A portal whose SCENE_FILE is a glTF file shows what a direct render of that file shows,
// pixel for pixel, at several frames of its animation and through both intersectors.
#include <gtest/gtest.h>

#include "render/renderer.h"
#include "support/plugin_scenes.h"

namespace rh::test {
namespace {

// Ends in a slash so that a file name can be appended directly.
const std::string kGltf = std::string(VORN_FIXTURES_DIR) + "/gltf/";

// A camera one unit in front of a unit quad that fills the square view, the quad wearing the
// portal in its luminance channel.
std::string PortalScene(const std::string& reference, int32_t size) {
    // Width and height both take `size`. The background is magenta, so any pixel the quad fails to
    // cover stands out against the direct render.
    return R"({"fps": 30, "render": {"width": )" + std::to_string(size) + R"(, "height": )" + std::to_string(size) +
           R"(, "threads": 2, "background": [1, 0, 1]},
      "materials": [{"name": "portal", "color": null,
        "luminance": {"shader": {"plugin": 1028957, "parameters": {"SCENE_FILE": ")" +
           reference + R"("}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 1, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
}

// From and to set to the same time under a manual sequence makes the render draw exactly one
// frame, at `time`.
void OneFrameAt(scene::Document& doc, Time time) {
    Container& settings = doc.render_data->data.data;
    settings.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
    settings.SetTime(scene::kSettingFrameFrom, time);
    settings.SetTime(scene::kSettingFrameTo, time);
}

class GltfPortal : public testing::Test {
protected:
    // EndAndUnload returns what the session still holds; the leak report explains a non-zero
    // count.
    void TearDown() override { EXPECT_EQ(session_.EndAndUnload(), 0u) << session_.memory().LeakReport(); }

    // On a load failure it records the failure and returns an empty picture, so the remaining
    // frames and files still run.
    HBitmap Direct(const std::string& reference, int32_t size, Time time, render::IntersectorKind kind) {
        HBitmap picture(session_.host().handles());
        std::string error;
        auto doc = LoadScene(session_.host(), reference, &error);
        EXPECT_TRUE(doc) << error;
        if (!doc) return picture;
        // The direct render is forced to the portal's size so that the two pictures can be
        // compared pixel by pixel.
        doc->render_data->data.data.SetLong(scene::kSettingWidth, size);
        doc->render_data->data.data.SetLong(scene::kSettingHeight, size);
        OneFrameAt(*doc, time);
        EXPECT_EQ(RenderInPlace(session_.host(), *doc, picture, kind), render::kResultOk);
        return picture;
    }

    HBitmap ThroughPortal(const std::string& reference, int32_t size, Time time, render::IntersectorKind kind) {
        HBitmap picture(session_.host().handles());
        std::string error;
        auto doc = LoadSceneText(session_.host(), PortalScene(reference, size), &error);
        EXPECT_TRUE(doc) << error;
        if (!doc) return picture;
        OneFrameAt(*doc, time);
        EXPECT_EQ(RenderInPlace(session_.host(), *doc, picture, kind), render::kResultOk);
        return picture;
    }

    HostSession session_;
};

TEST_F(GltfPortal, MatchesADirectRenderAtEveryFrame) {
    // The same animation as text glTF and as binary GLB.
    for (const char* file : {"animated.gltf", "animated.glb"}) {
        const std::string reference = kGltf + file;
        for (auto kind : AvailableIntersectors()) {
            SCOPED_TRACE(std::string(file) + ", " + render::IntersectorKindName(kind));
            // Held for the whole loop body, so every render for this intersector runs inside its
            // scope.
            ScopedIntersector referenced(kind);
            std::vector<HBitmap> directs;
            // At 30 fps these frames span 0 to 1 second of the animation.
            for (double frame : {0.0, 10.0, 20.0, 30.0}) {
                SCOPED_TRACE("frame " + std::to_string(int(frame)));
                directs.push_back(Direct(reference, 48, {frame, 30}, kind));
                HBitmap portal = ThroughPortal(reference, 48, {frame, 30}, kind);
                // Up to one unit of difference per byte is allowed between the two pictures.
                EXPECT_LE(MaxByteDifference(portal, directs.back()), 1);
            }
            // The animation shows: no two of the frames are alike.
            for (size_t a = 0; a < directs.size(); ++a)
                for (size_t b = a + 1; b < directs.size(); ++b) EXPECT_NE(directs[a].rgb(), directs[b].rgb()) << a << b;
        }
    }
}

}  // namespace
}  // namespace rh::test
