// Whole renders through the built module. A quad that exactly fills a square view, with the
// shader in its luminance channel, shows the referenced scene pixel for pixel as a direct
// render of that scene from its own camera; also at other times, with more main threads than
// referenced contexts, and for a scene that references itself.
#include <gtest/gtest.h>

#include <set>

#include "render/renderer.h"
#include "render/stats.h"
#include "support/plugin_scenes.h"

namespace rh::test {
namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A camera one unit in front of a unit quad: the quad fills the square view exactly.
std::string PortalScene(const std::string& reference, int32_t size, int32_t threads) {
    return R"({"fps": 30,
      "render": {"width": )" +
           std::to_string(size) + R"(, "height": )" + std::to_string(size) + R"(, "threads": )" +
           std::to_string(threads) + R"(, "background": [1, 0, 1]},
      "materials": [{"name": "portal", "color": null,
        "luminance": {"shader": {"plugin": 1028957, "parameters": {"SCENE_FILE": )" +
           JsonString(reference) + R"(}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 1, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
}

void RenderAtTime(scene::Document& doc, Time time) {
    Container& settings = doc.render_data->data.data;
    settings.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
    settings.SetTime(scene::kSettingFrameFrom, time);
    settings.SetTime(scene::kSettingFrameTo, time);
}

size_t DistinctColours(const HBitmap& bitmap) {
    std::set<std::array<uint8_t, 3>> colours;
    const auto& rgb = bitmap.rgb();
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.insert({rgb[i], rgb[i + 1], rgb[i + 2]});
    return colours.size();
}

class Portal : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(session_.EndAndUnload(), 0u) << session_.memory().LeakReport(); }

    // The referenced scene rendered on its own at `size` x `size`.
    HBitmap Direct(const std::string& reference, int32_t size, Time time = {0, 30},
                   std::optional<render::IntersectorKind> kind = {}) {
        HBitmap picture(host().handles());
        std::string error;
        auto doc = LoadScene(host(), reference, &error);
        EXPECT_TRUE(doc) << error;
        if (!doc) return picture;
        doc->render_data->data.data.SetLong(scene::kSettingWidth, size);
        doc->render_data->data.data.SetLong(scene::kSettingHeight, size);
        RenderAtTime(*doc, time);
        EXPECT_EQ(RenderInPlace(host(), *doc, picture, kind), render::kResultOk);
        return picture;
    }

    // The portal scene on `reference` rendered by the main renderer.
    HBitmap ThroughPortal(const std::string& reference, int32_t size, int32_t threads, Time time = {0, 30},
                          std::optional<render::IntersectorKind> kind = {}) {
        HBitmap picture(host().handles());
        std::string error;
        auto doc = LoadSceneText(host(), PortalScene(reference, size, threads), &error);
        EXPECT_TRUE(doc) << error;
        if (!doc) return picture;
        RenderAtTime(*doc, time);
        EXPECT_EQ(RenderInPlace(host(), *doc, picture, kind), render::kResultOk);
        return picture;
    }

    Host& host() { return session_.host(); }

    HostSession session_;
};

// The textured scene names its pictures relative to itself: the shader's load of it finds them
// there, and the portal samples them on the main render's threads.
TEST_F(Portal, MatchesADirectRenderOfTheReferencedScene) {
    for (const char* scene : {"portal_reference.scene.json", "textured_reference.scene.json"}) {
        SCOPED_TRACE(scene);
        const std::string reference = Plugin2Fixture(scene);
        for (auto kind : AvailableIntersectors()) {
            SCOPED_TRACE(render::IntersectorKindName(kind));
            ScopedIntersector referenced(kind);
            HBitmap direct = Direct(reference, 64, {0, 30}, kind);
            ASSERT_GT(DistinctColours(direct), 10u) << "the reference shows something";
            for (int32_t threads : {1, 2}) {
                ResetRenderCounters(host());
                HBitmap portal = ThroughPortal(reference, 64, threads, {0, 30}, kind);
                EXPECT_LE(MaxByteDifference(portal, direct), 1) << threads << " main threads";
                EXPECT_EQ(host().stats().Traces(render::TraceKind::ColorDirect), 64u * 64u);
                EXPECT_EQ(host().stats().UnmatchedInitRenders(), 0);
                EXPECT_EQ(host().threads().Count(kVornThreadName), 1u);
                EXPECT_EQ(host().stats().Overlaps(), 0u);
            }
        }
    }
}

TEST_F(Portal, MoreMainThreadsThanReferencedContextsTakeTurns) {
    // The referenced scene renders with two threads.
    const std::string reference = Plugin2Fixture("portal_reference.scene.json");
    HBitmap matching = ThroughPortal(reference, 64, 2);
    ResetRenderCounters(host());
    HBitmap more = ThroughPortal(reference, 64, 8);
    EXPECT_EQ(host().stats().Overlaps(), 0u);
    EXPECT_EQ(more.rgb(), matching.rgb());
}

TEST_F(Portal, AnimatedReferenceFollowsTheMainRenderFrameByFrame) {
    const std::string reference = Plugin2Fixture("moving_ball.scene.json");
    std::vector<HBitmap> portals;
    for (Time time : {Time{0, 30}, Time{10, 30}, Time{20, 30}}) {
        SCOPED_TRACE("frame " + std::to_string(int(time.num)));
        HBitmap direct = Direct(reference, 64, time);
        portals.push_back(ThroughPortal(reference, 64, 2, time));
        EXPECT_LE(MaxByteDifference(portals.back(), direct), 1);
    }
    EXPECT_NE(portals[0].rgb(), portals[1].rgb());
    EXPECT_NE(portals[1].rgb(), portals[2].rgb());
    EXPECT_NE(portals[0].rgb(), portals[2].rgb());
}

TEST_F(Portal, SelfReferencingSceneNestsEightDeepAndEnds) {
    // The window fills 0.75 of each view, so the view nested k deep covers 0.75^k of the
    // picture; the innermost scene's window (0.75^9, about 5 pixels of 64) is white.
    const std::string dir = std::string(VORN_FIXTURES_DIR) + "/plugin2";
    ScopedWorkingDirectory here(dir);
    ASSERT_TRUE(here.ok());
    std::string error;
    auto doc = LoadScene(host(), dir + "/self_reference.scene.json", &error);
    ASSERT_TRUE(doc) << error;
    const std::array<int32_t, 3> white{255, 255, 255}, background{26, 51, 77};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("main render " + std::to_string(round + 1));
        ResetRenderCounters(host());
        HBitmap picture(host().handles());
        ASSERT_EQ(RenderInPlace(host(), *doc, picture), render::kResultOk);
        EXPECT_EQ(host().threads().Count(kVornThreadName), 8u);
        EXPECT_EQ(host().stats().UnmatchedInitRenders(), 0);
        EXPECT_EQ(host().stats().Overlaps(), 0u);
        EXPECT_EQ(host().handles().LiveCount(Kind::Render), 0u);
        auto pixel = [&](int32_t x, int32_t y) {
            std::array<int32_t, 3> p{};
            picture.GetPixel(x, y, p[0], p[1], p[2]);
            return p;
        };
        EXPECT_EQ(pixel(32, 32), white);
        EXPECT_EQ(pixel(31, 31), white);
        EXPECT_EQ(pixel(34, 32), background) << "inside the eighth view, outside its window";
        EXPECT_EQ(pixel(0, 0), background);
        EXPECT_EQ(pixel(50, 20), background);
    }
}

}  // namespace
}  // namespace rh::test
