// Bad input on the command line and in scene files: renderhost says what is wrong, naming the
// file or option, and ends with a non-zero code; it never crashes, hangs or writes a picture.
#include <filesystem>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

// In args and expected texts, "@FIX/" stands for the e2e fixtures and "@OUT/" for the scratch dir.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected_in_stderr;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const BadInput kCases[] = {
    {"missing scene",
     {"render", "@OUT/absent.scene.json", "-o", "@OUT/x.png"},
     {"@OUT/absent.scene.json", "does not exist"}},
    {"scene is a folder", {"info", "@OUT"}, {"@OUT", "folder"}},
    {"malformed JSON",
     {"render", "@FIX/truncated.scene.json", "-o", "@OUT/x.png"},
     {"truncated.scene.json", "line 3", "malformed JSON"}},
    {"value out of range",
     {"render", "@FIX/negative_radius.scene.json", "-o", "@OUT/x.png"},
     {"negative_radius.scene.json", "/objects/1/radius"}},
    {"unknown shader",
     {"render", "@FIX/unknown_shader.scene.json", "-o", "@OUT/x.png"},
     {"/materials/0/luminance/shader/plugin", "No Such Shader"}},
    {"info on malformed JSON", {"info", "@FIX/truncated.scene.json"}, {"truncated.scene.json", "malformed JSON"}},
    {"frames backwards",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "5:2"},
     {"--frames", "5:2"}},
    {"frames without colon", {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "3"}, {"--frames"}},
    {"frames not numbers",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "a:b"},
     {"--frames", "a:b"}},
    {"frames overflow",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "99999999999999999999:1"},
     {"--frames"}},
    {"frame and frames",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frame", "1", "--frames", "0:2"},
     {"--frame", "--frames"}},
    {"width zero", {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--width", "0"}, {"--width"}},
    {"no output", {"render", "@FIX/split.scene.json"}, {"--output"}},
    {"output folder missing",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/no/such/dir/x.png"},
     {"cannot write", "@OUT/no/such/dir/x.png"}},
    {"output is a folder", {"render", "@FIX/split.scene.json", "-o", "@OUT"}, {"cannot write", "@OUT"}},
    {"unknown intersector",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--intersector", "octree"},
     {"octree"}},
    {"plug-in folder without modules", {"list", "--plugins", "@OUT"}, {"@OUT"}},
};

class BadInputTest : public RenderhostTest, public testing::WithParamInterface<BadInput> {
protected:
    std::string Expand(std::string text) const {
        for (auto [tag, value] : {std::pair<std::string, std::string>{"@FIX", std::string(VORN_FIXTURES_DIR) + "/e2e"},
                                  {"@OUT", scratch.path()}})
            for (size_t at; (at = text.find(tag)) != std::string::npos;) text.replace(at, tag.size(), value);
        return text;
    }
};

TEST_P(BadInputTest, SaysWhatIsWrongAndFails) {
    const BadInput& input = GetParam();
    std::vector<std::string> args;
    for (const auto& a : input.args) args.push_back(Expand(a));
    ProcessResult run = RunRenderhost(args);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_NE(run.exit_code, 0) << run.Describe();
    for (const auto& text : input.expected_in_stderr)
        EXPECT_NE(run.err.find(Expand(text)), std::string::npos) << "stderr does not name " << Expand(text) << "\n"
                                                                 << run.Describe();
    EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.Describe();
    EXPECT_FALSE(std::filesystem::exists(scratch.File("x.png")));
}

INSTANTIATE_TEST_SUITE_P(Renderhost, BadInputTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace rh::e2e
