#include "render/sampler.h"

namespace rh::render {

uint64_t MixBits(uint64_t v) {
    v ^= v >> 31;
    v *= 0x7fb5d329728ea185ULL;
    v ^= v >> 27;
    v *= 0x81dadef4bc2dd44dULL;
    v ^= v >> 33;
    return v;
}

void Sampler::Seed(uint64_t key) {
    state_ = 0;
    inc_ = (MixBits(key ^ 0x9e3779b97f4a7c15ULL) << 1u) | 1u;
    NextU32();
    state_ += MixBits(key);
    NextU32();
}

uint32_t Sampler::NextU32() {
    uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    uint32_t shifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    return (shifted >> rot) | (shifted << ((~rot + 1u) & 31));
}

double Sampler::Next() { return NextU32() * (1.0 / 4294967296.0); }

Sampler::PixelStrata Sampler::Strata(int32_t count, uint64_t pixel_key) {
    PixelStrata strata;
    strata.pixel_key = pixel_key;
    if (count <= 1) return strata;
    // Stratum of x is the index; stratum of y is a permutation of it drawn from the pixel's key,
    // so the strata pair up the same way for every sample of one pixel.
    uint64_t h = MixBits(pixel_key ^ 0x632be59bd9b4e019ULL);
    uint32_t n = uint32_t(count);
    uint32_t a = uint32_t(h | 1u), b = uint32_t(h >> 32);
    // An affine map i -> (a i + b) mod n is a permutation when gcd(a, n) = 1.
    auto gcd = [](uint32_t x, uint32_t y) {
        while (y) {
            uint32_t t = x % y;
            x = y;
            y = t;
        }
        return x;
    };
    while (gcd(a % n == 0 ? n : a % n, n) != 1) a += 2;
    strata.count = n;
    strata.a = a % n;
    strata.b = b;
    return strata;
}

void Sampler::PixelOffset(int32_t index, const PixelStrata& strata, double& dx, double& dy) {
    if (strata.count <= 1) {
        dx = dy = 0.5;
        return;
    }
    const uint32_t n = strata.count, i = uint32_t(index);
    uint32_t j = uint32_t((uint64_t(strata.a) * i + strata.b) % n);
    Seed(strata.pixel_key * 0x9e3779b97f4a7c15ULL + uint64_t(index));
    dx = (i + Next()) / n;
    dy = (j + Next()) / n;
}

}  // namespace rh::render
