// The order in which a render calls video posts and shaders, and how it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/thread.h"
#include "host/render_fixture.h"
#include "render/volume_data.h"

namespace rh::test {
namespace {

// Three contexts, numbered 0 to 2, are checked in PhasesNestAroundShadersAndSamples.
constexpr int32_t kThreads = 3;

class RenderPhases : public ::testing::Test {
protected:
    // Hooks() is shared by all tests, so every hook and the log are cleared before the document is
    // built: an 8 by 6 picture, one video post, and a plane whose colour channel runs the plug-in
    // shader.
    void SetUp() override {
        Hooks().output = nullptr;
        Hooks().execute = nullptr;
        Hooks().init_render = nullptr;
        Hooks().free_render = nullptr;
        Hooks().log.clear();
        doc = MakeDocument(host.handles(), 8, 6);
        doc->render_data->data.data.SetLong(scene::kSettingThreads, kThreads);
        doc->render_data->videoposts.push_back(module::PluginNode::Create(host.handles(), Plugins().videopost));
        auto& quad = AddObject(*doc, scene::kPlane, {0, 0, 0});
        auto& m = AddMaterial(*doc, {0, 0, 0});
        m.color.shader = module::PluginNode::Create(host.handles(), Plugins().shader);
        quad.material = &m;
        // Samples run on several threads, so the count is atomic.
        Hooks().output = [this](const module::ChannelData&) {
            outputs.fetch_add(1);
            return Vec3{1, 1, 1};
        };
    }
    void TearDown() override {
        // The document goes first, and then the hooks capturing this fixture are cleared, so that
        // no later call reaches a destroyed fixture.
        doc.reset();
        Hooks().output = nullptr;
        Hooks().execute = nullptr;
    }

    RenderHost host;
    std::unique_ptr<scene::Document> doc;
    std::atomic<int> outputs{0};
};

// The log a run should leave: phases 1 to last opened, "init" just before the inner phase opens,
// then closed in reverse order, with "free" right after the inner one closes; break_at 0 means a
// full run. The broken phase is itself opened and closed, so a break at phase 2 below the inner
// one gives open 1, open 2, close 2, close 1.
std::vector<std::string> Expected(int32_t break_at) {
    std::vector<std::string> lines;
    int32_t last = break_at ? break_at : render::kPhaseInner;
    for (int32_t p = 1; p <= last; ++p) {
        if (p == render::kPhaseInner) lines.push_back("init");
        lines.push_back("open " + std::to_string(p));
    }
    for (int32_t p = last; p >= 1; --p) {
        lines.push_back("close " + std::to_string(p));
        if (p == render::kPhaseInner) lines.push_back("free");
    }
    return lines;
}

TEST_F(RenderPhases, PhasesNestAroundShadersAndSamples) {
    bool checked_contexts = false;
    Hooks().execute = [&](module::VideoPostStruct& vps) -> int32_t {
        // At the inner opening no sample may have run yet; there is one context per thread, its
        // cpu equal to its index, and null outside 0 to kThreads - 1.
        if (vps.vp == render::kPhaseInner && vps.open) {
            EXPECT_EQ(outputs.load(), 0) << "a sample before the inner phase opened";
            for (int32_t i = 0; i < kThreads; ++i) {
                HVolumeData* vd = vps.render->Context(i);
                EXPECT_NE(vd, nullptr) << i;
                if (vd) EXPECT_EQ(vd->cpu, i);
            }
            EXPECT_EQ(vps.render->Context(kThreads), nullptr);
            EXPECT_EQ(vps.render->Context(-1), nullptr);
            checked_contexts = true;
        }
        EXPECT_EQ(vps.doc, doc.get());
        return render::kResultOk;
    };
    HBitmap bitmap(host.handles());
    EXPECT_EQ(Render(host, *doc, bitmap, render::IntersectorKind::Bvh), render::kResultOk);
    EXPECT_TRUE(checked_contexts);
    EXPECT_GT(outputs.load(), 0);
    EXPECT_EQ(Hooks().Lines(), Expected(0));
}

// A break answered at any opening stops the render there; what was opened closes again,
// inner to outer, and prepared shaders are released.
TEST_F(RenderPhases, UserBreakFromAVideoPostClosesWhatWasOpened) {
    for (int32_t phase = render::kPhaseFrameSequence; phase <= render::kPhaseInner; ++phase) {
        Hooks().log.clear();
        outputs = 0;
        // phase is captured by value because the hook is replaced on each pass of the loop.
        Hooks().execute = [phase](module::VideoPostStruct& vps) {
            return vps.open && vps.vp == phase ? render::kResultUserBreak : render::kResultOk;
        };
        HBitmap bitmap(host.handles());
        EXPECT_EQ(Render(host, *doc, bitmap, render::IntersectorKind::Bvh), render::kResultUserBreak) << phase;
        EXPECT_EQ(Hooks().Lines(), Expected(phase)) << phase;
        // Every break happens at or before the inner opening, so no sample is ever taken.
        EXPECT_EQ(outputs.load(), 0) << phase;
    }
}

TEST_F(RenderPhases, FailedShaderPreparationStopsTheRenderAndIsReleased) {
    // Preparation fails with out of memory after receiving the configured thread count; "free" is
    // still logged once, and phase 5 is never opened.
    Hooks().init_render = [](const module::InitRenderStruct& irs) {
        EXPECT_EQ(irs.thread_count, kThreads);
        return module::kInitRenderOutOfMemory;
    };
    HBitmap bitmap(host.handles());
    EXPECT_EQ(Render(host, *doc, bitmap, render::IntersectorKind::Bvh), render::kResultOutOfMemory);
    auto lines = Hooks().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "free"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "open 5"), 0);
    // TearDown does not clear this hook; SetUp does so for the next test.
    Hooks().init_render = nullptr;
}

// The render runs on a host thread that watches itself; the thread's break (End without
// wait, or the plug-in's own test) stops it once the samples have started.
struct WatchedRender {
    // Shared by the test thread and the render thread; dbreak and result are atomic for that
    // reason, and result stays -1 until the render returns.
    RenderHost* host = nullptr;
    scene::Document* doc = nullptr;
    HThread* thread = nullptr;
    std::atomic<bool> dbreak{false};
    std::atomic<int32_t> result{-1};
};

struct RenderOnItself : core::ThreadBody {
    explicit RenderOnItself(WatchedRender& w) : w(w) {}
    // Passes its own thread to Render, so the render can notice that thread's break.
    void Main() override {
        HBitmap bitmap(w.host->handles());
        w.result = Render(*w.host, *w.doc, bitmap, render::IntersectorKind::Bvh, w.thread);
    }
    bool TestBreak() override { return w.dbreak.load(); }  // the plug-in's own break
    const char* Name() override { return nullptr; }
    WatchedRender& w;
};

TEST_F(RenderPhases, BreakOfTheWatchedThreadStopsTheRender) {
    for (bool by_plugin : {false, true}) {
        Hooks().log.clear();
        WatchedRender w;
        w.host = &host;
        w.doc = doc.get();
        // The thread is created before w.thread is set, but it only starts after that assignment,
        // so Main sees the pointer.
        HThread thread(host.handles(), std::make_unique<RenderOnItself>(w), &host.threads());
        w.thread = &thread;
        Hooks().execute = [&](module::VideoPostStruct& vps) {
            // Both kinds of break are raised only once the inner phase has opened.
            if (vps.vp == render::kPhaseInner && vps.open) {
                if (by_plugin)
                    w.dbreak = true;
                else
                    thread.End(false);
            }
            return render::kResultOk;
        };
        ASSERT_TRUE(thread.Start(core::kThreadAsync, core::kThreadPriorityNormal));
        // Waiting without breaking: End would set the break itself.
        for (int i = 0; i < 3000 && thread.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(thread.IsRunning());
        // The thread has already stopped; End(true) ends it, waiting.
        thread.End(true);
        EXPECT_EQ(w.result.load(), render::kResultUserBreak) << by_plugin;
        // The break is taken only after the inner phase has opened, so every phase opens and
        // closes as in a full run.
        EXPECT_EQ(Hooks().Lines(), Expected(0)) << by_plugin;
    }
}

}  // namespace
}  // namespace rh::test
