// The renderer driving the built module end to end: a quad that exactly fills a square view,
// with the module's shader in its luminance channel, shows the referenced scene pixel for
// pixel as a direct render of that scene from its own camera.
#include <gtest/gtest.h>

#include "host/render_fixture.h"
#include "module/registry.h"
#include "render/stats.h"
#include "scene/loader.h"

namespace rh::test {
namespace {

const std::string kReference = std::string(VORN_FIXTURES_DIR) + "/render/portal_reference.scene.json";

std::string MainScene(int32_t threads) {
    return R"({"fps": 30,
      "render": {"width": 48, "height": 48, "threads": )" + std::to_string(threads) + R"(},
      "materials": [{"name": "portal", "color": null,
        "luminance": {"shader": {"plugin": 1028957, "parameters": {"SCENE_FILE": ")" + kReference + R"("}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 1, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
}

TEST(RenderPortal, MatchesADirectRenderOfTheReferencedScene) {
    auto& registry = module::Registry();
    std::vector<std::string> errors;
    if (registry.plugins().Find(1028957, PLUGINTYPE_SHADER) == nullptr)
        registry.LoadAll(VORN_PLUGINS_DIR, module::LoadOptions{}, errors);
    ASSERT_NE(registry.plugins().Find(1028957, PLUGINTYPE_SHADER), nullptr) << (errors.empty() ? "" : errors[0]);

    scene::LoadOptions load;
    load.plugin_by_id = [&registry](int32_t id) { return registry.plugins().Find(id, PLUGINTYPE_SHADER); };
    std::string error;
    auto reference = scene::LoadScene(kReference, load, &error);
    ASSERT_TRUE(reference) << error;
    reference->render_data->data.data.SetLong(RDATA_XRES, 48);
    reference->render_data->data.data.SetLong(RDATA_YRES, 48);

    for (auto kind : Intersectors()) {
        HBitmap direct;
        ASSERT_EQ(Render(*reference, direct, kind), RENDERRESULT_OK);
        // More main-render threads than the referenced render has contexts: they share.
        for (int32_t threads : {1, 3}) {
            render::Stats().Reset();
            auto main = scene::LoadSceneText(MainScene(threads), "portal.scene.json", load, &error);
            ASSERT_TRUE(main) << error;
            HBitmap portal;
            ASSERT_EQ(Render(*main, portal, kind), RENDERRESULT_OK);
            EXPECT_EQ(portal.rgb(), direct.rgb()) << render::IntersectorKindName(kind) << ", " << threads << " threads";
            EXPECT_EQ(render::Stats().Traces(render::TraceKind::ColorDirect), 48u * 48u);
            EXPECT_EQ(render::Stats().UnmatchedInitRenders(), 0);
            EXPECT_EQ(render::Stats().ThreadNames(), std::vector<std::string>{"VornShader Thread"});
        }
    }
}

}  // namespace
}  // namespace rh::test
