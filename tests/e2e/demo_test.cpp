// The README's demo, small: the room renders through the module and its screen shows the live
// stage scene. The screen's SCENE_FILE is relative to the working directory, so the same
// command from elsewhere finds no stage and the shader paints the screen white.
#include <filesystem>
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

class Demo : public RenderhostTest {
protected:
    ProcessResult RenderRoom(const std::string& workdir, const std::string& out) {
        return RunRenderhost({"render", Example("room.scene.json"), "-o", out, "--width", "64", "--height", "36",
                              "--samples", "1", "--stats"},
                             workdir);
    }
};

TEST_F(Demo, ScreenShowsTheStageWhenRunFromTheRepositoryRoot) {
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
    std::set<std::tuple<int, int, int>> colours;
    for (int y = kScreen.y0; y <= kScreen.y1; ++y)
        for (int x = kScreen.x0; x <= kScreen.x1; ++x) {
            Rgb c = picture->At(x, y);
            EXPECT_NE(c, kWhite) << "no stage at " << x << ", " << y;
            EXPECT_NE(c, kBlack) << "no capture at " << x << ", " << y;
            colours.insert({c.r, c.g, c.b});
        }
    EXPECT_GE(colours.size(), 10u) << "the screen holds a picture, not a flat colour";
}

TEST_F(Demo, ScreenIsWhiteWhenTheStageIsNotFoundFromTheWorkingDirectory) {
    std::string out = scratch.File("elsewhere.png");
    ProcessResult run = RenderRoom(scratch.path(), out);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << "a missing referenced scene is not an error of the main render\n" << run.Describe();

    auto picture = ReadPng(out);
    ASSERT_TRUE(picture) << run.Describe();
    for (int y = kScreen.y0; y <= kScreen.y1; ++y)
        for (int x = kScreen.x0; x <= kScreen.x1; ++x) EXPECT_EQ(picture->At(x, y), kWhite) << x << ", " << y;
}

// Every example scene stays loadable and renderable as the scene format grows.
TEST_F(Demo, EveryExampleRendersSmall) {
    int scenes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VORN_EXAMPLES_DIR)) {
        std::string name = entry.path().filename().string();
        if (name.size() < 11 || name.compare(name.size() - 11, 11, ".scene.json") != 0) continue;
        ++scenes;
        std::string out = scratch.File(name + ".png");
        ProcessResult run = RunRenderhost({"render", "examples/" + name, "-o", out, "--width", "32", "--height", "18",
                                           "--samples", "1", "--frame", "0"},
                                          SourceRoot());
        ASSERT_TRUE(run.Exited()) << name << ": " << run.Describe();
        EXPECT_EQ(run.exit_code, 0) << name << ": " << run.Describe();
        EXPECT_TRUE(ReadPng(out)) << name;
    }
    EXPECT_GE(scenes, 2);
}

}  // namespace
}  // namespace rh::e2e
