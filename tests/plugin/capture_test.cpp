// The module's capture video post: phases it lets pass, the capture of a referenced render's
// contexts and its publication, the hold and its release, and captures that cannot be made.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "plugin/support/plugin_render.h"
#include "render/renderer.h"
#include "render/volume_data.h"
#include "table/families.h"

namespace rh::test {
namespace {

using Capture = PluginRender;

// One call of get_initial_volume_data as the hook saw it.
struct SlotCall {
    int32_t index;
    HVolumeData* answer;
    HVolumeData* ready;  // the shader's readyContext at the time of the call
    HRender* render;
};

// Records every call of get_initial_volume_data and the shader's readyContext at that moment.
class SlotRecorder {
public:
    // `answer` decides what the host gives; by default what the render has.
    SlotRecorder(WrappedTable& table, const ShaderProbe* probe,
                 std::function<HVolumeData*(int32_t, HVolumeData*)> answer = nullptr)
        : table_(table) {
        table_.initial_volume_data = [this, probe, answer](HRender* r, int32_t i, HVolumeData* vd) {
            HVolumeData* given = answer ? answer(i, vd) : vd;
            std::lock_guard lock(mutex_);
            calls_.push_back(SlotCall{i, given, probe ? probe->ReadyContext() : nullptr, r});
            return given;
        };
    }
    // Its render has ended by now: nothing calls the hook any more.
    ~SlotRecorder() { table_.initial_volume_data = nullptr; }
    SlotRecorder(const SlotRecorder&) = delete;
    SlotRecorder& operator=(const SlotRecorder&) = delete;

    std::vector<SlotCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    WrappedTable& table_;
    std::mutex mutex_;
    std::vector<SlotCall> calls_;
};

// A render that is not running: the contexts the hook hands out belong to it.
struct StandingRender {
    explicit StandingRender(Host& host) : doc(host.handles()), render(doc, host.stats()) {}
    scene::Document doc;
    HRender render;
    HVolumeData first{render.handles(), &render, 0, 0};
    HVolumeData second{render.handles(), &render, 1, 0};
    HVolumeData* Context(int32_t i) { return i == 0 ? &first : i == 1 ? &second : nullptr; }
};

module::VideoPostStruct Phase(int32_t vp, bool open, HRender* render) {
    module::VideoPostStruct vps{};
    vps.vp = vp;
    vps.open = open;
    vps.render = render;
    vps.time = Time{0.0, 1.0};
    return vps;
}

TEST_F(Capture, OtherPhasesAndTheInnerCloseChangeNothing) {
    StandingRender standing(host());
    module::PluginNode& shader = NewShader("threads_2.scene.json");
    ShaderProbe probe(shader);
    auto linked = session().CreateNode(kVornVideoPost, module::kPluginVideoPost);
    auto unlinked = session().CreateNode(kVornVideoPost, module::kPluginVideoPost);
    ASSERT_TRUE(linked && unlinked);
    Link(*linked, shader);
    ASSERT_EQ(LinkedShader(*linked), shader.instance());
    ASSERT_EQ(LinkedShader(*unlinked), nullptr);
    // Were a phase wrongly taken for the capture, these contexts would be published and held.
    SlotRecorder slot(table(), &probe, [&](int32_t i, HVolumeData*) { return standing.Context(i); });

    struct Case {
        int32_t vp;
        bool open;
    };
    std::vector<Case> cases;
    for (int32_t vp : {render::kPhaseFrameSequence, render::kPhaseFrame, render::kPhaseSubFrame, render::kPhaseRender})
        for (bool open : {true, false}) cases.push_back({vp, open});
    cases.push_back({render::kPhaseInner, false});

    for (module::PluginNode* node : {linked.get(), unlinked.get()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(node == linked.get() ? "linked" : "unlinked") + ", phase " + std::to_string(c.vp) +
                         (c.open ? " open" : " close"));
            module::VideoPostStruct vps = Phase(c.vp, c.open, &standing.render);
            int32_t result = -1;
            // One held call is enough to know; the others would only wait as long again.
            auto release = [&] { probe.ClearReadyContext(); };
            ASSERT_TRUE(ReturnsWithin(
                kCallLimit, [&] { result = node->Execute(vps); }, release))
                << "the call held the render";
            EXPECT_EQ(result, render::kResultOk);
            EXPECT_TRUE(slot.Calls().empty());
            EXPECT_TRUE(probe.Contexts().empty());
            EXPECT_EQ(probe.ReadyContext(), nullptr);
        }
    }
    // The node that serves no shader lets the inner phase open as well, touching nothing.
    module::VideoPostStruct inner = Phase(render::kPhaseInner, true, &standing.render);
    int32_t result = -1;
    EXPECT_TRUE(ReturnsWithin(kCallLimit, [&] { result = unlinked->Execute(inner); }));
    EXPECT_EQ(result, render::kResultOk);
    EXPECT_TRUE(probe.Contexts().empty());
    EXPECT_EQ(probe.ReadyContext(), nullptr);
}

TEST_F(Capture, EightThreadsArePublishedInOrderAfterTheLastIsAppended) {
    module::PluginNode& shader = NewShader("threads_8.scene.json");
    ShaderProbe probe(shader);
    SlotRecorder slot(table(), &probe);
    ASSERT_EQ(Prepare(shader), module::kInitRenderOk);

    std::vector<HVolumeData*> contexts = probe.Contexts();
    ASSERT_EQ(contexts.size(), 8u);
    std::vector<SlotCall> calls = slot.Calls();
    ASSERT_EQ(calls.size(), 9u) << "one call per thread and one past the last";
    HRender* render = calls[0].render;
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].index, int32_t(i));
        EXPECT_EQ(calls[i].render, render);
        EXPECT_EQ(calls[i].ready, nullptr) << "published before the capture was complete, at index " << i;
    }
    EXPECT_EQ(calls.back().answer, nullptr);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(contexts[i], render->Context(i)) << i;
        EXPECT_EQ(table::RenderTable()->get_current_cpu(contexts[i]), i);
    }
    EXPECT_EQ(probe.ReadyContext(), contexts[0]);
    EXPECT_TRUE(probe.RenderThreadRunning()) << "the referenced render is held";
    Release(shader);
    EXPECT_EQ(table().last_render_result.load(), render::kResultUserBreak);
}

TEST_F(Capture, NoContextForTheFirstThreadEndsTheRenderAtOnce) {
    // The video post alone: nothing to publish, nothing to hold.
    {
        StandingRender standing(host());
        module::PluginNode& shader = NewShader("threads_2.scene.json");
        ShaderProbe probe(shader);
        auto vp = session().CreateNode(kVornVideoPost, module::kPluginVideoPost);
        ASSERT_TRUE(vp);
        Link(*vp, shader);
        SlotRecorder slot(table(), &probe, [](int32_t, HVolumeData*) { return nullptr; });
        module::VideoPostStruct inner = Phase(render::kPhaseInner, true, &standing.render);
        int32_t result = -1;
        auto release = [&] { probe.ClearReadyContext(); };
        EXPECT_TRUE(ReturnsWithin(
            kCallLimit, [&] { result = vp->Execute(inner); }, release))
            << "the call held";
        EXPECT_EQ(result, render::kResultUserBreak);
        EXPECT_EQ(slot.Calls().size(), 1u);
        EXPECT_EQ(probe.ReadyContext(), nullptr);
        EXPECT_TRUE(probe.Contexts().empty());
        table().Clear();
    }
    // A whole preparation: its wait ends because the render thread stops.
    module::PluginNode& shader = NewShader("threads_2.scene.json");
    ShaderProbe probe(shader);
    SlotRecorder slot(table(), &probe, [](int32_t, HVolumeData*) { return nullptr; });
    ASSERT_EQ(Prepare(shader), module::kInitRenderOk);
    EXPECT_EQ(probe.ReadyContext(), nullptr);
    EXPECT_TRUE(probe.Contexts().empty());
    EXPECT_FALSE(probe.RenderThreadRunning());
    EXPECT_EQ(table().render_returns.load(), 1u);
    EXPECT_EQ(table().last_render_result.load(), render::kResultUserBreak);
    ASSERT_NE(probe.Camera(), nullptr);
    EXPECT_EQ(Sample(shader), (std::array<double, 3>{0, 0, 0}));
    Release(shader);
}

TEST_F(Capture, ClearingTheReadyContextReleasesTheHold) {
    enum class Clear { ByFreeRender, ThroughTheProbe };
    for (Clear how : {Clear::ByFreeRender, Clear::ThroughTheProbe}) {
        SCOPED_TRACE(how == Clear::ByFreeRender ? "FreeRender" : "probe");
        table().Clear();
        module::PluginNode& shader = NewShader("threads_2.scene.json");
        ShaderProbe probe(shader);
        ASSERT_EQ(Prepare(shader), module::kInitRenderOk);
        ASSERT_NE(probe.ReadyContext(), nullptr);
        // Left set, the hold goes on whatever else happens.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(table().render_returns.load(), 0u);
        EXPECT_TRUE(probe.RenderThreadRunning());

        if (how == Clear::ThroughTheProbe) {
            // The hold lets go within one poll: at most one more sleep between the release and
            // the referenced render's return (counted as sleeps begin, so one under way is in).
            const uint64_t sleeps = table().sleeps.load();
            probe.ClearReadyContext();
            EXPECT_TRUE(Eventually([&] { return !probe.RenderThreadRunning(); })) << "the hold did not let go";
            EXPECT_EQ(table().render_returns.load(), 1u);
            EXPECT_LE(table().sleeps.load() - sleeps, 1u);
            Release(shader);
        } else {
            Release(shader);
            EXPECT_EQ(probe.RenderThread(), nullptr);
            EXPECT_EQ(probe.RefDoc(), nullptr);
            EXPECT_EQ(table().render_returns.load(), 1u);
        }
        EXPECT_EQ(table().last_render_result.load(), render::kResultUserBreak);
    }
}

TEST_F(Capture, ContextsThatCannotGrowAreNotPublished) {
    struct Case {
        const char* name;
        const char* scene;
        int32_t fail_from;  // the index from which the list cannot grow
    };
    // The list holds eight entries before it first grows.
    for (const Case& c : {Case{"from the first entry", "threads_8.scene.json", 0},
                          Case{"when growing past eight", "threads_12.scene.json", 8}}) {
        SCOPED_TRACE(c.name);
        table().Clear();
        const uint64_t mark = session().memory().LastSerial();
        {
            module::PluginNode& shader = NewShader(c.scene);
            ShaderProbe probe(shader);
            const uint64_t prepared_mark = session().memory().LastSerial();
            // The module's list takes its storage untagged (no file, line 0).
            SlotRecorder slot(table(), &probe, [&](int32_t i, HVolumeData* vd) {
                if (i == c.fail_from) session().memory().FailAt("?", 0);
                return vd;
            });
            ASSERT_EQ(Prepare(shader), module::kInitRenderOk);
            session().memory().ClearFaults();

            for (const SlotCall& call : slot.Calls()) EXPECT_EQ(call.ready, nullptr) << call.index;
            EXPECT_EQ(probe.ReadyContext(), nullptr);
            EXPECT_TRUE(probe.Contexts().empty());
            EXPECT_FALSE(probe.RenderThreadRunning());
            EXPECT_EQ(table().render_returns.load(), 1u);
            EXPECT_EQ(table().last_render_result.load(), render::kResultUserBreak);
            EXPECT_EQ(Sample(shader), (std::array<double, 3>{0, 0, 0}));
            Release(shader);
            // Only the list's storage, kept for the next render, may outlive the release.
            for (const core::BlockInfo& b : session().memory().LiveBlocks(prepared_mark))
                EXPECT_EQ(b.file, "?") << b.Tag();
        }
        DestroyShaders();
        EXPECT_TRUE(session().memory().LiveBlocks(mark).empty()) << session().memory().LeakReport(mark);
    }
}

}  // namespace
}  // namespace rh::test
