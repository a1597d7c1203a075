// Bad input on the command line and in scene files: renderhost says what is wrong, naming the
// file or option, and ends with 2 for a wrong command line, 1 for work that failed; it never
// crashes, hangs or writes a picture.
#include <filesystem>
#include <fstream>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

// In args and expected texts, "@FIX/" stands for the e2e fixtures and "@OUT/" for the scratch dir.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected_in_stderr;
    int exit_code;  // 1: the work failed, 2: the command line is wrong
};

// GoogleTest finds this overload by argument-dependent lookup in the same namespace, so a failing
// case is reported by its name rather than by the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Every output that could land in the scratch folder is named x.png, because the test checks
// afterwards that no scratch x.png exists. The "output folder is a file" case writes beneath a
// fixture file, so its message must name the part of the path that is a file,
// @FIX/split.scene.json.
const BadInput kCases[] = {
    {"missing scene",
     {"render", "@OUT/absent.scene.json", "-o", "@OUT/x.png"},
     {"@OUT/absent.scene.json", "does not exist"},
     1},
    {"scene is a folder", {"info", "@OUT"}, {"@OUT", "folder"}, 1},
    {"malformed JSON",
     {"render", "@FIX/truncated.scene.json", "-o", "@OUT/x.png"},
     {"truncated.scene.json", "line 3", "malformed JSON"},
     1},
    {"value out of range",
     {"render", "@FIX/negative_radius.scene.json", "-o", "@OUT/x.png"},
     {"negative_radius.scene.json", "/objects/1/radius"},
     1},
    {"unknown shader",
     {"render", "@FIX/unknown_shader.scene.json", "-o", "@OUT/x.png"},
     {"/materials/0/luminance/shader/plugin", "No Such Shader"},
     1},
    {"info on malformed JSON", {"info", "@FIX/truncated.scene.json"}, {"truncated.scene.json", "malformed JSON"}, 1},
    {"frames backwards",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "5:2"},
     {"--frames", "5:2"},
     2},
    {"frames without colon", {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "3"}, {"--frames"}, 2},
    {"frames not numbers",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "a:b"},
     {"--frames", "a:b"},
     2},
    {"frames overflow",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frames", "99999999999999999999:1"},
     {"--frames"},
     2},
    {"frame and frames",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--frame", "1", "--frames", "0:2"},
     {"--frame", "--frames"},
     2},
    {"width zero", {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--width", "0"}, {"--width"}, 2},
    {"no output", {"render", "@FIX/split.scene.json"}, {"--output"}, 2},
    {"output folder is a file",
     {"render", "@FIX/split.scene.json", "-o", "@FIX/split.scene.json/dir/x.png"},
     {"cannot write @FIX/split.scene.json/dir/x.png: @FIX/split.scene.json is no folder"},
     1},
    {"output is a folder without an extension",
     {"render", "@FIX/split.scene.json", "-o", "@OUT"},
     {"-o @OUT: the name has no extension (formats: png"},
     2},
    {"unknown intersector",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--intersector", "octree"},
     {"octree"},
     2},
    {"plug-in folder without modules", {"list", "--plugins", "@OUT"}, {"@OUT"}, 1},
    {"no subcommand", {}, {"a subcommand is required", "render"}, 2},
    {"unknown subcommand", {"bogus"}, {"unknown subcommand 'bogus'", "render"}, 2},
    {"unknown option before the subcommand", {"--bogus", "render"}, {"unknown option '--bogus'"}, 2},
    {"unknown option of render", {"render", "@FIX/split.scene.json", "-o", "@OUT/x.png", "--bogus"}, {"--bogus"}, 2},
    {"unknown option of info", {"info", "@FIX/split.scene.json", "--bogus"}, {"--bogus"}, 2},
    {"missing scene for info", {"info", "@OUT/absent.scene.json"}, {"@OUT/absent.scene.json", "does not exist"}, 1},
};

// Each parameter is one BadInput; RenderhostTest supplies scratch, the fixtures and RunRenderhost.
class BadInputTest : public RenderhostTest, public testing::WithParamInterface<BadInput> {
protected:
    // Replaces every occurrence of @FIX and then every occurrence of @OUT, searching again from
    // the start after each replacement; for example "@OUT/x.png" becomes the scratch path followed
    // by "/x.png".
    std::string Expand(std::string text) const {
        // The pairs are built as std::string so that tag.size() counts the tag's characters; the
        // fixture root is VORN_FIXTURES_DIR with "/e2e" appended.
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
    // A run that did not exit on its own, through a signal or a kill at its time limit, stops the
    // case here, before the exit code is compared.
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, input.exit_code) << run.Describe();
    // Each expected text is looked for on its own, so a message may spread them over several
    // lines; they are substrings, so "--frames" also matches inside a longer message.
    for (const auto& text : input.expected_in_stderr)
        EXPECT_NE(run.err.find(Expand(text)), std::string::npos) << "stderr does not name " << Expand(text) << "\n"
                                                                 << run.Describe();
    // Bad input must fail before any output is produced: nothing on stdout may announce a write,
    // and no x.png may exist in the scratch folder, even when the arguments name it.
    EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.Describe();
    EXPECT_FALSE(std::filesystem::exists(scratch.File("x.png")));
}

// Test names are built from the case names with every character other than a letter or digit
// turned into '_', so "frames backwards" becomes frames_backwards.
INSTANTIATE_TEST_SUITE_P(Renderhost, BadInputTest, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// Values echoed in messages come out on their line, with nothing a terminal would act on and
// cut to a readable length that keeps their end (a path's file name).
using Messages = RenderhostTest;

TEST_F(Messages, EchoedValuesAreEscapedAndCut) {
    // The name holds ESC [2J and BEL. Writing text that is not JSON into the file makes the
    // loader's own error message echo the name.
    const std::string odd_scene = scratch.File("odd\x1b[2J\x07name.scene.json");
    { std::ofstream(odd_scene) << "{ not json"; }
    std::string deep = scratch.path();
    // The components give 2890 characters: ten of 8, ninety of 9 and two hundred of 10. The
    // scratch path and "/far.scene.json" come on top of that. Nothing is created there, so
    // renderhost only reports the path.
    for (int i = 0; i < 300; ++i) deep += "/folder" + std::to_string(i);
    deep += "/far.scene.json";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;  // escaped, in stderr
    };
    // Expected texts are the escaped forms: ESC must appear as the four characters \x1b and a
    // newline inside a value as \n, so the value stays on one line. Long values keep their end:
    // the deep path shows "..." but still its file name and ": ", and the long subcommand is cut
    // between a run of q's and another.
    const Case cases[] = {
        {"an option value",
         {"render", Fixture("split.scene.json"), "-o", scratch.File("x.png"), "--intersector",
          "a\x1b[31mred\x07\nnext"},
         {"'a\\x1b[31mred\\x07\\nnext'"}},
        {"a scene name in the loader's message", {"info", odd_scene}, {"odd\\x1b[2J\\x07name.scene.json", "malformed"}},
        {"a path of 2500 characters", {"render", deep, "-o", scratch.File("x.png")}, {"...", "/far.scene.json: "}},
        {"a subcommand of 5000 characters", {std::string(5000, 'q')}, {"unknown subcommand 'qqq", "qqq...qqq"}},
        {"bytes that are not UTF-8", {"info", scratch.File("\xff\xfe.json")}, {"\\xff\\xfe.json"}},
    };
    for (const Case& c : cases) {
        // All cases run in one test, so the trace labels each failure with the case it came from.
        SCOPED_TRACE(c.name);
        ProcessResult run = RunRenderhost(c.args);
        ASSERT_TRUE(run.Exited()) << run.Describe();
        // Any failing exit is accepted, because these cases mix wrong options (2) with failing
        // work (1).
        EXPECT_NE(run.exit_code, 0) << run.Describe();
        for (const std::string& text : c.expected)
            EXPECT_NE(run.err.find(text), std::string::npos) << "no " << text << "\n" << run.Describe();
        // Every byte must be a newline, printable ASCII, or a byte of 0x80 or above other than
        // 0xff. Tab, ESC, BEL and DEL are refused, so no escaped value can reach a terminal raw.
        for (char ch : run.err) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f && byte != 0xff)) << "byte " << int(byte);
        }
        // A limit of 500 bytes per line bounds both the 5000-character subcommand and the deep
        // path after they are cut.
        for (const std::string& line : Lines(run.err)) EXPECT_LE(line.size(), 500u) << line;
    }
}

}  // namespace
}  // namespace rh::e2e
