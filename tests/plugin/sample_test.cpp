// Sample evaluation through the built module: the projection checked against the rays that the
// host saw, the context a sample traces through, and the white and black answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "core/handles.h"
#include "core/thread.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "scene/scene.h"
#include "support/plugin_probe.h"
#include "support/plugin_scenes.h"
#include "support/shader_probe.h"

namespace rh::test {
namespace {

using render::TracedRay;
using render::TraceKind;

// The comparison is exact, with no tolerance; the tests using it expect bit-identical arithmetic,
// and a failure prints both vectors.
testing::AssertionResult SameVector(const Vec3& got, const Vec3& want) {
    if (got.x == want.x && got.y == want.y && got.z == want.z) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

// White answers when there is no scene or no camera, black when the referenced render never
// captured a context.
const Vec3 kWhite{1, 1, 1};
const Vec3 kBlack{0, 0, 0};

// Shader nodes prepared on fixture scenes at time 0; released and checked for leaks at the end.
class SampleEvaluation : public testing::Test {
protected:
    // Each node is freed before the session ends, so anything EndAndUnload still counts is a leak,
    // and the report explains it.
    void TearDown() override {
        for (auto& node : nodes_) node->FreeRender();
        nodes_.clear();
        EXPECT_EQ(session_.EndAndUnload(), 0u) << session_.memory().LeakReport();
    }

    // An empty scene name is passed on as empty; any other is resolved to a fixture path. The node
    // sits in a vector of unique_ptr, so the returned reference stays valid as more nodes are
    // added, until TearDown.
    module::PluginNode& Prepare(const std::string& scene, double frame_width = 100.0, double frame_height = 100.0) {
        auto node = VornShaderNode(session_, scene.empty() ? scene : Plugin2Fixture(scene));
        EXPECT_TRUE(node);
        // 1002 and 1003 are set before InitRender, which reads them into the shader's frame size.
        node->data.data.SetReal(1002, frame_width);
        node->data.data.SetReal(1003, frame_height);
        EXPECT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
        nodes_.push_back(std::move(node));
        return *nodes_.back();
    }

    // The ray that one sample traced, if it traced exactly one.
    std::optional<TracedRay> RayOf(module::PluginNode& node, const module::ChannelData& cd, Vec3* colour = nullptr) {
        // Resetting first leaves RecentRays holding only the rays of this one Output call.
        ResetRenderCounters(host());
        Vec3 c = node.Output(cd);
        if (colour) *colour = c;
        auto rays = host().stats().RecentRays();
        if (rays.size() != 1) return std::nullopt;
        return rays[0];
    }

    static const scene::Object& CameraOf(module::PluginNode& node) {
        // The camera pointer in the shader's state is read back as a scene object, giving the test
        // the camera's matrix.
        return *static_cast<const scene::Object*>(ReadShaderState(node.instance()).camera);
    }

    Host& host() { return session_.host(); }

    HostSession session_;
    std::vector<std::unique_ptr<module::PluginNode>> nodes_;
};

// Every ray starts at the camera with the neighbour rays equal to it, and is traced as far as
// the host can see.
void ExpectRayFilledFrom(const TracedRay& r, const Vec3& origin) {
    EXPECT_TRUE(SameVector(r.ray.p, origin));
    EXPECT_EQ(r.ray.ior, 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(SameVector(r.ray.pp[i], r.ray.p)) << "neighbour " << i;
        EXPECT_TRUE(SameVector(r.ray.vv[i], r.ray.v)) << "neighbour " << i;
    }
    EXPECT_TRUE(SameVector(r.ray.transport, {1, 1, 1}));
    // 1e308 is the ray length expected when nothing limits the trace.
    EXPECT_EQ(r.maxdist, 1e308);
}

// On plain_camera the direction is (u - 0.5, 0.5 - v, 1) scaled per axis by 100 over the frame
// size: u = 1, v = 0 on 100 by 100 gives (0.5, 0.5, 1). On 50 by 200 the same sample gives (0.5 ×
// 2, 0.5 × 0.5, 1) = (1.0, 0.25, 1). The third sample coordinate has no effect.
TEST_F(SampleEvaluation, DirectionsThroughTheImagePlane) {
    struct Case {
        const char* name;
        const char* scene;
        double frame_width, frame_height;
        double u, v, w;
        Vec3 direction;
    };
    const Case cases[] = {
        {"worked example", "offset_camera.scene.json", 100, 50, 0.75, 0.25, 0, {0.7, 1.2, 1.0}},
        {"top right corner, not normalised", "plain_camera.scene.json", 100, 100, 1, 0, 0, {0.5, 0.5, 1}},
        {"bottom left corner", "plain_camera.scene.json", 100, 100, 0, 1, 0, {-0.5, -0.5, 1}},
        {"third coordinate ignored", "plain_camera.scene.json", 100, 100, 1, 0, 123.25, {0.5, 0.5, 1}},
        {"smaller frame widens, larger narrows", "plain_camera.scene.json", 50, 200, 1, 0, 0, {1.0, 0.25, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module::PluginNode& node = Prepare(c.scene, c.frame_width, c.frame_height);
        auto ray = RayOf(node, SampleAt(c.u, c.v, c.w));
        ASSERT_TRUE(ray);
        EXPECT_TRUE(SameVector(ray->ray.v, c.direction));
        // Both scenes place the camera at (1, 2, 3).
        ExpectRayFilledFrom(*ray, {1, 2, 3});
        // A primary sample in these scenes is a direct colour trace at depth 0 with no ray bits.
        EXPECT_EQ(ray->kind, TraceKind::ColorDirect);
        EXPECT_EQ(ray->depth, 0);
        EXPECT_EQ(ray->raybits, 0);
    }
    module::PluginNode& plain = Prepare("plain_camera.scene.json");
    auto corner = RayOf(plain, SampleAt(1, 0));
    ASSERT_TRUE(corner);
    const Vec3& d = corner->ray.v;
    // The corner ray (0.5, 0.5, 1) has length √1.5 ≈ 1.2247, which shows the direction is left
    // unnormalised.
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.2247448713915890, 1e-15);
}

// The centre sample must equal the camera's view axis exactly, and start at the camera's position,
// for every zoom, heading and frame shape, down to a 1 by 1000 frame.
TEST_F(SampleEvaluation, CentreLooksAlongTheCameraAxisWhateverZoomAndFrame) {
    for (const char* scene : {"plain_camera.scene.json", "zoomed_camera.scene.json", "turned_camera.scene.json"}) {
        for (auto frame : {std::pair{100.0, 100.0}, std::pair{37.0, 140.0}, std::pair{1.0, 1000.0}}) {
            SCOPED_TRACE(std::string(scene) + " frame " + std::to_string(frame.first) + " x " +
                         std::to_string(frame.second));
            module::PluginNode& node = Prepare(scene, frame.first, frame.second);
            auto ray = RayOf(node, SampleAt(0.5, 0.5));
            ASSERT_TRUE(ray);
            const scene::Object& camera = CameraOf(node);
            EXPECT_TRUE(SameVector(ray->ray.v, camera.mg.v3));
            ExpectRayFilledFrom(*ray, camera.mg.off);
        }
    }
}

// u = 1 puts half a unit along the camera's right, which is -z, and v = 0.5 adds nothing
// vertically, giving (1, 0, -0.5). The tolerance allows for rounding in the turned matrix.
TEST_F(SampleEvaluation, TurnedCameraSpansItsOwnAxes) {
    // Heading 90: the view runs along +x and the camera's right along -z.
    module::PluginNode& node = Prepare("turned_camera.scene.json");
    auto ray = RayOf(node, SampleAt(1, 0.5));
    ASSERT_TRUE(ray);
    EXPECT_NEAR(ray->ray.v.x, 1.0, 1e-12);
    EXPECT_NEAR(ray->ray.v.y, 0.0, 1e-12);
    EXPECT_NEAR(ray->ray.v.z, -0.5, 1e-12);
}

// A sample on the shifted camera must match the plain camera at u + 0.25 and v + 0.125 exactly,
// and differ from the plain camera at the same u and v. For example, (0.75, 0.125) matches plain
// (1.0, 0.25).
TEST_F(SampleEvaluation, FilmOffsetsMoveTheViewLikeLargerUAndV) {
    // shifted_camera is plain_camera with film offsets 0.25 and 0.125.
    module::PluginNode& plain = Prepare("plain_camera.scene.json");
    module::PluginNode& shifted = Prepare("shifted_camera.scene.json");
    for (auto uv : {std::pair{0.5, 0.5}, std::pair{0.25, 0.75}, std::pair{0.0, 0.0}, std::pair{0.75, 0.125}}) {
        SCOPED_TRACE("u " + std::to_string(uv.first) + " v " + std::to_string(uv.second));
        auto moved = RayOf(shifted, SampleAt(uv.first, uv.second));
        auto same = RayOf(plain, SampleAt(uv.first + 0.25, uv.second + 0.125));
        auto unmoved = RayOf(plain, SampleAt(uv.first, uv.second));
        ASSERT_TRUE(moved && same && unmoved);
        EXPECT_TRUE(SameVector(moved->ray.v, same->ray.v));
        EXPECT_FALSE(SameVector(moved->ray.v, unmoved->ray.v));
    }
}

TEST_F(SampleEvaluation, ReturnsTheTracedColourUnchanged) {
    // Straight ahead an unlit ball brighter than 1; the corner misses everything.
    module::PluginNode& node = Prepare("plain_camera.scene.json");
    Vec3 colour;
    ASSERT_TRUE(RayOf(node, SampleAt(0.5, 0.5), &colour));
    // The red component 2.5 shows the traced colour is not clamped to 1.
    EXPECT_TRUE(SameVector(colour, {2.5, 0.5, 0.25}));
    ASSERT_TRUE(RayOf(node, SampleAt(1, 0), &colour));
    EXPECT_TRUE(SameVector(colour, {0.2, 0.3, 0.4}));
}

// Frame sizes of zero are written straight into the container. Output must stay finite, and the
// session must record no new violation.
TEST_F(SampleEvaluation, ZeroFrameSizeThatBypassedTheBoundsIsNoFault) {
    // The description keeps 0 out of FRAME_WIDTH and FRAME_HEIGHT; a container written
    // behind its back still must not break the render.
    const size_t violations = session_.Violations();
    module::PluginNode& node = Prepare("plain_camera.scene.json", 0.0, 0.0);
    for (auto uv : {std::pair{0.5, 0.5}, std::pair{0.9, 0.1}}) {
        Vec3 colour = node.Output(SampleAt(uv.first, uv.second));
        EXPECT_TRUE(std::isfinite(colour.x) && std::isfinite(colour.y) && std::isfinite(colour.z));
    }
    EXPECT_EQ(session_.Violations(), violations);
}

// After the host breaks the referenced render's thread, the shader keeps holding. The thread keeps
// polling and running, no render returns and one render handle stays live. Samples still trace
// through the same context and render id. Only FreeRender must end the render, within ten seconds,
// with a user-break result and every handle gone.
TEST_F(SampleEvaluation, ABreakOfTheReferencedRenderThreadDoesNotEndTheHold) {
    module::PluginNode& node = Prepare("plain_camera.scene.json");
    const ShaderState held = ReadShaderState(node.instance());
    ASSERT_NE(held.ready_context, nullptr);
    ASSERT_NE(held.render_thread, nullptr);
    // The id of the held render lets each later sample prove it traced through that same render.
    const uint64_t referenced = held.ready_context->render->id;
    const size_t violations = session_.Violations();

    // The host's break of the thread that renders the referenced scene: the thread its render
    // watches. Only the release may end the hold, since samples trace through its contexts.
    held.render_thread->End(false);
    ASSERT_TRUE(held.render_thread->TestBreak());
    // Five further sleeps after this count show the hold is still polling after the break.
    const uint64_t sleeps = session_.table().sleeps.load();
    EXPECT_TRUE(Eventually([&] { return session_.table().sleeps.load() >= sleeps + 5; })) << "the hold stopped polling";
    EXPECT_TRUE(held.render_thread->IsRunning()) << "the break ended the referenced render";
    EXPECT_EQ(session_.table().render_returns.load(), 0u);
    EXPECT_EQ(host().handles().LiveCount(Kind::Render), 1u);
    EXPECT_EQ(ReadShaderState(node.instance()).ready_context, held.ready_context);
    for (int i = 0; i < 3; ++i) {
        Vec3 colour;
        auto ray = RayOf(node, SampleAt(0.5, 0.5), &colour);
        ASSERT_TRUE(ray) << "sample " << i;
        EXPECT_EQ(ray->render_id, referenced);
        EXPECT_TRUE(SameVector(colour, {2.5, 0.5, 0.25}));
    }

    const auto limit = std::chrono::seconds(10);
    EXPECT_TRUE(ReturnsWithin(
        limit, [&] { node.FreeRender(); }, [&] { ShaderProbe(node).ClearReadyContext(); }))
        << "the release did not end the held render";
    EXPECT_TRUE(ReadShaderState(node.instance()).Idle());
    EXPECT_EQ(session_.table().render_returns.load(), 1u);
    EXPECT_EQ(session_.table().last_render_result.load(), render::kResultUserBreak);
    EXPECT_EQ(host().handles().LiveCount(Kind::Render), 0u);
    EXPECT_EQ(host().handles().Find(held.render_thread, Kind::Thread), nullptr);
    EXPECT_EQ(host().handles().Find(held.ref_doc, Kind::Node), nullptr);
    EXPECT_EQ(session_.Violations(), violations);
}

// In the GI scene the captured context carries kRayBitGi, and a sample traces as Color with that
// bit. In the plain scene it is ColorDirect with no bits. The sample's own context, which has no
// bits and no render, does not change this.
TEST_F(SampleEvaluation, GlobalIlluminationOfTheReferencedRenderChoosesTheTrace) {
    struct Case {
        const char* scene;
        TraceKind kind;
        int32_t raybits;
    };
    for (Case c : {Case{"gi.scene.json", TraceKind::Color, render::kRayBitGi},
                   Case{"plain_camera.scene.json", TraceKind::ColorDirect, 0}}) {
        SCOPED_TRACE(c.scene);
        module::PluginNode& node = Prepare(c.scene);
        ShaderState state = ReadShaderState(node.instance());
        ASSERT_NE(state.ready_context, nullptr);
        EXPECT_EQ(state.ready_context->raybits, c.raybits);
        // A main-render context without the bit: the captured context decides.
        HVolumeData own(host().handles(), nullptr, 0, 0);
        auto ray = RayOf(node, SampleAt(0.3, 0.6, 0, &own));
        ASSERT_TRUE(ray);
        EXPECT_EQ(ray->kind, c.kind);
        EXPECT_EQ(ray->raybits, c.raybits);
        EXPECT_EQ(ray->depth, 0);
    }
}

// Four captured contexts with cpu 0 to 3 share one render, and the first is the ready context. A
// sample without a context uses context 0. A caller's thread number t picks context t % 4: thread
// 4 picks 0, 5 picks 1, 7 picks 3 and 10 picks 2. The overlap count stays zero.
TEST_F(SampleEvaluation, ThreadNumberModuloContextCountChoosesTheContext) {
    module::PluginNode& node = Prepare("four_threads.scene.json");
    ShaderState state = ReadShaderState(node.instance());
    ASSERT_EQ(state.contexts.size(), 4u);
    EXPECT_EQ(state.ready_context, state.contexts[0]);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.contexts[size_t(i)]->cpu, i);
        EXPECT_EQ(state.contexts[size_t(i)]->render, state.contexts[0]->render);
    }
    const uint64_t referenced = state.contexts[0]->render->id;

    auto without_context = RayOf(node, SampleAt(0.5, 0.5));
    ASSERT_TRUE(without_context);
    EXPECT_EQ(without_context->cpu, 0);
    EXPECT_EQ(without_context->render_id, referenced);

    struct Case {
        int32_t thread;
        int32_t context;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 0}, Case{5, 1}, Case{7, 3}, Case{10, 2}}) {
        HVolumeData own(host().handles(), nullptr, c.thread, 0);
        auto ray = RayOf(node, SampleAt(0.5, 0.5, 0, &own));
        ASSERT_TRUE(ray) << "thread " << c.thread;
        EXPECT_EQ(ray->cpu, c.context) << "thread " << c.thread;
        EXPECT_EQ(ray->render_id, referenced) << "thread " << c.thread;
    }
    EXPECT_EQ(host().stats().Overlaps(), 0u);
}

// Four threads of 300 samples each give 1200 direct traces, all through the single context. Thread
// 1 maps there too, since 1 % 1 is 0. No wrong colour may appear, and zero overlaps shows the
// traces took turns.
TEST_F(SampleEvaluation, ThreadsSharingAContextTakeTurns) {
    // One captured context: samples without a context, and threads 0 and 1, all trace
    // through it at once.
    module::PluginNode& node = Prepare("plain_camera.scene.json");
    ASSERT_EQ(ReadShaderState(node.instance()).contexts.size(), 1u);
    ResetRenderCounters(host());
    HVolumeData zero(host().handles(), nullptr, 0, 0), one(host().handles(), nullptr, 1, 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (HVolumeData* vd : {static_cast<HVolumeData*>(nullptr), static_cast<HVolumeData*>(nullptr), &zero, &one}) {
        threads.emplace_back([&node, &wrong, vd] {
            for (int i = 0; i < 300; ++i)
                if (!SameVector(node.Output(SampleAt(0.5, 0.5, 0, vd)), {2.5, 0.5, 0.25})) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(host().stats().Traces(TraceKind::ColorDirect), 1200u);
    EXPECT_EQ(host().stats().Overlaps(), 0u);
}

// Registering the refusing shader lets that scene load and then fail its render before capture,
// which gives black. A missing, unreadable or absent scene file loads no document and leaves the
// state idle with no thread. A scene without any camera loads, yet answers white.
TEST_F(SampleEvaluation, WhiteWithoutSceneOrCameraBlackWithoutCapture) {
    RegisterRefusingShader(host());
    struct Case {
        const char* name;
        std::string scene;  // a full path, or empty for no SCENE_FILE
        Vec3 colour;
        bool loads;
    };
    const Case cases[] = {
        {"no scene file", "", kWhite, false},
        {"missing scene file", Plugin2Fixture("no_such.scene.json"), kWhite, false},
        {"malformed scene file", Plugin2Fixture("malformed.scene.json"), kWhite, false},
        {"neither scene nor editor camera", Plugin2Fixture("no_camera.scene.json"), kWhite, true},
        {"referenced render fails before its capture", Plugin2Fixture("refusing_shader.scene.json"), kBlack, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderCounters(host());
        // The node gets either a full path or an empty one, so the missing and empty cases reach
        // the module as they are.
        auto node = VornShaderNode(session_, c.scene);
        ASSERT_TRUE(node);
        // InitRender reports success in every case; the failures show only in the state and the
        // colour.
        EXPECT_EQ(node->InitRender(RenderStructAt({0, 1})), module::kInitRenderOk);
        ShaderState state = ReadShaderState(node->instance());
        EXPECT_EQ(state.ref_doc != nullptr, c.loads);
        if (!c.loads) {
            EXPECT_TRUE(state.Idle());
            EXPECT_EQ(host().threads().Count(kVornThreadName), 0u);
        }
        HVolumeData own(host().handles(), nullptr, 2, 0);
        // The answer is the same without a context as with thread 2's.
        for (HVolumeData* vd : {static_cast<HVolumeData*>(nullptr), &own}) {
            EXPECT_TRUE(SameVector(node->Output(SampleAt(0.4, 0.7, 0, vd)), c.colour))
                << (vd ? "thread 2" : "no context");
        }
        // These colours are returned without tracing any ray.
        EXPECT_TRUE(host().stats().RecentRays().empty());
        node->FreeRender();
        // FreeRender leaves the state idle whether or not a document was loaded.
        EXPECT_TRUE(ReadShaderState(node->instance()).Idle());
    }
}

}  // namespace
}  // namespace rh::test
