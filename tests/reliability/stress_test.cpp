// The shader under load: many prepare/release cycles on one node, several documents with
// portals rendering at once, and a main render broken off half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/thread.h"
#include "reliability/reliability_support.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "scene/loader.h"
#include "support/host_session.h"
#include "validate/portal_lifecycle.h"

namespace rh::test {
namespace {

using namespace std::chrono_literals;

// Id of the shader plug-in that CreateNode makes and that the portal scenes name.
constexpr int32_t kShader = 1028957;
// Id of the parameter that holds the file name of the referenced scene.
constexpr int32_t kSceneFile = 1000;

// Samples the node at the middle of its UV square with every other input left zero, so cycles can
// be compared sample for sample.
Vec3 CentreSample(module::PluginNode& node) {
    module::ChannelData cd{};
    cd.p = Vec3{0.5, 0.5, 0};
    return node.Output(cd);
}

// With the default arguments the render has no watched thread and no progress hook; the host's
// result code is returned unchanged.
int32_t RenderInPlace(Host& host, scene::Document& doc, HBitmap& bitmap, HThread* watched = nullptr,
                      render::ProgressHook progress = nullptr, void* priv = nullptr) {
    render::RenderRequest request = render::InPlace(doc, bitmap);
    request.thread = watched;
    request.progress = progress;
    request.priv = priv;
    return host.Render(request);
}

TEST(Stress, TwoHundredPrepareReleaseCyclesOnOneShaderLeaveNothingBehind) {
    Watchdog dog("200 prepare/release cycles", 600s);
    TempDir dir("reliability_cycles");
    HostSession s;
    auto node = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(node);
    node->data.data.SetFilename(kSceneFile, FilePath{dir.WriteReferenceScene()});
    // Counters and thread names are cleared so that the checks below count only the cycles.
    s.host().stats().Reset();
    s.host().threads().Clear();

    size_t blocks = 0, nodes = 0;
    Vec3 first{};
    for (int cycle = 0; cycle < 200; ++cycle) {
        module::InitRenderStruct irs{};
        irs.time = Time{0, 1};
        ASSERT_EQ(node->InitRender(irs), module::kInitRenderOk) << "cycle " << cycle;
        const Vec3 c = CentreSample(*node);
        node->FreeRender();
        // Cycle 0 sets the baseline of live blocks and node handles that every later cycle must
        // return to.
        if (cycle == 0) {
            // The first cycle may keep what the node reuses (the list of contexts); no later one may add.
            first = c;
            blocks = s.memory().LiveCount();
            nodes = s.handles().LiveCount(Kind::Node);
            // A white sample means the referenced scene was never traced.
            ASSERT_FALSE(c.x == 1 && c.y == 1 && c.z == 1) << "the referenced scene was not traced";
            continue;
        }
        ASSERT_EQ(s.memory().LiveCount(), blocks) << "cycle " << cycle << "\n" << s.memory().LeakReport();
        ASSERT_EQ(s.handles().LiveCount(Kind::Node), nodes) << "cycle " << cycle;
        // After FreeRender no thread or render handle may be left, in every cycle.
        ASSERT_EQ(s.handles().LiveCount(Kind::Thread), 0u) << "cycle " << cycle;
        ASSERT_EQ(s.handles().LiveCount(Kind::Render), 0u) << "cycle " << cycle;
        // The sample must be identical in every cycle, compared exactly and not within a
        // tolerance.
        ASSERT_TRUE(c.x == first.x && c.y == first.y && c.z == first.z) << "cycle " << cycle;
    }
    // Each InitRender starts one named thread: 200 cycles give 200 names.
    EXPECT_EQ(s.host().threads().Names().size(), 200u);
    EXPECT_EQ(s.Violations(), 0u);
    // The node is released before EndAndUnload, which must then report nothing left.
    node.reset();
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

TEST(Stress, FourDocumentsWithTheirOwnPortalsRenderAtOnce) {
    constexpr int kDocuments = 4;
    constexpr int32_t kSize = 24;
    TempDir dir("reliability_four_portals");
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();

    // Each referenced scene has a ball of its own colour, so that a portal showing another
    // document's render is seen.
    const char* colours[kDocuments] = {"[1, 0.2, 0.1]", "[0.1, 1, 0.2]", "[0.2, 0.1, 1]", "[1, 1, 0.1]"};
    std::vector<std::unique_ptr<scene::Document>> docs;
    std::vector<HBitmap> direct(kDocuments, HBitmap(s.handles())), portal(kDocuments, HBitmap(s.handles()));
    for (int i = 0; i < kDocuments; ++i) {
        std::string text = validate::ReferenceSceneText();
        // Replaces the default ball colour, which is 13 characters long; document 0 gets the same
        // text back, so it keeps the default.
        text.replace(text.find("[1, 0.2, 0.1]"), 13, colours[i]);
        const std::string reference = dir.Write("reference" + std::to_string(i) + ".scene.json", text);
        std::string error;
        auto ref = scene::LoadScene(s.handles(), reference, {}, &error);
        ASSERT_TRUE(ref) << error;
        // The reference is rendered at 24 by 24, the size of the portal, so that the two pictures
        // can be compared pixel for pixel.
        ref->render_data->data.data.SetLong(scene::kSettingWidth, kSize);
        ref->render_data->data.data.SetLong(scene::kSettingHeight, kSize);
        ASSERT_EQ(RenderInPlace(s.host(), *ref, direct[i]), render::kResultOk);
        auto doc = scene::LoadSceneText(
            s.handles(), validate::PortalSceneText(kShader, kSceneFile, reference, kSize, 2),
            "portal" + std::to_string(i) + ".scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
        ASSERT_TRUE(doc) << error;
        docs.push_back(std::move(doc));
    }
    // Distinct direct pictures make the check at the end meaningful: a portal showing another
    // document's scene would differ.
    for (int i = 1; i < kDocuments; ++i) ASSERT_NE(direct[i].linear(), direct[0].linear());

    s.host().stats().Reset();
    s.host().threads().Clear();
    // -1 marks a thread that never stored its result.
    std::vector<int32_t> results(kDocuments, -1);
    {
        // The watchdog covers only the concurrent renders; nothing here forks while it is alive.
        Watchdog dog("four portal renders at once", 300s);
        std::vector<std::thread> threads;
        for (int i = 0; i < kDocuments; ++i)
            threads.emplace_back([&, i] { results[i] = RenderInPlace(s.host(), *docs[i], portal[i]); });
        for (auto& t : threads) t.join();
    }
    for (int i = 0; i < kDocuments; ++i) {
        EXPECT_EQ(results[i], render::kResultOk) << "document " << i;
        EXPECT_EQ(portal[i].linear(), direct[i].linear()) << "document " << i << " does not show its own scene";
    }
    // One direct colour trace per portal pixel: 4 × 24 × 24 = 2304.
    EXPECT_EQ(s.host().stats().Traces(render::TraceKind::ColorDirect), uint64_t(kDocuments * kSize * kSize));
    // One reference thread per document.
    EXPECT_EQ(s.host().threads().Names().size(), size_t(kDocuments));
    EXPECT_EQ(s.host().stats().UnmatchedInitRenders(), 0);
    EXPECT_EQ(s.host().stats().Overlaps(), 0u);
    EXPECT_EQ(s.Violations(), 0u);
    docs.clear();
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

// The render runs on a host thread that watches itself for a break; its progress hook lets
// the test in once rows are done, and holds the render until the test's break has landed.
struct BrokenRender {
    Host* host = nullptr;
    scene::Document* doc = nullptr;
    HThread* thread = nullptr;
    // Atomic because the render thread sets it while the test thread polls it.
    std::atomic<bool> midway{false};
    // Written on the render thread and read only after that thread has ended.
    int32_t result = -1;
};

// Skips calls with a zero fraction and every call after the first positive one, since exchange
// returns the previous value; that first call polls the break every millisecond for up to about a
// minute, so the render cannot finish before the test's break arrives.
void HoldAtFirstProgress(void* priv, double fraction) {
    auto* run = static_cast<BrokenRender*>(priv);
    if (fraction <= 0.0 || run->midway.exchange(true)) return;
    for (int i = 0; i < 60000 && !run->thread->TestBreak(); ++i) std::this_thread::sleep_for(1ms);
}

struct RenderOnWatchedThread : core::ThreadBody {
    explicit RenderOnWatchedThread(BrokenRender& run) : run(run) {}
    // Passes the thread it runs on as the watched thread, so the render tests that thread for a
    // break.
    void Main() override {
        // The bitmap lives on the render thread and is gone once Main returns.
        HBitmap bitmap(run.host->handles());
        run.result = RenderInPlace(*run.host, *run.doc, bitmap, run.thread, &HoldAtFirstProgress, &run);
    }
    bool TestBreak() override { return false; }
    const char* Name() override { return nullptr; }
    BrokenRender& run;
};

TEST(Stress, AMainRenderBrokenOffMidwayStillReleasesEverything) {
    Watchdog dog("a broken-off main render", 300s);
    TempDir dir("reliability_broken_off");
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    // Taken before the document is loaded and compared again after it is released.
    const size_t blocks_before = s.memory().LiveCount();
    std::string error;
    auto doc = scene::LoadSceneText(s.handles(),
                                    validate::PortalSceneText(kShader, kSceneFile, dir.WriteReferenceScene(), 128, 1),
                                    "portal.scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
    ASSERT_TRUE(doc) << error;
    s.host().stats().Reset();
    s.host().threads().Clear();

    BrokenRender run;
    run.host = &s.host();
    run.doc = doc.get();
    {
        HThread watched(s.handles(), std::make_unique<RenderOnWatchedThread>(run), &s.host().threads());
        // Must be set before Start, because the progress hook dereferences run.thread.
        run.thread = &watched;
        ASSERT_TRUE(watched.Start(core::kThreadAsync, core::kThreadPriorityNormal));
        while (!run.midway && watched.IsRunning()) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(run.midway) << "the render ended before any progress";
        // Once End returns, the thread must no longer be running, as the next line checks.
        watched.End(true);
        EXPECT_FALSE(watched.IsRunning());
    }
    EXPECT_EQ(run.result, render::kResultUserBreak);
    // Some direct traces show the portal had been prepared before the break.
    EXPECT_GT(s.host().stats().Traces(render::TraceKind::ColorDirect), 0u) << "the portal was not prepared";
    EXPECT_EQ(s.host().stats().UnmatchedInitRenders(), 0) << "FreeRender was not called";
    const auto names = s.host().threads().Names();
    // Exactly one thread of the shader was started since the names were cleared.
    EXPECT_EQ(std::count(names.begin(), names.end(), "VornShader Thread"), 1);
    EXPECT_EQ(s.handles().LiveCount(Kind::Thread), 0u) << "the reference thread outlived the render";
    EXPECT_EQ(s.handles().LiveCount(Kind::Render), 0u);
    doc.reset();
    // Releasing the document must bring the live blocks back to their count before it was loaded.
    EXPECT_EQ(s.memory().LiveCount(), blocks_before) << s.memory().LeakReport();
    EXPECT_EQ(s.Violations(), 0u);
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
