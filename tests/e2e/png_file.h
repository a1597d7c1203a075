// Reads the PNG pictures renderhost writes, to check their size and pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rh::e2e {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom
    Rgb At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Null when the file is missing or not a PNG.
std::optional<Picture> ReadPng(const std::string& path);

std::string ToString(const Rgb& c);

}  // namespace rh::e2e
