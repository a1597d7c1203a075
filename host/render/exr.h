// OpenEXR pictures: the bitmap's linear colours as 32-bit floats (R, G, B; ZIP compressed),
// with what made them as attributes. Builds without an EXR library write none.
#pragma once

#include <cstdint>
#include <string>

struct HBitmap;

namespace rh::render {

// Whether this build writes EXR pictures.
bool ExrAvailable();

// What a picture records of the render that made it, beside its size (its data window).
struct PictureFacts {
    int32_t samples = 1;
    int64_t frame = 0;
    double seconds = 0.0;     // the frame's time
    std::string intersector;  // "bvh", "embree"
    std::string software;     // "renderhost 1.0"
};

// The bitmap as an EXR file in memory; false with a reason in `error` (one also where the
// build has no EXR library).
bool EncodeExr(const HBitmap& bitmap, const PictureFacts& facts, std::string& exr, std::string* error);

}  // namespace rh::render
