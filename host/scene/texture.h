// Pictures on surfaces. An image is decoded once (PNG or JPEG, 8 bits a channel) and may be
// shared by several textures, each with its own wrap modes and colour space. Shading works in
// linear light: an sRGB texture's texels go through the sRGB curve before they are blended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vecmath.h"

namespace rh::scene {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a texel
};

// The largest image accepted, in texels (256 MiB decoded).
constexpr uint64_t kMaxImageTexels = uint64_t(1) << 26;

// Decodes PNG or JPEG bytes, the format told by their first bytes; null and `error` otherwise,
// one line a user understands: "not a PNG or JPEG picture", "a picture of 60000 x 60000 texels
// is too large: at most ...", "a broken picture: a JPEG cut short (...)", "a broken picture:
// a PNG whose compressed data is damaged".
std::shared_ptr<const Image> DecodeImage(const uint8_t* bytes, size_t size, std::string* error);
// Reads and decodes a picture file; regular files only, as every file the host opens.
std::shared_ptr<const Image> LoadImage(const std::string& path, std::string* error);

struct Texture {
    enum class Wrap { Repeat, ClampToEdge, MirroredRepeat };
    // How texels hold light: Srgb encoded by the sRGB curve (colour pictures, as 8-bit pictures
    // are made), Linear as they stand (0..255 to 0..1).
    enum class ColourSpace { Srgb, Linear };

    std::shared_ptr<const Image> image;
    Wrap wrap_u = Wrap::Repeat;
    Wrap wrap_v = Wrap::Repeat;
    std::string name;  // where it came from, for info
    ColourSpace colour_space = ColourSpace::Srgb;

    // Linear light, bilinear between the four texel centres around (u, v): u runs right from
    // the left edge, v down from the top row, one image per unit. Non-finite coordinates
    // sample at 0.
    Vec3 Sample(double u, double v) const;
};

// The names scene files and info use: "repeat", "clamp", "mirror".
const char* WrapName(Texture::Wrap wrap);
std::optional<Texture::Wrap> ParseWrapName(const std::string& name);
// "srgb", "linear".
const char* ColourSpaceName(Texture::ColourSpace space);
std::optional<Texture::ColourSpace> ParseColourSpaceName(const std::string& name);

}  // namespace rh::scene
