// Tracing through the contexts of a render held open at its inner phase, from other threads,
// as a shader of another render does; and the one-thread-per-context count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "host/render_fixture.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::test {
namespace {

// A render on its own thread, held inside its inner phase's opening until Release().
class HeldRender {
public:
    // Builds an 8 by 8 document with a sphere of radius 0.25 at (0,0,1), in a material made with
    // (1,0,0), the colour the trace test expects from a hit. Misses return the (0,0.5,0) given to
    // MakeDocument. The video post node makes the execute hook run.
    HeldRender(Host& host, bool gi) : bitmap_(host.handles()) {
        doc_ = MakeDocument(host.handles(), 8, 8, {0, 0, -1}, {0, 0.5, 0});
        // Two threads give the render two contexts, cpu 0 and cpu 1, which the tests below fetch.
        doc_->render_data->data.data.SetLong(scene::kSettingThreads, 2);
        doc_->render_data->data.data.SetBool(scene::kSettingGlobalIllumination, gi);
        doc_->render_data->videoposts.push_back(module::PluginNode::Create(host.handles(), Plugins().videopost));
        auto& ball = AddObject(*doc_, scene::kSphere, {0, 0, 1});
        ball.data.data.SetReal(scene::kSphereRadius, 0.25);
        ball.material = &AddMaterial(*doc_, {0, 0, 0}, {1, 0, 0});
        // When the inner phase opens, the hook publishes the render and holds the render thread
        // there until Release, for at most 3000 × 10 ms (30 s). Every other phase passes straight
        // through.
        Hooks().execute = [this](module::VideoPostStruct& vps) {
            if (vps.vp == render::kPhaseInner && vps.open) {
                render_ = vps.render;
                // Bounded: a test that forgets to release fails instead of hanging.
                for (int i = 0; i < 3000 && !released_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return render::kResultOk;
        };
        thread_ = std::thread([this, &host] {
            render::RenderRequest request = render::InPlace(*doc_, bitmap_);
            request.intersector = render::IntersectorKind::Bvh;
            result_ = host.Render(request);
        });
        // Waits up to 30 s for the hook to publish the render. If it never does, render() stays
        // null and the tests' ASSERT_NE stops them.
        for (int i = 0; i < 3000 && !render_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Releases and joins first, so the hook is cleared only after the render thread has stopped
    // using it.
    ~HeldRender() {
        Release();
        Hooks().execute = nullptr;
    }
    void Release() {
        released_ = true;
        if (thread_.joinable()) thread_.join();
    }
    HRender* render() const { return render_; }
    int32_t result() const { return result_; }

private:
    std::unique_ptr<scene::Document> doc_;
    HBitmap bitmap_;
    // These are atomic because the render thread writes them while the test thread reads them;
    // result_ stays -1 until Render returns.
    std::atomic<HRender*> render_{nullptr};
    std::atomic<bool> released_{false};
    std::atomic<int32_t> result_{-1};
    std::thread thread_;
};

// Builds a ray from origin along dir, unnormalised as given. The same pair is copied into the
// three pp and vv entries, with an index of refraction of 1 and full transport.
HRay MakeRay(HVector origin, HVector dir) {
    HRay r{};
    r.p = origin;
    r.v = dir;
    r.ior = 1.0;
    for (int i = 0; i < 3; ++i) r.pp[i] = origin, r.vv[i] = dir;
    r.transport = {1, 1, 1};
    return r;
}

TEST(RenderContexts, TraceThroughAHeldRenderFromAnotherThread) {
    Host host;
    host.stats().RecordRecentRays(true);  // read below
    const HRenderTable* table = table::RenderTable();
    HeldRender held(host, false);
    ASSERT_NE(held.render(), nullptr);
    // The context of cpu 1. With global illumination off, its ray bits lack kRayBitGi.
    HVolumeData* vd = table->get_initial_volume_data(held.render(), 1);
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(table->get_raybits(vd) & render::kRayBitGi, 0);

    struct Case {
        const char* name;
        HVector dir;
        bool direct;
        HVector colour;
        double dist;  // in units of the direction's length; 0: no hit
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From (0,0,-1) along z, the sphere of radius 0.25 at z=1 is met at z=0.75, 1.75 away. With
    // direction length 2, the same point is 0.875 direction lengths away. The (0,1,1) ray is
    // already at y=2 by the time it reaches z=1, so it misses.
    const Case cases[] = {
        {"hit", {0, 0, 1}, false, {1, 0, 0}, 1.75},
        {"unnormalised direction", {0, 0, 2}, true, {1, 0, 0}, 0.875},
        {"miss sees the background", {0, 1, 1}, false, {0, 0.5, 0}, 0.0},
        {"NaN direction sees the background", {nan, 0, 1}, true, {0, 0.5, 0}, 0.0},
        {"zero direction sees the background", {0, 0, 0}, false, {0, 0.5, 0}, 0.0},
    };
    for (const Case& c : cases) {
        HRay ray = MakeRay({0, 0, -1}, c.dir);
        HRayHitID last{};
        HSurfaceIntersection si{};
        // Starts at 9 so that a trace which wrote no colour would fail the checks.
        HVector out{9, 9, 9};
        if (c.direct)
            table->trace_color_direct(vd, &ray, 1e308, 0, 0x123, &last, nullptr, &si, &out);
        else
            table->trace_color(vd, &ray, 1e308, &last, &si, &out);
        EXPECT_EQ(out.x, c.colour.x) << c.name;
        EXPECT_EQ(out.y, c.colour.y) << c.name;
        EXPECT_EQ(out.z, c.colour.z) << c.name;
        EXPECT_NEAR(si.dist, c.dist, 1e-12) << c.name;
        // An object id is set exactly when the trace hit.
        EXPECT_EQ(si.id.object != 0, c.dist != 0.0) << c.name;
    }
    // The last ray recorded carries the context that traced it and every field given.
    auto rays = host.stats().RecentRays();
    // One record per trace, in order. rays[1] is the unnormalised direct trace, and its record
    // keeps the cpu of its context, the 0x123 ray bits, the z of 2 and the maxdist passed.
    ASSERT_EQ(rays.size(), std::size(cases));
    EXPECT_EQ(rays[1].kind, render::TraceKind::ColorDirect);
    EXPECT_EQ(rays[1].render_id, held.render()->id);
    EXPECT_EQ(rays[1].cpu, 1);
    EXPECT_EQ(rays[1].raybits, 0x123);
    EXPECT_EQ(rays[1].ray.v.z, 2.0);
    EXPECT_EQ(rays[1].maxdist, 1e308);
    // Three of the five cases went through trace_color; the other two went through
    // trace_color_direct.
    EXPECT_EQ(host.stats().Traces(render::TraceKind::Color), 3u);
    EXPECT_EQ(host.stats().Overlaps(), 0u);
    held.Release();
    EXPECT_EQ(held.result(), render::kResultOk);
}

// A render pays for the record of its rays only when someone asked for it: off by default, on
// for the live contexts of a held render as soon as it is switched on, kept by Reset, and
// the counters count either way.
TEST(RenderContexts, RecentRaysAreKeptOnlyWhenAsked) {
    Host host;
    const HRenderTable* table = table::RenderTable();
    HeldRender held(host, false);
    ASSERT_NE(held.render(), nullptr);
    HVolumeData* vd = table->get_initial_volume_data(held.render(), 0);
    ASSERT_NE(vd, nullptr);
    auto trace = [&](double z) {
        HRay ray = MakeRay({0, 0, -1}, {0, 0, z});
        HVector out;
        table->trace_color_direct(vd, &ray, 1e308, 0, 0, nullptr, nullptr, nullptr, &out);
    };
    // Sequence: z=1, traced with recording off, is counted but not kept. z=2 is kept, then dropped
    // by Reset, which leaves recording on. z=3 and z=4 are kept, and z=5 comes after recording is
    // switched off. Reset also zeroed the counters, so 3, 4 and 5 make the three direct traces.
    EXPECT_FALSE(host.stats().recording_recent_rays());
    trace(1);
    EXPECT_TRUE(host.stats().RecentRays().empty());
    host.stats().RecordRecentRays(true);
    trace(2);
    host.stats().Reset();
    EXPECT_TRUE(host.stats().recording_recent_rays());
    trace(3);
    trace(4);
    host.stats().RecordRecentRays(false);
    trace(5);
    const auto rays = host.stats().RecentRays();
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_EQ(rays[0].ray.v.z, 3.0);
    EXPECT_EQ(rays[1].ray.v.z, 4.0);
    EXPECT_EQ(host.stats().Traces(render::TraceKind::ColorDirect), 3u);
    held.Release();
    EXPECT_EQ(held.result(), render::kResultOk);
    // A finished render leaves what it recorded.
    EXPECT_EQ(host.stats().RecentRays().size(), 2u);
}

TEST(RenderContexts, GlobalIlluminationSetsTheRayBit) {
    Host host;
    HeldRender held(host, true);
    ASSERT_NE(held.render(), nullptr);
    const HRenderTable* table = table::RenderTable();
    // With global illumination on, the ray bits of both contexts carry kRayBitGi.
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_NE(table->get_raybits(table->get_initial_volume_data(held.render(), i)) & render::kRayBitGi, 0) << i;
}

// A nested ContextUse on the thread that holds the context is not an overlap. A use from another
// thread while it is held is an overlap, and counts once. After the outer uses end, another
// thread's use is not an overlap, so the total stays 1.
TEST(RenderContexts, OverlappingUseOfOneContextIsCounted) {
    Host host;
    scene::Document doc(host.handles());
    HRender render(doc, host.stats());
    HVolumeData vd(host.handles(), &render, 0, 0);
    {
        render::ContextUse mine(vd);
        render::ContextUse nested(vd);  // a shader tracing through its own thread's context
        EXPECT_FALSE(nested.overlapped());
        bool other_overlapped = false;
        std::thread other([&] { other_overlapped = render::ContextUse(vd).overlapped(); });
        other.join();
        EXPECT_TRUE(other_overlapped);
    }
    std::thread after([&] { EXPECT_FALSE(render::ContextUse(vd).overlapped()); });
    after.join();
    EXPECT_EQ(host.stats().Overlaps(), 1u);
}

TEST(RenderContexts, BadHandlesAreReportedNotFollowed) {
    Host host;
    const HRenderTable* table = table::RenderTable();
    // A zeroed buffer is passed as a handle. The trace writes black over the (1,1,1) in out
    // instead of following the handle, and the other calls answer 0 or null.
    int garbage[64] = {};
    HVector out{1, 1, 1};
    HRay ray = MakeRay({0, 0, 0}, {0, 0, 1});
    table->trace_color(reinterpret_cast<HVolumeData*>(garbage), &ray, 1.0, nullptr, nullptr, &out);
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(table->get_current_cpu(nullptr), 0);
    EXPECT_EQ(table->get_initial_volume_data(reinterpret_cast<HRender*>(garbage), 0), nullptr);
}

}  // namespace
}  // namespace rh::test
