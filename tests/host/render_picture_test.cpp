// Small scenes with pixels known from the camera model, rendered through every intersector.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/srgb.h"
#include "host/render_fixture.h"
#include "render/bitmap.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace rh::test {
namespace {

using render::IntersectorKind;
using Rgb = std::array<int32_t, 3>;

constexpr int32_t kSize = 32;
const Rgb kRed{255, 0, 0}, kBlack{0, 0, 0}, kBlue{0, 0, 255};

// Camera at z = -1 looking along +z; a red unlit ball of radius 0.25 at z = 1 covers about
// 0.126 of the image plane's half-width 0.5, i.e. 4 pixels of 32 around its centre.
void AddBall(scene::Document& doc, Vec3 position = {0, 0, 1}) {
    auto& ball = AddObject(doc, scene::kSphere, position);
    ball.data.data.SetReal(scene::kSphereRadius, 0.25);
    ball.material = &AddMaterial(doc, {0, 0, 0}, {1, 0, 0});
}

struct PixelCase {
    const char* name;
    std::function<void(scene::Document&)> build;
    std::vector<std::pair<std::array<int32_t, 2>, Rgb>> pixels;
};

class RenderPicture : public ::testing::TestWithParam<IntersectorKind> {};

TEST_P(RenderPicture, KnownPixels) {
    RenderHost host;
    const PixelCase cases[] = {
        {"ball in the middle",
         [](scene::Document& d) { AddBall(d); },
         {{{16, 16}, kRed}, {{15, 15}, kRed}, {{0, 0}, kBlue}, {{31, 31}, kBlue}, {{16, 8}, kBlue}}},
        // A film offset x of 0.25 looks to the right: the ball moves to u = 0.25.
        {"film offset x",
         [](scene::Document& d) {
             AddBall(d);
             Camera(d).data.data.SetReal(scene::kCameraFilmOffsetX, 0.25);
         },
         {{{8, 16}, kRed}, {{16, 16}, kBlue}, {{24, 16}, kBlue}}},
        // A film offset y of 0.25 looks down, as a larger v does: the ball moves up to v = 0.25.
        {"film offset y",
         [](scene::Document& d) {
             AddBall(d);
             Camera(d).data.data.SetReal(scene::kCameraFilmOffsetY, 0.25);
         },
         {{{16, 8}, kRed}, {{16, 16}, kBlue}, {{16, 24}, kBlue}}},
        // Zoom 2 widens the view: the ball shrinks to 2 pixels, so 3 pixels off is background.
        {"zoom 1", [](scene::Document& d) { AddBall(d); }, {{{19, 16}, kRed}, {{16, 19}, kRed}}},
        {"zoom 2",
         [](scene::Document& d) {
             AddBall(d);
             Camera(d).data.data.SetReal(scene::kCameraZoom, 2.0);
         },
         {{{19, 16}, kBlue}, {{16, 19}, kBlue}, {{16, 16}, kRed}}},
        // A wall at z = 2 lit by a lamp at (1, 0, 1); a blocker between lamp and the wall point
        // seen at (11, 16) puts it in shadow (black: no ambient), while (11, 9) stays lit.
        {"shadow",
         [](scene::Document& d) {
             auto& wall = AddObject(d, scene::kPlane, {0, 0, 2});
             wall.data.data.SetReal(scene::kPlaneWidth, 10);
             wall.data.data.SetReal(scene::kPlaneHeight, 10);
             wall.material = &AddMaterial(d, {1, 1, 1});
             auto& blocker = AddObject(d, scene::kSphere, {0.3, 0, 1.5});
             blocker.data.data.SetReal(scene::kSphereRadius, 0.15);
             AddObject(d, scene::kPointLight, {1, 0, 1});
         },
         {{{11, 16}, kBlack}, {{11, 9}, {255, 255, 255}}}},
        {"no shadow when the lamp casts none",
         [](scene::Document& d) {
             auto& wall = AddObject(d, scene::kPlane, {0, 0, 2});
             wall.data.data.SetReal(scene::kPlaneWidth, 10);
             wall.data.data.SetReal(scene::kPlaneHeight, 10);
             wall.material = &AddMaterial(d, {1, 1, 1});
             auto& blocker = AddObject(d, scene::kSphere, {0.3, 0, 1.5});
             blocker.data.data.SetReal(scene::kSphereRadius, 0.15);
             AddObject(d, scene::kPointLight, {1, 0, 1}).data.data.SetBool(scene::kLightShadows, false);
         },
         {{{11, 16}, {255, 255, 255}}}},
        // Rays that cannot be traced see the background, whatever the scene holds.
        {"non-finite camera",
         [](scene::Document& d) {
             AddBall(d);
             Camera(d).data.data.SetReal(scene::kCameraZoom, std::numeric_limits<double>::quiet_NaN());
         },
         {{{16, 16}, kBlue}, {{0, 0}, kBlue}}},
    };
    for (const auto& c : cases) {
        auto doc = MakeDocument(host.handles(), kSize, kSize, {0, 0, -1}, {0, 0, 1});
        c.build(*doc);
        HBitmap bitmap(host.handles());
        ASSERT_EQ(Render(host, *doc, bitmap, GetParam()), render::kResultOk) << c.name;
        for (const auto& [xy, rgb] : c.pixels) {
            Rgb got = Pixel(bitmap, xy[0], xy[1]);
            if (rgb == Rgb{255, 255, 255}) {
                EXPECT_GT(got[0], 0) << c.name << " at " << xy[0] << "," << xy[1];  // lit, not black
            } else {
                EXPECT_EQ(got, rgb) << c.name << " at " << xy[0] << "," << xy[1];
            }
        }
    }
}

// A unit quad one unit in front of the camera fills the view exactly; a shader in its
// luminance channel that answers (u, v, 0) paints every pixel with its own centre's (u, v):
// u to the right, v downwards.
TEST_P(RenderPicture, QuadFillingTheViewShowsItsTextureCoordinates) {
    RenderHost host;
    constexpr int32_t kW = 16, kH = 16;
    auto doc = MakeDocument(host.handles(), kW, kH, {0, 0, -1});
    auto& quad = AddObject(*doc, scene::kPlane, {0, 0, 0});
    quad.data.data.SetReal(scene::kPlaneWidth, 1.0);
    quad.data.data.SetReal(scene::kPlaneHeight, 1.0);
    auto& m = AddMaterial(*doc, {0, 0, 0});
    m.color.enabled = false;
    m.luminance.shader = module::PluginNode::Create(host.handles(), Plugins().shader);
    quad.material = &m;
    Hooks().output = [](const module::ChannelData& cd) { return Vec3{cd.p.x, cd.p.y, 0.0}; };
    HBitmap bitmap(host.handles());
    ASSERT_EQ(Render(host, *doc, bitmap, GetParam()), render::kResultOk);
    Hooks().output = nullptr;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const std::array<float, 3> got = bitmap.Linear(x, y);
            EXPECT_NEAR(got[0], (x + 0.5) / kW, 1e-6) << x << "," << y;
            EXPECT_NEAR(got[1], (y + 0.5) / kH, 1e-6) << x << "," << y;
            EXPECT_EQ(got[2], 0.0f);
        }
}

// The same picture whatever the thread count: samples depend on the pixel, not the thread.
TEST_P(RenderPicture, PictureDoesNotDependOnThreads) {
    RenderHost host;
    auto render_with = [&](int32_t threads) {
        auto doc = MakeDocument(host.handles(), 24, 16, {0, 0, -1});
        AddBall(*doc);
        AddObject(*doc, scene::kPointLight, {1, 1, -1});
        doc->render_data->data.data.SetLong(scene::kSettingThreads, threads);
        doc->render_data->data.data.SetLong(scene::kSettingSamples, 5);
        doc->render_data->data.data.SetBool(scene::kSettingGlobalIllumination, true);
        HBitmap bitmap(host.handles());
        EXPECT_EQ(Render(host, *doc, bitmap, GetParam()), render::kResultOk);
        return bitmap.linear();
    };
    EXPECT_EQ(render_with(1), render_with(3));
}

INSTANTIATE_TEST_SUITE_P(Intersectors, RenderPicture, ::testing::ValuesIn(Intersectors()),
                         [](const auto& info) { return std::string(render::IntersectorKindName(info.param)); });

// Without the no-clone flags the render works on a copy: the document keeps its time.
TEST(RenderDocument, RendersACopyUnlessToldNotTo) {
    RenderHost host;
    struct Case {
        int32_t flags;
        double seconds_after;
    };
    for (Case c : {Case{0, 0.0}, Case{render::kRenderExternal, 0.0},
                   Case{render::kRenderExternal | render::kRenderNoDocumentClone, 0.1}}) {
        auto doc = MakeDocument(host.handles(), 4, 4);
        Container& s = doc->render_data->data.data;
        s.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
        s.SetTime(scene::kSettingFrameFrom, Time{3, 30});
        s.SetTime(scene::kSettingFrameTo, Time{3, 30});
        HBitmap bitmap(host.handles());
        render::RenderRequest request;
        request.doc = doc.get();
        request.bitmap = &bitmap;
        request.flags = c.flags;
        EXPECT_EQ(host.Render(request), render::kResultOk);
        EXPECT_DOUBLE_EQ(Seconds(doc->time), c.seconds_after) << c.flags;
    }
}

TEST(RenderDocument, SizesTheBitmapAndRefusesUnusableSizes) {
    RenderHost host;
    struct Case {
        int32_t width, height, result;
    };
    for (Case c : {Case{7, 5, render::kResultOk}, Case{0, 5, render::kResultAssetMissing},
                   Case{5, -1, render::kResultAssetMissing}, Case{100000, 100000, render::kResultOutOfMemory}}) {
        auto doc = MakeDocument(host.handles(), c.width, c.height);
        HBitmap bitmap(host.handles());
        ASSERT_EQ(bitmap.Init(2, 2), render::kImageOk);
        EXPECT_EQ(Render(host, *doc, bitmap, IntersectorKind::Bvh), c.result) << c.width << "x" << c.height;
        if (c.result == render::kResultOk) {
            EXPECT_EQ(bitmap.width(), c.width);
            EXPECT_EQ(bitmap.height(), c.height);
        }
    }
}

// The sRGB curve as pictures are written: every byte read back through the curve is written as
// the same byte, each byte starts exactly where the curve crosses the half step below it, and
// values past [0, 1] clamp.
TEST(SrgbCurve, BytesRoundTripAndSplitAtTheCurvesHalfSteps) {
    using core::LinearToSrgbByte;
    using core::SrgbByteToLinear;
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(LinearToSrgbByte(SrgbByteToLinear(uint8_t(k))), k);
        if (k == 255) continue;
        const double half_step = core::SrgbDecode((k + 0.5) / 255.0);
        EXPECT_EQ(LinearToSrgbByte(half_step), k + 1) << k;
        EXPECT_EQ(LinearToSrgbByte(std::nextafter(half_step, 0.0)), k) << k;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int> cases[] = {{nan, 0},    {-inf, 0},  {-0.5, 0},  {0.0, 0},   {0.0031308, 10},
                                            {0.18, 118}, {0.5, 188}, {1.0, 255}, {7.0, 255}, {inf, 255}};
    for (auto [linear, byte] : cases) EXPECT_EQ(LinearToSrgbByte(linear), byte) << linear;
    EXPECT_NEAR(SrgbByteToLinear(128), 0.21586050011389926, 1e-15);
    EXPECT_NEAR(SrgbByteToLinear(10), 10 / 255.0 / 12.92, 1e-15);  // the straight part
    EXPECT_EQ(SrgbByteToLinear(0), 0.0);
    EXPECT_EQ(SrgbByteToLinear(255), 1.0);
}

// A PNG of the bitmap: sRGB-encoded bytes with the sRGB chunk right after IHDR (perceptual
// intent, its CRC right), or with --view raw the linear values and no chunk. Both decode to the
// bytes they say.
TEST(PngPicture, SrgbChunkAndEncodedBytesOrRawValues) {
    HandleRegistry handles;
    HBitmap bitmap(handles);
    ASSERT_EQ(bitmap.Init(3, 1), render::kImageOk);
    bitmap.SetPixel(0, 0, Vec3{0.5, 0.18, 0.0});
    bitmap.SetPixel(1, 0, Vec3{1.0, 2.0, -1.0});
    bitmap.SetPixel(2, 0, Vec3{0.0031308, std::numeric_limits<double>::quiet_NaN(), 0.25});
    const std::string chunk("\0\0\0\x01sRGB\0\xae\xce\x1c\xe9", 13);
    struct Case {
        render::View view;
        bool chunk;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {render::View::Srgb, true, {188, 118, 0, 255, 255, 0, 10, 0, 137}},
        {render::View::Raw, false, {128, 46, 0, 255, 255, 0, 1, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk ? "srgb" : "raw");
        EXPECT_EQ(bitmap.Encoded(c.view), c.bytes);
        std::string png, error;
        ASSERT_TRUE(render::EncodePng(bitmap, c.view, png, &error)) << error;
        ASSERT_GT(png.size(), 33u + chunk.size());
        EXPECT_EQ(png.compare(12, 4, "IHDR"), 0);
        EXPECT_EQ(png.compare(33, chunk.size(), chunk) == 0, c.chunk) << "the chunk right after IHDR";
        EXPECT_EQ(png.find("sRGB") != std::string::npos, c.chunk);
        if (c.chunk) EXPECT_LT(png.find("sRGB"), png.find("IDAT"));
        int w = 0, h = 0, n = 0;
        unsigned char* rgb =
            stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &n, 3);
        ASSERT_TRUE(rgb) << "the PNG does not decode: " << stbi_failure_reason();
        EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 9), c.bytes);
        stbi_image_free(rgb);
    }
    // What the host's get_pixel answers: the sRGB bytes.
    std::array<int32_t, 3> p{};
    bitmap.GetPixel(0, 0, p[0], p[1], p[2]);
    EXPECT_EQ(p, (std::array<int32_t, 3>{188, 118, 0}));
}

}  // namespace
}  // namespace rh::test
