// The module's render thread as the host sees it: what it writes into the referenced
// document's render settings, its name, that it renders that document in place through the
// inserted video post, and what it does when it gets no bitmap.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>

#include "plugin/support/plugin_render.h"
#include "render/renderer.h"
#include "render/volume_data.h"

namespace rh::test {
namespace {

using ReferenceThread = PluginRender;

// Each case builds a fresh shader on the same scene, prepares it at `render_time` and reads the
// referenced document's render settings. It checks a 120 by 80 frame, no saved image, frame
// sequence 0, and FrameFrom equal to FrameTo at `expected`. When following, the render time {3, 2}
// wins over the fixed {0.1, 30}. An absent follow flag acts like false, so {7, 30} shows. With
// follow false and no fixed time, {0, 1} is expected.
TEST_F(ReferenceThread, WritesOneSmallFrameAtThePreparedTimeIntoTheDocumentsSettings) {
    struct Case {
        const char* name;
        std::optional<bool> follow;  // FOLLOW_RENDER_TIME, absent when empty
        std::optional<Time> fixed;   // FIXED_TIME
        Time render_time;
        // Both FrameFrom and FrameTo must equal this, compared by numerator and denominator
        // separately, so {3, 2} and {6, 4} count as different.
        Time expected;
    };
    // The fixture's own time is frame 3 and its range frames 2 to 5: none of them may show.
    for (const Case& c : {Case{"following the render time", true, Time{0.1, 30.0}, Time{3.0, 2.0}, Time{3.0, 2.0}},
                          Case{"at the fixed time", false, Time{10.0, 30.0}, Time{3.0, 2.0}, Time{10.0, 30.0}},
                          Case{"following absent", std::nullopt, Time{7.0, 30.0}, Time{3.0, 2.0}, Time{7.0, 30.0}},
                          Case{"fixed time absent", false, std::nullopt, Time{3.0, 2.0}, Time{0.0, 1.0}}}) {
        SCOPED_TRACE(c.name);
        ResetRenderCounters(host());
        module::PluginNode& shader = NewShader("threads_2.scene.json");
        Container& params = shader.data.data;
        // The key is removed rather than left as the node's value, so the absent case really
        // reaches the module with no FOLLOW_RENDER_TIME.
        if (c.follow)
            params.SetBool(1004, *c.follow);
        else
            params.Remove(1004);
        // With no fixed time given, 1005 keeps whatever NewShader put there; the expected {0, 1}
        // comes from that.
        if (c.fixed) params.SetTime(1005, *c.fixed);

        ASSERT_EQ(Prepare(shader, c.render_time), module::kInitRenderOk);
        ShaderProbe probe(shader);
        ASSERT_NE(probe.RefDoc(), nullptr);
        ASSERT_NE(probe.ReadyContext(), nullptr);
        // These are the settings of the document the shader loaded and references, not the host's
        // own document.
        const Container& rd = probe.RefDoc()->render_data->data.data;
        EXPECT_EQ(rd.GetLong(scene::kSettingWidth), 120);
        EXPECT_EQ(rd.GetLong(scene::kSettingHeight), 80);
        // GetBool below defaults to true, so a missing key would also fail there; Has tells a
        // missing key apart from a true one.
        ASSERT_TRUE(rd.Has(scene::kSettingSaveImage));
        EXPECT_FALSE(rd.GetBool(scene::kSettingSaveImage, true));
        // The defaults of -1 here and {-1, 1} below make an unwritten setting fail instead of
        // passing by chance.
        EXPECT_EQ(rd.GetLong(scene::kSettingFrameSequence, -1), 0);
        for (int32_t id : {scene::kSettingFrameFrom, scene::kSettingFrameTo}) {
            Time t = rd.GetTime(id, Time{-1.0, 1.0});
            EXPECT_EQ(t.num, c.expected.num) << id;
            EXPECT_EQ(t.den, c.expected.den) << id;
        }
        // Exactly one thread must exist, and it must carry this name.
        EXPECT_EQ(host().threads().Names(), std::vector<std::string>{"VornShader Thread"});
        // Releasing inside the loop means the next case starts without this shader's thread or
        // document.
        Release(shader);
    }
}

// The hook records every render and document that passes through initial_volume_data, under a lock
// because it may run on render threads. Only the referenced document itself may appear, compared
// by pointer, and every captured context must belong to that one render.
TEST_F(ReferenceThread, RendersTheDocumentItselfThroughTheInsertedVideoPost) {
    std::mutex mutex;
    std::set<const scene::Document*> rendered;
    std::set<HRender*> renders;
    table().initial_volume_data = [&](HRender* r, int32_t, HVolumeData* vd) {
        std::lock_guard lock(mutex);
        rendered.insert(&r->doc);
        renders.insert(r);
        // The context is handed back unchanged, so the hook only observes.
        return vd;
    };
    module::PluginNode& shader = NewShader("threads_2.scene.json");
    ASSERT_EQ(Prepare(shader), module::kInitRenderOk);
    ShaderProbe probe(shader);
    scene::Document* doc = probe.RefDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(probe.ReadyContext(), nullptr);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(rendered, std::set<const scene::Document*>{doc}) << "the referenced render worked on a copy";
        ASSERT_EQ(renders.size(), 1u);
        for (HVolumeData* vd : probe.Contexts()) EXPECT_EQ(vd->render, *renders.begin());
    }
    // The inserted video post is expected first in the document's list; its instance is the
    // shader's capture data, it links back to this shader, and the render data owns it.
    auto& videoposts = doc->render_data->videoposts;
    ASSERT_FALSE(videoposts.empty());
    const module::PluginNode& inserted = *videoposts.front();
    EXPECT_EQ(inserted.plugin().id, kVornVideoPost);
    EXPECT_EQ(inserted.instance(), probe.CaptureData());
    EXPECT_EQ(LinkedShader(inserted), shader.instance());
    EXPECT_EQ(inserted.owner, doc->render_data.get());
    Release(shader);
    // Release clears the shader's reference to the document.
    EXPECT_EQ(probe.RefDoc(), nullptr);
}

// With bitmap allocation refused, nothing renders: there are no contexts and no thread, and a
// sample answers black. Both cases must end with as many bitmap frees as bitmaps made and as many
// render returns as render calls.
TEST_F(ReferenceThread, WithoutABitmapItRendersNothingAndFreesNothing) {
    struct Case {
        const char* name;
        bool bitmap_fails;
    };
    for (const Case& c : {Case{"bitmap made", false}, Case{"bitmap refused", true}}) {
        SCOPED_TRACE(c.name);
        // The counters must start at zero for each case, since the checks below compare them with
        // 0 and 1.
        table().Clear();
        table().fail_bitmap_alloc = c.bitmap_fails;
        module::PluginNode& shader = NewShader("threads_2.scene.json");
        ASSERT_EQ(Prepare(shader), module::kInitRenderOk);
        ShaderProbe probe(shader);
        // The camera is found even when the bitmap is refused, so the failure comes after the
        // scene and camera are resolved.
        ASSERT_NE(probe.Camera(), nullptr);
        WrappedTable& hooks = table();
        if (c.bitmap_fails) {
            EXPECT_EQ(hooks.render_calls.load(), 0u);
            EXPECT_EQ(hooks.bitmaps_made.load(), 0u);
            EXPECT_EQ(hooks.bitmap_free_calls.load(), 0u);
            EXPECT_EQ(probe.ReadyContext(), nullptr);
            EXPECT_TRUE(probe.Contexts().empty());
            EXPECT_FALSE(probe.RenderThreadRunning());
            EXPECT_EQ(Sample(shader), (std::array<double, 3>{0, 0, 0}));
        } else {
            EXPECT_EQ(hooks.render_calls.load(), 1u);
            EXPECT_EQ(hooks.bitmaps_made.load(), 1u);
            EXPECT_NE(probe.ReadyContext(), nullptr);
        }
        Release(shader);
        EXPECT_EQ(hooks.bitmap_free_calls.load(), hooks.bitmaps_made.load());
        EXPECT_EQ(hooks.render_returns.load(), hooks.render_calls.load());
    }
}

}  // namespace
}  // namespace rh::test
