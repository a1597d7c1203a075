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

}  // namespace

bool EncodePng(const HBitmap& bitmap, std::string& png, std::string* error) {
    png.clear();
    if (bitmap.width() <= 0 || bitmap.height() <= 0) {
        if (error) *error = "the picture is empty";
        return false;
    }
    PngBytes sink{&png};
    int ok = stbi_write_png_to_func(&AppendPng, &sink, bitmap.width(), bitmap.height(), 3, bitmap.rgb().data(),
                                    bitmap.width() * 3);
    if (!ok || sink.failed) {
        png.clear();
        if (error) *error = "out of memory while making the PNG";
        return false;
    }
    return true;
}

bool WritePng(const HBitmap& bitmap, const std::string& path, std::string* error) {
    std::string png, why;
    if (!EncodePng(bitmap, png, error)) return false;
    if (!core::WriteFileWhole(path, png.data(), png.size(), why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace rh::render
