// Scenes that would start work without end: several portals at every level that all show the
// scene they are in, and global illumination in a scene that shows itself. Each must finish
// quickly, with a bounded number of threads. And the bound must not cost the main render any
// of its own portals: however many it has, each shows its scene.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reliability/reliability_support.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "support/host_session.h"
#include "support/plugin_scenes.h"

namespace rh::test {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kSize = 32;
constexpr int32_t kThreads = 2;              // of every render, main and referenced
constexpr size_t kReferencesPerPortal = 16;  // the module's limit for a main-render portal's tree

// `portals` quads side by side, each with a portal material of its own, all showing the file
// `self` (this scene), seen by a camera that frames them; a light for global illumination.
// Between the quads, at the middle of the view, the background.
std::string SelfShowingScene(const std::string& self, int portals, bool gi, int32_t size = kSize) {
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
           std::to_string(size) + R"(, "height": )" + std::to_string(size) + R"(, "threads": )" +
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

// Renders the scene `file` in place into `picture`, and says what it took under `label`.
Outcome RenderMeasured(HostSession& s, const std::string& file, const std::string& label, HBitmap& picture) {
    std::string error;
    auto doc = LoadScene(s.host(), file, &error);
    EXPECT_TRUE(doc) << error;
    Outcome out;
    if (!doc) return out;
    const auto start = std::chrono::steady_clock::now();
    out.peak_threads = PeakThreads([&] { out.result = RenderInPlace(s.host(), *doc, picture); });
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.references = s.host().threads().Count(kVornThreadName);
    std::printf("[ BOUNDED  ] %s: %.2f s, %zu referenced renders, peak %zu threads\n", label.c_str(), out.seconds,
                out.references, out.peak_threads);
    return out;
}

Outcome RenderSelfShowing(HostSession& s, const TempDir& dir, int portals, bool gi) {
    const std::string file = dir.path() + "/self_" + std::to_string(portals) + (gi ? "_gi" : "") + ".scene.json";
    dir.Write(file.substr(dir.path().size() + 1), SelfShowingScene(file, portals, gi));
    HBitmap picture(s.handles());
    return RenderMeasured(s, file,
                          std::to_string(portals) + " portal" + (portals > 1 ? "s" : "") + " per level" +
                              (gi ? ", global illumination" : ""),
                          picture);
}

// Every referenced render holds its thread and its workers; the main render has its workers,
// the test a few more (this one, the watcher, a watchdog, the sanitizers' own).
constexpr size_t ThreadBound(size_t references) { return references * (1 + kThreads) + kThreads + 8; }

TEST(BoundedWork, PortalsThatAllShowTheirOwnSceneFinishWithBoundedThreads) {
    TempDir dir("reliability_fan_out");
    for (int portals : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(portals) + " portals per level");
        Watchdog dog("a fan-out of portals", 600s);
        HostSession s;
        ASSERT_TRUE(s.loaded()) << s.load_error();
        Outcome out = RenderSelfShowing(s, dir, portals, false);
        EXPECT_EQ(out.result, render::kResultOk);
        EXPECT_LE(out.references, portals * kReferencesPerPortal);
        EXPECT_GT(out.references, size_t(portals)) << "the portals nest";
        EXPECT_LE(out.peak_threads, ThreadBound(portals * kReferencesPerPortal));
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
    EXPECT_EQ(out.result, render::kResultOk);
    EXPECT_EQ(out.references, 8u) << "one referenced render per level of nesting";
    EXPECT_LE(out.peak_threads, ThreadBound(8));
    // Bounces stop at the maximum depth through every portal: per pixel, each of the eight
    // levels a camera ray passes bounces once (8 rays), and each bounce that meets a portal
    // goes on, unbounced, through the levels below it.
    const uint64_t traces = s.host().stats().Traces(render::TraceKind::Color);
    EXPECT_LE(traces, uint64_t(kSize) * kSize * 8 * (1 + 8 * 8));
    EXPECT_EQ(s.Violations(), 0u);
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

// ---- the main render's own portals -------------------------------------------------------

constexpr int32_t kSmall = 16;  // the size of the table's scenes that have no screens to look at

const Vec3 kOrdinary{0.25, 0.5, 0.75};   // OrdinaryScene's background
const Vec3 kSelfShowing{0.1, 0.2, 0.3};  // SelfShowingScene's background
const Vec3 kWhite{1, 1, 1};              // a portal that was not prepared

// Nothing but a camera: every ray through it shows the background.
std::string OrdinaryScene() {
    return R"({"fps": 30, "render": {"width": 16, "height": 16, "threads": 2, "background": [0.25, 0.5, 0.75]},
 "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]}], "view": {"scene_camera": "Cam"}})";
}

std::string Vector3(double x, double y, double z) {
    return "[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]";
}

// An unlit material named `name` whose luminance is a portal onto `file`.
std::string PortalMaterial(const std::string& name, const std::string& file) {
    return R"({"name": ")" + name + R"(", "color": null, "luminance": {"shader": {"plugin": 1028957, "parameters": )" +
           R"({"SCENE_FILE": ")" + file + R"("}}}})";
}

std::string Quad(const std::string& name, const std::string& material, const std::string& position, double side) {
    return R"({"kind": "plane", "name": ")" + name + R"(", "position": )" + position + R"(, "width": )" +
           std::to_string(side) + R"(, "height": )" + std::to_string(side) + R"(, "material": ")" + material + R"("})";
}

// The main render's own portals: screen i shows files[i], in a grid of `cols` square cells a
// row, filled row by row, each cell `cell` pixels wide (odd) and its screen 0.9 of it. The
// picture is exactly the grid, so the pixel at a cell's centre looks at its screen's centre.
struct Screens {
    std::vector<std::string> files;
    int cols = 1;
    int cell = 9;

    int rows() const { return int((files.size() + size_t(cols) - 1) / size_t(cols)); }
    int32_t width() const { return cols * cell; }
    int32_t height() const { return rows() * cell; }
    int32_t CentreX(size_t i) const { return int32_t(i % size_t(cols)) * cell + cell / 2; }
    int32_t CentreY(size_t i) const { return int32_t(i / size_t(cols)) * cell + cell / 2; }

    std::string SceneText() const {
        std::string materials, quads;
        const double side = 1.0 / cols;  // of a cell, in the camera's unit image plane
        const double top = 0.5 * height() / width();
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = "screen" + std::to_string(i);
            materials += std::string(i ? ", " : "") + PortalMaterial(name, files[i]);
            const double x = -0.5 + side * (double(i % size_t(cols)) + 0.5);
            const double y = top - side * (double(i / size_t(cols)) + 0.5);
            quads += ", " + Quad("Q" + std::to_string(i), name, Vector3(x, y, 0), side * 0.9);
        }
        return R"({"fps": 30, "render": {"width": )" + std::to_string(width()) + R"(, "height": )" +
               std::to_string(height()) + R"(, "threads": )" + std::to_string(kThreads) +
               R"(, "background": [0, 0, 0]}, "materials": [)" + materials +
               R"(], "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]})" + quads +
               R"(], "view": {"scene_camera": "Cam"}})";
    }
};

// A scene whose portals first name `failing`, files that do not load, then show `good` on a
// quad that fills the middle of the view. The failing ones sit behind the camera: prepared,
// since an object wears them, but never seen.
std::string FailuresThenOneScene(const std::vector<std::string>& failing, const std::string& good) {
    std::string materials, quads;
    for (size_t i = 0; i < failing.size(); ++i) {
        const std::string name = "failing" + std::to_string(i);
        materials += PortalMaterial(name, failing[i]) + ", ";
        quads += ", " + Quad("F" + std::to_string(i), name, Vector3(0, 0, -5), 0.5);
    }
    materials += PortalMaterial("good", good);
    quads += ", " + Quad("G", "good", Vector3(0, 0, 0), 0.9);
    return R"({"fps": 30, "render": {"width": 16, "height": 16, "threads": 2, "background": [0.9, 0.1, 0.1]},
 "materials": [)" +
           materials + R"(], "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]})" + quads +
           R"(], "view": {"scene_camera": "Cam"}})";
}

struct MainPortalsCase {
    std::string name;
    std::string scene;        // the main scene file
    Screens screens;          // its screens, when it is made of them
    std::vector<Vec3> shows;  // what each screen shows at its centre
    size_t references = 0;    // referenced renders started
};

// Where a screen's centre does not show what it should: "screen i: (r, g, b), not (r, g, b)".
std::vector<std::string> WrongScreens(const MainPortalsCase& c, const HBitmap& picture) {
    std::vector<std::string> wrong;
    for (size_t i = 0; i < c.shows.size(); ++i) {
        int32_t r = -1, g = -1, b = -1;
        picture.GetPixel(c.screens.CentreX(i), c.screens.CentreY(i), r, g, b);
        const Vec3& want = c.shows[i];
        const int32_t wr = render::ToByte(want.x), wg = render::ToByte(want.y), wb = render::ToByte(want.z);
        if (r != wr || g != wg || b != wb)
            wrong.push_back("screen " + std::to_string(i) + ": (" + std::to_string(r) + ", " + std::to_string(g) +
                            ", " + std::to_string(b) + "), not (" + std::to_string(wr) + ", " + std::to_string(wg) +
                            ", " + std::to_string(wb) + ")");
    }
    return wrong;
}

// Every portal of the main render prepares its referenced render, however many there are and
// whatever the others nest; the bound falls on nested preparations alone, and each main-render
// portal's tree has places of its own. All in one session: nothing a render held may be left
// over for the next.
TEST(BoundedWork, EveryPortalOfTheMainRenderShowsItsScene) {
    TempDir dir("reliability_main_portals");
    const std::string ordinary = dir.Write("ordinary.scene.json", OrdinaryScene());
    const std::string malformed = dir.Write("malformed.scene.json", R"({"fps": )");
    const std::string missing = dir.path() + "/missing.scene.json";
    const std::string self_showing = dir.path() + "/self_2.scene.json";
    dir.Write("self_2.scene.json", SelfShowingScene(self_showing, 2, false, kSmall));

    std::vector<MainPortalsCase> cases;
    auto add_screens = [&](const std::string& name, const std::vector<std::string>& files, int cols, int cell,
                           const std::vector<Vec3>& shows, size_t references) {
        MainPortalsCase c{name, "", Screens{files, cols, cell}, shows, references};
        c.scene = dir.Write("main_" + std::to_string(cases.size()) + ".scene.json", c.screens.SceneText());
        cases.push_back(c);
    };
    for (size_t n : {64, 65, 66})
        add_screens(std::to_string(n) + " screens on one ordinary scene", std::vector<std::string>(n, ordinary), 9, 3,
                    std::vector<Vec3>(n, kOrdinary), n);
    // Each screen's tree fills its places: a self-showing scene nests without end.
    add_screens("2 screens on a self-showing scene", {self_showing, self_showing}, 2, 9, {kSelfShowing, kSelfShowing},
                2 * kReferencesPerPortal);
    for (int portals : {3, 4}) {
        const std::string file = dir.path() + "/self_" + std::to_string(portals) + ".scene.json";
        dir.Write("self_" + std::to_string(portals) + ".scene.json", SelfShowingScene(file, portals, false, kSmall));
        cases.push_back({std::to_string(portals) + " portals per level", file, {}, {}, portals * kReferencesPerPortal});
    }
    {
        std::vector<std::string> files;
        for (int i = 0; i < 70; ++i) files.push_back(i % 2 ? malformed : missing);
        files.push_back(ordinary);
        std::vector<Vec3> shows(70, kWhite);
        shows.push_back(kOrdinary);
        add_screens("70 failed loads, then one good", files, 9, 3, shows, 1);
    }
    {
        // Past the places of one portal's tree.
        std::vector<std::string> failing;
        for (size_t i = 0; i < kReferencesPerPortal + 4; ++i) failing.push_back(i % 2 ? malformed : missing);
        const std::string nested = dir.Write("failures_then_one.scene.json", FailuresThenOneScene(failing, ordinary));
        add_screens("a screen whose scene has 20 failed loads, then one good", {nested}, 1, 9, {kOrdinary}, 2);
    }

    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    for (const MainPortalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog dog(c.name, 600s);
        ResetRenderCounters(s.host());
        HBitmap picture(s.handles());
        Outcome out = RenderMeasured(s, c.scene, c.name, picture);
        EXPECT_EQ(out.result, render::kResultOk);
        EXPECT_EQ(out.references, c.references);
        EXPECT_LE(out.peak_threads, ThreadBound(c.references));
        std::vector<std::string> wrong = WrongScreens(c, picture);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " screens wrong, the first " << (wrong.empty() ? "" : wrong[0]);
        EXPECT_EQ(s.host().stats().UnmatchedInitRenders(), 0);
    }
    EXPECT_EQ(s.Violations(), 0u);
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
