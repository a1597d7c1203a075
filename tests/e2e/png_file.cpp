/*
 * Decodes a PNG with a stb_image build that is local to this file and limited to PNG. It always
 * asks for three channels, so every file comes back as 8-bit RGB whatever it stores, and copies
 * those bytes into Rgb pixels. ToString formats a pixel for failure messages.
 */
#include "e2e/png_file.h"

// Static, so that no other copy of stb_image in the program can clash with this one.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace rh::e2e {

std::optional<Picture> ReadPng(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    // `channels` receives the file's own channel count, but the requested 3 makes `data` always
    // hold w*h*3 bytes, which the loop below relies on.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) return std::nullopt;
    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = Rgb{data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    // The decoded bytes are freed only after every pixel has been copied out.
    stbi_image_free(data);
    return picture;
}

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}  // namespace rh::e2e
