#include "render/bitmap.h"

#include <cmath>
#include <new>

namespace rh::render {

uint8_t ToByte(double c) {
    if (!(c > 0.0)) return 0;  // also NaN
    if (c >= 1.0) return 255;
    return uint8_t(c * 255.0 + 0.5);
}

}  // namespace rh::render

int32_t HBitmap::Init(int32_t width, int32_t height, int32_t depth, int32_t /*flags*/) {
    using namespace rh::render;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return kImageOutOfMemory;
    if (int64_t(width) * height > kMaxBitmapPixels) return kImageOutOfMemory;
    if (depth != 24 && depth != 32) return kImageOutOfMemory;
    try {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0);
        rgb_.swap(pixels);
    } catch (const std::bad_alloc&) {
        return kImageOutOfMemory;
    }
    width_ = width;
    height_ = height;
    depth_ = depth;
    return kImageOk;
}

void HBitmap::SetPixel(int32_t x, int32_t y, const rh::Vec3& c) {
    using rh::render::ToByte;
    SetPixel(x, y, ToByte(c.x), ToByte(c.y), ToByte(c.z));
}

void HBitmap::SetPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (!Contains(x, y)) return;
    uint8_t* p = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
    p[0] = r, p[1] = g, p[2] = b;
}

void HBitmap::GetPixel(int32_t x, int32_t y, int32_t& r, int32_t& g, int32_t& b) const {
    if (!Contains(x, y)) {
        r = g = b = 0;
        return;
    }
    const uint8_t* p = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
    r = p[0], g = p[1], b = p[2];
}
