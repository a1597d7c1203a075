// renderhost info on the demo scene: the screen's shader and its parameters, named by the
// module's description, as stored in the file.
#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

using InfoCommand = RenderhostTest;

TEST_F(InfoCommand, PrintsTheShaderParametersByDescriptionName) {
    ProcessResult run = RunRenderhost({"info", Example("room.scene.json")});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();

    const char* expected[] = {
        R"(luminance: shader "Vorn Shader" (1028957))",
        "SCENE_FILE (1000, Scene file)",
        R"(file "examples/stage.scene.json")",  // as written, not resolved
        "FRAME_WIDTH (1002, Frame width)",
        "FRAME_HEIGHT (1003, Frame height)",
        "FOLLOW_RENDER_TIME (1004, Follow render time) true",
    };
    for (const char* text : expected)
        EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.Describe();
}

}  // namespace
}  // namespace rh::e2e
