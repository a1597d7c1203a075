// renderhost info and render on glTF files: the fixture scene as .gltf and .glb, and a
// malformed file refused in one line.
#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

std::string GltfFixture(const std::string& name) { return std::string(VORN_FIXTURES_DIR) + "/gltf/" + name; }

using GltfCommands = RenderhostTest;

TEST_F(GltfCommands, InfoPrintsTheDocumentOfEachForm) {
    for (const char* name : {"animated.gltf", "animated.glb"}) {
        SCOPED_TRACE(name);
        ProcessResult run = RunRenderhost({"info", GltfFixture(name)});
        ASSERT_TRUE(run.Exited()) << run.Describe();
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        const char* expected[] = {
            "objects: 6",
            R"(camera "Camera" translation (0, 1, -6))",
            R"(mesh "Box" (in "Spinner"))",
            "animation rotation: 3 keys, linear, 0 s to 1 s",
            "animation translation: 3 keys, step",
            "animation scale: 3 keys, cubic spline",
            "color: (1, 1, 1) x texture \"images/0\" 4 x 4, wrap u clamp, v clamp",
            R"(renders through: "Camera")",
        };
        for (const char* text : expected)
            EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.Describe();
    }
}

TEST_F(GltfCommands, RenderWritesFramesOfTheAnimation) {
    for (const char* name : {"animated.gltf", "animated.glb"}) {
        SCOPED_TRACE(name);
        const std::string out = scratch.File(std::string(name) + ".png");
        ProcessResult run = RunRenderhost(
            {"render", GltfFixture(name), "-o", out, "--width", "24", "--height", "24", "--frames", "0:1"});
        ASSERT_TRUE(run.Exited()) << run.Describe();
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        const std::string stem = out.substr(0, out.size() - 4);
        for (const char* frame : {"_0000.png", "_0001.png"}) {
            auto picture = ReadPng(stem + frame);
            ASSERT_TRUE(picture) << stem + frame << "\n" << run.Describe();
            EXPECT_EQ(picture->width, 24);
        }
    }
}

TEST_F(GltfCommands, AMalformedFileIsRefusedInOneLine) {
    const std::string file = GltfFixture("broken_infinite.gltf");
    for (const char* command : {"info", "render"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, file};
        if (std::string(command) == "render") args.insert(args.end(), {"-o", scratch.File("never.png")});
        ProcessResult run = RunRenderhost(args);
        ASSERT_TRUE(run.Exited()) << run.Describe();
        EXPECT_NE(run.exit_code, 0);
        EXPECT_NE(run.err.find(file + ": /accessors/0: element 0 is not a finite number\n"), std::string::npos)
            << run.Describe();
    }
}

}  // namespace
}  // namespace rh::e2e
