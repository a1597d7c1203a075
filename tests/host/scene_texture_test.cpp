// Pictures decoded from files written by tests/fixtures/textures/make_textures.py and from
// broken or oversized ones made here, and bilinear sampling with each wrap mode against texels
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "scene/texture.h"

namespace rh::scene {
namespace {

const std::string kTextures = std::string(VORN_FIXTURES_DIR) + "/textures/";

// The pattern of make_textures.py: 3 x 2 texels.
constexpr int kW = 3, kH = 2;
const int kRed[kH][kW] = {{0, 30, 90}, {120, 180, 240}};
int Blue(int x, int y) { return 5 + 20 * x + 60 * y; }
int Alpha(int x, int y) { return 255 - 40 * (x + kW * y); }

std::string Bytes(const std::string& name) {
    std::ifstream in(kTextures + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<const Image> Decode(const std::string& bytes, std::string* error) {
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}

std::array<int, 4> Texel(const Image& image, int x, int y) {
    const uint8_t* t = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return {t[0], t[1], t[2], t[3]};
}

TEST(TextureDecoding, EveryWayPngStoresTexelsGivesThePattern) {
    struct Case {
        const char* file;
        bool grey;
        bool alpha;
    };
    const Case cases[] = {
        {"pattern_rgb.png", false, false},   {"pattern_rgba.png", false, true},
        {"pattern_grey.png", true, false},   {"pattern_palette.png", false, false},
        {"pattern_rgb16.png", false, false}, {"pattern_interlaced.png", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto image = LoadImage(kTextures + c.file, &error);
        ASSERT_TRUE(image) << error;
        ASSERT_EQ(image->width, kW);
        ASSERT_EQ(image->height, kH);
        ASSERT_EQ(image->rgba.size(), size_t(kW * kH * 4));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int r = kRed[y][x];
                const std::array<int, 4> expected =
                    c.grey ? std::array<int, 4>{r, r, r, 255}
                           : std::array<int, 4>{r, 255 - r, Blue(x, y), c.alpha ? Alpha(x, y) : 255};
                EXPECT_EQ(Texel(*image, x, y), expected) << "texel " << x << ", " << y;
            }
    }
}

// Pictures one texel thin take the most room for their texels while they decode (a filter byte
// a row and pass, JPEG blocks padded to 16 texels): the bound on a decode's allocations must
// leave room for them.
TEST(TextureDecoding, ThinInterlacedAndSubsampledPicturesDecode) {
    auto stripe = [](int i) { return (7 * i) % 256; };
    std::string error;
    auto tall = LoadImage(kTextures + "thin_rgba16_interlaced.png", &error);
    ASSERT_TRUE(tall) << error;
    ASSERT_EQ(tall->width, 1);
    ASSERT_EQ(tall->height, 600);
    for (int y = 0; y < 600; ++y) {
        const int s = stripe(y);
        EXPECT_EQ(Texel(*tall, 0, y), (std::array<int, 4>{s, s, s, s})) << y;
    }
    auto wide = LoadImage(kTextures + "thin_grey_interlaced.png", &error);
    ASSERT_TRUE(wide) << error;
    ASSERT_EQ(wide->width, 600);
    ASSERT_EQ(wide->height, 1);
    for (int x = 0; x < 600; ++x) {
        const int s = stripe(x);
        EXPECT_EQ(Texel(*wide, x, 0), (std::array<int, 4>{s, s, s, 255})) << x;
    }
    auto jpeg = LoadImage(kTextures + "thin_1x300.jpg", &error);
    ASSERT_TRUE(jpeg) << error;
    ASSERT_EQ(jpeg->width, 1);
    ASSERT_EQ(jpeg->height, 300);
    for (int y = 0; y < 300; ++y)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(Texel(*jpeg, 0, y)[c], 128, 3) << y;
}

TEST(TextureDecoding, JpegBlocksComeBackNearlyExact) {
    std::string error;
    auto image = LoadImage(kTextures + "blocks_16x16.jpg", &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    // Top-left, top-right, bottom-left, bottom-right; flat blocks survive quality 100 within a
    // few steps.
    const std::array<int, 3> blocks[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const auto& want = blocks[(x >= 8) + 2 * (y >= 8)];
            auto got = Texel(*image, x, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 4) << x << ", " << y << " component " << c;
            EXPECT_EQ(got[3], 255);
        }
}

// The bytes of `file` with the picture's size in its header changed to `width` x `height`.
std::string Resized(const std::string& file, uint32_t width, uint32_t height) {
    std::string bytes = Bytes(file);
    auto put16 = [&](size_t at, uint32_t v) {
        bytes[at] = char(v >> 8);
        bytes[at + 1] = char(v);
    };
    if (file.size() > 4 && file.substr(file.size() - 4) == ".png") {
        // IHDR's width and height follow the signature (8), the length (4) and the type (4);
        // the decoder takes the header's checksum on trust.
        put16(16, width >> 16);
        put16(18, width);
        put16(20, height >> 16);
        put16(22, height);
    } else {
        // Baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
        size_t sof = bytes.find("\xFF\xC0");
        EXPECT_NE(sof, std::string::npos);
        put16(sof + 5, height);
        put16(sof + 7, width);
    }
    return bytes;
}

// A PNG made byte by byte: the signature and a header chunk claiming `width` x `height` texels
// of 8-bit RGB, then nothing (the decoder takes the header's checksum on trust).
std::string PngHeader(uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char(v >> shift);
    };
    put32(13);
    bytes += "IHDR";
    put32(width);
    put32(height);
    bytes += std::string("\x08\x02\x00\x00\x00", 5);  // depth, colour type, compression, filter, interlace
    put32(0);
    return bytes;
}

// `bytes` with the bytes at `at` (found by `marker`, counted from its start) replaced by `with`.
std::string Patched(std::string bytes, const std::string& marker, size_t offset, const std::string& with) {
    const size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    if (at != std::string::npos) bytes.replace(at + offset, with.size(), with);
    return bytes;
}

// Each refusal says which format the first bytes name and what is wrong with it in words a
// user understands: the size and the limit of one too large, "cut short" for a file that ends
// early, whatever the decoder's own terse reason was (it keeps an older reason when it gives
// none: "bad png sig" for a JPEG cut inside its data). Tables the decoder would overrun are
// refused before it runs.
TEST(TextureDecoding, BrokenAndOversizedPicturesAreRefusedWithAReason) {
    const std::string png = Bytes("pattern_rgb.png"), jpeg = Bytes("blocks_16x16.jpg");
    const std::string thin_jpeg = Bytes("thin_1x300.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    ASSERT_GT(thin_jpeg.size(), 400u);
    const std::string kTexelLimit = "at most 67108864 texels (8192 x 8192)";
    const std::string kHuffman =
        "a broken picture: a JPEG whose Huffman tables are damaged (one names more than 256 codes)";
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"nothing", "", "not a PNG or JPEG picture"},
        {"text", Bytes("not_a_picture.png"), "not a PNG or JPEG picture"},
        {"PNG signature alone", png.substr(0, 8), "a broken picture: a PNG cut short (it ends inside its header)"},
        {"PNG whose first chunk is no header", Patched(png, "IHDR", 0, "IDAT"),
         "a broken picture: a PNG that does not start with its header (IHDR)"},
        {"PNG cut inside its texels", Bytes("truncated.png"),
         "a broken picture: a PNG cut short (it ends before its last chunk, IEND)"},
        {"PNG whose compressed data is damaged", Patched(png, "IDAT", 4, std::string(1, '\0')),
         "a broken picture: a PNG whose compressed data is damaged"},
        {"PNG header of 8192 x 8192 without its texels", Resized("pattern_rgb.png", 8192, 8192),
         "a broken picture: a PNG whose texel data is shorter than its size needs"},
        {"PNG of 0 x 2", Resized("pattern_rgb.png", 0, 2), "a broken picture: a PNG of 0 x 2 texels"},
        // 2^26 texels is the most taken: one more row and column is refused before decoding.
        {"PNG of 8193 x 8193", Resized("pattern_rgb.png", 8193, 8193),
         "a picture of 8193 x 8193 texels is too large: " + kTexelLimit},
        {"PNG of 65536 x 1025", Resized("pattern_rgb.png", 65536, 1025),
         "a picture of 65536 x 1025 texels is too large: " + kTexelLimit},
        // Past what the decoder will describe at all: it said "not a PNG or JPEG picture".
        {"PNG header of 60000 x 60000 alone", PngHeader(60000, 60000),
         "a picture of 60000 x 60000 texels is too large: " + kTexelLimit},
        {"PNG header of 4294967295 x 4294967295 alone", PngHeader(UINT32_MAX, UINT32_MAX),
         "a picture of 4294967295 x 4294967295 texels is too large: " + kTexelLimit},
        {"PNG one texel high and longer than the decoder takes", PngHeader((1u << 24) + 1, 1),
         "a picture of 16777217 x 1 texels is too large: at most 16777216 texels a side"},
        {"JPEG cut inside its headers", jpeg.substr(0, 40),
         "a broken picture: a JPEG cut short (it ends before its frame header)"},
        {"JPEG cut inside its data", jpeg.substr(0, 200),
         "a broken picture: a JPEG cut short (it ends before its end marker)"},
        {"JPEG cut where the decoder gives no reason", thin_jpeg.substr(0, 400),
         "a broken picture: a JPEG cut short (it ends before its end marker)"},
        {"JPEG whose data starts before its frame header", Patched(jpeg, "\xFF\xC0", 1, "\xDA"),
         "a broken picture: a JPEG with no frame header before its data"},
        {"arithmetic-coded JPEG", Patched(jpeg, "\xFF\xC0", 1, "\xC9"),
         "a JPEG of a kind not read here: lossless or arithmetic-coded (baseline and progressive ones are)"},
        // 16 code counts of 255 in a Huffman table: the decoder wrote past the table for them.
        {"JPEG whose Huffman table names 4080 codes", Patched(jpeg, "\xFF\xC4", 5, std::string(16, '\xFF')), kHuffman},
        {"JPEG with such a table after its coded data",
         jpeg.substr(0, jpeg.size() - 2) + std::string("\xFF\xC4\x00\x13\x00", 5) + std::string(16, '\xFF') +
             "\xFF\xD9",
         kHuffman},
        {"JPEG of 9000 x 9000", Resized("blocks_16x16.jpg", 9000, 9000),
         "a picture of 9000 x 9000 texels is too large: " + kTexelLimit},
        {"JPEG of 65535 x 65535", Resized("blocks_16x16.jpg", 65535, 65535),
         "a picture of 65535 x 65535 texels is too large: " + kTexelLimit},
        // 16 KiB of data that unpack to 16 MiB for one texel: refused before it is all unpacked.
        {"PNG whose data unpacks far past its one texel", Bytes("bomb_interlaced.png"),
         "a broken picture: its data unpacks to more than its size needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Decode(c.bytes, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(TextureDecoding, FilesThatCannotBeReadAreRefusedAsEveryFileIs) {
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {kTextures + "missing.png", "cannot be read: it does not exist"},
        {kTextures, "is a folder, not a file"},
        {kTextures + "too_large.png",
         "a picture of 8193 x 8193 texels is too large: at most 67108864 texels (8192 x 8192)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(LoadImage(c.path, &error));
        EXPECT_EQ(error, c.error);
    }
}

// The pattern as an image: red as in kRed, green 255 - red, blue as Blue.
std::shared_ptr<const Image> PatternImage() {
    auto image = std::make_shared<Image>();
    image->width = kW;
    image->height = kH;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            image->rgba.insert(image->rgba.end(), {uint8_t(kRed[y][x]), uint8_t(255 - kRed[y][x]), uint8_t(Blue(x, y)),
                                                   uint8_t(Alpha(x, y))});
    return image;
}

using Wrap = Texture::Wrap;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Red of the pattern sampled at (u, v), in 0..255.
double Red(Wrap wrap_u, Wrap wrap_v, double u, double v) {
    Texture texture;
    texture.image = PatternImage();
    texture.wrap_u = wrap_u;
    texture.wrap_v = wrap_v;
    return texture.Sample(u, v).x * 255.0;
}

TEST(TextureSample, TexelCentresEdgesAndBeyondInEachWrapMode) {
    // Texel centres lie at u = (i + 0.5) / 3 and v = (j + 0.5) / 2. Row 0 reds: 0, 30, 90;
    // row 1: 120, 180, 240. Expected reds worked out by hand for repeat, clamp and mirror.
    struct Case {
        const char* where;
        double u, v;
        double repeat, clamp, mirror;
    };
    const double third = 1.0 / 3.0, sixth = 1.0 / 6.0;
    const Case cases[] = {
        {"centre of texel 0, 0", sixth, 0.25, 0, 0, 0},
        {"centre of texel 1, 0", 0.5, 0.25, 30, 30, 30},
        {"centre of texel 2, 1", 5 * sixth, 0.75, 240, 240, 240},
        {"between texels 0 and 1 of row 0", third, 0.25, 15, 15, 15},
        {"between four texels", third, 0.5, 82.5, 82.5, 82.5},
        // Half a texel from the edge: repeat meets the other side, clamp and mirror the edge.
        {"left edge", 0, 0.25, 45, 0, 0},
        {"right edge", 1, 0.25, 45, 90, 90},
        {"top edge", 0.5, 0, 105, 30, 30},
        {"bottom edge", 0.5, 1, 105, 180, 180},
        {"a texel left of the picture", -sixth, 0.25, 90, 0, 0},
        {"half a picture left", -0.5, 0.25, 30, 0, 30},
        {"half a picture right", 1.5, 0.25, 30, 90, 30},
        {"a texel right of the picture", 1 + sixth, 0.25, 0, 90, 90},
        {"a picture and a half further right", 2.5, 0.75, 180, 240, 180},
        {"a billion pictures right", 1e9 + 0.5, 0.25, 30, 90, 30},
        {"a billion pictures left", -1e9 - 0.5, 0.25, 30, 0, 30},
        // Beyond any precision: the coordinate reduces to a whole number of pictures.
        {"1e300", 1e300, 0.25, 45, 90, 0},
        {"-1e300", -1e300, 0.25, 45, 0, 0},
        {"largest double", std::numeric_limits<double>::max(), 0.25, 45, 90, 0},
        // Non-finite coordinates sample at 0.
        {"NaN", kNaN, 0.25, 45, 0, 0},
        {"+infinity", kInf, 0.25, 45, 0, 0},
        {"-infinity", -kInf, 0.25, 45, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(Red(Wrap::Repeat, Wrap::Repeat, c.u, c.v), c.repeat, 1e-9) << "repeat";
        EXPECT_NEAR(Red(Wrap::ClampToEdge, Wrap::ClampToEdge, c.u, c.v), c.clamp, 1e-9) << "clamp";
        EXPECT_NEAR(Red(Wrap::MirroredRepeat, Wrap::MirroredRepeat, c.u, c.v), c.mirror, 1e-9) << "mirror";
    }
}

TEST(TextureSample, UAndVWrapEachByTheirOwnMode) {
    // u = -1/6 is texel column 2 when repeated, 0 when clamped; v = -0.25 is row 1 when
    // repeated, row 0 when clamped or mirrored.
    const double u = -1.0 / 6.0, v = -0.25;
    EXPECT_NEAR(Red(Wrap::Repeat, Wrap::Repeat, u, v), 240, 1e-9);
    EXPECT_NEAR(Red(Wrap::Repeat, Wrap::ClampToEdge, u, v), 90, 1e-9);
    EXPECT_NEAR(Red(Wrap::Repeat, Wrap::MirroredRepeat, u, v), 90, 1e-9);
    EXPECT_NEAR(Red(Wrap::ClampToEdge, Wrap::Repeat, u, v), 120, 1e-9);
    EXPECT_NEAR(Red(Wrap::MirroredRepeat, Wrap::Repeat, u, v), 120, 1e-9);
}

TEST(TextureSample, ComponentsKeepTheirOrderAndAlphaIsIgnored) {
    Texture texture;
    texture.image = PatternImage();
    Vec3 c = texture.Sample(5.0 / 6.0, 0.25);  // texel 2, 0
    EXPECT_NEAR(c.x, 90 / 255.0, 1e-12);
    EXPECT_NEAR(c.y, 165 / 255.0, 1e-12);
    EXPECT_NEAR(c.z, Blue(2, 0) / 255.0, 1e-12);
}

TEST(TextureSample, OneTexelPicturesAndMissingPictures) {
    auto one = std::make_shared<Image>();
    one->width = one->height = 1;
    one->rgba = {51, 102, 204, 0};
    for (Wrap wrap : {Wrap::Repeat, Wrap::ClampToEdge, Wrap::MirroredRepeat})
        for (double u : {-2.5, -1e-300, 0.0, 0.5, 1.0, 7.25, kNaN}) {
            Texture texture{one, wrap, wrap, "one"};
            Vec3 c = texture.Sample(u, u);
            EXPECT_NEAR(c.x, 0.2, 1e-12) << u;
            EXPECT_NEAR(c.y, 0.4, 1e-12) << u;
            EXPECT_NEAR(c.z, 0.8, 1e-12) << u;
        }
    Texture none;  // no picture: white, so that colour x texture is the colour
    Vec3 c = none.Sample(0.5, 0.5);
    EXPECT_EQ(c.x, 1.0);
    EXPECT_EQ(c.y, 1.0);
    EXPECT_EQ(c.z, 1.0);
}

}  // namespace
}  // namespace rh::scene
