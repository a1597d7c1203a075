// Scenes that would start work without end: several portals at every level that all show the
// scene they are in, and global illumination in a scene that shows itself. Each must finish
// quickly, with a bounded number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "reliability/reliability_support.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "support/host_session.h"
#include "support/plugin_scenes.h"

namespace rh::test {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kSize = 32;
constexpr int32_t kThreads = 2;            // of every render, main and referenced
constexpr size_t kMaxLiveReferences = 64;  // the module's limit

// `portals` quads side by side, each with a portal material of its own, all showing the file
// `self` (this scene), seen by a camera that frames them; a light for global illumination.
std::string SelfShowingScene(const std::string& self, int portals, bool gi) {
    std::string materials, quads;
    const double width = 1.0 / portals;
    for (int i = 0; i < portals; ++i) {
        const std::string name = "portal" + std::to_string(i);
        materials += std::string(i ? ", " : "") + R"({"name": ")" + name +
                     R"(", "color": [0.5, 0.5, 0.5], "luminance": {"shader": {"plugin": 1028957, "parameters": )" +
                     R"({"SCENE_FILE": ")" + self + R"("}}}})";
        const double x = -0.5 + width * (i + 0.5);
        quads += R"(, {"kind": "plane", "name": "Q)" + std::to_string(i) + R"(", "position": [)" + std::to_string(x) +
                 R"(, 0, 0], "width": )" + std::to_string(width * 0.9) + R"(, "height": 0.9, "material": ")" + name +
                 R"("})";
    }
    return R"({"fps": 30,
 "render": {"width": )" +
           std::to_string(kSize) + R"(, "height": )" + std::to_string(kSize) + R"(, "threads": )" +
           std::to_string(kThreads) + R"(, "global_illumination": )" + (gi ? "true" : "false") +
           R"(, "background": [0.1, 0.2, 0.3]},
 "materials": [)" +
           materials +
           R"(],
 "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
             {"kind": "point_light", "name": "L", "position": [0.5, 0.5, -1]})" +
           quads + R"(],
 "view": {"scene_camera": "Cam"}})";
}

// The process's threads now, from /proc/self/status.
size_t ThreadsNow() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// The most threads the process had while `work` ran, looked at every 2 ms.
size_t PeakThreads(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::atomic<size_t> peak{ThreadsNow()};
    std::thread watcher([&] {
        while (!done) {
            size_t now = ThreadsNow();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(2ms);
        }
    });
    work();
    done = true;
    watcher.join();
    return peak;
}

struct Outcome {
    int32_t result = -1;
    size_t peak_threads = 0;
    size_t references = 0;  // referenced renders started
    double seconds = 0;
};

Outcome RenderSelfShowing(HostSession& s, const TempDir& dir, int portals, bool gi) {
    const std::string file = dir.path() + "/self_" + std::to_string(portals) + (gi ? "_gi" : "") + ".scene.json";
    dir.Write(file.substr(dir.path().size() + 1), SelfShowingScene(file, portals, gi));
    std::string error;
    auto doc = LoadScene(s.host(), file, &error);
    EXPECT_TRUE(doc) << error;
    Outcome out;
    if (!doc) return out;
    HBitmap picture(s.handles());
    const auto start = std::chrono::steady_clock::now();
    out.peak_threads = PeakThreads([&] { out.result = RenderInPlace(s.host(), *doc, picture); });
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.references = s.host().threads().Count(kVornThreadName);
    std::printf("[ BOUNDED  ] %d portal%s per level%s: %.2f s, %zu referenced renders, peak %zu threads\n", portals,
                portals > 1 ? "s" : "", gi ? ", global illumination" : "", out.seconds, out.references,
                out.peak_threads);
    return out;
}

// Every referenced render holds its thread and its workers; the main render has its workers,
// the test a few more (this one, the watcher, a watchdog, the sanitizers' own).
constexpr size_t kThreadBound = kMaxLiveReferences * (1 + kThreads) + kThreads + 8;

TEST(BoundedWork, PortalsThatAllShowTheirOwnSceneFinishWithBoundedThreads) {
    TempDir dir("reliability_fan_out");
    for (int portals : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(portals) + " portals per level");
        Watchdog dog("a fan-out of portals", 600s);
        HostSession s;
        ASSERT_TRUE(s.loaded()) << s.load_error();
        Outcome out = RenderSelfShowing(s, dir, portals, false);
        EXPECT_EQ(out.result, RENDERRESULT_OK);
        EXPECT_LE(out.references, kMaxLiveReferences);
        EXPECT_GT(out.references, size_t(portals)) << "the portals nest";
        EXPECT_LE(out.peak_threads, kThreadBound);
        EXPECT_EQ(s.host().stats().UnmatchedInitRenders(), 0);
        EXPECT_EQ(s.Violations(), 0u);
        EXPECT_EQ(s.EndAndUnload(), 0u);
    }
}

TEST(BoundedWork, GlobalIlluminationInASceneThatShowsItselfFinishes) {
    TempDir dir("reliability_gi_self");
    Watchdog dog("global illumination that shows itself", 600s);
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    Outcome out = RenderSelfShowing(s, dir, 1, true);
    EXPECT_EQ(out.result, RENDERRESULT_OK);
    EXPECT_EQ(out.references, 8u) << "one referenced render per level of nesting";
    EXPECT_LE(out.peak_threads, 8 * (1 + kThreads) + kThreads + 8);
    // Bounces stop at the maximum depth through every portal: per pixel, each of the eight
    // levels a camera ray passes bounces once (8 rays), and each bounce that meets a portal
    // goes on, unbounced, through the levels below it.
    const uint64_t traces = s.host().stats().Traces(render::TraceKind::Color);
    EXPECT_LE(traces, uint64_t(kSize) * kSize * 8 * (1 + 8 * 8));
    EXPECT_EQ(s.Violations(), 0u);
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
