// The host's bitmap: linear-light colours, written by the renderer and kept in floats until a
// picture is made of them (an 8-bit PNG, sRGB-encoded or raw, or a float EXR).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/handles.h"
#include "core/vecmath.h"

namespace rh::render {

// Answers of a bitmap's Init, and its flags.
constexpr int32_t kImageOk = 1;
constexpr int32_t kImageOutOfMemory = 0;  // ours
constexpr int32_t kInitBitmapNone = 0;

constexpr int32_t kMaxBitmapSide = 16384;
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 26;

// How linear colours become 8-bit values: Srgb through the sRGB curve (what a PNG viewer
// expects), Raw as they stand (clamped, no curve).
enum class View { Srgb, Raw };

// A colour component to 8 bits as it stands: clamped to [0, 1], then c * 255 + 0.5 truncated.
// NaN gives 0.
uint8_t ToByte(double c);
// A component to 8 bits as `view` says.
uint8_t ToByte(double c, View view);

}  // namespace rh::render

struct HBitmap : rh::Tracked {
    explicit HBitmap(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::Bitmap) {}

    // kImageOk, or kImageOutOfMemory for a size of 0 or less, past the limits,
    // a depth other than 24 or 32, or memory that cannot be had. The pixels start black.
    int32_t Init(int32_t width, int32_t height, int32_t depth = 24, int32_t flags = rh::render::kInitBitmapNone);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t depth() const { return depth_; }
    bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Stores the linear colour in floats; a NaN component is stored as 0. Different pixels may
    // be written from different threads at once.
    void SetPixel(int32_t x, int32_t y, const rh::Vec3& color);
    // The pixel's linear colour; black outside the bitmap.
    std::array<float, 3> Linear(int32_t x, int32_t y) const;
    // The pixel as 8-bit sRGB-encoded values, the bytes its PNG holds; 0 outside the bitmap.
    void GetPixel(int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) const;

    // Rows top to bottom, 3 floats a pixel.
    const std::vector<float>& linear() const { return linear_; }
    // Rows top to bottom, 3 bytes a pixel, as `view` encodes them.
    std::vector<uint8_t> Encoded(rh::render::View view = rh::render::View::Srgb) const;

private:
    int32_t width_ = 0, height_ = 0, depth_ = 24;
    std::vector<float> linear_;
};

namespace rh::render {

// The bitmap as an 8-bit RGB PNG in memory, encoded as `view` says; an sRGB picture carries the
// sRGB chunk (perceptual intent), a raw one none. False with a reason in `error`.
bool EncodePng(const HBitmap& bitmap, View view, std::string& png, std::string* error);

// Writes the bitmap as EncodePng makes it, whole or not at all (core::WriteFileWhole): `path`
// keeps its old contents on any failure. False with a reason in `error`.
bool WritePng(const HBitmap& bitmap, const std::string& path, std::string* error, View view = View::Srgb);

}  // namespace rh::render
