// The one place that compiles stb's PNG writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <new>

#include "core/files.h"
#include "render/bitmap.h"

namespace rh::render {

namespace {

// stb's own file writer does not report a short write: it hands the PNG here, and the file
// is written by checked calls.
struct PngBytes {
    std::string* bytes;
    bool failed = false;
};

void AppendPng(void* context, void* data, int size) {
    auto* sink = static_cast<PngBytes*>(context);
    if (sink->failed || size < 0) return;
    try {
        sink->bytes->append(static_cast<const char*>(data), size_t(size));
    } catch (const std::bad_alloc&) {
        sink->failed = true;
    }
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// The PNG signature (8 bytes) and the IHDR chunk (length, type, 13 bytes, CRC) come first.
constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;

// The sRGB chunk, rendering intent 0 (perceptual): where a viewer learns that the bytes are
// sRGB-encoded. stb's writer has no such chunk; it goes right after IHDR, before any IDAT.
std::string SrgbChunk() {
    uint8_t chunk[4 + 4 + 1 + 4] = {0, 0, 0, 1, 's', 'R', 'G', 'B', 0};
    const uint32_t crc = Crc32(chunk + 4, 5);
    for (int k = 0; k < 4; ++k) chunk[9 + k] = uint8_t(crc >> (24 - 8 * k));
    return std::string(reinterpret_cast<const char*>(chunk), sizeof chunk);
}

}  // namespace

bool EncodePng(const HBitmap& bitmap, View view, std::string& png, std::string* error) {
    png.clear();
    if (bitmap.width() <= 0 || bitmap.height() <= 0) {
        if (error) *error = "the picture is empty";
        return false;
    }
    try {
        const std::vector<uint8_t> rows = bitmap.Encoded(view);
        PngBytes sink{&png};
        int ok = stbi_write_png_to_func(&AppendPng, &sink, bitmap.width(), bitmap.height(), 3, rows.data(),
                                        bitmap.width() * 3);
        if (!ok || sink.failed) throw std::bad_alloc();
        if (view == View::Srgb) png.insert(kAfterHeader, SrgbChunk());  // stb writes IHDR first
    } catch (const std::bad_alloc&) {
        png.clear();
        if (error) *error = "out of memory while making the PNG";
        return false;
    }
    return true;
}

bool WritePng(const HBitmap& bitmap, const std::string& path, std::string* error, View view) {
    std::string png, why;
    if (!EncodePng(bitmap, view, png, error)) return false;
    if (!core::WriteFileWhole(path, png.data(), png.size(), why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace rh::render
