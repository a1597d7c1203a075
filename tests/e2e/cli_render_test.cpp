// renderhost render on a tiny scene whose every pixel is known: an unlit red quad over a blue
// background, sliding right with time.
#include <filesystem>
#include <regex>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};

// Columns 2, 8 and 13 of the middle row: the quad covers the left half at 0 s and the right
// half at 0.5 s (frame 2 at 4 fps).
struct Expected {
    int x;
    Rgb at_frame0, at_frame2;
};
// Column 8 is the first column of the right half of the 16-wide picture, so it checks the
// boundary, while column 2 lies well inside the left half and column 13 well inside the right.
const Expected kColumns[] = {{2, kRed, kBlue}, {8, kBlue, kRed}, {13, kBlue, kRed}};

using RenderCommand = RenderhostTest;

TEST_F(RenderCommand, WritesAPictureOfTheSceneSizeWithKnownPixels) {
    std::string out = scratch.File("split.png");
    ProcessResult run = RunRenderhost({"render", Fixture("split.scene.json"), "-o", out});
    // A run that did not exit normally stops the test here, before its exit code is compared.
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    // The path is matched as a substring of stdout, so other text may surround the "wrote"
    // message.
    EXPECT_NE(run.out.find("wrote " + out), std::string::npos) << "says where it wrote\n" << run.Describe();

    auto picture = ReadPng(out);
    ASSERT_TRUE(picture) << out << " is not a PNG";
    // With no size options, the picture takes the scene's own size, 16 x 8, which differs from the
    // 20 x 6 asked for below.
    ASSERT_EQ(picture->width, 16);
    ASSERT_EQ(picture->height, 8);
    // y = 4 is the middle row of the 8-row picture.
    for (const Expected& c : kColumns)
        EXPECT_EQ(picture->At(c.x, 4), c.at_frame0) << "column " << c.x << ": " << ToString(picture->At(c.x, 4));
}

TEST_F(RenderCommand, SizeOptionsOverrideTheScene) {
    std::string out = scratch.File("wide.png");
    ProcessResult run =
        RunRenderhost({"render", Fixture("split.scene.json"), "-o", out, "--width", "20", "--height", "6"});
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    auto picture = ReadPng(out);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 20);
    EXPECT_EQ(picture->height, 6);
}

TEST_F(RenderCommand, AFrameRangeWritesOneNumberedPictureAtEachFramesTime) {
    std::string out = scratch.File("seq.png");
    // "0:2" includes both ends: three pictures, frames 0, 1 and 2.
    ProcessResult run = RunRenderhost({"render", Fixture("split.scene.json"), "-o", out, "--frames", "0:2"});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();

    // Each numbered name is the -o name with an underscore and the frame number, zero-padded to
    // four digits, inserted before the extension.
    for (const char* name : {"seq_0000.png", "seq_0001.png", "seq_0002.png"}) {
        auto picture = ReadPng(scratch.File(name));
        ASSERT_TRUE(picture) << name << " missing\n" << run.Describe();
        EXPECT_EQ(picture->width, 16);
        EXPECT_EQ(picture->height, 8);
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "no unnumbered picture for a range";
    // A fourth file would mean the range's upper end was taken as exclusive of the start rather
    // than inclusive.
    EXPECT_FALSE(std::filesystem::exists(scratch.File("seq_0003.png")));

    auto first = ReadPng(scratch.File("seq_0000.png"));
    auto last = ReadPng(scratch.File("seq_0002.png"));
    ASSERT_TRUE(first && last);
    for (const Expected& c : kColumns) {
        EXPECT_EQ(first->At(c.x, 4), c.at_frame0) << "frame 0, column " << c.x;
        EXPECT_EQ(last->At(c.x, 4), c.at_frame2) << "frame 2, column " << c.x;
    }
}

TEST_F(RenderCommand, OneFrameOfTheRangeByItself) {
    std::string out = scratch.File("one.png");
    // Unlike --frames, a single --frame writes to the -o name unchanged, but it still renders at
    // frame 2's time, so the columns must match at_frame2.
    ProcessResult run = RunRenderhost({"render", Fixture("split.scene.json"), "-o", out, "--frame", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    auto picture = ReadPng(out);
    ASSERT_TRUE(picture) << "--frame writes the name as given\n" << run.Describe();
    for (const Expected& c : kColumns) EXPECT_EQ(picture->At(c.x, 4), c.at_frame2) << "column " << c.x;
}

// Frame sequence 2, all frames: one numbered file per frame, as for a range.
TEST_F(RenderCommand, AllFramesOfTheSceneWriteOneNumberedPictureEach) {
    std::string out = scratch.File("all.png");
    // No frame option is passed, so the fixture itself asks for all frames; five files, 0000 to
    // 0004, means that scene holds five frames.
    ProcessResult run = RunRenderhost({"render", Fixture("split_all_frames.scene.json"), "-o", out});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    for (const char* name : {"all_0000.png", "all_0001.png", "all_0002.png", "all_0003.png", "all_0004.png"})
        EXPECT_TRUE(ReadPng(scratch.File(name))) << name << " missing\n" << run.Describe();
    EXPECT_FALSE(std::filesystem::exists(out)) << "no unnumbered picture for all frames";
    EXPECT_FALSE(std::filesystem::exists(scratch.File("all_0005.png")));
    auto first = ReadPng(scratch.File("all_0000.png"));
    auto third = ReadPng(scratch.File("all_0002.png"));
    ASSERT_TRUE(first && third);
    for (const Expected& c : kColumns) {
        EXPECT_EQ(first->At(c.x, 4), c.at_frame0) << "frame 0, column " << c.x;
        // Matching at_frame2 shows this fixture keeps the same motion and frame rate as
        // split.scene.json.
        EXPECT_EQ(third->At(c.x, 4), c.at_frame2) << "frame 2, column " << c.x;
    }
}

// On a terminal the render draws its progress in place: a bar, the share done, the time left
// and the frame of the range; the pictures' lines on stdout stay clean. Elsewhere, nothing.
TEST_F(RenderCommand, ShowsProgressOnATerminalOnly) {
    ChildSetup terminal;
    // Only stderr is made a terminal; stdout stays a pipe, which is why stdout is checked below to
    // carry no carriage returns.
    terminal.stderr_terminal = true;
    ProcessResult run = RunRenderhost({"render", Fixture("split.scene.json"), "-o", scratch.File("seq.png"), "--frames",
                                       "0:2", "--width", "160", "--height", "80"},
                                      terminal);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    // "--:-- left" is the estimate before any frame is done, and "\r" shows the line is redrawn in
    // place rather than appended.
    for (const char* text :
         {"rendering [", "   0%", "frame 0 (1 of 3)", "frame 1 (2 of 3)", "frame 2 (3 of 3)", "--:-- left", "\r"})
        EXPECT_NE(run.err.find(text), std::string::npos) << "no \"" << text << "\"\n" << run.Describe();
    // Matches, for example, "]  66%  frame 2 (3 of 3)  0:01 left": once frame 1 or 2 is reached, a
    // minutes:seconds estimate replaces "--:--".
    EXPECT_TRUE(
        std::regex_search(run.err, std::regex(R"(\] +[0-9]+%  frame [12] \([23] of 3\)  [0-9]+:[0-9]{2} left)")))
        << "the time left, once part is done\n"
        << run.Describe();
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.Describe();
    // Three lines, one per picture written for frames 0 to 2, with no progress text mixed in.
    EXPECT_EQ(Lines(run.out).size(), 3u) << run.Describe();

    ProcessResult piped =
        RunRenderhost({"render", Fixture("split.scene.json"), "-o", scratch.File("seq.png"), "--frames", "0:2"});
    ASSERT_EQ(piped.exit_code, 0) << piped.Describe();
    // Without a terminal, stderr must be wholly empty, not merely free of the bar.
    EXPECT_EQ(piped.err, "") << piped.Describe();
}

}  // namespace
}  // namespace rh::e2e
