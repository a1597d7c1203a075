// Names that are not regular files, wherever renderhost opens one: the scene, a mesh the scene
// names, the output. A named pipe would keep an open waiting and a device would never end;
// each is refused with a message that says what it is, in a child with a time limit.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

// One case: a command aimed at a FIFO, a device or a loop of symbolic links. The name is given
// directly as the scene, reached through a mesh that a scene names, or used as the output. Every
// case must end with exit code 1.
struct NotAFile {
    const char* name;
    std::vector<std::string> args;  // "@OUT/" stands for the scratch folder, "@FIX/" for the fixtures
    std::vector<std::string> expected_in_stderr;
};

void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// The same wording is required for a pipe and for a loop, whether it is the scene, a mesh or the
// output.
const char kPipe[] = "is a named pipe (FIFO), not a regular file";
const char kLoop[] = "is a loop of symbolic links";

const NotAFile kCases[] = {
    {"render a named pipe", {"render", "@OUT/pipe", "-o", "@OUT/x.png"}, {"@OUT/pipe: ", kPipe}},
    {"info on a named pipe", {"info", "@OUT/pipe"}, {"@OUT/pipe: ", kPipe}},
    {"render a device", {"render", "/dev/zero", "-o", "@OUT/x.png"}, {"/dev/zero: is a device"}},
    {"info on a device", {"info", "/dev/zero"}, {"/dev/zero: is a device"}},
    {"render a link loop", {"render", "@OUT/loop", "-o", "@OUT/x.png"}, {"@OUT/loop: ", kLoop}},
    {"info on a link loop", {"info", "@OUT/loop"}, {"@OUT/loop: ", kLoop}},
    {"a mesh that is a named pipe",
     {"render", "@OUT/pipe_mesh.scene.json", "-o", "@OUT/x.png"},
     {"pipe_mesh.scene.json", "/objects/1/file", "pipe.obj", kPipe}},
    {"a mesh that is a link loop",
     {"render", "@OUT/loop_mesh.scene.json", "-o", "@OUT/x.png"},
     {"loop_mesh.scene.json", "/objects/1/file", "loop.obj", kLoop}},
    {"output to a named pipe",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/pipe.png"},
     {"cannot write @OUT/pipe.png: ", kPipe}},
    {"output to a link loop",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/loop.png"},
     {"cannot write @OUT/loop.png: ", kLoop}},
    {"output to a device",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/null.png"},
     {"cannot write @OUT/null.png: is a device"}},
};

class NotAFileTest : public RenderhostTest, public testing::WithParamInterface<NotAFile> {
protected:
    void SetUp() override {
        RenderhostTest::SetUp();
        // When the base SetUp skipped the test, no fixtures are made.
        if (IsSkipped()) return;
        // ASSERT_EQ stops SetUp if a pipe cannot be created, so no case runs against a missing
        // name.
        ASSERT_EQ(mkfifo(scratch.File("pipe").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(scratch.File("pipe.obj").c_str(), 0600), 0);
        // Each link's target is its own name, relative and so resolved in its own folder, which
        // makes resolving it loop forever.
        std::filesystem::create_symlink("loop", scratch.File("loop"));
        std::filesystem::create_symlink("loop.obj", scratch.File("loop.obj"));
        // Outputs are told their format by their extension.
        ASSERT_EQ(mkfifo(scratch.File("pipe.png").c_str(), 0600), 0);
        std::filesystem::create_symlink("loop.png", scratch.File("loop.png"));
        // An absolute link, so the device is reached through a name that carries an output
        // extension.
        std::filesystem::create_symlink("/dev/null", scratch.File("null.png"));
        // Writes pipe_mesh.scene.json and loop_mesh.scene.json, each holding a camera and a mesh
        // whose file is pipe.obj or loop.obj. The mesh is object 1, which is why the expected
        // message names /objects/1/file.
        for (const char* mesh : {"pipe", "loop"}) {
            std::ofstream(scratch.File(std::string(mesh) + "_mesh.scene.json"))
                << R"({"objects": [{"kind": "camera", "name": "Cam"},
                                   {"kind": "mesh", "name": "M", "file": ")"
                << mesh << R"(.obj"}], "view": {"scene_camera": "Cam"}})";
        }
    }

    // Replaces every @FIX and then every @OUT, searching again from the start after each
    // replacement.
    std::string Expand(std::string text) const {
        for (auto [tag, value] : {std::pair<std::string, std::string>{"@FIX", std::string(VORN_FIXTURES_DIR) + "/e2e"},
                                  {"@OUT", scratch.path()}})
            for (size_t at; (at = text.find(tag)) != std::string::npos;) text.replace(at, tag.size(), value);
        return text;
    }
};

TEST_P(NotAFileTest, IsRefusedWithoutWaiting) {
    const NotAFile& c = GetParam();
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(Expand(a));
    ProcessResult run = RunRenderhost(args);
    // Exited being true shows that renderhost neither blocked opening the pipe nor kept reading
    // the device.
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, 1) << run.Describe();
    for (const auto& text : c.expected_in_stderr)
        EXPECT_NE(run.err.find(Expand(text)), std::string::npos) << "stderr does not say " << Expand(text) << "\n"
                                                                 << run.Describe();
    // Not even an output aimed at a pipe or a device may be reported as written.
    EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.Describe();
}

// Test names come from the case names with every character other than a letter or digit made '_',
// so "render a named pipe" becomes render_a_named_pipe.
INSTANTIATE_TEST_SUITE_P(Renderhost, NotAFileTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace rh::e2e
