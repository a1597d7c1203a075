// Textured surfaces rendered from scene files, through every intersector: each texel must land
// on the pixel the camera model and the primitive's texture mapping put it on, the right way up
// and the right way round, and beyond a picture's edges as its wrap mode says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/srgb.h"
#include "host/render_fixture.h"
#include "scene/loader.h"

namespace rh::test {
namespace {

using render::IntersectorKind;
using Rgb = std::array<int32_t, 3>;

const std::string kTextures = std::string(VORN_FIXTURES_DIR) + "/textures/";
constexpr double kPi = 3.14159265358979323846;

// grid_4x4.png (make_textures.py): every texel its own colour.
Rgb GridTexel(int x, int y) { return {16 + 64 * x, 16 + 64 * y, 200 - 20 * (x + y)}; }

// A scene of `objects` seen by `camera` at `size` x `size`, unlit, over a magenta background;
// "grid" shows grid_4x4.png unlit with `wrap`.
std::string Scene(int size, const std::string& camera, const std::string& objects,
                  const std::string& wrap = R"("repeat")", const std::string& extra_materials = "") {
    return R"({"render": {"width": )" + std::to_string(size) + R"(, "height": )" + std::to_string(size) +
           R"(, "threads": 1, "background": [1, 0, 1], "ambient": [0, 0, 0]},
      "materials": [{"name": "grid", "color": null,
                     "luminance": {"texture": {"file": "grid_4x4.png", "wrap": )" +
           wrap + "}}}" + extra_materials + R"(],
      "objects": [{"kind": "camera", "name": "Cam", )" +
           camera + "}, " + objects + R"(],
      "view": {"scene_camera": "Cam"}})";
}

class RenderTexture : public ::testing::TestWithParam<IntersectorKind> {
protected:
    // The scene rendered in place; false with the reason when it does not load or render.
    ::testing::AssertionResult Render(const std::string& text, HBitmap& bitmap) {
        std::string error;
        doc_ = scene::LoadSceneText(host_.handles(), text, kTextures + "inline.scene.json", {}, &error);
        if (!doc_) return ::testing::AssertionFailure() << error;
        int32_t result = test::Render(host_, *doc_, bitmap, GetParam());
        if (result != render::kResultOk) return ::testing::AssertionFailure() << "render result " << result;
        return ::testing::AssertionSuccess();
    }

    test::RenderHost host_;
    std::unique_ptr<scene::Document> doc_;
};

// A unit square one unit in front of a camera with a square 4 x 4 picture fills the view, each
// pixel centre on a texel centre: pixel (x, y) shows texel (x, y).
TEST_P(RenderTexture, EveryFaceShowsItsPictureUprightAndUnmirrored) {
    struct Case {
        const char* name;
        std::string camera;
        std::string object;
        bool mirrored = false;  // seen from behind
    };
    const std::string plane = R"({"kind": "plane", "width": 1, "height": 1, "material": "grid"})";
    // A unit box at the origin: each face half a unit out, each camera one unit from a face.
    const std::string box = R"({"kind": "box", "size": [1, 1, 1], "material": "grid"})";
    const Case cases[] = {
        {"plane", R"("position": [0, 0, -1])", plane},
        {"plane from behind", R"("position": [0, 0, 1], "rotation": [180, 0, 0])", plane, true},
        {"box front (-z)", R"("position": [0, 0, -1.5])", box},
        {"box back (+z)", R"("position": [0, 0, 1.5], "rotation": [180, 0, 0])", box},
        {"box right (+x)", R"("position": [1.5, 0, 0], "rotation": [-90, 0, 0])", box},
        {"box left (-x)", R"("position": [-1.5, 0, 0], "rotation": [90, 0, 0])", box},
        {"box top (+y), +z up", R"("position": [0, 1.5, 0], "rotation": [0, -90, 0])", box},
        {"box bottom (-y), -z up", R"("position": [0, -1.5, 0], "rotation": [0, 90, 0])", box},
        {"mesh with vt, v flipped", R"("position": [0, 0, -1])",
         R"({"kind": "mesh", "file": "quad_uv_0_to_2.obj", "material": "grid"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBitmap bitmap(host_.handles());
        // The mesh's coordinates run to 2: at 8 x 8 its top-left quarter holds the picture once.
        const bool mesh = std::string(c.name).rfind("mesh", 0) == 0;
        ASSERT_TRUE(Render(Scene(mesh ? 8 : 4, c.camera, c.object), bitmap));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel(bitmap, x, y), GridTexel(c.mirrored ? 3 - x : x, y)) << "pixel " << x << ", " << y;
    }
}

// The mesh's texture coordinates run from 0 to 2 across and down: at 8 x 8 pixels, pixel
// (x, y) samples the texel centre (x, y) of an endless plane of pictures laid by the wrap mode.
TEST_P(RenderTexture, WrapModesRepeatClampOrMirrorBeyondThePicture) {
    auto repeat = [](int i) { return i % 4; };
    auto clamp = [](int i) { return i < 4 ? i : 3; };
    auto mirror = [](int i) { return i < 4 ? i : 7 - i; };
    struct Case {
        const char* wrap;
        std::function<int(int)> u, v;
    };
    const Case cases[] = {
        {R"("repeat")", repeat, repeat},           {R"("clamp")", clamp, clamp},
        {R"("mirror")", mirror, mirror},           {R"(["repeat", "mirror"])", repeat, mirror},
        {R"(["clamp", "repeat"])", clamp, repeat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        HBitmap bitmap(host_.handles());
        ASSERT_TRUE(Render(Scene(8, R"("position": [0, 0, -1])",
                                 R"({"kind": "mesh", "file": "quad_uv_0_to_2.obj", "material": "grid"})", c.wrap),
                           bitmap));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(Pixel(bitmap, x, y), GridTexel(c.u(x), c.v(y))) << "pixel " << x << ", " << y;
    }
}

// A sphere maps u around its y axis (0.5 facing -z, growing toward +x) and v from its top pole.
// A point at the centre of texel (i, j) is found from that mapping and projected through the
// camera: the pixel there shows the texel, give or take the half pixel between the point and
// the pixel's centre. The four texels round the middle of the picture face the camera; a
// mirror in u or v would swap them.
TEST_P(RenderTexture, SphereShowsTexelsWhereItsMappingPutsThem) {
    constexpr int kSize = 128;
    HBitmap bitmap(host_.handles());
    ASSERT_TRUE(Render(
        Scene(kSize, R"("position": [0, 0, -5])", R"({"kind": "sphere", "radius": 1, "material": "grid"})"), bitmap));
    for (auto [i, j] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
        const double u = (i + 0.5) / 4, v = (j + 0.5) / 4;
        const double around = (u - 0.5) * 2 * kPi, down = v * kPi;
        const double x = std::sin(down) * std::sin(around), y = std::cos(down), z = -std::sin(down) * std::cos(around);
        // Camera at z = -5, zoom 1, square picture: X = x / (z + 5), Y = y / (z + 5).
        const double px = (x / (z + 5) + 0.5) * kSize, py = (0.5 - y / (z + 5)) * kSize;
        const Rgb got = Pixel(bitmap, int(px), int(py)), want = GridTexel(i, j);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 6)
                << "texel " << i << ", " << j << " at pixel " << int(px) << ", " << int(py) << " component " << k;
    }
}

TEST_P(RenderTexture, ColourTimesTextureLitOrUnlit) {
    const std::string materials = R"(,
        {"name": "tinted", "color": null,
         "luminance": {"color": [0.5, 1, 0.25], "texture": {"file": "grid_4x4.png"}}},
        {"name": "lit", "color": {"texture": {"file": "grid_4x4.png"}}})";
    struct Case {
        const char* material;
        const char* ambient;
        std::array<double, 3> factor;
    };
    const Case cases[] = {
        {"tinted", "[0, 0, 0]", {0.5, 1, 0.25}},
        // The lit colour channel under an ambient light of 1 and no lamps: albedo alone.
        {"lit", "[1, 1, 1]", {1, 1, 1}},
        {"lit", "[0.5, 0.5, 0.5]", {0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.material) + " under ambient " + c.ambient);
        std::string text =
            Scene(4, R"("position": [0, 0, -1])",
                  std::string(R"({"kind": "plane", "width": 1, "height": 1, "material": ")") + c.material + "\"}",
                  R"("repeat")", materials);
        const std::string black = R"("ambient": [0, 0, 0])";
        text.replace(text.find(black), black.size(), std::string(R"("ambient": )") + c.ambient);
        HBitmap bitmap(host_.handles());
        ASSERT_TRUE(Render(text, bitmap));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const Rgb texel = GridTexel(x, y), got = Pixel(bitmap, x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], core::LinearToSrgbByte(c.factor[k] * core::SrgbByteToLinear(uint8_t(texel[k]))),
                                1)
                        << "pixel " << x << ", " << y << " component " << k;
            }
    }
}

// A shader in a channel overrides the channel's colour and texture alike.
TEST_P(RenderTexture, AShaderOverridesTheTexture) {
    HBitmap bitmap(host_.handles());
    std::string error;
    doc_ = scene::LoadSceneText(
        host_.handles(),
        Scene(4, R"("position": [0, 0, -1])", R"({"kind": "plane", "width": 1, "height": 1, "material": "grid"})"),
        kTextures + "inline.scene.json", {}, &error);
    ASSERT_TRUE(doc_) << error;
    scene::MaterialChannel& channel = doc_->materials[0]->luminance;
    ASSERT_TRUE(channel.texture);
    channel.shader = module::PluginNode::Create(host_.handles(), Plugins().shader);
    channel.shader->owner = doc_->materials[0].get();
    Hooks().output = [](const module::ChannelData&) { return Vec3{0, 1, 0}; };
    ASSERT_EQ(test::Render(host_, *doc_, bitmap, GetParam()), render::kResultOk);
    Hooks().output = nullptr;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(bitmap, x, y), (Rgb{0, 255, 0})) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Intersectors, RenderTexture, ::testing::ValuesIn(Intersectors()),
                         [](const auto& info) { return std::string(render::IntersectorKindName(info.param)); });

}  // namespace
}  // namespace rh::test
