// Render preparation and release through the built module: the referenced document, its camera
// and time, the nesting limit, a referenced render that fails, release twice or alone, and
// allocations that fail on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/handles.h"
#include "core/thread.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "scene/scene.h"
#include "support/plugin_probe.h"
#include "support/plugin_scenes.h"
#include "support/shader_probe.h"

namespace rh::test {
namespace {

// Output when the shader holds no preparation: after a release or past the nesting limit.
const Vec3 kWhite{1, 1, 1};
// Output when the camera was found but nothing was captured: a referenced render that failed or an
// allocation that failed.
const Vec3 kBlack{0, 0, 0};

// Exact comparison with no tolerance; the expected colours and positions are exactly
// representable.
bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Precondition: ref_doc is not null. Every caller asserts this first.
const scene::Document& DocumentOf(const ShaderState& state) {
    return *static_cast<const scene::Document*>(state.ref_doc);
}

// One session; every test ends with the module unloaded and nothing of it left allocated.
class RenderPreparation : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(session_.EndAndUnload(), 0u) << session_.memory().LeakReport(); }

    // An empty fixture stays empty instead of being prefixed with the fixture directory. A null
    // node fails the expectation but is still returned.
    std::unique_ptr<module::PluginNode> Node(const std::string& fixture) {
        auto node = VornShaderNode(session_, fixture.empty() ? fixture : Plugin2Fixture(fixture));
        EXPECT_TRUE(node);
        return node;
    }

    Host& host() { return session_.host(); }
    // Looks the handle up in the host's table under `kind`; after FreeRender a false result shows
    // that the object was freed.
    bool IsLive(const void* handle, Kind kind) { return host().handles().Find(handle, kind) != nullptr; }

    HostSession session_;
};

TEST_F(RenderPreparation, EditorCameraWhenTheViewHasNoSceneCamera) {
    auto node = Node("editor_camera.scene.json");
    // Time 0 at one frame per second.
    ASSERT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
    ShaderState state = ReadShaderState(node->instance());
    ASSERT_NE(state.ref_doc, nullptr);
    // With no scene camera in the view, the referenced document's editor camera is the one used.
    EXPECT_EQ(state.camera, DocumentOf(state).render_view->editor_camera.get());
    EXPECT_EQ(state.zoom, 1.5);
    EXPECT_EQ(state.film_offset_x, 0.0);
    EXPECT_EQ(state.film_offset_y, 0.25);

    ResetRenderCounters(host());
    node->Output(SampleAt(0.5, 0.5));
    auto rays = host().stats().RecentRays();
    ASSERT_EQ(rays.size(), 1u);
    EXPECT_TRUE(Same(rays[0].ray.p, {5, 6, 7}));
    node->FreeRender();
}

TEST_F(RenderPreparation, CameraParametersAsStoredPositionAsEvaluated) {
    // The file stores zoom 2 and film offsets 0.1 / 0.2; its tracks give zoom 6, offset x 0.4
    // and position x 2 at half a second.
    auto node = Node("animated_camera.scene.json");
    // 15/30 is the half second at which the tracks give the values in the comment above.
    ASSERT_EQ(node->InitRender(RenderStructAt({15, 30})), module::kInitRenderOk);
    ShaderState state = ReadShaderState(node->instance());
    ASSERT_NE(state.camera, nullptr);
    // The prepared state keeps the zoom and film offsets as stored (2, 0.1, 0.2), not the tracks'
    // 6 and 0.4.
    EXPECT_EQ(state.zoom, 2.0);
    EXPECT_EQ(state.film_offset_x, 0.1);
    EXPECT_EQ(state.film_offset_y, 0.2);
    const auto& camera = *static_cast<const scene::Object*>(state.camera);
    // The camera object itself was evaluated, so the stored values above were read before or apart
    // from evaluation.
    EXPECT_DOUBLE_EQ(camera.data.data.GetReal(scene::kCameraZoom), 6.0) << "the tracks were evaluated";

    ResetRenderCounters(host());
    node->Output(SampleAt(1, 0.5));
    auto rays = host().stats().RecentRays();
    ASSERT_EQ(rays.size(), 1u);
    // The position, unlike the zoom and offsets, is taken as evaluated at the half second.
    EXPECT_DOUBLE_EQ(rays[0].ray.p.x, 2.0);
    EXPECT_DOUBLE_EQ(rays[0].ray.v.x, 1.2);  // (0.5 + 0.1) * 2
    node->FreeRender();
}

TEST_F(RenderPreparation, ReferencedTimeFollowsTheRenderOrIsFixed) {
    enum class Follow { On, Off, Absent };
    struct Case {
        const char* name;
        Follow follow;
        std::optional<Time> fixed;
        double seconds;
    };
    // 15/30 is 0.5 s; the referenced scene's own time is 0.75 s, and no case may produce that.
    const Time render_time{15, 30};
    // Following gives the render's 0.5 s; otherwise the stored 3/30 gives 0.1 s, or 0 when no time
    // is stored. An absent flag behaves like false.
    const Case cases[] = {
        {"following", Follow::On, Time{3, 30}, 0.5},
        {"fixed", Follow::Off, Time{3, 30}, 0.1},
        {"fixed, no time stored", Follow::Off, std::nullopt, 0.0},
        {"follow absent reads as off", Follow::Absent, Time{3, 30}, 0.1},
        {"neither stored", Follow::Absent, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = Node("animated_camera.scene.json");  // its own time is 0.75
        Container& bc = node->data.data;
        // Absent removes the entry at 1004, so the shader must read its default there; otherwise
        // the case's flag is stored.
        if (c.follow == Follow::Absent)
            bc.Remove(1004);
        else
            bc.SetBool(1004, c.follow == Follow::On);
        // A fixed time is stored at 1005 only for cases that have one.
        if (c.fixed) bc.SetTime(1005, *c.fixed);
        ASSERT_EQ(node->InitRender(RenderStructAt(render_time)), module::kInitRenderOk);
        ShaderState state = ReadShaderState(node->instance());
        ASSERT_NE(state.ref_doc, nullptr);
        const scene::Document& doc = DocumentOf(state);
        EXPECT_DOUBLE_EQ(Seconds(doc.time), c.seconds);
        // The first object moves 4 units per second in x, so its evaluated position shows the time
        // used: 0.5 s gives 2.0.
        EXPECT_DOUBLE_EQ(doc.objects[0]->mg.off.x, 4.0 * c.seconds) << "evaluated at that time";
        // The referenced render draws that one frame, small, without saving it.
        const Container& rd = doc.render_data->data.data;
        EXPECT_DOUBLE_EQ(Seconds(rd.GetTime(scene::kSettingFrameFrom)), c.seconds);
        EXPECT_DOUBLE_EQ(Seconds(rd.GetTime(scene::kSettingFrameTo)), c.seconds);
        EXPECT_EQ(rd.GetLong(scene::kSettingFrameSequence, -1), scene::kFrameSequenceManual);
        // The referenced render is set to 120 by 80, whatever size the referenced scene stores.
        EXPECT_EQ(rd.GetLong(scene::kSettingWidth), 120);
        EXPECT_EQ(rd.GetLong(scene::kSettingHeight), 80);
        // The default passed is true, so false proves that the module wrote the setting.
        EXPECT_FALSE(rd.GetBool(scene::kSettingSaveImage, true));
        node->FreeRender();
    }
}

TEST_F(RenderPreparation, NestedReferencesStopAtDepthEight) {
    // The depth of a referenced document is kept in its container under the shader's id.
    struct Case {
        const char* name;
        std::optional<int32_t> depth;  // of the document being rendered; none: no document
        bool stored;
        bool prepares;
    };
    const Case cases[] = {
        {"no document", std::nullopt, false, true},
        {"main scene", 0, false, true},
        {"depth 0 stored", 0, true, true},
        {"depth 6", 6, true, true},
        {"depth 7", 7, true, true},
        {"depth 8", 8, true, false},
        {"depth 12", 12, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Document rendered(host().handles());
        // "main scene" leaves the depth unstored, which must read as depth 0.
        if (c.stored) rendered.data.data.SetLong(kVornShader, *c.depth);
        ResetRenderCounters(host());
        auto node = Node("plain_camera.scene.json");
        // With no depth the render is given no document, which must still prepare as if it were
        // the main scene.
        ASSERT_EQ(node->InitRender(RenderStructAt({0, 1}, c.depth ? &rendered : nullptr)), module::kInitRenderOk);
        ShaderState state = ReadShaderState(node->instance());
        if (c.prepares) {
            ASSERT_NE(state.ref_doc, nullptr);
            // The referenced document gets the rendered depth plus one: no document or depth 0
            // gives 1, depth 7 gives 8.
            EXPECT_EQ(DocumentOf(state).data.data.GetLong(kVornShader), c.depth.value_or(0) + 1);
            EXPECT_NE(state.ready_context, nullptr);
            EXPECT_EQ(host().threads().Count(kVornThreadName), 1u);
        } else {
            // Depths 8 and 12 are refused: the state stays idle, Output is white and no render
            // thread is started.
            EXPECT_TRUE(state.Idle());
            EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5)), kWhite));
            EXPECT_EQ(host().threads().Count(kVornThreadName), 0u);
        }
        node->FreeRender();
    }
}

TEST_F(RenderPreparation, NestedPreparationsTakeThePlacesOfTheirPortal) {
    // A referenced document keeps, beside its depth, the places still free beneath it under the
    // video post's id. A portal of the main render owns 16 for its whole tree.
    constexpr int32_t kPlaces = kVornVideoPost;
    struct Case {
        const char* name;
        int32_t depth;                // of the document being rendered
        std::optional<int32_t> free;  // its free places, as stored
        const char* scene;            // the shader's
        bool prepares;
        int32_t given;                 // places the referenced document gets
        std::optional<int32_t> after;  // the rendered document's free places afterwards
    };
    // Depth 0 or below is the main render: its portal gets 15 and the stored value stays as it
    // was. Nested with 3 free, the child gets 2 and the parent drops to 2. A count of 0 or below
    // refuses and changes nothing. 1000, or nothing stored, counts as 16, giving 14 to both. A
    // scene that fails to load takes no place.
    const Case cases[] = {
        {"portal of the main render", 0, std::nullopt, "plain_camera.scene.json", true, 15, std::nullopt},
        {"main render claiming places", 0, 3, "plain_camera.scene.json", true, 15, 3},
        {"depth that claims less than the main scene", -4, 3, "plain_camera.scene.json", true, 15, 3},
        {"nested, places left", 1, 3, "plain_camera.scene.json", true, 2, 2},
        {"nested, the last place", 5, 1, "plain_camera.scene.json", true, 0, 0},
        {"nested, no place left", 1, 0, "plain_camera.scene.json", false, 0, 0},
        {"nested, places below zero", 1, -3, "plain_camera.scene.json", false, 0, -3},
        {"nested, claiming more than a portal owns", 1, 1000, "plain_camera.scene.json", true, 14, 14},
        {"nested, none stored", 2, std::nullopt, "plain_camera.scene.json", true, 14, 14},
        {"nested, the scene does not load", 1, 3, "no_such.scene.json", false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Document rendered(host().handles());
        rendered.data.data.SetLong(kVornShader, c.depth);
        if (c.free) rendered.data.data.SetLong(kPlaces, *c.free);
        auto node = Node(c.scene);
        ASSERT_EQ(node->InitRender(RenderStructAt({0, 1}, &rendered)), module::kInitRenderOk);
        ShaderState state = ReadShaderState(node->instance());
        EXPECT_EQ(state.ref_doc != nullptr, c.prepares);
        if (state.ref_doc) {
            const Container& marks = DocumentOf(state).data.data;
            // Depths below zero count as 0, so -4 still gives the child depth 1.
            EXPECT_EQ(marks.GetLong(kVornShader), std::max(c.depth, 0) + 1);
            // The default of -100 tells a missing entry apart from a count of 0.
            EXPECT_EQ(marks.GetLong(kPlaces, -100), c.given);
            EXPECT_NE(state.ready_context, nullptr);
        } else {
            EXPECT_TRUE(state.Idle());
            EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5)), kWhite));
        }
        // Has shows whether the module wrote the rendered document's count: it is written only for
        // a nested document or when a value was already stored.
        EXPECT_EQ(rendered.data.data.Has(kPlaces), c.after.has_value());
        if (c.after) EXPECT_EQ(rendered.data.data.GetLong(kPlaces), *c.after);
        node->FreeRender();
    }
}

TEST_F(RenderPreparation, ReferencedRenderThatFailsBeforeItsCapture) {
    // The fixture's scene uses this shader, so the referenced render fails before the capture
    // video post ever sees a frame.
    RegisterRefusingShader(host());
    const size_t violations = session_.Violations();
    auto node = Node("refusing_shader.scene.json");
    ASSERT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
    ShaderState state = ReadShaderState(node->instance());
    ASSERT_NE(state.camera, nullptr);
    // The camera was found, but no context was captured and the list of contexts stayed empty.
    EXPECT_EQ(state.ready_context, nullptr);
    EXPECT_TRUE(state.contexts.empty());
    ASSERT_TRUE(state.has_render_thread);
    ASSERT_NE(state.render_thread, nullptr);
    // The thread object is kept after it stops; InitRender returns only once it has stopped.
    EXPECT_FALSE(state.render_thread->IsRunning()) << "preparation waits until the thread has stopped";
    // Output is black whether or not the sample brings its own volume data.
    HVolumeData own(host().handles(), nullptr, 1, 0);
    EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5)), kBlack));
    EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5, 0, &own)), kBlack));

    node->FreeRender();
    EXPECT_TRUE(ReadShaderState(node->instance()).Idle());
    // Release frees the stopped thread and the referenced document, and raises no new violation.
    EXPECT_FALSE(IsLive(state.render_thread, Kind::Thread));
    EXPECT_FALSE(IsLive(state.ref_doc, Kind::Node));
    EXPECT_EQ(session_.Violations(), violations);
}

TEST_F(RenderPreparation, ReleaseEndsTheHeldRenderAndFreesTheDocument) {
    // Bounded: a release that ends the thread before it lets the capture go waits for ever.
    const auto limit = std::chrono::seconds(10);
    auto node = Node("plain_camera.scene.json");
    int32_t prepared = -1;
    // The bound turns a hang in preparation into a failure instead of a stuck test run.
    ASSERT_TRUE(ReturnsWithin(limit, [&] { prepared = node->InitRender(RenderStructAt({0, 1})); }));
    ASSERT_EQ(prepared, module::kInitRenderOk);
    ShaderState state = ReadShaderState(node->instance());
    ASSERT_NE(state.ready_context, nullptr);
    ASSERT_NE(state.render_thread, nullptr);
    // After a successful preparation the referenced render keeps running, held inside its capture
    // video post; exactly one render is live.
    EXPECT_TRUE(state.render_thread->IsRunning()) << "held inside its video post";
    EXPECT_EQ(host().handles().LiveCount(Kind::Render), 1u);
    // The capture video post sits first in the referenced render settings.
    const auto& videoposts = DocumentOf(state).render_data->videoposts;
    ASSERT_FALSE(videoposts.empty());
    // The capture video post is the first one in the referenced render settings, and its instance
    // is the shader's capture.
    EXPECT_EQ(videoposts.front()->type, kVornVideoPost);
    EXPECT_EQ(videoposts.front()->instance(), state.capture);

    // FreeRender must return within the limit, after which the render, the thread, the document
    // and the ready context must all be gone.
    EXPECT_TRUE(ReturnsWithin(
        limit, [&] { node->FreeRender(); }, [&] { ShaderProbe(*node).ClearReadyContext(); }))
        << "the release waited for the held render before letting it go";
    EXPECT_TRUE(ReadShaderState(node->instance()).Idle());
    EXPECT_EQ(host().handles().LiveCount(Kind::Render), 0u);
    EXPECT_FALSE(IsLive(state.render_thread, Kind::Thread));
    EXPECT_FALSE(IsLive(state.ref_doc, Kind::Node));
    EXPECT_FALSE(IsLive(state.ready_context, Kind::VolumeData));
}

TEST_F(RenderPreparation, ReleaseTwiceOrWithoutPreparationChangesNothing) {
    const size_t violations = session_.Violations();
    auto never = Node("plain_camera.scene.json");
    // Taken before a release that follows no preparation; that release must allocate and free
    // nothing.
    const size_t live = session_.memory().LiveCount();
    never->FreeRender();
    EXPECT_TRUE(ReadShaderState(never->instance()).Idle());
    EXPECT_EQ(session_.memory().LiveCount(), live);

    auto node = Node("plain_camera.scene.json");
    // The second round shows that a node can be prepared again after a release.
    for (int round = 0; round < 2; ++round) {  // prepared again after a release
        ASSERT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
        ASSERT_NE(ReadShaderState(node->instance()).ready_context, nullptr) << "round " << round;
        node->FreeRender();
        // Measured after the first release, so the second release must free nothing more and leave
        // the state idle.
        const size_t after_first = session_.memory().LiveCount();
        node->FreeRender();
        EXPECT_TRUE(ReadShaderState(node->instance()).Idle()) << "round " << round;
        EXPECT_EQ(session_.memory().LiveCount(), after_first) << "round " << round;
        // After a release Output is white, as for a shader that was never prepared.
        EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5)), kWhite)) << "round " << round;
    }
    EXPECT_EQ(session_.Violations(), violations);
}

// The module's own blocks of one preparation, told apart by size.
struct PreparationSites {
    // Each stays empty when no live block of that size is found.
    std::optional<core::BlockInfo> video_post, render_thread;
};

// Blocks allocated after `mark` and still live while prepared belong to this preparation. If
// InitRender fails, both sites stay empty and nothing is released.
PreparationSites FindPreparationSites(HostSession& session, module::PluginNode& node) {
    PreparationSites sites;
    const uint64_t mark = session.memory().LastSerial();
    if (node.InitRender(RenderStructAt({0, 1})) != module::kInitRenderOk) return sites;
    for (const core::BlockInfo& block : session.memory().LiveBlocks(mark)) {
        if (block.size == VideoPostInstanceSize()) sites.video_post = block;
        if (block.size == RenderThreadSize()) sites.render_thread = block;
    }
    node.FreeRender();
    return sites;
}

TEST_F(RenderPreparation, MissingVideoPostOrThreadStopsThePreparationCleanly) {
    const size_t violations = session_.Violations();
    const uint64_t mark = session_.memory().LastSerial();
    {
        auto node = Node("plain_camera.scene.json");
        PreparationSites sites = FindPreparationSites(session_, *node);
        ASSERT_TRUE(sites.video_post && sites.render_thread) << "the module's allocation sites were not found";
        for (const core::BlockInfo& site : {*sites.video_post, *sites.render_thread}) {
            SCOPED_TRACE(site.Tag());
            ResetRenderCounters(host());
            // Only allocations at this file and line fail. The fault is cleared right after
            // InitRender, so the release and later rounds allocate normally.
            session_.memory().FailAt(site.file, site.line);
            ASSERT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
            session_.memory().ClearFaults();
            ShaderState state = ReadShaderState(node->instance());
            EXPECT_NE(state.camera, nullptr);
            // Either failure leaves no render thread, no ready context and no live render; the
            // camera is still set, so Output is black.
            EXPECT_FALSE(state.has_render_thread);
            EXPECT_EQ(state.ready_context, nullptr);
            EXPECT_EQ(host().threads().Count(kVornThreadName), 0u);
            EXPECT_EQ(host().handles().LiveCount(Kind::Render), 0u);
            EXPECT_TRUE(Same(node->Output(SampleAt(0.5, 0.5)), kBlack));
            node->FreeRender();
            EXPECT_TRUE(ReadShaderState(node->instance()).Idle());
        }
    }
    // After the node is destroyed, nothing allocated since `mark` may remain live.
    EXPECT_TRUE(session_.memory().LiveBlocks(mark).empty()) << session_.memory().LeakReport(mark);
    EXPECT_EQ(session_.Violations(), violations);
}

TEST_F(RenderPreparation, EveryAllocationOfAPreparationMayFail) {
    const size_t violations = session_.Violations();
    // A fresh node each time, so that the list of contexts has to grow in every round.
    auto count = Node("plain_camera.scene.json");
    // A full prepare, sample and release counts every allocation request, giving the number of
    // rounds below.
    const uint64_t before = session_.memory().RequestCount();
    ASSERT_EQ(count->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
    count->Output(SampleAt(0.5, 0.5));
    count->FreeRender();
    const uint64_t requests = session_.memory().RequestCount() - before;
    count.reset();
    ASSERT_GE(requests, 3u) << "video post, thread and the list of contexts";
    // Round n makes the n-th request fail. Each round must still return OK, sample black and end
    // idle with no thread, no render and no block left.
    for (uint64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(requests) + " fails");
        const uint64_t mark = session_.memory().LastSerial();
        {
            auto node = Node("plain_camera.scene.json");
            session_.memory().FailNth(n);
            ASSERT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
            Vec3 colour = node->Output(SampleAt(0.5, 0.5));
            EXPECT_TRUE(Same(colour, kBlack)) << "camera found, nothing captured";
            node->FreeRender();
            // Faults are cleared only after the release here, so the release itself runs with the
            // fault still set.
            session_.memory().ClearFaults();
            EXPECT_TRUE(ReadShaderState(node->instance()).Idle());
            EXPECT_EQ(host().handles().LiveCount(Kind::Thread), 0u);
            EXPECT_EQ(host().handles().LiveCount(Kind::Render), 0u);
        }
        EXPECT_TRUE(session_.memory().LiveBlocks(mark).empty()) << session_.memory().LeakReport(mark);
    }
    EXPECT_EQ(session_.Violations(), violations);
}

}  // namespace
}  // namespace rh::test
