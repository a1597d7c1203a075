/*
 * Converts between the bitmap's float store and 8-bit values. Init sizes and zeroes the linear
 * buffer, and SetPixel and Linear write and read three floats a pixel at (y * width + x) * 3.
 * GetPixel and Encoded turn those floats into bytes, either through the sRGB curve or by plain
 * clamping.
 */
#include "render/bitmap.h"

#include <cmath>
#include <new>

#include "core/srgb.h"

namespace rh::render {

uint8_t ToByte(double c) {
    if (!(c > 0.0)) return 0;  // also NaN
    if (c >= 1.0) return 255;
    // Rounds to nearest. For example, 0.5 gives 127.5 + 0.5 = 128, and 0.2 gives 51 + 0.5 = 51.5,
    // which truncates to 51.
    return uint8_t(c * 255.0 + 0.5);
}

uint8_t ToByte(double c, View view) { return view == View::Srgb ? core::LinearToSrgbByte(c) : ToByte(c); }

}  // namespace rh::render

int32_t HBitmap::Init(int32_t width, int32_t height, int32_t depth, int32_t /*flags*/) {
    using namespace rh::render;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return kImageOutOfMemory;
    // Multiplied in 64 bits so the product cannot overflow. 16384 x 16384 passes the side check,
    // but it is 2^28 pixels, four times the 2^26 limit.
    if (int64_t(width) * height > kMaxBitmapPixels) return kImageOutOfMemory;
    if (depth != 24 && depth != 32) return kImageOutOfMemory;
    try {
        // Built in a local and swapped in, so a failed allocation leaves the old pixels and size
        // untouched.
        std::vector<float> pixels(size_t(width) * size_t(height) * 3, 0.0f);
        linear_.swap(pixels);
    } catch (const std::bad_alloc&) {
        return kImageOutOfMemory;
    }
    width_ = width;
    height_ = height;
    depth_ = depth;
    return kImageOk;
}

void HBitmap::SetPixel(int32_t x, int32_t y, const rh::Vec3& c) {
    if (!Contains(x, y)) return;
    float* p = &linear_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
    const double rgb[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; ++k) p[k] = std::isnan(rgb[k]) ? 0.0f : float(rgb[k]);
}

std::array<float, 3> HBitmap::Linear(int32_t x, int32_t y) const {
    if (!Contains(x, y)) return {0, 0, 0};
    const float* p = &linear_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

void HBitmap::GetPixel(int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) const {
    const std::array<float, 3> c = Linear(x, y);
    using rh::core::LinearToSrgbByte;
    r = LinearToSrgbByte(c[0]), g = LinearToSrgbByte(c[1]), b = LinearToSrgbByte(c[2]);
}

std::vector<uint8_t> HBitmap::Encoded(rh::render::View view) const {
    std::vector<uint8_t> bytes(linear_.size());
    for (size_t i = 0; i < linear_.size(); ++i) bytes[i] = rh::render::ToByte(linear_[i], view);
    return bytes;
}
