// renderhost info and render on glTF files: the fixture scene as .gltf and .glb, a malformed
// file refused in one line, and the hostile files of tests/fixtures/gltf/hostile (written at
// run time by make_hostile.py): each refused in one line or loaded, within its memory bound.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

// Under a sanitizer a process holds shadow memory (and AddressSanitizer a quarantine of freed
// blocks), which are no part of a memory bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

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

// ---- Files nobody here wrote (Debian's assimp-testmodels) ----------------------------------

const std::string kAssimp = "/usr/share/assimp/models/glTF2/";

// A file without lights is lit as viewers light it, from the camera: the engine's few flat
// colours come out shaded, each surface by the way it faces the camera.
TEST_F(GltfCommands, AFileWithoutLightsRendersShaded) {
    const std::string engine = kAssimp + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    if (!std::filesystem::exists(engine)) GTEST_SKIP() << engine << " is missing: install assimp-testmodels";
    const std::string out = scratch.File("engine.png");
    ProcessResult run = RunRenderhost({"render", engine, "-o", out, "--width", "96", "--height", "96"});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    auto picture = ReadPng(out);
    ASSERT_TRUE(picture);
    std::set<std::tuple<int, int, int>> colours;
    size_t shown = 0;
    for (const Rgb& p : picture->pixels) {
        if (p == Rgb{}) continue;
        ++shown;
        colours.emplace(p.r, p.g, p.b);
    }
    EXPECT_GT(shown, picture->pixels.size() / 2);
    // Lit by ambient light alone it shows its 4 material colours, flat; shaded, a hundred or more.
    EXPECT_GT(colours.size(), 24u);
}

// A file's orthographic camera is skipped with a note, and its perspective one looks.
TEST_F(GltfCommands, AnOrthographicCameraIsSkippedWithANote) {
    const std::string file = kAssimp + "cameras/Cameras.gltf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing: install assimp-testmodels";
    ProcessResult run = RunRenderhost({"info", file});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    for (const char* text : {R"(renders through: "nodes/1")",
                             R"(/nodes/2/camera: the orthographic camera of node "nodes/2" skipped: only perspective )"
                             "cameras are looked through"})
        EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.Describe();
}

// ---- Hostile files --------------------------------------------------------------------------

struct Hostile {
    const char* file;
    const char* fault;  // after "<file>: "; null: the file loads and renders
    // What renderhost info may hold at its peak beyond 64 MB plus 10 times the bytes of the file
    // and of `named` (a picture's decoding, bounded on its own); negative: no bound checked.
    int64_t picture_bytes = -1;
    const char* named = nullptr;  // a file the case's file names, whose bytes count too
};

const Hostile kHostile[] = {
    {"bin_chunk_counts_header.glb",
     "/: not a glTF binary: chunk 1 says it holds 36 bytes from byte 312, past the end of the file (340 bytes)"},
    {"chunk_header_cut.glb", "/: not a glTF binary: the end of the file cuts the header of chunk 1"},
    {"image_absolute.gltf", "/images/0/uri: outside the file's folder"},
    {"image_dotdot.gltf", "/images/0/uri: outside the file's folder"},
    {"image_percent_dotdot.gltf", "/images/0/uri: outside the file's folder"},
    {"image_linked_folder.gltf", "/images/0/uri: outside the file's folder"},
    {"buffer_etc_shadow.gltf", "/buffers/0/uri: outside the file's folder"},
    {"buffer_linked_file.gltf", "/buffers/0/uri: outside the file's folder"},
    {"buffer_subfolder.gltf", nullptr},
    {"buffer_data_broken.gltf",
     "/buffers/0/uri: a data URI that does not decode: its data is not base64: character 0 is '@'"},
    {"zeros_primitives.gltf",
     "/accessors/0/count: 16777215 elements without a buffer view: the zeros a file leaves unstored may stand for 4 "
     "MiB at most",
     0},
    {"zeros_samplers.gltf",
     "/accessors/0/count: 16777216 elements without a buffer view: the zeros a file leaves unstored may stand for 4 "
     "MiB at most",
     0},
    {"zeros_shared.gltf", nullptr, 0},
    {"instanced_primitives.gltf", "/nodes/333: more than 1000000 objects", 0},
    {"root_listed_twice.gltf", "/scenes/0/nodes/1: node 0 is listed a second time (first at /scenes/0/nodes/0)", 0},
    {"aliased_triangles.glb", "/meshes/0/primitives/90: more than 30000000 triangles", 0},
    {"aliased_strips.glb", "/meshes/0/primitives/30: more than 30000000 triangles", 0},
    {"aliased_keys.glb", "/animations/0/channels/19: more than 20000000 animation keys", 0},
    {"empty_materials.gltf", "/materials: the file's elements up to here would take tinygltf more than 512 MiB", 0},
    // Twelve images on one 8192 x 8192 picture: decoded once (its texels, and stb_image's own
    // buffer while it decodes).
    {"images_one_view.glb", nullptr, 2 * 4 * 8192 * 8192},
    {"extras_32mb.gltf", nullptr, 0},
    {"extension_32mb.gltf", nullptr, 0},
    {"many_objects.scene.json", nullptr, 0, "many_objects_mesh.glb"},
    {"camera_zoom_zero.gltf",
     "/cameras/0/perspective: yfov 1e-300 and aspect ratio 1e-300 give a zoom of 0: it must be finite and greater "
     "than 0"},
    {"base_colour_negative.gltf", "/materials/0/pbrMetallicRoughness/baseColorFactor/1: must not be negative"},
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.file; }

// Each case's files, written by make_hostile.py into the test's own folder: every case is a
// test of its own, so that a slow build (the sanitizers') takes each within its time limit.
class HostileGltfCommands : public RenderhostTest, public ::testing::WithParamInterface<Hostile> {
protected:
    void SetUp() override {
        RenderhostTest::SetUp();
        if (IsSkipped()) return;
        folder_ = scratch.File("hostile");
        std::vector<std::string> args = {"/usr/bin/env", "python3", GltfFixture("hostile/make_hostile.py"), folder_,
                                         GetParam().file};
        if (GetParam().named) args.push_back(GetParam().named);
        ProcessResult made = RunProcess(args, std::string(), std::chrono::seconds(120));
        if (!made.Exited() || made.exit_code != 0)
            GTEST_SKIP() << "make_hostile.py did not run (python3 is needed): " << made.Describe();
    }

    std::string Case(const std::string& name) const { return folder_ + "/cases/" + name; }
    static uint64_t Size(const std::string& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : uint64_t(size);
    }

private:
    std::string folder_;
};

TEST_P(HostileGltfCommands, IsRefusedInOneLineOrLoadsWithinItsMemory) {
    const Hostile& c = GetParam();
    const std::string file = Case(c.file);
    for (const char* command : {"info", "render"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, file};
        if (std::string(command) == "render")
            args.insert(args.end(), {"-o", scratch.File("hostile.png"), "--width", "8", "--height", "8"});
        ProcessResult run = RunRenderhost(args);
        ASSERT_TRUE(run.Exited()) << run.Describe();
        if (c.fault) {
            EXPECT_EQ(run.exit_code, 1) << run.Describe();
            const std::vector<std::string> lines = Lines(run.err);
            ASSERT_EQ(lines.size(), 1u) << run.Describe();
            const std::string tail = file + ": " + c.fault;
            EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), tail.size())), tail)
                << run.Describe();
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.Describe();
        }
        if (!kSanitizer && c.picture_bytes >= 0 && std::string(command) == "info") {
            const uint64_t held = Size(file) + (c.named ? Size(Case(c.named)) : 0);
            const uint64_t bound = (uint64_t(64) << 20) + 10 * held + uint64_t(c.picture_bytes);
            EXPECT_LE(uint64_t(run.max_rss_kb) * 1024, bound)
                << "peak " << run.max_rss_kb << " KiB for a file of " << held << " bytes";
        }
    }
}

// A test name of the case's file name, in the letters GoogleTest takes.
std::string CaseName(const ::testing::TestParamInfo<Hostile>& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileGltfCommands, ::testing::ValuesIn(kHostile), CaseName);

}  // namespace
}  // namespace rh::e2e
