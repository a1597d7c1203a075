// Where renderhost render writes its pictures and what they hold, through the binary: output
// names with frame numbers, steps, standard output, the scene's save_path, save_image and time
// (one table); formats and extensions (another); and the colour of what is written, PNG against
// EXR, a portal against its direct render, and our EXR as tools nobody here wrote read it.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "e2e/exr_file.h"
#include "e2e/renderhost_test.h"
#include "support/plugin_scenes.h"

namespace rh::e2e {
namespace {

// Exact 8-bit colours of the split scene's quad and background, compared pixel by pixel in the
// name cases.
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};

// The split scene (fixtures/e2e): an unlit red quad over blue that fills the left half of the
// view at frame 0 and the right half at frame 2 (4 fps). These differ in what they say about
// time and saving.
const std::string kSplitObjects = R"("fps": 4,
  "materials": [{"name": "red", "color": null, "luminance": [1, 0, 0]}],
  "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
              {"kind": "plane", "name": "Half", "position": [-0.25, 0, 0], "width": 0.5, "height": 1,
               "material": "red", "animation": {"position.x": [[0, -0.25], [1, 0.75]]}}],
  "view": {"scene_camera": "Cam"})";
// Sixteen pixels wide, so in row 4 column 2 lies in the left half and column 13 in the right.
const std::string kSplitRender = R"("width": 16, "height": 8, "threads": 2, "background": [0, 0, 1])";

// top_extra is pasted before "render", so it must end with ", ". render_extra is pasted inside the
// render object after its last setting, so it must start with ", ".
std::string SplitScene(const std::string& render_extra, const std::string& top_extra = "") {
    return "{" + top_extra + R"("render": {)" + kSplitRender + render_extra + "}, " + kSplitObjects + "}";
}

// Nothing but the background, whose linear colour is known in every encoding.
const std::string kGreyScene =
    R"({"render": {"width": 4, "height": 2, "threads": 1, "background": [0.5, 0.2, 0]},
        "objects": [{"kind": "camera", "name": "Cam"}], "view": {"scene_camera": "Cam"}})";

// Written into the scratch folder by SetUp. "moving" pins the scene's time to frame 2, and "saved"
// has save_path pic_###, which becomes pic_002 at that frame. "unsaved" turns save_image off, and
// "targa" asks for a .tga save_path.
const std::pair<const char*, std::string> kScenes[] = {
    {"moving.scene.json", SplitScene("", R"("time": {"frame": 2}, )")},
    {"saved.scene.json", SplitScene(R"(, "save_path": "saved/pic_###.png")", R"("time": {"frame": 2}, )")},
    {"unsaved.scene.json", SplitScene(R"(, "save_image": false, "save_path": "never.png")")},
    {"targa.scene.json", SplitScene(R"(, "save_path": "pic.tga")")},
    {"grey.scene.json", kGreyScene},
};

// Whole file as raw bytes; a missing file yields an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sRGB chunk (perceptual intent) right after the signature and IHDR.
bool HasSrgbChunk(const std::string& png) {
    const std::string chunk("\0\0\0\x01sRGB\0\xae\xce\x1c\xe9", 13);
    // A PNG signature (8 bytes) plus the IHDR chunk (25 bytes) end at offset 33. The chunk
    // compared is 13 bytes: length, type, one data byte and CRC.
    return png.size() > 33 + chunk.size() && png.compare(33, chunk.size(), chunk) == 0;
}

// Compares the first four bytes with the EXR file signature; a shorter string compares unequal.
bool IsExr(const std::string& bytes) { return bytes.compare(0, 4, "\x76\x2f\x31\x01") == 0; }

// The exact sRGB curve, 8 bits, written here as any viewer applies it.
int SrgbByte(double linear) {
    // !(linear > 0) also sends NaN to 0, not only negatives and zero.
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    // Adding 0.5 before truncation rounds to nearest. For 0.5 linear the curve gives about 0.7354,
    // and 187.5 + 0.5 gives 188.
    return int(encoded * 255 + 0.5);
}

// Base fixture for all three groups: scene files in scratch, @FIX/@OUT expansion, and runs from
// the scratch folder.
class OutputTest : public RenderhostTest {
protected:
    // Nothing is written when the base skipped the test.
    void SetUp() override {
        RenderhostTest::SetUp();
        if (IsSkipped()) return;
        for (const auto& [name, text] : kScenes) std::ofstream(scratch.File(name)) << text;
        // A folder named like a picture, for the case where the output path is a folder.
        std::filesystem::create_directory(scratch.File("dir.png"));
    }

    // Every occurrence of each tag is replaced, @FIX first and then @OUT. Argv entries and
    // expected stderr text share the same notation.
    std::string Expand(std::string text) const {
        for (auto [tag, value] : {std::pair<std::string, std::string>{"@FIX", std::string(VORN_FIXTURES_DIR) + "/e2e"},
                                  {"@OUT", scratch.path()}})
            for (size_t at; (at = text.find(tag)) != std::string::npos;) text.replace(at, tag.size(), value);
        return text;
    }

    // renderhost with these arguments, run in the scratch folder (where save_paths land).
    ProcessResult Run(const std::vector<std::string>& args) const {
        std::vector<std::string> expanded;
        for (const auto& a : args) expanded.push_back(Expand(a));
        // The scratch folder is the working directory, so relative save_paths land there and can
        // be found via scratch.File.
        return RunRenderhost(expanded, scratch.path());
    }
};

// --- output names, frames, steps, standard output, save_path, save_image, time ---

struct NameCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> written;    // relative to the scratch folder, in the order written
    std::vector<std::string> not_there;  // nor these
    std::string in_stderr;               // "": anything
    const char* at_frame0 = nullptr;     // a picture that shows frame 0
    const char* at_frame2 = nullptr;     // one that shows frame 2
};

// gtest prints a failing parameter through this, so a failure names the case and does not dump the
// struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// The most bytes a file name takes in the scratch folder's file system (255 on most).
long NameMax() {
    const long most = pathconf(testing::TempDir().c_str(), _PC_NAME_MAX);
    // pathconf returns -1 on failure. Any answer of 8 or less is replaced by 255, which also keeps
    // NameMax() - 8 positive.
    return most > 8 ? most : 255;
}
// With "####.png", a name as long as the folder takes.
const std::string kLongName(size_t(NameMax() - 8), 'x');

// Trailing members left out take their defaults: no stderr check, and no frame checks since
// at_frame0/at_frame2 stay null.
const NameCase kNameCases[] = {
    {"# takes the frame number padded to the run",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/shot_####.png", "--frame", "2"},
     0,
     {"shot_0002.png"},
     {"shot_####.png"},
     "",
     nullptr,
     "shot_0002.png"},
    {"each run in the file name, folders as written and made",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/a#/f#_v###.png", "--frame", "7"},
     0,
     {"a#/f7_v007.png"}},
    {"a number longer than its run",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/s_##.png", "--frame", "12345"},
     0,
     {"s_12345.png"}},
    {"negative frames: the sign, then the digits padded",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/n_####.png", "--frames", "-2:0"},
     0,
     {"n_-0002.png", "n_-0001.png", "n_0000.png"},
     {},
     "",
     "n_0000.png"},
    {"a range without # gets _NNNN",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/seq.png", "--frames", "1:2"},
     0,
     {"seq_0001.png", "seq_0002.png"},
     {"seq.png"},
     "",
     nullptr,
     "seq_0002.png"},
    {"negative frames without #",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/neg.png", "--frames", "-1:0"},
     0,
     {"neg_-0001.png", "neg_0000.png"}},
    {"frames in steps",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/st_##.png", "--frames", "0:8:4"},
     0,
     {"st_00.png", "st_04.png", "st_08.png"},
     {"st_01.png", "st_02.png", "st_07.png"},
     "",
     "st_00.png"},
    {"a step that does not land on the end",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/odd.png", "--frames", "0:3:2"},
     0,
     {"odd_0000.png", "odd_0002.png"},
     {"odd_0001.png", "odd_0003.png", "odd_0004.png"},
     "",
     "odd_0000.png",
     "odd_0002.png"},
    {"missing folders are made",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/new/deeper/x.png"},
     0,
     {"new/deeper/x.png"}},
    {"the scene's own time",
     {"render", "@OUT/moving.scene.json", "-o", "@OUT/t_#.png"},
     0,
     {"t_2.png"},
     {},
     "",
     nullptr,
     "t_2.png"},
    {"--frame before the scene's time",
     {"render", "@OUT/moving.scene.json", "-o", "@OUT/t0_#.png", "--frame", "0"},
     0,
     {"t0_0.png"},
     {"t0_2.png"},
     "",
     "t0_0.png"},
    {"save_path without -o, against the working directory",
     {"render", "@OUT/saved.scene.json"},
     0,
     {"saved/pic_002.png"},
     {},
     "",
     nullptr,
     "saved/pic_002.png"},
    {"-o before save_path", {"render", "@OUT/saved.scene.json", "-o", "@OUT/given.png"}, 0, {"given.png"}, {"saved"}},
    {"save_image off renders without writing",
     {"render", "@OUT/unsaved.scene.json"},
     0,
     {},
     {"never.png"},
     "save_image is off: rendering without writing a picture"},
    {"save_image off and -o: -o writes",
     {"render", "@OUT/unsaved.scene.json", "-o", "@OUT/forced.png"},
     0,
     {"forced.png"},
     {"never.png"}},
    {"no -o and no save_path",
     {"render", "@FIX/split.scene.json"},
     2,
     {},
     {},
     "no picture to write to: give -o (--output), or a save_path in"},
    {"-o - and a range",
     {"render", "@FIX/split.scene.json", "-o", "-", "--frames", "0:1"},
     2,
     {},
     {},
     "-o - writes one picture: --frames 0:1 names 2 frames"},
    {"-o - and the scene's own range",
     {"render", "@FIX/split_all_frames.scene.json", "-o", "-"},
     2,
     {},
     {},
     "names a range of 5 frames; --frame picks one"},
    {"a step of 0",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/z.png", "--frames", "0:4:0"},
     2,
     {},
     {"z_0000.png"},
     "--frames wants A:B or A:B:STEP"},
    {"a # name that the frame number makes too long",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/" + kLongName + "####.png", "--frame", "12345"},
     1,
     {},
     {kLongName + "12345.png"},
     "the file name is too long (" + std::to_string(NameMax() + 1) + " bytes"},
    {"the same name for a frame that fits",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/" + kLongName + "####.png", "--frame", "12"},
     0,
     {kLongName + "0012.png"}},
    {"a folder named as the picture",
     {"render", "@FIX/split.scene.json", "-o", "@OUT/dir.png"},
     1,
     {},
     {},
     "cannot write @OUT/dir.png: is a folder"},
};

class OutputNames : public OutputTest, public testing::WithParamInterface<NameCase> {};

// Checks the exit code, the stderr text, the count and order of "wrote" lines, and that each
// picture is the 16-pixel-wide split scene. Named pictures must also show the right frame.
TEST_P(OutputNames, WritesWhereTheNameSays) {
    const NameCase& c = GetParam();
    ProcessResult run = Run(c.args);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
    if (!c.in_stderr.empty()) EXPECT_NE(run.err.find(Expand(c.in_stderr)), std::string::npos) << run.Describe();
    std::vector<std::string> wrote;
    for (const std::string& line : Lines(run.out))
        if (line.rfind("wrote ", 0) == 0) wrote.push_back(line);
    // ASSERT, so wrote[i] below stays in range when fewer lines were printed than expected.
    ASSERT_EQ(wrote.size(), c.written.size()) << run.Describe();
    for (size_t i = 0; i < c.written.size(); ++i) {
        // Named as given (a save_path relative, as stored), long names cut in the middle.
        if (c.written[i].size() < 100)
            EXPECT_NE(wrote[i].find(c.written[i] + " (frame "), std::string::npos) << wrote[i] << "\n"
                                                                                   << run.Describe();
        auto picture = ReadPng(scratch.File(c.written[i]));
        // Width 16 tells the split scene's picture apart from any other file at that name.
        EXPECT_TRUE(picture && picture->width == 16) << c.written[i] << " is no picture of the scene";
    }
    // With the error_code overload, exists reports false for a name too long for the file system
    // and does not throw.
    std::error_code ec;  // a name too long for its folder cannot even be asked about
    for (const std::string& name : c.not_there) EXPECT_FALSE(std::filesystem::exists(scratch.File(name), ec)) << name;
    // The quad moves from x = -0.25 at 0 s to 0.75 at 1 s; frame 2 at 4 fps is 0.5 s, so x = 0.25.
    // At frame 0 red is at column 2 and blue at 13, and at frame 2 the reverse.
    for (auto [picture_name, red_x, blue_x] : {std::tuple{c.at_frame0, 2, 13}, std::tuple{c.at_frame2, 13, 2}}) {
        if (!picture_name) continue;
        auto picture = ReadPng(scratch.File(picture_name));
        ASSERT_TRUE(picture) << picture_name;
        EXPECT_EQ(picture->At(red_x, 4), kRed) << picture_name << " shows the wrong frame";
        EXPECT_EQ(picture->At(blue_x, 4), kBlue) << picture_name << " shows the wrong frame";
    }
}

// gtest names allow only letters, digits and underscores. Every other character of the case name
// becomes '_', so "a step of 0" turns into a_step_of_0.
INSTANTIATE_TEST_SUITE_P(Renderhost, OutputNames, testing::ValuesIn(kNameCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// --- formats and extensions ---

enum class Written { Nothing, SrgbPng, RawPng, Exr };

// One format or extension case. Error cases stop after in_stderr and keep written as Nothing.
struct FormatCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string in_stderr;
    std::string output;  // the picture, relative to the scratch folder; "-": standard output
    Written written = Written::Nothing;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The grey scene's background is the only colour in its picture. Every written case can therefore
// be checked against one known value.
const FormatCase kFormatCases[] = {
    {"png: sRGB-encoded, with the sRGB chunk",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.png"},
     0,
     "",
     "x.png",
     Written::SrgbPng},
    {"the extension in any case",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/X.PNG"},
     0,
     "",
     "X.PNG",
     Written::SrgbPng},
    {"--view raw: the linear values, no chunk",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/raw.png", "--view", "raw"},
     0,
     "",
     "raw.png",
     Written::RawPng},
    {"exr: linear floats", {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.exr"}, 0, "", "x.exr", Written::Exr},
    {"png on standard output",
     {"render", "@OUT/grey.scene.json", "-o", "-"},
     0,
     "wrote standard output (frame 0, 4x2)",
     "-",
     Written::SrgbPng},
    {"exr on standard output",
     {"render", "@OUT/grey.scene.json", "-o", "-", "--format", "exr"},
     0,
     "wrote standard output",
     "-",
     Written::Exr},
    {"an extension this build does not write",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.jpg"},
     2,
     "-o @OUT/x.jpg: this build writes no '.jpg' pictures (formats: png"},
    {"no extension", {"render", "@OUT/grey.scene.json", "-o", "@OUT/x"}, 2, "-o @OUT/x: the name has no extension"},
    {"--format against the extension",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.png", "--format", "exr"},
     2,
     "-o @OUT/x.png names a png picture, --format exr"},
    {"an unknown --format",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.png", "--format", "tiff"},
     2,
     "--format tiff: this build writes no 'tiff' pictures (formats: png"},
    {"an unknown --view",
     {"render", "@OUT/grey.scene.json", "-o", "@OUT/x.png", "--view", "gamma"},
     2,
     "unknown view 'gamma' (srgb or raw)"},
    {"a save_path of another format",
     {"render", "@OUT/targa.scene.json"},
     1,
     "save_path pic.tga: this build writes no '.tga' pictures (formats: png"},
};

class OutputFormats : public OutputTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormats, WritesTheFormatTheNameSaysOrRefusesItNamingTheFormats) {
    // Copied, not bound by reference, so the expectations can be rewritten below for a build
    // without EXR.
    FormatCase c = GetParam();
    // A build without EXR refuses it wherever it is asked for, naming the formats it has.
    const bool asks_exr = std::any_of(c.args.begin(), c.args.end(),
                                      [](const std::string& a) { return a == "exr" || a.ends_with(".exr"); });
    // Any argument "exr" or any name ending in .exr counts as asking for EXR. Without EXR support
    // the run must fail with usage code 2 and list png among the formats.
    if (asks_exr && !CanReadExr()) {
        c.exit_code = 2;
        c.in_stderr = "formats: png";
        c.written = Written::Nothing;
    }
    ProcessResult run = Run(c.args);
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
    if (!c.in_stderr.empty()) EXPECT_NE(run.err.find(Expand(c.in_stderr)), std::string::npos) << run.Describe();
    // Refused cases must print no "wrote" line at all, whatever else is on stdout.
    if (c.written == Written::Nothing) {
        EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.Describe();
        return;
    }
    // Standard output carries the picture alone.
    const std::string bytes = c.output == "-" ? run.out : Bytes(scratch.File(c.output));
    const std::string path = c.output == "-" ? scratch.File("stdout.picture") : scratch.File(c.output);
    // ReadPng and ReadExr take a path, so stdout's bytes are first saved to a file.
    if (c.output == "-") std::ofstream(path, std::ios::binary) << bytes;
    if (c.written == Written::Exr) {
        ASSERT_TRUE(IsExr(bytes)) << run.Describe();
        auto picture = ReadExr(path);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, 4);
        ASSERT_EQ(picture->height, 2);
        // The first pixel's three floats must equal the background exactly, 0.5, 0.2, 0, with no
        // encoding applied.
        EXPECT_EQ(std::vector<float>(picture->rgb.begin(), picture->rgb.begin() + 3),
                  (std::vector<float>{0.5f, 0.2f, 0.0f}));
        return;
    }
    // The sRGB chunk must be there exactly for the encoded PNG and absent from the raw view.
    EXPECT_EQ(HasSrgbChunk(bytes), c.written == Written::SrgbPng);
    auto picture = ReadPng(path);
    ASSERT_TRUE(picture) << run.Describe();
    // Through SrgbByte, 0.5 and 0.2 give 188 and 124. Raw, they round to 128 (127.5) and 51.
    const Rgb expected = c.written == Written::SrgbPng ? Rgb{188, 124, 0} : Rgb{128, 51, 0};
    // (3, 1) is the last pixel of the 4 x 2 picture; every pixel holds the background.
    EXPECT_EQ(picture->At(3, 1), expected) << ToString(picture->At(3, 1));
}

INSTANTIATE_TEST_SUITE_P(Renderhost, OutputFormats, testing::ValuesIn(kFormatCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The version line must start with "renderhost ". Its formats list must match what this build
// reads, with an explanation when EXR is missing.
TEST_F(OutputTest, VersionNamesTheFormatsOfTheBuild) {
    ProcessResult run = RunRenderhost({"--version"});
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out.rfind("renderhost ", 0), 0u) << run.Describe();
    EXPECT_NE(
        run.out.find(CanReadExr() ? "picture formats: png, exr\n" : "picture formats: png (this build has no EXR"),
        std::string::npos)
        << run.Describe();
}

// --- colour: what is written, against itself and against other tools ---

class OutputColour : public OutputTest {
protected:
    // The whole colour group needs EXR, so it is skipped in a build without it.
    void SetUp() override {
        OutputTest::SetUp();
        if (IsSkipped()) return;
        if (!CanReadExr()) GTEST_SKIP() << "this build writes no EXR";
    }

public:
    using RenderhostTest::Lines;

    // renderhost render from the repository root (the demo's screens load their scenes as
    // stored); fails the test when it does not render.
    void Render(const std::vector<std::string>& args) {
        std::vector<std::string> full{"render"};
        full.insert(full.end(), args.begin(), args.end());
        // Run from the source root so that examples/... paths in arguments and in the demo's
        // stored scenes resolve.
        ProcessResult run = RunRenderhost(full, SourceRoot());
        ASSERT_TRUE(run.Exited()) << run.Describe();
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
    }

    // A tool of Debian's openimageio-tools, or a skip when it is missing.
    std::optional<ProcessResult> Tool(const std::vector<std::string>& argv) {
        // Looks only in /usr/bin. nullopt lets each caller skip its tool check; the test does not
        // fail.
        const std::string path = "/usr/bin/" + argv[0];
        if (!std::filesystem::exists(path)) return std::nullopt;
        std::vector<std::string> full{path};
        full.insert(full.end(), argv.begin() + 1, argv.end());
        // Relative paths given to the tool resolve against the scratch folder.
        return RunProcess(full, scratch.path());
    }
};

// A small, single-sample render that keeps the colour cases quick; it is appended to each render's
// arguments.
const std::vector<std::string> kSmall = {"--width", "64", "--height", "36", "--samples", "1"};

// Takes args by value and returns the extended copy, so kSmall and the caller's list are left
// unchanged.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct ColourCase {
    const char* name;
    // Receives the fixture, for Render and Tool, and the scratch folder where its files go.
    std::function<void(OutputColour&, const std::string& scratch)> check;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// The demo room's frame as EXR and as PNG: the PNG is the EXR through the sRGB curve, within
// the PNG's rounding.
void PngIsTheExrEncoded(OutputColour& t, const std::string& dir) {
    const std::string exr = dir + "/room.exr", png = dir + "/room.png";
    // The same scene and settings, differing only in extension, so the two files hold one render
    // in two encodings.
    for (const std::string& out : {exr, png}) t.Render(With({"examples/room.scene.json", "-o", out}, kSmall));
    auto linear = ReadExr(exr);
    auto encoded = ReadPng(png);
    ASSERT_TRUE(linear && encoded);
    // The EXR holds three floats per pixel, so its float count must be three times the PNG's pixel
    // count.
    ASSERT_EQ(linear->rgb.size(), encoded->pixels.size() * 3);
    int worst = 0;
    size_t above_raw = 0;  // pixels the curve makes brighter than the raw value would be
    for (size_t i = 0; i < encoded->pixels.size(); ++i) {
        const Rgb p = encoded->pixels[i];
        const int bytes[3] = {p.r, p.g, p.b};
        for (size_t c = 0; c < 3; ++c) {
            const float v = linear->rgb[i * 3 + c];
            worst = std::max(worst, std::abs(SrgbByte(v) - bytes[c]));
            // Counts channel values where the PNG byte exceeds the linear value clamped and
            // rounded to 255ths.
            above_raw += bytes[c] > int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        }
    }
    EXPECT_LE(worst, 1) << "steps of 255 between the PNG and the EXR encoded";
    // There are three channels per pixel. More than one pixel's worth, a third of all channels,
    // must be brighter than raw, which a PNG of raw values would not give.
    EXPECT_GT(above_raw, encoded->pixels.size()) << "the PNG is sRGB-encoded, not the raw values";
}

// A quad that fills a 16:9 view with the small screen's shader shows the orrery as its direct
// render does: in EXR to the last bit, through each intersector, and idiff agrees.
void PortalExrIsItsDirectRender(OutputColour& t, const std::string& dir) {
    const std::string portal = dir + "/portal.scene.json";
    // The quad's 1 x 0.5625 is 16:9, like the 64 x 36 view. FRAME_HEIGHT is 100 x 16 / 9, giving
    // the frame the same shape at width 100.
    std::ofstream(portal) << R"({"fps": 30, "render": {"width": 64, "height": 36, "background": [1, 0, 1]},
      "materials": [{"name": "portal", "color": null, "luminance": {"shader": {"plugin": "Vorn Shader",
        "parameters": {"SCENE_FILE": "examples/gltf/orrery.gltf", "FRAME_WIDTH": 100.0,
                       "FRAME_HEIGHT": 177.77777777777777, "FOLLOW_RENDER_TIME": true}}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "width": 1, "height": 0.5625, "material": "portal"}],
      "view": {"scene_camera": "Cam"}})";
    // Each intersector available here is checked on its own, and the name is traced so a failure
    // says which.
    for (auto kind : test::AvailableIntersectors()) {
        const std::string name = render::IntersectorKindName(kind);
        SCOPED_TRACE(name);
        test::ScopedIntersector referenced(kind);  // the shader's own render of the orrery too
        const std::string through = dir + "/portal_" + name + ".exr", own = dir + "/direct_" + name + ".exr";
        for (const auto& [scene, out] :
             {std::pair{portal, through}, std::pair{std::string("examples/gltf/orrery.gltf"), own}})
            t.Render(With({scene, "-o", out, "--frame", "7", "--intersector", name}, kSmall));
        auto a = ReadExr(through), b = ReadExr(own);
        ASSERT_TRUE(a && b);
        // Exact float equality, not a tolerance: the portal must reproduce the direct render bit
        // for bit.
        EXPECT_EQ(a->rgb, b->rgb) << "the portal's EXR differs from the direct render's";
        // Zero thresholds make idiff fail on any difference. This is only checked when the tool is
        // installed.
        if (auto idiff = t.Tool({"idiff", "-fail", "0", "-failpercent", "0", "-warn", "0", through, own})) {
            EXPECT_EQ(idiff->exit_code, 0) << idiff->Describe();
            EXPECT_NE(idiff->out.find("PASS"), std::string::npos) << idiff->Describe();
        } else {
            std::printf("idiff is missing (openimageio-tools): the tool check is skipped\n");
        }
    }
}

// OpenImageIO reads our EXR: its size, our attributes, and every value as we wrote it.
void OtherToolsReadTheSameValues(OutputColour& t, const std::string& dir) {
    const std::string exr = dir + "/stage.exr";
    // Fixed frame, size, sample count and intersector, so iinfo's attribute lines can be matched
    // as literal text.
    t.Render({"examples/stage.scene.json", "-o", exr, "--frame", "5", "--width", "24", "--height", "12", "--samples",
              "2", "--intersector", "bvh"});
    auto ours = ReadExr(exr);
    ASSERT_TRUE(ours);
    auto info = t.Tool({"iinfo", "-v", exr});
    if (!info) {
        std::printf("iinfo is missing (openimageio-tools): the tool check is skipped\n");
        return;
    }
    ASSERT_EQ(info->exit_code, 0) << info->Describe();
    for (const char* text : {"24 x   12, 3 channel, float openexr", "channel list: R, G, B", "renderhost:samples: 2",
                             "renderhost:frame: 5", "renderhost:intersector: \"bvh\"", "software: \"renderhost "})
        EXPECT_NE(info->out.find(text), std::string::npos) << "iinfo does not show " << text << "\n"
                                                           << info->Describe();
    // 5 / 24 = 0.208333, frame 5 in a 24 fps scene.
    EXPECT_NE(info->out.find("renderhost:time: 0.208333"), std::string::npos) << "frame 5 at 24 fps\n"
                                                                              << info->Describe();

    auto dump = t.Tool({"oiiotool", "--info", "-v", "--dumpdata", exr});
    // Once iinfo is present, oiiotool must be present too; here a missing tool fails the test and
    // does not skip it.
    ASSERT_TRUE(dump);
    ASSERT_EQ(dump->exit_code, 0) << dump->Describe();
    size_t pixels = 0;
    for (const std::string& line : t.Lines(dump->out)) {
        int x = 0, y = 0;
        float v[3];
        // Only lines that yield all five numbers are pixel lines; headers and attributes are
        // skipped.
        if (std::sscanf(line.c_str(), " Pixel (%d, %d): %f %f %f", &x, &y, &v[0], &v[1], &v[2]) != 5) continue;
        ASSERT_TRUE(x >= 0 && x < 24 && y >= 0 && y < 12) << line;
        ++pixels;
        for (size_t c = 0; c < 3; ++c) {
            // Row-major, three floats per pixel, in a 24-pixel-wide picture.
            const float mine = ours->rgb[(size_t(y) * 24 + size_t(x)) * 3 + c];
            // The tool prints nine decimals, so the bound is 1e-8 absolute plus 1e-8 relative.
            EXPECT_NEAR(v[c], mine, 1e-8 + 1e-8 * std::fabs(mine)) << line;  // printed to 9 decimals
        }
    }
    // 288 parsed lines, one for each pixel of the 24 x 12 picture.
    EXPECT_EQ(pixels, 24u * 12u) << dump->Describe();
}

const ColourCase kColourCases[] = {
    {"the demo's PNG is its EXR sRGB-encoded", PngIsTheExrEncoded},
    {"a portal's EXR is its direct render's", PortalExrIsItsDirectRender},
    {"OpenImageIO reads our EXR with our values", OtherToolsReadTheSameValues},
};

class OutputColourCases : public OutputColour, public testing::WithParamInterface<ColourCase> {};

// Runs the case's check on this fixture and its scratch folder; the check makes its own
// assertions.
TEST_P(OutputColourCases, Check) { GetParam().check(*this, scratch.path()); }

// The same name mapping as the other groups, so each colour check gets a readable gtest name.
INSTANTIATE_TEST_SUITE_P(Renderhost, OutputColourCases, testing::ValuesIn(kColourCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace rh::e2e
