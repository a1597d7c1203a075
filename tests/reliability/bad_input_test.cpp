// Bad values in the shader's parameters: scene files that are no scene, and frame sizes at
// and past their bounds. None may crash; a scene that cannot be loaded shows white.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "core/handles.h"
#include "reliability/reliability_support.h"
#include "render/stats.h"
#include "support/host_session.h"
#include "validate/portal_lifecycle.h"

namespace rh::test {
namespace {

// Ids as the shader's description declares them: scene file, then frame width and height.
constexpr int32_t kShader = 1028957;
constexpr int32_t kSceneFile = 1000;
constexpr int32_t kFrameWidth = 1002;
constexpr int32_t kFrameHeight = 1003;

DescId Id(int32_t id) { return DescId{1, {{id, 0, 0}}}; }

// An exact comparison with no tolerance: white must be exactly 1, and odd-named scenes must match
// plain ones sample for sample.
bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// s_ is declared before node_, so the session exists when node_'s initialiser creates the node.
class ShaderInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node_) << s_.load_error();
        // The baseline of live blocks, taken with the node already made, so each case can be
        // checked for growth against it.
        blocks_ = s_.memory().LiveCount();
    }

    // Prepares with the node's parameters, takes a 3 x 3 grid of samples without a render
    // context, releases, and checks that the release left nothing running.
    std::vector<Vec3> Samples() {
        module::InitRenderStruct irs{};
        irs.time = Time{0, 1};
        // InitRender must answer Ok even when the scene cannot load; the failure shows only in the
        // samples.
        EXPECT_EQ(node_->InitRender(irs), module::kInitRenderOk);
        std::vector<Vec3> colours;
        // v is the outer loop and u the inner, so the samples run row by row and index 4 is the
        // centre (0.5, 0.5).
        for (double v : {0.1, 0.5, 0.9})
            for (double u : {0.1, 0.5, 0.9}) {
                module::ChannelData cd{};
                cd.p = Vec3{u, v, 0};
                colours.push_back(node_->Output(cd));
            }
        node_->FreeRender();
        // After FreeRender, neither a thread nor a render handle may remain alive.
        EXPECT_EQ(s_.handles().LiveCount(Kind::Thread), 0u);
        EXPECT_EQ(s_.handles().LiveCount(Kind::Render), 0u);
        return colours;
    }
    std::vector<Vec3> SamplesOf(const std::string& file) {
        node_->data.data.SetFilename(kSceneFile, FilePath{file});
        return Samples();
    }

    HostSession s_;
    std::unique_ptr<module::PluginNode> node_ = s_.CreateNode(kShader, module::kPluginShader);
    size_t blocks_ = 0;
};

using BadSceneFile = ShaderInput;

TEST_F(BadSceneFile, EveryFileThatIsNoSceneGivesWhiteSamples) {
    TempDir dir("reliability_bad_scene");
    // The name mixes UTF-8 bytes, quotes and shell substitution syntax; if a shell ever ran it,
    // files named pwned or pwned2 would appear.
    const std::string odd = "odd name \xC3\xBC 'q' \"dq\" ;$(touch pwned) `touch pwned2` &.scene.json";
    struct Case {
        const char* label;
        std::function<std::string()> file;
    };
    // Each file is produced lazily by its lambda, so it is created only when its case runs.
    const Case cases[] = {
        {"an empty name", [] { return std::string(); }},
        {"a folder", [&] { return dir.path(); }},
        {"a missing file", [&] { return dir.path() + "/missing.scene.json"; }},
        {"an empty file", [&] { return dir.Write("empty.scene.json", ""); }},
        {"a garbage file",
         [&] {
             // The explicit length of 10 keeps the bytes after the embedded zero byte, which a
             // plain string literal conversion would drop.
             return dir.Write("garbage.scene.json", std::string("\x7f"
                                                                "ELF\0\x01\xff{[\"",
                                                                10) +
                                                        "}}}");
         }},
        {"a file that is valid JSON but no scene", [&] { return dir.Write("array.scene.json", "[1, 2, 3]"); }},
        {"a file past the loader's 64 MiB cap",
         [&] {
             // Valid JSON all through, so that only the size refuses it.
             return dir.Write("large.scene.json",
                              "{\"fps\": 30, \"comment\": \"" + std::string(70u << 20, 'a') + "\"}");
         }},
        {"odd characters, missing", [&] { return dir.path() + "/" + odd; }},
        // Opened as they are, these would wait for a writer or read without end.
        {"a named pipe",
         [&] {
             const std::string pipe = dir.path() + "/pipe.scene.json";
             // A FIFO with no writer; a loader that simply opened it would block here.
             mkfifo(pipe.c_str(), 0600);
             return pipe;
         }},
        {"a device", [] { return std::string("/dev/zero"); }},
        {"a loop of symbolic links",
         [&] {
             const std::string loop = dir.path() + "/loop.scene.json";
             // The link points at itself, so resolving the path cannot reach a file.
             std::filesystem::create_symlink(loop, loop);
             return loop;
         }},
    };
    // The watchdog bounds the whole loop, so a loader that blocks on the pipe or the device fails
    // the test instead of hanging it.
    Watchdog watchdog("BadSceneFile.EveryFileThatIsNoSceneGivesWhiteSamples", std::chrono::seconds(300));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const Vec3& colour : SamplesOf(c.file())) EXPECT_TRUE(Same(colour, Vec3{1, 1, 1}));
        // Each case must return the live block count to its baseline.
        EXPECT_EQ(s_.memory().LiveCount(), blocks_);
    }
    // The name went to the loader as it is: no shell saw it.
    EXPECT_FALSE(std::filesystem::exists("pwned") || std::filesystem::exists("pwned2"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pwned"));
    EXPECT_EQ(s_.Violations(), 0u);
}

TEST_F(BadSceneFile, OddCharactersNamingARealSceneShowIt) {
    TempDir dir("reliability_odd_name");
    const std::string odd =
        dir.Write("sp ace \xC3\xBC 'q' \"dq\" ;$(touch pwned).scene.json", validate::ReferenceSceneText());
    const std::string plain = dir.Write("plain.scene.json", validate::ReferenceSceneText());
    // One node loads the plain copy first and then the odd-named copy; identical text must give
    // identical samples.
    const std::vector<Vec3> expected = SamplesOf(plain);
    const std::vector<Vec3> seen = SamplesOf(odd);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(Same(seen[i], expected[i])) << "sample " << i;
    EXPECT_FALSE(Same(seen[4], Vec3{1, 1, 1}));  // the ball, not white
}

using FrameSize = ShaderInput;

// The frame size scales the image plane: with the referenced camera unrotated and zoom 1 the
// ray through (u, v) is ((u - 0.5) * 100 / width, (0.5 - v) * 100 / height, 1).
TEST_F(FrameSize, ValuesAtAndPastTheBoundsKeepRaysFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        double set;
        double held;
    };
    const Case cases[] = {
        {"the lower bound", 0.001, 0.001}, {"the upper bound", 1e6, 1e6},         {"zero", 0.0, 0.001},
        {"negative", -5.0, 0.001},         {"past the upper bound", 2e6, 1e6},    {"infinite", inf, 1e6},
        {"-infinite", -inf, 0.001},        {"NaN, refused", std::nan(""), 100.0},
    };
    TempDir dir("reliability_frame_size");
    node_->data.data.SetFilename(kSceneFile, FilePath{dir.WriteReferenceScene()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int32_t id : {kFrameWidth, kFrameHeight}) {
            // Restored to 100 before each set, so the NaN case can show that the previous value
            // was kept.
            node_->data.data.SetReal(id, 100.0);
            node_->SetParameter(Id(id), Value(c.set));
            EXPECT_EQ(node_->data.data.GetReal(id), c.held);
        }
        module::InitRenderStruct irs{};
        irs.time = Time{0, 1};
        ASSERT_EQ(node_->InitRender(irs), module::kInitRenderOk);
        // Counters are reset after InitRender, so only the ray cast by this one Output is
        // recorded.
        s_.host().stats().Reset();
        module::ChannelData cd{};
        cd.p = Vec3{0.75, 0.25, 0};
        const Vec3 colour = node_->Output(cd);
        node_->FreeRender();
        EXPECT_TRUE(std::isfinite(colour.x) && std::isfinite(colour.y) && std::isfinite(colour.z));
        const auto rays = s_.host().stats().RecentRays();
        ASSERT_EQ(rays.size(), 1u);
        // At (0.75, 0.25) both offsets are 0.25, so the ray is (0.25·100/held, 0.25·100/held, 1).
        // For example, held 0.001 gives 25000 on x and y, and held 1e6 gives 0.000025.
        const double scale = 100.0 / c.held;
        EXPECT_TRUE(Same(rays[0].ray.v, Vec3{0.25 * scale, 0.25 * scale, 1.0}))
            << rays[0].ray.v.x << " " << rays[0].ray.v.y << " " << rays[0].ray.v.z;
    }
    EXPECT_EQ(s_.Violations(), 0u);
}

}  // namespace
}  // namespace rh::test
