#include "scene/texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/files.h"

namespace rh::scene {
namespace {

// stb_image allocates as it unpacks, growing a buffer for as long as the compressed data goes
// on: a few megabytes of PNG data can unpack into gigabytes whatever size the header declares.
// While a picture decodes, each allocation is held to what its header and its file size make
// necessary, and a larger one is refused.
thread_local size_t decode_limit = SIZE_MAX;
thread_local bool decode_refused = false;

void* DecodeMalloc(size_t size) {
    if (size > decode_limit) {
        decode_refused = true;
        return nullptr;
    }
    return std::malloc(size);
}

void* DecodeRealloc(void* block, size_t size) {
    if (size > decode_limit) {
        decode_refused = true;
        return nullptr;  // the block stays with stb_image, which frees it
    }
    return std::realloc(block, size);
}

// Holds one decode's allocations to `limit` bytes each on this thread while it lives.
class DecodeLimit {
public:
    explicit DecodeLimit(uint64_t limit) {
        decode_limit = limit < uint64_t(SIZE_MAX) ? size_t(limit) : SIZE_MAX;
        decode_refused = false;
    }
    ~DecodeLimit() { decode_limit = SIZE_MAX; }
    DecodeLimit(const DecodeLimit&) = delete;
    DecodeLimit& operator=(const DecodeLimit&) = delete;
    bool refused() const { return decode_refused; }
};

}  // namespace
}  // namespace rh::scene

#define STBI_MALLOC(size) rh::scene::DecodeMalloc(size)
#define STBI_REALLOC(block, size) rh::scene::DecodeRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace rh::scene {

namespace {

// Picture files larger than this are refused unread.
constexpr uint64_t kMaxImageFileBytes = uint64_t(256) << 20;

// Texel index `i` (possibly one outside the image) brought inside [0, n) by the wrap mode.
int32_t WrapIndex(int64_t i, int32_t n, Texture::Wrap wrap) {
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return int32_t(i < 0 ? 0 : (i >= n ? n - 1 : i));
        case Texture::Wrap::MirroredRepeat: {
            int64_t m = ((i % (2 * int64_t(n))) + 2 * int64_t(n)) % (2 * int64_t(n));
            return int32_t(m < n ? m : 2 * int64_t(n) - 1 - m);
        }
        case Texture::Wrap::Repeat:
        default: return int32_t(((i % n) + n) % n);
    }
}

// The coordinate reduced to one period of the wrap mode first, so that huge values stay exact
// enough and never overflow an index.
double Reduce(double c, Texture::Wrap wrap) {
    if (!std::isfinite(c)) return 0.0;
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
        case Texture::Wrap::MirroredRepeat: return c - 2.0 * std::floor(c / 2.0);
        case Texture::Wrap::Repeat:
        default: return c - std::floor(c);
    }
}

}  // namespace

std::shared_ptr<const Image> DecodeImage(const uint8_t* bytes, size_t size, std::string* error) {
    int w = 0, h = 0, channels = 0;
    if (size == 0 || size > size_t(INT32_MAX) || !stbi_info_from_memory(bytes, int(size), &w, &h, &channels)) {
        if (error) *error = "not a PNG or JPEG picture";
        return nullptr;
    }
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxImageTexels) {
        if (error) *error = "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " texels is too large";
        return nullptr;
    }
    // The most a sound decode takes at once: the compressed data gathered into one buffer, or
    // the unpacked rows (at most 8 bytes a texel, 16-bit RGBA, and a filter byte for each row of
    // each interlace pass), either grown by doubling, with room for JPEG's block padding.
    const uint64_t rows = (uint64_t(w) * 8 + 1) * uint64_t(h) + 8 * (uint64_t(h) + 8);
    DecodeLimit limit(2 * uint64_t(size) + 2 * rows + (uint64_t(1) << 20));
    stbi_uc* texels = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
    if (!texels) {
        if (error)
            *error = limit.refused() ? "a broken picture: its data unpacks to more than its size needs"
                                     : std::string("a broken picture: ") + stbi_failure_reason();
        return nullptr;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(texels, stbi_image_free);  // also when a copy throws
    auto image = std::make_shared<Image>();
    image->width = w;
    image->height = h;
    image->rgba.assign(texels, texels + size_t(w) * size_t(h) * 4);
    return image;
}

std::shared_ptr<const Image> LoadImage(const std::string& path, std::string* error) {
    std::string bytes, why;
    if (!core::ReadRegularFile(path, kMaxImageFileBytes, bytes, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}

const char* WrapName(Texture::Wrap wrap) {
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return "clamp";
        case Texture::Wrap::MirroredRepeat: return "mirror";
        case Texture::Wrap::Repeat:
        default: return "repeat";
    }
}

std::optional<Texture::Wrap> ParseWrapName(const std::string& name) {
    for (Texture::Wrap wrap : {Texture::Wrap::Repeat, Texture::Wrap::ClampToEdge, Texture::Wrap::MirroredRepeat})
        if (name == WrapName(wrap)) return wrap;
    return std::nullopt;
}

HVector Texture::Sample(double u, double v) const {
    if (!image || image->width <= 0 || image->height <= 0) return {1, 1, 1};
    const int32_t w = image->width, h = image->height;
    const double x = Reduce(u, wrap_u) * w - 0.5;
    const double y = Reduce(v, wrap_v) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const int32_t xs[2] = {WrapIndex(int64_t(x0), w, wrap_u), WrapIndex(int64_t(x0) + 1, w, wrap_u)};
    const int32_t ys[2] = {WrapIndex(int64_t(y0), h, wrap_v), WrapIndex(int64_t(y0) + 1, h, wrap_v)};
    const double weights[2][2] = {{(1 - fx) * (1 - fy), fx * (1 - fy)}, {(1 - fx) * fy, fx * fy}};
    double rgb[3] = {0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint8_t* t = &image->rgba[(size_t(ys[j]) * size_t(w) + size_t(xs[i])) * 4];
            for (int c = 0; c < 3; ++c) rgb[c] += weights[j][i] * t[c];
        }
    return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
}

}  // namespace rh::scene
