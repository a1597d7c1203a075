// The one place that compiles stb's PNG writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <cerrno>
#include <cstring>

#include "render/bitmap.h"

namespace rh::render {

bool WritePng(const HBitmap& bitmap, const std::string& path, std::string* error) {
    if (bitmap.width() <= 0 || bitmap.height() <= 0) {
        if (error) *error = "the picture is empty";
        return false;
    }
    errno = 0;
    int ok = stbi_write_png(path.c_str(), bitmap.width(), bitmap.height(), 3, bitmap.rgb().data(), bitmap.width() * 3);
    if (!ok) {
        if (error) *error = errno ? std::strerror(errno) : "cannot write the file";
        return false;
    }
    return true;
}

}  // namespace rh::render
