// What one render may take: a picture name its folder holds, a frame range the host renders, a
// picture within the bitmap's pixel limit. Past them renderhost says so in one line with the
// limit and ends with 2 for a command line that asks too much, 1 for a scene or a name that
// cannot be rendered; where the fault is known before rendering, nothing is rendered. A scene's
// own range of more than 10 000 frames is rendered only when --frames asks for it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

// A camera over the blue background, with a ball that moves from 0 s to KEY s; RENDER holds
// the case's render settings (its size among them).
std::string SceneText(const std::string& render, const std::string& key = "1") {
    return R"({"fps": 4, "render": {"threads": 2, "background": [0, 0, 1], )" + render + R"(},
 "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
             {"kind": "sphere", "name": "Ball", "radius": 0.1,
              "animation": {"position.x": [[0, 0], [)" +
           key + R"(, 1]]}}],
 "view": {"scene_camera": "Cam"}})";
}

struct Scene {
    const char* file;
    std::string text;
};

const Scene kScenes[] = {
    // Every frame up to the last key, which lies at 3e38 s: about 1.2e39 frames at 4 fps.
    {"far_key.scene.json", SceneText(R"("width": 16, "height": 8, "frame_sequence": 2)", "3e38")},
    {"range_10001.scene.json",
     SceneText(R"("width": 16, "height": 8, "frame_sequence": 0, "frame_from": 0, "frame_to": {"frame": 10000})")},
    {"range_10000.scene.json",
     SceneText(R"("width": 16, "height": 8, "frame_sequence": 0, "frame_from": 0, "frame_to": {"frame": 9999})")},
    {"huge_picture.scene.json", SceneText(R"("width": 16384, "height": 16384)")},
    {"wide.scene.json", SceneText(R"("width": 16384, "height": 8)")},
};

struct Limit {
    std::string name;
    std::vector<std::string> args;  // after "render"; "@IN/" stands for the scenes, "@OUT/" for the pictures
    int exit_code;
    std::vector<std::string> expected;  // in stderr's one line
    std::vector<std::string> written;   // pictures in @OUT, in order
    std::string folder_in_the_way;      // made in @OUT before the run
    int camera_rays;                    // 128 a frame; -1: refused before rendering
};

class RenderLimits : public RenderhostTest {
protected:
    void SetUp() override {
        RenderhostTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(std::filesystem::create_directory(In()) && std::filesystem::create_directory(Out()));
        for (const Scene& scene : kScenes) std::ofstream(In() + "/" + scene.file) << scene.text;
    }

    std::string In() const { return scratch.File("in"); }
    std::string Out() const { return scratch.File("out"); }

    std::string Expand(std::string text) const {
        for (auto [tag, value] : {std::pair<std::string, std::string>{"@IN", In()}, {"@OUT", Out()}})
            for (size_t at; (at = text.find(tag)) != std::string::npos;) text.replace(at, tag.size(), value);
        return text;
    }

    // What is in @OUT, by name.
    std::vector<std::string> OutFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Out()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RenderLimits, EachIsRefusedInOneLineWithItsLimitAndCode) {
    const long most = pathconf(Out().c_str(), _PC_NAME_MAX);
    ASSERT_GT(most, 16);
    const std::string limit = "; the most is " + std::to_string(most) + ")";
    // A file name of `bytes` bytes ending in `end`.
    auto name = [](long bytes, const std::string& end) { return std::string(size_t(bytes) - end.size(), 'n') + end; };
    const std::string split = Fixture("split.scene.json");
    const std::string longest = name(most, ".png");
    const std::string frame_name = name(most - 4, ".png");       // _0000 makes it one byte too long
    const std::string last_frame_name = name(most - 5, ".png");  // _9999 fits, _10000 does not
    const std::string pixels = "is too large: at most 67108864 pixels (8192 x 8192)";
    const std::string frames_hint = "more than 10000 are rendered only when --frames asks for them, at most 1000000";

    const Limit cases[] = {
        // The temporary file beside the picture (.NAME.tmp-PID-N-A) holds a name that fits.
        {"a picture name of the most bytes its folder takes",
         {split, "-o", "@OUT/" + longest},
         0,
         {},
         {longest},
         "",
         128},
        {"a picture name one byte longer",
         {split, "-o", "@OUT/" + name(most + 1, ".png")},
         1,
         {"cannot write ", ".png: the file name is too long (" + std::to_string(most + 1) + " bytes" + limit},
         {},
         "",
         -1},
        {"frame names one byte too long",
         {split, "-o", "@OUT/" + frame_name, "--frames", "0:1"},
         1,
         {"_0000.png: the file name is too long (" + std::to_string(most + 1) + " bytes" + limit},
         {},
         "",
         -1},
        {"the last frame's name one byte too long",
         {split, "-o", "@OUT/" + last_frame_name, "--frames", "9999:10000"},
         1,
         {"_10000.png: the file name is too long (" + std::to_string(most + 1) + " bytes" + limit},
         {},
         "",
         -1},
        {"--frames past the most a render takes",
         {split, "-o", "@OUT/x.png", "--frames", "0:9999999999"},
         2,
         {"--frames 0:9999999999 names 10000000000 frames; one render takes at most 1000000"},
         {},
         "",
         -1},
        {"--frames one frame past the most",
         {split, "-o", "@OUT/x.png", "--frames", "-1:999999"},
         2,
         {"names 1000001 frames", "at most 1000000"},
         {},
         "",
         -1},
        {"--frames whose numbers a frame's time cannot tell apart",
         {split, "-o", "@OUT/x.png", "--frames", "100000000000000000:100000000000000002"},
         2,
         {"--frames 100000000000000000:100000000000000002: frame numbers lie between -1000000000000 and "
          "1000000000000"},
         {},
         "",
         -1},
        {"--frame far out",
         {split, "-o", "@OUT/x.png", "--frame", "-1000000000001"},
         2,
         {"--frame -1000000000001"},
         {},
         "",
         -1},
        {"a scene's own range up to a key at 3e38 s",
         {"@IN/far_key.scene.json", "-o", "@OUT/x.png"},
         1,
         {"@IN/far_key.scene.json: its frame range has about 1.2e+39 frames (from frame 0); " + frames_hint},
         {},
         "",
         -1},
        {"a scene's own range of 10001 frames",
         {"@IN/range_10001.scene.json", "-o", "@OUT/x.png"},
         1,
         {"@IN/range_10001.scene.json: its frame range has 10001 frames (frames 0 to 10000); " + frames_hint},
         {},
         "",
         -1},
        // These two start, and stop at a folder where their second picture goes.
        {"a scene's own range of 10000 frames is rendered",
         {"@IN/range_10000.scene.json", "-o", "@OUT/seq.png"},
         1,
         {"cannot write @OUT/seq_0001.png: is a folder"},
         {"seq_0000.png"},
         "seq_0001.png",
         2 * 128},
        {"--frames asks for 10001 frames of the scene with a key at 3e38 s",
         {"@IN/far_key.scene.json", "-o", "@OUT/seq.png", "--frames", "0:10000"},
         1,
         {"cannot write @OUT/seq_0001.png: is a folder"},
         {"seq_0000.png"},
         "seq_0001.png",
         2 * 128},
        {"--width 16384 --height 16384",
         {split, "-o", "@OUT/x.png", "--width", "16384", "--height", "16384"},
         2,
         {"--width 16384 --height 16384: a picture of 268435456 pixels " + pixels},
         {},
         "",
         -1},
        {"--width 8192 --height 8193",
         {split, "-o", "@OUT/x.png", "--width", "8192", "--height", "8193"},
         2,
         {"a picture of 67117056 pixels " + pixels},
         {},
         "",
         -1},
        {"a scene of 16384 x 16384 pixels",
         {"@IN/huge_picture.scene.json", "-o", "@OUT/x.png"},
         1,
         {"@IN/huge_picture.scene.json: a picture of 16384 x 16384 pixels " + pixels},
         {},
         "",
         -1},
        {"a scene 16384 pixels wide with --height 16384",
         {"@IN/wide.scene.json", "-o", "@OUT/x.png", "--height", "16384"},
         1,
         {"@IN/wide.scene.json: a picture of 16384 x 16384 pixels (--height with the scene's width) " + pixels},
         {},
         "",
         -1},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Out());
        std::filesystem::create_directory(Out());
        if (!c.folder_in_the_way.empty()) std::filesystem::create_directory(Out() + "/" + c.folder_in_the_way);
        std::vector<std::string> args{"render", "--stats"};
        for (const std::string& a : c.args) args.push_back(Expand(a));
        ProcessResult run = RunRenderhost(args);

        ASSERT_TRUE(run.Exited()) << run.Describe();
        EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
        const std::vector<std::string> lines = Lines(run.err);
        EXPECT_EQ(lines.size(), c.exit_code == 0 ? 0u : 1u) << run.Describe();
        for (const std::string& text : c.expected)
            EXPECT_NE(run.err.find(Expand(text)), std::string::npos) << "no " << Expand(text) << "\n" << run.Describe();

        size_t wrote = 0;
        for (const std::string& line : Lines(run.out)) wrote += line.rfind("wrote ", 0) == 0;
        EXPECT_EQ(wrote, c.written.size()) << run.Describe();
        std::vector<std::string> expected_files = c.written;
        if (!c.folder_in_the_way.empty()) expected_files.push_back(c.folder_in_the_way);
        std::sort(expected_files.begin(), expected_files.end());
        EXPECT_EQ(OutFiles(), expected_files) << "no other picture, no temporary file left";
        for (const std::string& picture : c.written) EXPECT_TRUE(ReadPng(Out() + "/" + picture)) << picture;
        if (c.camera_rays < 0)
            EXPECT_EQ(run.out.find("traces camera"), std::string::npos) << "nothing rendered\n" << run.Describe();
        else
            EXPECT_NE(run.out.find("traces camera: " + std::to_string(c.camera_rays) + "\n"), std::string::npos)
                << run.Describe();
    }
}

}  // namespace
}  // namespace rh::e2e
