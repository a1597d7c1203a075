/*
 * Computes the sRGB curve directly, and also builds two lookup tables from it once. One table
 * holds the decoded value of every byte, and the other holds the linear midpoints between
 * neighbouring bytes. Reading a byte indexes the first table, and writing finds the byte by binary
 * search in the second.
 */
#include "core/srgb.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rh::core {

namespace {

struct SrgbTables {
    std::array<double, 256> decoded;
    // thresholds[k]: the least linear value written as byte k + 1, where the encoded curve
    // times 255 reaches k + 0.5.
    std::array<double, 255> thresholds;

    SrgbTables() {
        for (int k = 0; k < 256; ++k) decoded[size_t(k)] = SrgbDecode(k / 255.0);
        for (int k = 0; k < 255; ++k) thresholds[size_t(k)] = SrgbDecode((k + 0.5) / 255.0);
    }
};

const SrgbTables& Tables() {
    // A function-local static is built once, on first use, even when several threads reach it
    // together.
    static const SrgbTables tables;
    return tables;
}

}  // namespace

double SrgbEncode(double linear) {
    // The negated comparison sends both NaN and negative values to 0.
    if (!(linear > 0.0)) return 0.0;
    if (linear >= 1.0) return 1.0;
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double SrgbDecode(double encoded) {
    if (!(encoded > 0.0)) return 0.0;
    if (encoded >= 1.0) return 1.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double SrgbByteToLinear(uint8_t value) { return Tables().decoded[value]; }

uint8_t LinearToSrgbByte(double linear) {
    if (!(linear > 0.0)) return 0;  // also NaN
    const auto& t = Tables().thresholds;
    // upper_bound counts the thresholds at or below the value. At exactly a midpoint the higher
    // byte wins, and values at or above the last threshold give 255.
    return uint8_t(std::upper_bound(t.begin(), t.end(), linear) - t.begin());
}

}  // namespace rh::core
