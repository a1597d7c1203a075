// Deterministic random numbers: a PCG32 stream seeded from a pixel (or any other key), so a
// picture does not depend on the number of threads or on which thread rendered a pixel.
#pragma once

#include <cstdint>

namespace rh::render {

uint64_t MixBits(uint64_t v);

class Sampler {
public:
    void Seed(uint64_t key);
    uint32_t NextU32();
    double Next();  // in [0, 1)

    // How the `count` samples of the pixel of `pixel_key` pair their strata: worked out once a
    // pixel, not once a sample.
    struct PixelStrata {
        uint32_t count = 1;
        uint32_t a = 1, b = 0;  // sample i takes stratum i across and (a i + b) mod count up
        uint64_t pixel_key = 0;
    };
    static PixelStrata Strata(int32_t count, uint64_t pixel_key);

    // The offset of sample `index` within its pixel, in [0, 1)^2: one sample is the centre;
    // more are stratified in both axes (n-rooks, shuffled by the pixel's seed).
    void PixelOffset(int32_t index, const PixelStrata& strata, double& dx, double& dy);

private:
    uint64_t state_ = 0x853c49e6748fea9bULL;
    uint64_t inc_ = 0xda3e39cb94b95bdbULL;
};

}  // namespace rh::render
