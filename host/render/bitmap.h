// The host's bitmap: 8-bit RGB pixels, written by the renderer and saved as PNG.
#pragma once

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

// A colour component to 8 bits: clamped to [0, 1], then c * 255 + 0.5 truncated; no gamma.
// NaN gives 0.
uint8_t ToByte(double c);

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

    // Different pixels may be written from different threads at once.
    void SetPixel(int32_t x, int32_t y, const rh::Vec3& color);
    void SetPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);
    void GetPixel(int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) const;

    const std::vector<uint8_t>& rgb() const { return rgb_; }

private:
    int32_t width_ = 0, height_ = 0, depth_ = 24;
    std::vector<uint8_t> rgb_;  // rows top to bottom, 3 bytes a pixel
};

namespace rh::render {

// The bitmap as an 8-bit RGB PNG in memory; false with a reason in `error`.
bool EncodePng(const HBitmap& bitmap, std::string& png, std::string* error);

// Writes the bitmap as an 8-bit RGB PNG, whole or not at all (core::WriteFileWhole): `path`
// keeps its old contents on any failure. False with a reason in `error`.
bool WritePng(const HBitmap& bitmap, const std::string& path, std::string* error);

}  // namespace rh::render
