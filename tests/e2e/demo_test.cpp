// The README's demo, small: the room renders through the module and its screens show the live
// stage scene and the glTF orrery. A screen's SCENE_FILE is relative to the working directory,
// so the same command from elsewhere finds neither and the shader paints the screens white.
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Inside the screen's bezel at 64 x 36, frame 12 (the scene's own time).
struct Area {
    int x0, y0, x1, y1;  // inclusive
};
const Area kScreen{22, 12, 41, 22};
const Area kSmallScreen{2, 9, 16, 15};  // the orrery's

struct Screen {
    const char* name;
    Area area;
};
const Screen kScreens[] = {{"stage screen", kScreen}, {"orrery screen", kSmallScreen}};

class Demo : public RenderhostTest {
protected:
    ProcessResult RenderRoom(const std::string& workdir, const std::string& out) {
        return RunRenderhost({"render", Example("room.scene.json"), "-o", out, "--width", "64", "--height", "36",
                              "--samples", "1", "--stats"},
                             workdir);
    }
};

TEST_F(Demo, ScreensShowTheirScenesWhenRunFromTheRepositoryRoot) {
    std::string out = scratch.File("demo.png");
    ProcessResult run = RenderRoom(SourceRoot(), out);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_NE(run.out.find("thread started: VornShader Thread"), std::string::npos) << run.Describe();
    EXPECT_EQ(run.out.find("traces TraceColorDirect: 0\n"), std::string::npos) << "the screen traced nothing\n"
                                                                               << run.Describe();

    auto picture = ReadPng(out);
    ASSERT_TRUE(picture) << run.Describe();
    ASSERT_EQ(picture->width, 64);
    ASSERT_EQ(picture->height, 36);
    for (const Screen& screen : kScreens) {
        const Area& a = screen.area;
        std::set<std::tuple<int, int, int>> colours;
        for (int y = a.y0; y <= a.y1; ++y)
            for (int x = a.x0; x <= a.x1; ++x) {
                Rgb c = picture->At(x, y);
                EXPECT_NE(c, kWhite) << screen.name << ": no scene at " << x << ", " << y;
                EXPECT_NE(c, kBlack) << screen.name << ": no capture at " << x << ", " << y;
                colours.insert({c.r, c.g, c.b});
            }
        EXPECT_GE(colours.size(), 10u) << screen.name << " holds a picture, not a flat colour";
    }
}

TEST_F(Demo, ScreensAreWhiteWhenTheirScenesAreNotFoundFromTheWorkingDirectory) {
    std::string out = scratch.File("elsewhere.png");
    ProcessResult run = RenderRoom(scratch.path(), out);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << "a missing referenced scene is not an error of the main render\n" << run.Describe();

    auto picture = ReadPng(out);
    ASSERT_TRUE(picture) << run.Describe();
    for (const Screen& screen : kScreens)
        for (int y = screen.area.y0; y <= screen.area.y1; ++y)
            for (int x = screen.area.x0; x <= screen.area.x1; ++x)
                EXPECT_EQ(picture->At(x, y), kWhite) << screen.name << ": " << x << ", " << y;
}

// The small screen's frame size is exactly 16:9 (FRAME_HEIGHT 1600/9), so a quad that fills a
// 16:9 view and wears that screen's shader shows, pixel for pixel, what a direct render of the
// glTF file shows; and the orrery moves from frame to frame.
TEST_F(Demo, OrreryThroughTheSmallScreensShaderIsItsDirectRender) {
    const std::string portal = scratch.File("portal.scene.json");
    std::ofstream(portal) << R"({"fps": 30, "render": {"width": 64, "height": 36, "background": [1, 0, 1]},
      "materials": [{"name": "portal", "color": null, "luminance": {"shader": {"plugin": "Vorn Shader",
        "parameters": {"SCENE_FILE": "examples/gltf/orrery.gltf", "FRAME_WIDTH": 100.0,
                       "FRAME_HEIGHT": 177.77777777777777, "FOLLOW_RENDER_TIME": true}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 0.5625, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
    std::vector<Picture> direct;
    for (const char* frame : {"0", "7", "15"}) {
        const std::string through = scratch.File(std::string("portal_") + frame + ".png");
        const std::string own = scratch.File(std::string("direct_") + frame + ".png");
        for (const auto& [scene, out] : {std::pair{portal, through}, std::pair{Example("gltf/orrery.gltf"), own}}) {
            ProcessResult run = RunRenderhost(
                {"render", scene, "-o", out, "--width", "64", "--height", "36", "--samples", "1", "--frame", frame},
                SourceRoot());
            ASSERT_TRUE(run.Exited()) << run.Describe();
            ASSERT_EQ(run.exit_code, 0) << run.Describe();
        }
        auto a = ReadPng(through), b = ReadPng(own);
        ASSERT_TRUE(a && b) << frame;
        ASSERT_EQ(a->pixels.size(), b->pixels.size()) << frame;
        int differ = 0;
        for (size_t i = 0; i < a->pixels.size(); ++i) differ += a->pixels[i] != b->pixels[i];
        EXPECT_EQ(differ, 0) << "frame " << frame << ": pixels that differ";
        direct.push_back(*b);
    }
    for (size_t i = 1; i < direct.size(); ++i) {
        int differ = 0;
        for (size_t p = 0; p < direct[0].pixels.size(); ++p) differ += direct[i].pixels[p] != direct[i - 1].pixels[p];
        EXPECT_GT(differ, 0) << "the orrery does not move between the frames compared";
    }
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Every example scene, JSON or glTF and in any folder of examples/, stays loadable and
// renderable as the scene formats grow.
TEST_F(Demo, EveryExampleRendersSmall) {
    int scenes = 0;
    std::set<std::string> seen;
    const std::filesystem::path root(VORN_EXAMPLES_DIR);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = entry.path().lexically_relative(root).generic_string();
        if (!EndsWith(name, ".scene.json") && !EndsWith(name, ".gltf") && !EndsWith(name, ".glb")) continue;
        ++scenes;
        seen.insert(name);
        std::string out = scratch.File(entry.path().filename().string() + ".png");
        ProcessResult run = RunRenderhost({"render", "examples/" + name, "-o", out, "--width", "32", "--height", "18",
                                           "--samples", "1", "--frame", "0"},
                                          SourceRoot());
        ASSERT_TRUE(run.Exited()) << name << ": " << run.Describe();
        EXPECT_EQ(run.exit_code, 0) << name << ": " << run.Describe();
        EXPECT_TRUE(ReadPng(out)) << name;
    }
    EXPECT_GE(scenes, 2);
    EXPECT_TRUE(seen.count("gltf/orrery.gltf")) << "the glTF scene on the demo's small screen";
}

}  // namespace
}  // namespace rh::e2e
