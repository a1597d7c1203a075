/*
 * Loads an EXR file through tinyexr into a LinearPicture of linear RGB floats when the build has
 * the library, and drops the alpha channel. Without the library, both functions report that no EXR
 * can be read.
 */
#include "e2e/exr_file.h"

#include <cstdlib>

#if VORN_HAVE_EXR
#include <tinyexr.h>
#endif

namespace rh::e2e {

#if VORN_HAVE_EXR

bool CanReadExr() { return true; }

std::optional<LinearPicture> ReadExr(const std::string& path, std::string* error) {
    float* rgba = nullptr;
    int w = 0, h = 0;
    const char* why = nullptr;
    if (LoadEXR(&rgba, &w, &h, path.c_str(), &why) != TINYEXR_SUCCESS) {
        // The library's message is copied into the caller's string before it is freed, so `error`
        // stays valid afterwards.
        if (error) *error = why ? why : "cannot be read";
        if (why) FreeEXRErrorMessage(why);
        return std::nullopt;
    }
    LinearPicture picture;
    picture.width = w;
    picture.height = h;
    picture.rgb.resize(size_t(w) * size_t(h) * 3);
    // tinyexr hands back four floats a pixel, so pixel i's colour sits at i*4 to i*4+2 and its
    // alpha at i*4+3 is skipped.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        for (size_t c = 0; c < 3; ++c) picture.rgb[i * 3 + c] = rgba[i * 4 + c];
    // The pixel buffer comes from tinyexr's own allocation and is released with free only after
    // the copy.
    std::free(rgba);
    return picture;
}

#else

bool CanReadExr() { return false; }

std::optional<LinearPicture> ReadExr(const std::string&, std::string* error) {
    if (error) *error = "this test program reads no EXR";
    return std::nullopt;
}

#endif

}  // namespace rh::e2e
