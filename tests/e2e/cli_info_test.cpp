// renderhost info on the demo scene: the screen's shader and its parameters, named by the
// module's description, as stored in the file.
#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

using InfoCommand = RenderhostTest;

// Runs info through the binary on the demo room scene. A clean exit is required before stdout is
// searched, so a crash fails here instead of as a list of missing lines.
TEST_F(InfoCommand, PrintsTheShaderParametersByDescriptionName) {
    ProcessResult run = RunRenderhost({"info", Example("room.scene.json")});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();

    // Each entry is a substring searched anywhere in stdout, so the order and the text around it
    // are not checked. A parameter appears as its id name, then a number and its description name
    // in parentheses.
    const char* expected[] = {
        R"(luminance: shader "Vorn Shader" (1028957))",
        "SCENE_FILE (1000, Scene file)",
        R"(file "examples/stage.scene.json")",  // as written, not resolved
        "FRAME_WIDTH (1002, Frame width)",
        "FRAME_HEIGHT (1003, Frame height)",
        "FOLLOW_RENDER_TIME (1004, Follow render time) true",
    };
    // EXPECT instead of ASSERT, so one run reports every absent line.
    for (const char* text : expected)
        EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.Describe();
}

TEST_F(InfoCommand, PrintsEachChannelsTextureWithItsSizeAndWrapModes) {
    const std::string fixtures = std::string(VORN_FIXTURES_DIR);
    // The path is built from the compile-time fixtures folder, so the texture paths below are
    // absolute and can be matched exactly.
    ProcessResult run = RunRenderhost({"info", fixtures + "/plugin2/textured_reference.scene.json"});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();

    // Named as resolved against the scene file's folder.
    const std::string textures = fixtures + "/textures/";
    // Each entry ends in a newline, so the size, wrap modes and srgb must close the line and not
    // merely start it.
    const std::string expected[] = {
        "color: (0.9, 0.9, 0.9) x texture \"" + textures + "grid_4x4.png\" 4 x 4, wrap u clamp, v clamp, srgb\n",
        "color: (1, 1, 1) x texture \"" + textures + "blocks_16x16.jpg\" 16 x 16, wrap u repeat, v repeat, srgb\n",
        "color: (1, 0.8, 0.8) x texture \"" + textures + "pattern_rgb.png\" 3 x 2, wrap u repeat, v mirror, srgb\n",
        "luminance: (1, 1, 1) x texture \"" + textures + "grid_4x4.png\" 4 x 4, wrap u repeat, v repeat, srgb\n",
    };
    for (const std::string& text : expected)
        EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.Describe();
}

}  // namespace
}  // namespace rh::e2e
