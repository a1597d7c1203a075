// The sRGB transfer curve: how pictures store light. Shading works in linear light; 8-bit
// pictures hold it encoded by this curve, read through SrgbByteToLinear and written through
// LinearToSrgbByte. Both are tables of the exact curve, so a byte read and written again is the
// same byte on every build, whatever the platform's pow rounds to.
#pragma once

#include <cstdint>

namespace rh::core {

// The exact curve on [0, 1]: linear 0.0031308 and below is scaled by 12.92, above it
// 1.055 x^(1/2.4) - 0.055; decoding is its inverse.
double SrgbEncode(double linear);
double SrgbDecode(double encoded);

// An 8-bit encoded value as linear light, 0 to 1.
double SrgbByteToLinear(uint8_t value);

// The nearest 8-bit value of the encoded curve: clamped to [0, 1] first, NaN gives 0.
uint8_t LinearToSrgbByte(double linear);

}  // namespace rh::core
